// The RtMidi service's rules over a fake of the library: these run on every machine, also
// where no ALSA sequencer exists.
#include "midi/rtmidi/RtMidiService.h"
#include "midi/InputRing.h"
#include "midi/MMSysError.h"
#include "midi/Midi.h"
#include "support/FakeMidiPorts.h"
#include "support/Raises.h"

#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::MessageOf;
using namespace std::chrono_literals;
using tessivar::testing::FakeMidiPorts;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The test and the fake library share one state object, so a test can change ports, failures or
// arriving messages after the service is built and the service meets the change on its next call.
// Time stands still unless a test moves the clock on.
struct RtMidi : ::testing::Test
{
    RtMidi()
    {
        // The entry without a name keeps its place in the library's numbering, so device numbers
        // and library indexes differ: device 0 is library port 1, device 1 is port 3 and device 2
        // is port 0.
        state->ports = {"Midi Through:Midi Through Port-0 14:0", "Synth:Synth MIDI 1 24:0",
                        std::nullopt, "Other:Other MIDI 1 28:0"};
    }

    std::unique_ptr<RtMidiService> makeService()
    {
        // The clock function captures the fixture and reads its current time at each call, so
        // adding to that time is enough to move the service on. The service must not outlive the
        // fixture.
        return std::make_unique<RtMidiService>(std::make_unique<FakeMidiPorts>(state),
                                               [this] { return now; });
    }

    std::vector<Bytes> sentTo(const std::string &port) const
    {
        std::vector<Bytes> out;
        for (const auto &s : state->sent)
            if (s.port == port)
                out.push_back(s.bytes);
        return out;
    }

    std::shared_ptr<FakeMidiPorts::State> state = std::make_shared<FakeMidiPorts::State>();
    std::chrono::steady_clock::time_point now{};
};

TEST_F(RtMidi, RealOutputsComeFirstAndAnUnreadableNameIsSkipped)
{
    auto service = makeService();
    MidiOutputDevices list(*service);
    EXPECT_EQ(list.MIDIOutputDeviceNames(),
              (std::vector<std::string>{"Synth:Synth MIDI 1 24:0", "Other:Other MIDI 1 28:0",
                                        "Midi Through:Midi Through Port-0 14:0"}));
}

TEST_F(RtMidi, EachMessageReachesTheLibraryWhole)
{
    auto service = makeService();
    MidiOutputDevices list(*service);
    auto port = list.OpenMIDIOutput(0);
    // The word's bytes go out lowest first: 0x7F40013C becomes 3C 01 40 7F, the four bytes before
    // the closing F7 in the last case.
    const std::uint32_t tuning[] = {0x7F40013C};
    // The order matters, as all cases use one port. The third turns running status on and it stays
    // on, so the fourth, with the same status B0, is the one where a shortened message of two
    // bytes would show.
    const struct
    {
        std::function<void()> send;
        Bytes bytes;
    } cases[] = {
        {[&] { port->ControlChange(0, 74, 64); }, {0xB0, 0x4A, 0x40}},
        {[&] { port->ProgramChange(2, 5); }, {0xC2, 0x05}},
        {[&] {
             port->SetRunningStatus(true);
             port->ControlChange(0, 74, 64);
         },
         {0xB0, 0x4A, 0x40}},
        {[&] { port->ControlChange(0, 74, 65); }, {0xB0, 0x4A, 0x41}}, // completed
        {[&] { port->SendNoteTuning(tuning); },
         {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x01, 0x3C, 0x01, 0x40, 0x7F, 0xF7}},
    };
    for (const auto &c : cases) {
        // Emptied before each send, so the count of one proves that the message came neither in
        // pieces nor together with an earlier one.
        state->sent.clear();
        c.send();
        ASSERT_EQ(state->sent.size(), 1u);
        EXPECT_EQ(state->sent[0].bytes, c.bytes);
        EXPECT_EQ(state->sent[0].port, "Synth:Synth MIDI 1 24:0");
    }
}

TEST_F(RtMidi, AnEmptyLongMessageIsRefusedAsOnJack)
{
    auto service = makeService();
    MidiHandle handle = 0;
    ASSERT_EQ(service->Open(0, handle), kMidiOk);
    std::string text;
    ASSERT_TRUE(service->GetErrorText(service->LongMsg(handle, {}), text));
    EXPECT_EQ(text, kIncompleteMessage);
    // The refusal comes before the library is called, so nothing was sent.
    EXPECT_TRUE(state->sent.empty());
}

TEST_F(RtMidi, AnUnpluggedSynthesizerIsReportedAndUsedAgainWhenBack)
{
    auto service = makeService();
    MidiOutputDevices list(*service);
    auto port = list.OpenMIDIOutput(0);
    port->ControlChange(0, 1, 1);

    state->ports.erase(state->ports.begin() + 1); // unplugged
    port->ControlChange(0, 1, 2);                 // not checked again yet: the library takes it
    // A full recheck interval has now passed, which makes the next send look at the port list
    // again instead of trusting the open port.
    now += RtMidiService::kRecheck;
    EXPECT_EQ(MessageOf<EMIDIError>([&] { port->ControlChange(0, 1, 3); }),
              "(MIDI Output:) The MIDI port is no longer available: Synth:Synth MIDI 1 24:0")
        << "a send to an unplugged synthesizer went through";
    EXPECT_EQ(state->closes, 1);
    EXPECT_THROW(port->ControlChange(0, 1, 4), EMIDIError); // still gone

    // Plugged in again under another client number.
    state->ports.push_back("Synth:Synth MIDI 1 32:0");
    // The failed sends left the clock where it was, so the interval has to pass once more before
    // the new port is looked for.
    now += RtMidiService::kRecheck;
    port->ControlChange(0, 1, 5);
    EXPECT_EQ(sentTo("Synth:Synth MIDI 1 32:0"), (std::vector<Bytes>{{0xB0, 1, 5}}));
    // Values 3 and 4 were refused with an error and are not sent later: the old name has only 1
    // and 2, the new one only 5.
    EXPECT_EQ(sentTo("Synth:Synth MIDI 1 24:0"), (std::vector<Bytes>{{0xB0, 1, 1}, {0xB0, 1, 2}}));
}

TEST_F(RtMidi, OpeningChecksThePortItGot)
{
    auto service = makeService();
    MidiHandle handle = 0;
    // Another port plugged in between the lookup and the open takes the index.
    state->afterOpen = [&] { state->ports.insert(state->ports.begin(), "New:New 40:0"); };
    // With the new port in front, the synthesizer moves from library index 1 to 2, and index 1 now
    // names Midi Through.
    const MMResult result = service->Open(0, handle);
    std::string text;
    ASSERT_TRUE(service->GetErrorText(result, text));
    EXPECT_EQ(text, "Another MIDI port opened in place of Synth:Synth MIDI 1 24:0");
    EXPECT_EQ(state->closes, 1) << "the wrong port is closed again";

    // The hook goes first, so that the second failure can come only from the library's own open
    // error.
    state->afterOpen = nullptr;
    state->openFailure = "ALSA says no";
    ASSERT_TRUE(service->GetErrorText(service->Open(1, handle), text));
    EXPECT_EQ(text, "ALSA says no");
}

TEST_F(RtMidi, ALibraryFailureKeepsItsText)
{
    auto service = makeService();
    MidiOutputDevices list(*service);
    auto port = list.OpenMIDIOutput(1);
    state->sendFailure = "MidiOutAlsa::sendMessage: error sending MIDI message to port.";
    EXPECT_EQ(MessageOf<EMIDIError>([&] { port->ControlChange(0, 1, 1); }),
              "(MIDI Output:) MidiOutAlsa::sendMessage: error sending MIDI message to port.");
}

TEST_F(RtMidi, ASourceIsReadUntilItIsGoneAndALossIsTold)
{
    state->sources = {"Midi Through:Midi Through Port-0 14:0", "Synth:Synth MIDI 1 24:0",
                      std::nullopt, "Keys:Keys MIDI 1 32:0"};
    auto service = makeService();
    EXPECT_EQ(service->GetNumSources(), 0u) << "sources are listed when asked";
    service->RefreshSources();
    // Four entries, less the one without a name.
    ASSERT_EQ(service->GetNumSources(), 3u);
    std::string name;
    EXPECT_EQ(service->GetSourceName(1, name), kMidiOk);
    EXPECT_EQ(name, "Keys:Keys MIDI 1 32:0");
    EXPECT_EQ(service->GetSourceName(2, name), kMidiOk);
    EXPECT_EQ(name, "Midi Through:Midi Through Port-0 14:0") << "a port that makes no sound last";

    MidiHandle handle = 0;
    ASSERT_EQ(service->OpenSource(1, handle), kMidiOk);
    const MidiInMessage cc{{0xB0, 74, 5}, 3, {}};
    // The flag beside the messages tells whether all of them arrived; false below stands for a
    // loss.
    state->arriving["Keys:Keys MIDI 1 32:0"] = {{cc, cc}, true};
    std::vector<MidiInMessage> read;
    EXPECT_EQ(service->ReadSource(handle, read), kMidiOk);
    EXPECT_EQ(read.size(), 2u);

    state->arriving["Keys:Keys MIDI 1 32:0"] = {{cc}, false};
    const MMResult lost = service->ReadSource(handle, read);
    // Reading appends to the caller's list, 2 and then 3, and a loss is reported along with the
    // message that did arrive, not instead of it.
    EXPECT_EQ(read.size(), 3u);
    ASSERT_TRUE(service->GetErrorText(lost, name));
    EXPECT_EQ(name, kInputLostText);

    // Replugged under another number: still the same source.
    state->sources = {"Keys:Keys MIDI 1 40:0"};
    now += RtMidiService::kRecheck;
    EXPECT_EQ(service->ReadSource(handle, read), kMidiOk);
    state->sources.clear();
    now += RtMidiService::kRecheck;
    const MMResult gone = service->ReadSource(handle, read);
    ASSERT_TRUE(service->GetErrorText(gone, name));
    // The text keeps the name the source was opened under, though it was last present as 40:0.
    EXPECT_EQ(name, "The MIDI port is no longer available: Keys:Keys MIDI 1 32:0");

    EXPECT_EQ(service->CloseSource(handle), kMidiOk);
    // One close in all, though the source both disappeared and was closed by its handle.
    EXPECT_EQ(state->closes, 1);
    EXPECT_EQ(service->ReadSource(handle, read), kInvalidHandle);
}

TEST(StablePortName, DropsOnlyTheTrailingNumbers)
{
    // Names ending in 24:0 and 32:0 come out equal, so a device that returns under another client
    // number can be matched. The 0 of Port-0 stays, as does a pair of numbers that is not at the
    // end.
    EXPECT_EQ(StablePortName("Synth:Synth MIDI 1 24:0"), "Synth:Synth MIDI 1");
    EXPECT_EQ(StablePortName("Midi Through:Midi Through Port-0 14:0"),
              "Midi Through:Midi Through Port-0");
    EXPECT_EQ(StablePortName("No numbers"), "No numbers");
    EXPECT_EQ(StablePortName("A 1:2 B"), "A 1:2 B");
}

} // namespace
