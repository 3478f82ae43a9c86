#include "midi/jack/JackMidiService.h"
#include "midi/MMSysError.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "support/JackHarness.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace tessivar;
using tessivar::testing::hex;
using tessivar::testing::JackReceiver;
using tessivar::testing::JackServer;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> hexAll(const std::vector<Bytes> &messages)
{
    std::vector<std::string> out;
    for (const Bytes &m : messages)
        out.push_back(hex(m));
    return out;
}

class JackEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.available())
            GTEST_SKIP() << "jackd could not be started";
        ASSERT_TRUE(receiver.ok());
    }

    // The port on the receiver, through the device list as the program uses it.
    std::shared_ptr<IMIDIOut> openReceiver(MidiOutputDevices &list)
    {
        const auto &names = list.MIDIOutputDeviceNames();
        const auto it = std::find(names.begin(), names.end(), receiver.portName());
        if (it == names.end())
            return nullptr;
        return list.OpenMIDIOutput(static_cast<int>(it - names.begin()));
    }

    JackServer server;
    JackReceiver receiver;
};

TEST(NoMidiSystem, ListsNothingAndPrintsNothing)
{
    ::setenv("JACK_DEFAULT_SERVER", "tessivar-test-no-such-server", 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    JackMidiService jack;
    RtMidiService rtmidi;
    EXPECT_EQ(jack.GetNumDevs(), 0u);
    EXPECT_EQ(rtmidi.GetNumDevs(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(JackEndToEnd, MessagesArriveComplete)
{
    JackMidiService service;
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr) << "the receiver is not in the device list";
    EXPECT_EQ(port->GetProductName(), receiver.portName());

    port->ControlChange(0, 74, 64);
    port->ProgramChange(2, 5);
    port->SetRunningStatus(true);
    port->ControlChange(0, 74, 64);
    port->ControlChange(0, 74, 65); // sent without status, arrives complete
    const std::uint32_t tuning[] = {0x7F40013C};
    port->SendNoteTuning(tuning);
    EXPECT_EQ(hexAll(receiver.waitFor(5)),
              (std::vector<std::string>{"B0 4A 40", "C2 05", "B0 4A 40", "B0 4A 41",
                                        "F0 7F 00 08 02 00 01 3C 01 40 7F F7"}));
}

TEST_F(JackEndToEnd, ClosingAlwaysDeliversTheAllNotesOff)
{
    JackMidiService service;
    MidiOutputDevices list(service);
    constexpr int kRuns = 200;
    for (int run = 0; run < kRuns; ++run) {
        auto port = openReceiver(list);
        ASSERT_NE(port, nullptr);
        port->NoteOn(static_cast<std::uint8_t>(run % 16), 60, 127);
    }
    const std::vector<Bytes> got = receiver.waitFor(2 * kRuns);
    ASSERT_EQ(got.size(), 2u * kRuns) << ::testing::PrintToString(hexAll(got));
    for (int run = 0; run < kRuns; ++run) {
        const auto channel = static_cast<std::uint8_t>(run % 16);
        EXPECT_EQ(got[2 * run], (Bytes{std::uint8_t(0x90 | channel), 0x3C, 0x7F})) << run;
        EXPECT_EQ(got[2 * run + 1], (Bytes{std::uint8_t(0xB0 | channel), 0x7B, 0x00})) << run;
    }
}

TEST_F(JackEndToEnd, AStoppedServerBecomesAnError)
{
    JackReceiver other("other");
    JackMidiService service;
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    port->NoteOn(0, 60, 100);
    server.kill();

    // A loaded machine may take a while to tell; a send a millisecond keeps the buffer far
    // from full meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string message;
    while (message.empty() && std::chrono::steady_clock::now() < deadline) {
        try {
            port->ControlChange(0, 1, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (const EMIDIError &e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, "(MIDI Output:) The JACK server has stopped");
    EXPECT_THROW(port->ControlChange(0, 1, 1), EMIDIError);
    // Switching devices opens the new port while the old one is still held.
    const auto &names = list.MIDIOutputDeviceNames();
    const auto otherAt = std::find(names.begin(), names.end(), other.portName());
    ASSERT_NE(otherAt, names.end());
    try {
        list.OpenMIDIOutput(static_cast<int>(otherAt - names.begin()));
        FAIL() << "opened a device without a server";
    } catch (const EMIDIError &e) {
        EXPECT_EQ(e.message(), "(MIDI Output:) The JACK server has stopped");
    }
    port.reset(); // the closing All Notes Off fails quietly and the close returns
}

TEST_F(JackEndToEnd, AFullBufferRefusesInsteadOfBlocking)
{
    JackMidiService service;
    MidiOutputDevices list(service);
    auto port = openReceiver(list);
    ASSERT_NE(port, nullptr);
    receiver.close(); // nobody listens any more; sending must still return

    std::string message;
    for (int i = 0; i < 1000000 && message.empty(); ++i) {
        try {
            port->ControlChange(0, 1, static_cast<std::uint8_t>(i));
        } catch (const EMIDIError &e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, "(MIDI Output:) The MIDI output buffer is full; the message was not sent");
}

TEST_F(JackEndToEnd, AMessageLongerThanACycleIsRefused)
{
    JackMidiService service;
    MidiHandle handle = 0;
    const auto names = [&] {
        std::vector<std::string> out;
        for (unsigned d = 0; d < service.GetNumDevs(); ++d) {
            MidiOutCaps caps;
            service.GetDevCaps(d, caps);
            out.push_back(caps.productName);
        }
        return out;
    }();
    const auto it = std::find(names.begin(), names.end(), receiver.portName());
    ASSERT_NE(it, names.end());
    ASSERT_EQ(service.Open(unsigned(it - names.begin()), handle), kMidiOk);
    Bytes sysex(40000, 0x01);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const MMResult result = service.LongMsg(handle, sysex);
    std::string text;
    ASSERT_TRUE(service.GetErrorText(result, text));
    EXPECT_EQ(text, "The MIDI message is too long for one JACK cycle");
    EXPECT_EQ(service.Close(handle), kMidiOk);
}

} // namespace
