// The service's path through a server that stops or runs it late, over a JACK server inside
// the test: the server's word that it stopped, and what sends, IsOpen and Refresh make of it.
#include "midi/jack/JackMidiService.h"
#include "support/FakeJack.h"
#include "support/Raises.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace tessivar;
using tessivar::testing::FakeJack;
using tessivar::testing::kFakeJackFrames;
using tessivar::testing::MessageOf;

namespace {

std::string textOf(IMidiService &service, MMResult code)
{
    std::string text;
    return service.GetErrorText(code, text) ? text : "code " + std::to_string(code);
}

class JackShutdown : public ::testing::Test
{
protected:
    JackShutdown() { ::setenv("JACK_PROMISCUOUS_SERVER", "1", 1); } // no /dev/shm files here
    FakeJack &server = FakeJack::reset();
};

TEST_F(JackShutdown, AStoppedServerIsToldAtOnceAndARestartedOneIsUsed)
{
    JackMidiService service("Tessivar", false);
    ASSERT_EQ(service.GetNumDevs(), 1u);
    MidiHandle handle = 0;
    ASSERT_EQ(service.Open(0, handle), kMidiOk);
    ASSERT_EQ(service.ShortMsg(handle, 0x7F3C90), kMidiOk);
    server.cycle(8); // past the new connection's settling
    EXPECT_EQ(server.written["Tessivar:out"],
              (std::vector<std::vector<std::uint8_t>>{{0x90, 0x3C, 0x7F}}));
    EXPECT_TRUE(service.IsOpen(handle));

    server.stop();
    EXPECT_FALSE(service.IsOpen(handle)) << "the server's word was not heard";
    const MMResult refused = service.ShortMsg(handle, 0x7B00B0);
    EXPECT_EQ(textOf(service, refused), "The JACK server has stopped")
        << "a send after the server stopped must say so at once";
    MidiHandle another = 0;
    EXPECT_NE(service.Open(0, another), kMidiOk) << "no server to open a port on";

    // A server that runs again is found by the next Refresh, with a client of its own; the
    // old port still says its server stopped.
    server.start();
    service.Refresh();
    EXPECT_EQ(server.opens, 2);
    ASSERT_EQ(service.GetNumDevs(), 1u);
    EXPECT_EQ(textOf(service, service.ShortMsg(handle, 0x7B00B0)), "The JACK server has stopped");
    ASSERT_EQ(service.Open(0, another), kMidiOk);
    EXPECT_TRUE(service.IsOpen(another));
    EXPECT_EQ(service.Close(handle), kMidiOk);
}

// A client held up catches up on the cycles it missed one right after another, too late for
// a receiver to read what they write: they write nothing, and what waits goes out whole in
// the next cycle that runs on time, with nothing told as lost.
TEST_F(JackShutdown, CyclesRunLateSendNothingAndTheNextOnTimeSendsAll)
{
    JackMidiService service("Tessivar", false);
    MidiHandle handle = 0;
    ASSERT_EQ(service.Open(0, handle), kMidiOk);
    server.cycle(8);
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::uint8_t value = 0; value < 3; ++value) {
        ASSERT_EQ(service.ShortMsg(handle, 0x14B0u | std::uint32_t(value) << 16), kMidiOk);
        sent.push_back({0xB0, 0x14, value});
    }
    server.catchUp(3);
    EXPECT_EQ(server.written["Tessivar:out"].size(), 0u) << "written in a cycle that ran late";
    server.cycle();
    EXPECT_EQ(server.written["Tessivar:out"], sent);
    const MMResult after = service.ShortMsg(handle, 0x7B00B0);
    EXPECT_EQ(after, kMidiOk) << textOf(service, after);
}

// Paced messages keep their least gap on the server's frame clock, counted from the frame the
// one before went out at, whichever cycle each falls in: 10 ms is 480 frames, almost two
// cycles of 256, and the clock crosses its wrap on the way.
TEST_F(JackShutdown, PacedMessagesKeepTheirGapAcrossCycles)
{
    JackMidiService service("Tessivar", false);
    MidiHandle handle = 0;
    ASSERT_EQ(service.Open(0, handle), kMidiOk);
    server.client_->frameTime = 0xFFFFFFFFu - 5 * kFakeJackFrames;
    server.cycle(8);
    const PacedTime paced{std::chrono::steady_clock::now(), std::chrono::milliseconds(10)};
    for (std::uint8_t value = 0; value < 6; ++value)
        ASSERT_EQ(service.PacedShortMsg(handle, 0x14B0u | std::uint32_t(value) << 16, paced),
                  kMidiOk);
    server.cycle(20);
    const std::vector<jack_nframes_t> &at = server.writtenAt["Tessivar:out"];
    ASSERT_EQ(at.size(), 6u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        const std::uint32_t gap = at[i] - at[i - 1]; // the wrap counted as the server counts
        EXPECT_GE(gap, 480u) << i;
        EXPECT_LT(gap, 480u + kFakeJackFrames) << i << ": later than the next cycle allowed";
    }
}

// The audio inputs take nothing until connected and a recording is under way; audio a
// recording does not take in time fills the ring, and what did not fit is told as lost, what
// did is kept whole.
TEST_F(JackShutdown, AudioNotTakenInTimeIsToldAsLost)
{
    JackMidiService service("Tessivar", false);
    IAudioInput &input = *service.AudioInput();
    std::vector<float> left, right;
    std::uint64_t first = 0;
    server.cycle(4);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    EXPECT_TRUE(left.empty()) << "nothing is taken in before a connection";

    ASSERT_NO_THROW(input.ConnectAudio("synth:out", ""));
    server.cycle(3);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    EXPECT_TRUE(left.empty()) << "nothing is taken in while no recording is under way";
    input.StartRecording();
    server.cycle(3);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    ASSERT_EQ(left.size(), 3 * kFakeJackFrames);
    EXPECT_TRUE(right.empty()) << "a mono input";
    EXPECT_EQ(left.front(), server.audioLevel);
    EXPECT_EQ(first % kFakeJackFrames, 0u);

    left.clear();
    server.cycle(6000); // over 20 s at 48 kHz: more than the ring holds
    EXPECT_EQ(MessageOf<AudioLost>([&] { input.TakeAudio(left, right, first); }),
              "Audio came in faster than it was taken; some of it was lost");
    EXPECT_GT(left.size(), 1000 * kFakeJackFrames);
    EXPECT_EQ(left.size() % kFakeJackFrames, 0u) << "whole cycles only";
    left.clear();
    server.cycle(2);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first)) << "told once";
    EXPECT_EQ(left.size(), 2 * kFakeJackFrames);

    input.StopRecording();
    server.cycle(2);
    left.clear();
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    EXPECT_TRUE(left.empty()) << "taken in after the recording ended";
    input.DisconnectAudio();
    input.StartRecording();
    server.cycle(2);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    EXPECT_TRUE(left.empty()) << "taken in with nothing connected";
}

// A stereo recording that fills the ring loses whole blocks of both channels: what is taken
// is the same length on each, whole cycles, and nothing but what came in. At 128 frames a
// cycle the ring's last room holds a mono block but not a stereo one.
TEST_F(JackShutdown, AStereoRecordingLosesWholeBlocksOfBothChannels)
{
    server.frames = 128;
    JackMidiService service("Tessivar", false);
    IAudioInput &input = *service.AudioInput();
    ASSERT_NO_THROW(input.ConnectAudio("synth:out", "synth:out"));
    input.StartRecording();
    server.cycle(6000); // over 10 s of stereo: more than the ring holds
    std::vector<float> left, right;
    std::uint64_t first = 0;
    EXPECT_EQ(MessageOf<AudioLost>([&] { input.TakeAudio(left, right, first); }),
              "Audio came in faster than it was taken; some of it was lost");
    ASSERT_GT(left.size(), 1000 * server.frames);
    EXPECT_EQ(right.size(), left.size());
    EXPECT_EQ(left.size() % server.frames, 0u) << "whole cycles only";
    const auto other = [&](float sample) { return sample != server.audioLevel; };
    EXPECT_EQ(std::count_if(left.begin(), left.end(), other), 0);
    EXPECT_EQ(std::count_if(right.begin(), right.end(), other), 0);
    // What comes in once there is room again follows whole.
    left.clear();
    right.clear();
    server.cycle(4);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    EXPECT_EQ(left.size(), 4 * server.frames);
    EXPECT_EQ(right.size(), 4 * server.frames);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), other), 0);
    EXPECT_EQ(std::count_if(right.begin(), right.end(), other), 0);
}

// An input left connected for longer than the ring holds records the next audition whole, and
// a recording across the wrap of the server's 32-bit frame count (every 24.9 hours at 48 kHz)
// is one run of frames, not a gap.
TEST_F(JackShutdown, AudioAfterALongPauseAndAcrossTheFrameWrapIsWhole)
{
    JackMidiService service("Tessivar", false);
    IAudioInput &input = *service.AudioInput();
    ASSERT_NO_THROW(input.ConnectAudio("synth:out", "synth:out"));
    std::vector<float> left, right;
    std::uint64_t first = 0;
    input.StartRecording();
    server.cycle(2);
    ASSERT_NO_THROW(input.TakeAudio(left, right, first));
    input.StopRecording();

    server.cycle(6000); // a pause of 32 s
    server.client_->frameTime = 0xFFFFFFFFu - 3 * kFakeJackFrames + 1;
    input.StartRecording();
    left.clear();
    right.clear();
    server.cycle(8);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first));
    EXPECT_EQ(left.size(), 8 * kFakeJackFrames);
    EXPECT_EQ(right.size(), 8 * kFakeJackFrames);
    EXPECT_EQ(std::uint32_t(first), 0xFFFFFFFFu - 3 * kFakeJackFrames + 1);
    server.cycle(2);
    EXPECT_NO_THROW(input.TakeAudio(left, right, first)) << "past the wrap";
    EXPECT_EQ(left.size(), 10 * kFakeJackFrames);
}

} // namespace
