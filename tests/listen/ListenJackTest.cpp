// Auditions through the program's JACK client: the test instrument plays each note, its
// sound comes back through the audio inputs, and the figures follow the controllers sent.

#include "core/Error.h"
#include "listen/Audition.h"
#include "midi/Midi.h"
#include "midi/jack/JackMidiService.h"
#include "support/JackHarness.h"
#include "support/Raises.h"
#include "support/TestSynth.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

class ListenOverJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.available()) << "the JACK server could not be started";
        ASSERT_TRUE(synth.ok());
        const auto &names = list.MIDIOutputDeviceNames();
        const auto it = std::find(names.begin(), names.end(), synth.inputName());
        ASSERT_NE(it, names.end());
        port = list.OpenMIDIOutput(static_cast<int>(it - names.begin()));
        ASSERT_NE(port, nullptr);
    }

    IAudioInput &input() { return *service.AudioInput(); }

    // Auditions the sound the controllers give; raises what the audition raises.
    SoundFigures audition(std::vector<std::pair<std::uint8_t, std::uint8_t>> controllers)
    {
        for (const auto &[controller, value] : controllers)
            port->ControlChange(0, controller, value);
        Audition audition(input(), *port, 0, settings);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto figures = audition.Poll())
                return *figures;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no figures within 10 s";
        return {};
    }

    JackServer server;
    JackSynth synth;
    JackMidiService service{"Tessivar"};
    MidiOutputDevices list{service};
    std::shared_ptr<IMIDIOut> port;
    AuditionSettings settings;
};

// Brighter with controller 74, silent below level 16, as loud as the same note rendered in
// the test itself; the same output on both inputs reads 3 LU louder than on one.
TEST_F(ListenOverJack, AnAuditionsFiguresFollowTheControllers)
{
    ASSERT_NO_THROW(input().ConnectAudio(synth.outputName(), ""));
    EXPECT_EQ(input().AudioConnected().left, synth.outputName());
    const std::vector<std::string> sources = input().AudioSources();
    EXPECT_NE(std::find(sources.begin(), sources.end(), synth.outputName()), sources.end());

    const SoundFigures dull = audition({{7, 100}, {74, 30}, {73, 0}});
    const SoundFigures bright = audition({{74, 110}});
    EXPECT_GT(bright.centroidHz, dull.centroidHz * 1.5);
    const std::pair<std::uint8_t, std::uint8_t> same[] = {{7, 100}, {74, 110}, {73, 0}};
    const SoundFigures rendered =
        MeasureSound(RenderNote(same, 60, settings.velocity, 0.5, 1.5, input().AudioSampleRate()),
                     {}, input().AudioSampleRate());
    EXPECT_NEAR(bright.integratedLufs, rendered.integratedLufs, 1.0);
    EXPECT_NEAR(bright.centroidHz, rendered.centroidHz, rendered.centroidHz * 0.05);
    EXPECT_LT(bright.secondsToPeak, 0.3);
    EXPECT_GT(bright.integratedLufs, -40);
    EXPECT_TRUE(audition({{7, 10}}).SilentBelow(-60));

    ASSERT_NO_THROW(input().ConnectAudio(synth.outputName(), synth.outputName()));
    const SoundFigures stereo = audition({{7, 100}});
    // The short-term figure, which no gate changes: the integrated figure's relative gate
    // counts the release's quiet blocks in or out by a few milliseconds of the note's length,
    // which put it 2.3 to 3.2 LU above the mono audition in 16 runs (short-term: 2.9 to 3.1).
    EXPECT_NEAR(stereo.maxShortTermLufs, bright.maxShortTermLufs + 3.0, 0.5);
}

TEST_F(ListenOverJack, NothingConnectedARemovedInputAndAStoppedServerAreReported)
{
    EXPECT_EQ(MessageOf([&] { audition({}); }),
              "No audio comes in: connect the instrument's audio in the Listen window");
    EXPECT_EQ(MessageOf([&] { input().ConnectAudio("nobody:out", ""); }),
              "Cannot connect to the JACK audio output nobody:out");
    EXPECT_TRUE(input().AudioConnected().left.empty());

    ASSERT_NO_THROW(input().ConnectAudio(synth.outputName(), ""));
    const std::string output = synth.outputName();
    {
        Audition listening(input(), *port, 0, settings);
        synth.close();
        std::optional<std::string> message;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!message && std::chrono::steady_clock::now() < deadline)
            message = MessageOf([&] { listening.Poll(); });
        EXPECT_EQ(message, "The audio output " + output +
                               " is no longer there: its program ended, or the instrument was "
                               "unplugged");
    }

    JackSynth again("synth");
    ASSERT_TRUE(again.ok());
    ASSERT_NO_THROW(input().ConnectAudio(again.outputName(), ""));
    Audition listening(input(), *port, 0, settings);
    server.kill();
    std::optional<std::string> message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!message && std::chrono::steady_clock::now() < deadline)
        message = MessageOf([&] { listening.Poll(); });
    ASSERT_TRUE(message);
    EXPECT_TRUE(*message == "The JACK server has stopped" ||
                *message == "The JACK server has stopped running the audio input")
        << *message;
}

} // namespace
