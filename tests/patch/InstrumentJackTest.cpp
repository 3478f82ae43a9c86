// Reading the sound an instrument holds, and following its panel, end to end against a
// private server (jackd2, or PipeWire's JACK when LD_LIBRARY_PATH leads to PipeWire's
// libjack): the test instrument that speaks System Exclusive, with each of the fixture maps,
// written to, read back, and mutated from what was read.
#include "core/Error.h"
#include "midi/Midi.h"
#include "midi/jack/JackMidiService.h"
#include "patch/InstrumentSource.h"
#include "patch/PatchSession.h"
#include "support/JackHarness.h"
#include "support/NoLocks.h"
#include "support/SysExInstrument.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace tessivar;
using namespace std::chrono_literals;
using tessivar::testing::JackServer;
using tessivar::testing::NoLocks;
using tessivar::testing::SysExInstrument;
using Answer = SysExInstrument::Answer;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t kChannel = 2;

std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(TESSIVAR_SYSEX_MAPS) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for a condition, polling; false when the deadline passed first.
template <class Condition> bool waitUntil(Condition condition, Clock::duration deadline = 5s)
{
    const auto end = Clock::now() + deadline;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The program's side: its JACK client, the output to the instrument's input, the instrument's
// output as its input, and a session over the fixture's map.
class InstrumentOverJack : public ::testing::Test
{
protected:
    void connect(const std::string &mapFile, SysExInstrument &instrument)
    {
        ASSERT_TRUE(server.available()) << "the JACK server could not be started";
        ASSERT_TRUE(instrument.ok());
        map.LoadParameters(IniReader::FromText(mapFile, fixture(mapFile)));
        ASSERT_TRUE(map.dump());
        port.reset();
        ASSERT_TRUE(waitUntil([&] {
            outputs.Refresh();
            const auto &names = outputs.MIDIOutputDeviceNames();
            const auto it = std::find(names.begin(), names.end(), instrument.inputName());
            if (it != names.end())
                port = outputs.OpenMIDIOutput(int(it - names.begin()));
            return port != nullptr;
        })) << "the instrument's input is not listed";
        const std::vector<std::string> sources = input.ListSources();
        const auto source = std::find(sources.begin(), sources.end(), instrument.outputName());
        ASSERT_NE(source, sources.end()) << "the instrument's output is not listed as a source";
        input.Open(unsigned(source - sources.begin()));
        // A new connection takes a moment to carry (PipeWire's more than jackd's): the first
        // parameter's knob, turned to where it stands, until its message comes through.
        const std::string &first = map.parameterList().front().first;
        const TParameterObject &p = *map.parameterList().front().second;
        const int stands = instrument.Value(first);
        ASSERT_TRUE(waitUntil([&] {
            instrument.Turn(first, stands);
            for (int poll = 0; poll < 10; ++poll) {
                input.Poll(session, map.parameterList(), kChannel, true);
                if (session.currentValues().ValueOf(kChannel, p) == stands)
                    return true;
                std::this_thread::sleep_for(5ms);
            }
            return false;
        })) << "the instrument's output does not reach the program";
    }
    PatchDestination to() { return {*port, kChannel, map.parameterList()}; }
    // Polls until a read ends: the patch read, or the error it raised.
    std::string read(SysExInstrument &instrument, std::optional<Patch> &patch)
    {
        input.RequestDump(*port, kChannel, *map.dump());
        std::string problem;
        EXPECT_TRUE(waitUntil([&] {
            try {
                patch = input.Poll(session, map.parameterList(), kChannel, false).read;
            } catch (const Error &e) {
                problem = e.message();
            }
            return patch || !problem.empty();
        })) << "the read did not end";
        EXPECT_GT(instrument.requests(), 0) << "the request did not arrive";
        return problem;
    }

    JackServer server;
    JackMidiService service{"Tessivar", false};
    MidiOutputDevices outputs{service};
    std::shared_ptr<IMIDIOut> port;
    InstrumentSource input{service, 800ms};
    NoLocks store;
    PatchSession session{store};
    ParameterSet map;
};

// Each map's road: randomized onto the instrument, a knob turned there unseen, read back to
// exactly what the instrument holds, and the next Mutate stepping from that.
TEST_F(InstrumentOverJack, ReadsExactlyWhatTheInstrumentHoldsAndMutatesFromIt)
{
    for (const std::string file : {"data-set", "channel-header", "nibbles"}) {
        SCOPED_TRACE(file);
        SysExInstrument instrument(fixture(file + ".ini"), kChannel, file);
        connect(file + ".ini", instrument);
        if (HasFatalFailure())
            return;
        const ParameterList &list = map.parameterList();
        session.Randomize(to());
        const Patch sent = session.history().Current();
        const auto holds = [&](const Patch &p) {
            return std::all_of(p.entries.begin(), p.entries.end(), [&](const PatchEntry &e) {
                return e.name.empty() || instrument.Value(e.name) == e.value;
            });
        };
        ASSERT_TRUE(waitUntil([&] { return holds(sent); })) << "the patch did not arrive whole";

        // A knob turned on the instrument, which the program does not follow now.
        const std::string &turned = list.front().first;
        const TParameterObject &first = *list.front().second;
        const int other = first.ValueAt(first.ValueCount() - 1) == instrument.Value(turned)
                              ? first.ValueAt(0)
                              : first.ValueAt(first.ValueCount() - 1);
        instrument.Turn(turned, other);

        std::optional<Patch> patch;
        ASSERT_EQ(read(instrument, patch), "");
        ASSERT_TRUE(patch);
        EXPECT_EQ(patch->origin, PatchOrigin::Instrument);
        EXPECT_EQ(session.history().Current(), *patch) << "the read patch enters the history";
        std::size_t read = 0;
        for (const auto &[name, p] : list) {
            if (p->DumpAt < 0)
                continue;
            ++read;
            EXPECT_EQ(session.currentValues().ValueOf(kChannel, *p), instrument.Value(name))
                << name;
        }
        EXPECT_EQ(patch->entries.size(), read);
        EXPECT_EQ(session.currentValues().ValueOf(kChannel, first), other);

        // Mutate steps from what was read: 1 % moves nothing of a short list far.
        session.Mutate(to(), 1);
        const Patch &mutated = session.history().Current();
        ASSERT_TRUE(waitUntil([&] { return holds(mutated); }));
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TParameterObject &p = *list[i].second;
            const int span = p.ValueCount() - 1;
            const int from = NearestPosition(p, patch->entries[i].value);
            const int to = NearestPosition(p, mutated.entries[i].value);
            EXPECT_LE(std::abs(to - from), span / 100) << list[i].first;
        }
        input.Close();
    }
}

// What a read can meet, each told in its own words; nothing of the session changes.
TEST_F(InstrumentOverJack, AnAnswerThatCannotBeReadIsToldWhy)
{
    SysExInstrument instrument(fixture("data-set.ini"), kChannel);
    connect("data-set.ini", instrument);
    if (HasFatalFailure())
        return;
    const struct
    {
        Answer answer;
        std::string says;
    } cases[] = {
        {Answer::WrongChecksum, "does not add up: its checksum (byte 14)"},
        {Answer::OtherDevice, "is from another device ID than the map's (16)"},
        {Answer::CutShort, "was cut short: it is 13 bytes long, and the map reads 16"},
        {Answer::Nothing, "did not answer within 0.8 s on \"" + instrument.outputName()},
        {Answer::SomethingElse, "sent 1 message within 0.8 s on \"" + instrument.outputName() +
                                    "\", none of them the answer to the map's dump request (the "
                                    "last: F0 7E 7F 06 02 7D 01 F7)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        instrument.SetAnswer(c.answer);
        std::optional<Patch> patch;
        const std::string problem = read(instrument, patch);
        EXPECT_FALSE(patch);
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        EXPECT_TRUE(session.history().empty());
    }
    instrument.SetAnswer(Answer::Right);
    std::optional<Patch> patch;
    EXPECT_EQ(read(instrument, patch), "") << "a read after a failed one";
    EXPECT_TRUE(patch);
}

// While the panel is followed, a knob turned on the instrument (a SysEx parameter and a
// Control Change) moves what the session holds, and the next Mutate starts there.
TEST_F(InstrumentOverJack, AFollowedPanelMovesWhereMutateStarts)
{
    SysExInstrument instrument(fixture("channel-header.ini"), kChannel);
    connect("channel-header.ini", instrument);
    if (HasFatalFailure())
        return;
    const ParameterList &list = map.parameterList();
    const auto at = [&](const std::string &name) -> const TParameterObject & {
        return *std::find_if(list.begin(), list.end(), [&](const auto &p) {
                    return p.first == name;
                })->second;
    };
    session.Randomize(to());
    instrument.Turn("Operator 1: Level", 90);
    instrument.Turn("Brightness", 3);
    std::size_t followed = 0;
    EXPECT_TRUE(waitUntil([&] {
        followed += input.Poll(session, list, kChannel, true).followed;
        return session.currentValues().ValueOf(kChannel, at("Brightness")) == 3;
    }));
    EXPECT_EQ(followed, 2u);
    EXPECT_EQ(session.currentValues().ValueOf(kChannel, at("Operator 1: Level")), 90);
    for (int pass = 0; pass < 20; ++pass) {
        const Patch drawn = session.DrawMutation(list, session.currentValues(), kChannel, 5);
        EXPECT_LE(std::abs(drawn.entries[0].value - 90), 4) << "5 % of 0..99";
        EXPECT_LE(drawn.entries[4].value, 9) << "5 % of 0..127";
    }
}

} // namespace
