// Learning a map end to end against a private server (jackd2, or PipeWire's JACK when
// LD_LIBRARY_PATH leads to PipeWire's libjack): an instrument's recorded knob movements
// played into the program's input, the rows learned, the file saved and opened again, and
// the instrument randomized with it.
#include "learn/LearnSession.h"
#include "maps/MapFile.h"
#include "maps/ParameterFileWriter.h"
#include "midi/Midi.h"
#include "midi/jack/JackMidiService.h"
#include "patch/PatchSession.h"
#include "support/JackHarness.h"
#include "support/KnobRecording.h"
#include "support/NoLocks.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ranges>
#include <thread>

using namespace tessivar;
using namespace std::chrono_literals;
using tessivar::testing::hex;
using tessivar::testing::JackPlayer;
using tessivar::testing::JackReceiver;
using tessivar::testing::JackServer;
using tessivar::testing::KnobRecording;
using tessivar::testing::NoLocks;
using tessivar::testing::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// "name | where | low..high | distinct" for each row.
std::vector<std::string> described(const std::vector<LearnSession::Row> &rows)
{
    // The last number counts distinct values, not messages: "30..95 | 66" means that each value
    // from 30 to 95 was heard, however often.
    std::vector<std::string> out;
    for (const auto &row : rows)
        out.push_back(row.name + " | " + row.control.target.Name() + " | " +
                      std::to_string(row.control.low()) + ".." +
                      std::to_string(row.control.high()) + " | " +
                      std::to_string(row.control.values.size()));
    return out;
}

// The members are built in the order they are declared, so the server is started before the two
// clients that connect to it, and it is taken down after them. SetUp runs once all three exist,
// and a failed assertion there keeps the test body from running.
class LearnOverJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.available()) << "the JACK server could not be started";
        ASSERT_TRUE(player.ok());
        ASSERT_TRUE(receiver.ok());
    }

    JackServer server;
    JackPlayer player;
    JackReceiver receiver;
};

TEST_F(LearnOverJack, KnobsTurnedBecomeAMapThatRandomizesTheInstrument)
{
    JackMidiService service("Tessivar", false);
    LearnSession learning(service);
    const std::vector<std::string> sources = learning.ListSources();
    const auto source = std::find(sources.begin(), sources.end(), player.portName());
    ASSERT_NE(source, sources.end()) << "the player is not listed as a source";
    // JACK port names have the form client:port, so a name that starts with the program's own
    // client name would be a port of its own, offered to itself as a source.
    for (const std::string &name : sources)
        EXPECT_FALSE(name.starts_with(service.clientName() + ":")) << name;
    // The source is given by its position in the list just read; the second argument limits
    // learning to the first MIDI channel, counted from 0.
    learning.Start(unsigned(source - sources.begin()), 0);

    player.play(KnobRecording());
    const std::vector<std::string> expected = {
        "Controller 74 | Controller 74 | 0..127 | 128",
        "Controller 71 | Controller 71 | 30..95 | 66",
        "Controller 80 | Controller 80 | 0..127 | 3",
        "Controller 16/48 | Controller 16/48 | 0..16383 | 18",
        "NRPN 1234 | NRPN 1234 | 500..8500 | 9",
    };
    // Rows are polled while the recording is still playing. The loop ends as soon as they match,
    // so only a failing run takes the full ten seconds, and the comparison after it then shows
    // both lists.
    const auto deadline = Clock::now() + 10s;
    while (described(learning.Rows()) != expected && Clock::now() < deadline) {
        learning.Poll();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(player.waitDone(1s));
    EXPECT_EQ(described(learning.Rows()), expected);
    learning.Stop();

    learning.Rename(0, "Cutoff");
    learning.Rename(2, "Wave");
    const ParameterList learned = learning.Parameters();
    TempDir dir;
    const std::string path = dir.file("learned.ini");
    WriteParameterFile(path, learned);
    ParameterSet map;
    LoadMapFile(map, path);
    // The two lists are compared as file text, which covers names, controllers and values at once
    // without following the pointers in them.
    EXPECT_EQ(ParameterFileText(map.parameterList()), ParameterFileText(learned));

    MidiOutputDevices outputs(service);
    const auto &names = outputs.MIDIOutputDeviceNames();
    const auto it = std::find(names.begin(), names.end(), receiver.portName());
    ASSERT_NE(it, names.end());
    auto port = outputs.OpenMIDIOutput(int(it - names.begin()));
    NoLocks store;
    // A constant instead of a changing number, so that the run can be repeated.
    PatchSession patches(store, [] { return 0x1EA4u; });
    patches.Randomize({*port, 0, map.parameterList()});

    const Patch &patch = patches.history().Current();
    std::vector<std::string> sent;
    // The groups are flattened into single messages in sending order. The status is the lowest
    // byte of a word, then come the two data bytes: 0x7F4AB0 is sent as B0 4A 7F.
    for (const auto &group : WireGroups(patch, 0))
        for (const std::uint32_t word : group | std::views::transform(&WireMessage::word))
            sent.push_back(
                hex({std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16)}));
    std::vector<std::string> arrived;
    for (const auto &m : receiver.waitFor(sent.size()))
        arrived.push_back(hex(m));
    EXPECT_EQ(arrived, sent);
    // Each learned control gets a value it was seen to take (a List) or lies between.
    for (const auto &row : learning.Rows()) {
        // The patch took its names from the saved file, where blanks at the ends are gone, so the
        // row's name is trimmed before the search.
        const std::string name(TrimIniBlanks(row.name));
        const auto entry = std::find_if(patch.entries.begin(), patch.entries.end(),
                                        [&](const PatchEntry &e) { return e.name == name; });
        ASSERT_NE(entry, patch.entries.end()) << name << " was not sent";
        // Up to eight distinct values make a List, so the switch on controller 80 may only get one
        // of its three. Above that the parameter is a range: NRPN 1234 was heard at nine values,
        // yet 501 would be as good as 500.
        if (row.control.values.size() <= 8)
            EXPECT_EQ(row.control.values.count(entry->value), 1u) << name << " " << entry->value;
        else
            EXPECT_TRUE(entry->value >= row.control.low() && entry->value <= row.control.high())
                << name << " " << entry->value;
    }
}

} // namespace
