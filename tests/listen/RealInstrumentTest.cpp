// Find a Sound on two real synthesizers from Debian (setBfree and amsynth), each a JACK
// client under the test's own server, through the program's own JACK client: a 256-frame
// period, the server not waiting for late clients (as most run it) and both cores busy, so
// that cycles are lost while candidates play. The search runs its whole budget all the same.

#include "support/RealInstrument.h"
#include "core/Error.h"
#include "listen/ListeningSession.h"
#include "midi/Midi.h"
#include "midi/jack/JackMidiService.h"
#include "params/IniReader.h"
#include "support/JackHarness.h"
#include "support/NoLocks.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

using Kind = RealInstrument::Kind;

struct Played final : IInstrument
{
    IAudioInput *Input() override { return input; }
    IMIDIOut *Output() override { return out.get(); }
    std::uint8_t Channel() override { return 0; }
    const ParameterList &List() override { return set.parameterList(); }
    std::string MapName() override { return "instrument"; }

    IAudioInput *input = nullptr;
    std::shared_ptr<IMIDIOut> out;
    ParameterSet set;
};

class RealInstrumentSearch : public ::testing::TestWithParam<Kind>
{
protected:
    static void SetUpTestSuite()
    {
        // PipeWire's clients ask for the same period jackd is started with.
        ::setenv("PIPEWIRE_QUANTUM", "256/48000", 1);
    }
};

TEST_P(RealInstrumentSearch, RunsItsWholeBudgetOnABusyMachine)
{
    const RealInstrument::Description &description = RealInstrument::Of(GetParam());
    ASSERT_TRUE(RealInstrument::Installed(GetParam()))
        << description.program << " is not installed (tools/packages.sh installs it)";
    JackServer server(/*synchronous=*/false, 256);
    ASSERT_TRUE(server.available()) << "the JACK server could not be started";
    RealInstrument instrument(GetParam(), "instrument");
    ASSERT_TRUE(instrument.ok()) << description.name << " did not start:\n" << instrument.log();

    JackMidiService service{"Tessivar"};
    MidiOutputDevices devices{service};
    const auto &names = devices.MIDIOutputDeviceNames();
    const auto it = std::find(names.begin(), names.end(), instrument.midiInput());
    ASSERT_NE(it, names.end()) << instrument.midiInput() << " is not among the MIDI outputs";
    Played played;
    played.out = devices.OpenMIDIOutput(int(it - names.begin()));
    ASSERT_NE(played.out, nullptr);
    played.input = service.AudioInput();
    ASSERT_NO_THROW(played.input->ConnectAudio(instrument.outputs()[0], instrument.outputs()[1]));
    played.set.LoadParameters(IniReader::FromText("instrument.ini", description.map));
    ASSERT_GE(played.set.parameterList().size(), std::size_t(12));

    NoLocks locks;
    std::uint32_t seed = 41;
    PatchSession session{locks, [&] { return seed++; }};
    ListeningSession listening(session, played);
    constexpr int kBudget = 12;
    BusyCores busy(2);
    const double cpuBefore = ProcessCpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    SearchPass::Target hidden;
    hidden.patch = RandomPatch(played.set.parameterList(), 7);
    listening.StartSearch(hidden, {}, kBudget, false, "hidden");

    std::optional<ListeningSession::Heard> end;
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!end && failure.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            session.Poll(*played.out);
            if (auto heard = listening.Poll(); heard && heard->ended)
                end = heard;
        } catch (const Error &e) {
            failure = e.what();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the window's timer
    }
    // What the program's side took of a core while the search ran (its JACK client, the
    // window's polls, the measuring), the busy threads' own time taken out: a figure only.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double busyCpu = busy.Stop();
    std::cout << "[ figures  ] " << description.name << ", " << kBudget
              << " auditions: the program took "
              << 100 * (ProcessCpuSeconds() - cpuBefore - busyCpu) / wall << " % of a core over "
              << wall << " s\n";
    ASSERT_EQ(failure, "") << "the search stopped after " << listening.search()->searched()
                           << " of " << kBudget << " auditions";
    ASSERT_TRUE(end) << "the search did not end within 90 s: " << listening.search()->searched()
                     << " of " << kBudget << " auditions";
    EXPECT_TRUE(end->reached);
    EXPECT_EQ(listening.search()->searched(), kBudget);
    EXPECT_LE(listening.SearchSkipped(), 1) << "candidates left out for lost audio";
    ASSERT_TRUE(listening.TargetHeard());
    EXPECT_FALSE(listening.search()->best().empty());
}

INSTANTIATE_TEST_SUITE_P(Instruments, RealInstrumentSearch,
                         ::testing::Values(Kind::Organ, Kind::Synth), [](const auto &info) {
                             return std::string(RealInstrument::Of(info.param).name);
                         });

} // namespace
