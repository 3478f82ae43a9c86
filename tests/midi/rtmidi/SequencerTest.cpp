// The RtMidi service on the real ALSA sequencer, with aseqdump as the receiver. Run through
// tests/support/alsa-test.sh: here where /dev/snd/seq exists, otherwise in a virtual machine
// whose kernel has the sequencer.
#include "learn/LearnSession.h"
#include "midi/MMSysError.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "patch/InstrumentSource.h"
#include "support/NoLocks.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessivar;
using namespace std::chrono_literals;

namespace {

// aseqdump in a child process, its output read through a pipe.
class AseqDump
{
public:
    AseqDump()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execlp("aseqdump", "aseqdump", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~AseqDump()
    {
        stop();
        if (out_ >= 0)
            ::close(out_);
    }
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Lines of output containing what, once there are count of them or the deadline passed.
    int countLines(const std::string &what, int count, std::chrono::milliseconds deadline = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
                text_.append(buffer, std::size_t(n));
            int found = 0;
            for (std::size_t at = text_.find(what); at != std::string::npos;
                 at = text_.find(what, at + 1))
                ++found;
            if (found >= count || std::chrono::steady_clock::now() >= end)
                return found;
            pollfd p{out_, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

// Every case needs the sequencer: one that cannot be opened is a failure.
class AlsaSequencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::access("/dev/snd/seq", R_OK | W_OK), 0)
            << "/dev/snd/seq cannot be opened: load the sequencer (modprobe snd-seq-dummy) or "
               "give this user access to it";
    }
};

// The position of the first name starting with prefix, or nothing.
std::optional<int> findStarting(const std::vector<std::string> &names, const std::string &prefix)
{
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](const std::string &n) { return n.starts_with(prefix); });
    return it == names.end() ? std::nullopt : std::optional<int>(int(it - names.begin()));
}

TEST_F(AlsaSequencer, RandomizeReachesAseqdumpAndAnUnplugIsReported)
{
    AseqDump dump;
    RtMidiService sequencer;
    MidiOutputDevices list(sequencer);
    std::shared_ptr<IMIDIOut> port;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!port && std::chrono::steady_clock::now() < until) {
        list.Refresh();
        const auto &names = list.MIDIOutputDeviceNames();
        const auto it = std::find_if(names.begin(), names.end(), [](const std::string &n) {
            return n.starts_with("aseqdump");
        });
        if (it != names.end())
            port = list.OpenMIDIOutput(static_cast<int>(it - names.begin()));
        else
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(port, nullptr) << "aseqdump (alsa-utils) did not show up as a sequencer port";
    for (int i = 0; i < 34; ++i)
        port->ControlChange(0, 20, static_cast<std::uint8_t>(i));
    EXPECT_EQ(dump.countLines("Control change", 34), 34);

    // Paced at 10 ms: the burst takes at least its 33 gaps, and arrives whole, System
    // Exclusive messages too.
    port->SetSpacing(10ms);
    std::vector<WireGroup> groups;
    for (std::uint32_t i = 0; i < 34; ++i)
        groups.push_back({0xB0u | 21u << 8 | i << 16});
    for (std::uint8_t i = 0; i < 4; ++i)
        groups.push_back({WireMessage(std::vector<std::uint8_t>{0xF0, 0x7D, 0x2A, i, 0xF7})});
    const auto start = std::chrono::steady_clock::now();
    port->QueueBurst(groups);
    EXPECT_EQ(dump.countLines("controller 21", 34), 34);
    EXPECT_EQ(dump.countLines("F0 7D 2A 0", 4), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 370ms);
    bool whole = false;
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         !whole && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms))
        for (const PacedEvent &event : port->TakePacedEvents())
            whole = whole || event.kind == PacedEvent::Kind::BurstDone;
    EXPECT_TRUE(whole) << "the pacer did not tell the burst went out whole";
    port->SetSpacing(0ms); // all gone out: sent directly again
    EXPECT_FALSE(port->IsPaced());

    dump.stop(); // the receiver's client ends, as an unplugged synthesizer's would
    std::this_thread::sleep_for(RtMidiService::kRecheck);
    EXPECT_THROW(port->ControlChange(0, 20, 1), EMIDIError);
}

// "Midi Through" (snd-seq-dummy) between the program and an instrument's client: what either
// sends there comes back on the program's source of it. The program's own output is open on
// it too, and is never offered as a source.
struct ThroughLoop
{
    ThroughLoop()
    {
        if (const auto through =
                findStarting(instrumentOutputs.MIDIOutputDeviceNames(), "Midi Through")) {
            player = instrumentOutputs.OpenMIDIOutput(*through);
            own = programOutputs.OpenMIDIOutput(
                *findStarting(programOutputs.MIDIOutputDeviceNames(), "Midi Through"));
        }
    }

    RtMidiService program;
    RtMidiService instrument{"Instrument"};
    MidiOutputDevices programOutputs{program}, instrumentOutputs{instrument};
    std::shared_ptr<IMIDIOut> player, own; // the instrument's output, and the program's
};

// An instrument's knobs played by another client into "Midi Through", which passes them on
// to the program's input.
TEST_F(AlsaSequencer, KnobsPlayedIntoASourceAreLearned)
{
    ThroughLoop loop;
    ASSERT_TRUE(loop.player) << "no Midi Through port (snd-seq-dummy)";
    RtMidiService &program = loop.program;
    IMIDIOut *player = loop.player.get();

    LearnSession learning(program);
    const std::vector<std::string> sources = learning.ListSources();
    EXPECT_FALSE(findStarting(sources, "Tessivar:"));
    EXPECT_TRUE(findStarting(sources, "Instrument:"));
    const auto source = findStarting(sources, "Midi Through");
    ASSERT_TRUE(source);
    learning.Start(unsigned(*source), 0);

    for (int v = 0; v <= 127; ++v)
        player->ControlChange(0, 74, std::uint8_t(v));
    for (int v : {0, 64, 127})
        player->ControlChange(0, 80, std::uint8_t(v));
    for (int v : {0, 5000, 16383})
        player->ControlChanges(0, ControllerPairMessages(16, 48, std::uint16_t(v)));
    for (int v : {300, 9000})
        player->ControlChanges(0, NRPNMessages(1234, std::uint16_t(v)));
    player->ControlChange(1, 75, 3);   // another channel
    player->ControlChange(0, 64, 127); // sustain

    std::vector<std::string> rows;
    const std::vector<std::string> expected = {"Controller 74 0..127 128", "Controller 80 0..127 3",
                                               "Controller 16/48 0..16383 3",
                                               "NRPN 1234 300..9000 2"};
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         rows != expected && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(5ms)) {
        learning.Poll();
        rows.clear();
        for (const auto &row : learning.Rows())
            rows.push_back(row.name + " " + std::to_string(row.control.low()) + ".." +
                           std::to_string(row.control.high()) + " " +
                           std::to_string(row.control.values.size()));
    }
    EXPECT_EQ(rows, expected);
}

// An instrument's answer to a dump request, and a knob turned on it, come through the
// sequencer as whole System Exclusive messages: the program's request goes out to "Midi
// Through" (and comes back, as the instrument's output does there), the answer is read to the
// session's held values, and the followed panel moves them.
TEST_F(AlsaSequencer, AnInstrumentsAnswerAndItsPanelAreReadThroughTheSequencer)
{
    ThroughLoop loop;
    ASSERT_TRUE(loop.player) << "no Midi Through port (snd-seq-dummy)";
    RtMidiService &program = loop.program;
    IMIDIOut *player = loop.player.get();
    IMIDIOut *out = loop.own.get();
    ParameterSet map;
    map.LoadParameters(IniReader::FromText(
        "fm.ini", "[SysEx Dump]\nRequest=F0 7D 2n 00 F7\nReply=F0 7D 0n 00\nChecksumFrom=4\n"
                  "ChecksumAt=6\n[Level]\nSysEx=F0 7D 1n 01 10 vv F7\nDumpAt=4\n"
                  "[Brightness]\nController=74\nDumpAt=5\n"));
    const ParameterList &list = map.parameterList();
    tessivar::testing::NoLocks store;
    PatchSession session(store);
    InstrumentSource source(program);
    const auto at = findStarting(source.ListSources(), "Midi Through");
    ASSERT_TRUE(at);
    source.Open(unsigned(*at));

    source.RequestDump(*out, 3, *map.dump());
    // Level 99, Brightness 20: checksum (128 - 119) % 128 = 9.
    player->SystemExclusive(std::vector<std::uint8_t>{0xF0, 0x7D, 0x03, 0x00, 99, 20, 9, 0xF7});
    std::optional<Patch> read;
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         !read && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
        read = source.Poll(session, list, 3, false).read;
    ASSERT_TRUE(read) << "the answer was not read";
    EXPECT_EQ(session.currentValues().ValueOf(3, *list[0].second), 99);
    EXPECT_EQ(session.currentValues().ValueOf(3, *list[1].second), 20);

    player->SystemExclusive(std::vector<std::uint8_t>{0xF0, 0x7D, 0x13, 0x01, 0x10, 42, 0xF7});
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         session.currentValues().ValueOf(3, *list[0].second) != 42 &&
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(5ms))
        source.Poll(session, list, 3, true);
    EXPECT_EQ(session.currentValues().ValueOf(3, *list[0].second), 42);
}

} // namespace
