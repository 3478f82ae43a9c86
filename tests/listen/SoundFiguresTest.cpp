#include "listen/SoundFigures.h"
#include "listen/SoundPrint.h"

#include "core/Error.h"
#include "support/Raises.h"
#include "support/TestSynth.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

using namespace tessivar;
using namespace tessivar::testing;

namespace {

constexpr unsigned kRate = 48000;

std::vector<float> sine(double hz, double dbfs, double seconds, unsigned rate = kRate)
{
    const double amplitude = std::pow(10.0, dbfs / 20);
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

// A sine at -20 dBFS reads -23 LUFS at 1 kHz on one channel (as EBU R128 calibrates it) and
// 3 dB more on two, its peak -20 dBFS, its centroid its frequency; a tone's spectrum is far from
// flat.
TEST(SoundFigures, ASineReadsItsLevelAndFrequency)
{
    for (const double hz : {440.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(hz);
        const std::vector<float> tone = sine(hz, -20, 1.5);
        const SoundFigures f = MeasureSound(tone, {}, kRate);
        EXPECT_NEAR(f.peakDbfs, -20.0, 0.2);
        EXPECT_NEAR(f.centroidHz, hz, hz * 0.02);
        EXPECT_LT(f.flatness, 0.05);
        EXPECT_LE(f.secondsToPeak, 0.25) << "steady from the start";
    }
    // The weighting is calibrated at 1 kHz (it lifts the highs, lowers the lows).
    const std::vector<float> tone = sine(1000, -20, 1.5);
    EXPECT_NEAR(MeasureSound(tone, {}, kRate).integratedLufs, -23.0, 0.5);
    EXPECT_NEAR(MeasureSound(tone, {}, kRate).maxShortTermLufs, -23.0, 0.5) << "a steady tone";
    EXPECT_NEAR(MeasureSound(tone, tone, kRate).integratedLufs, -20.0, 0.5);
    EXPECT_NEAR(MeasureSound(sine(1000, -20, 1.5, 44100), {}, 44100).centroidHz, 1000, 20);
}

// The EBU's own loudness test signals (Tech 3341, cases 1 to 5: stereo 1 kHz sines at the
// levels and for the times it gives, gating included) read the loudness it gives, to 0.1 LU;
// the same sine alone and short of a 400 ms block too.
TEST(SoundFigures, TheEbuTestSignalsReadTheirLoudness)
{
    struct Part
    {
        double dbfs, seconds;
    };
    const struct
    {
        const char *name;
        std::vector<Part> parts;
        double lufs;
    } cases[] = {
        {"1", {{-23, 20}}, -23.0},
        {"2", {{-33, 20}}, -33.0},
        {"3", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
        {"4", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0},
        {"5", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal;
        for (const Part &part : c.parts) {
            // Each part goes on from where the sine was, as one signal.
            const std::size_t at = signal.size();
            const double amplitude = std::pow(10.0, part.dbfs / 20);
            signal.resize(at + static_cast<std::size_t>(part.seconds * kRate));
            for (std::size_t i = at; i < signal.size(); ++i)
                signal[i] =
                    float(amplitude * std::sin(2 * std::numbers::pi * 1000 * double(i) / kRate));
        }
        EXPECT_NEAR(MeasureSound(signal, signal, kRate).integratedLufs, c.lufs, 0.1);
    }
    const std::vector<float> steady = sine(1000, -23, 20);
    EXPECT_NEAR(MeasureSound(steady, steady, kRate).maxShortTermLufs, -23.0, 0.1);
    // The print compares the channels' mean: the same on both is the same sound as on one.
    const std::vector<float> note = sine(1000, -20, 1.5);
    EXPECT_NEAR(PrintOf(note, note, kRate).loudnessLufs, PrintOf(note, {}, kRate).loudnessLufs,
                0.1);
    // 300 ms of a sine reads as a longer one does, not as silence.
    EXPECT_NEAR(MeasureSound(sine(1000, -20, 0.3), {}, kRate).integratedLufs, -23.0, 0.1);
}

// Two channels that differ are each measured as themselves: a tone on the right alone reads
// as it does on the left alone, and the spectrum is of both.
TEST(SoundFigures, EachOfTwoChannelsIsMeasuredAsItself)
{
    const std::vector<float> low = sine(440, -20, 1.5), high = sine(3000, -20, 1.5);
    const std::vector<float> quiet(low.size(), 0.f);
    const SoundFigures left = MeasureSound(low, quiet, kRate),
                       right = MeasureSound(quiet, low, kRate);
    EXPECT_NEAR(right.integratedLufs, left.integratedLufs, 0.1);
    EXPECT_NEAR(right.peakDbfs, -20.0, 0.2);
    EXPECT_NEAR(right.centroidHz, 440, 20) << "the right channel was not heard";
    const SoundFigures both = MeasureSound(low, high, kRate);
    EXPECT_GT(both.centroidHz, 1000) << "both channels in the spectrum";
    EXPECT_LT(both.centroidHz, 2800);

    const SoundPrint printLeft = PrintOf(low, quiet, kRate),
                     printRight = PrintOf(quiet, low, kRate);
    EXPECT_NEAR(printRight.loudnessLufs, printLeft.loudnessLufs, 0.1);
    EXPECT_LT(Distance(printRight, printLeft), 0.5);
    EXPECT_GT(Distance(PrintOf(low, high, kRate), printLeft), 1) << "the right channel counts";
}

TEST(SoundFigures, NoiseIsFlatAndSilenceIsSilent)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(kRate * 3 / 2);
    for (float &s : noise)
        s = uniform(generator);
    const SoundFigures loud = MeasureSound(noise, {}, kRate);
    EXPECT_GT(loud.flatness, 0.4);
    EXPECT_NEAR(loud.centroidHz, kRate / 4.0, kRate * 0.02);

    const std::vector<float> nothing(kRate * 3 / 2, 0.f);
    const SoundFigures silent = MeasureSound(nothing, nothing, kRate);
    EXPECT_TRUE(std::isinf(silent.integratedLufs) && silent.integratedLufs < 0);
    EXPECT_TRUE(std::isinf(silent.peakDbfs) && silent.peakDbfs < 0);
    EXPECT_EQ(silent.centroidHz, 0);
    EXPECT_TRUE(silent.SilentBelow(-60));
    EXPECT_FALSE(loud.SilentBelow(-60));
    EXPECT_TRUE(MeasureSound({}, {}, kRate).SilentBelow(-60)) << "nothing recorded";
}

// The time to the loudness peak follows a slow attack, and the picture shows where the sound
// is: a tone's band is bright, the bands far from it dark.
TEST(SoundFigures, TheAttackAndThePictureFollowTheSound)
{
    std::vector<float> swell = sine(1000, -20, 1.5);
    for (std::size_t i = 0; i < swell.size(); ++i)
        swell[i] *= float(std::min(1.0, double(i) / (kRate * 1.0))); // 1 s rise
    const SoundFigures f = MeasureSound(swell, {}, kRate);
    EXPECT_GT(f.secondsToPeak, 0.9);

    std::vector<float> late = sine(1000, -20, 1.5);
    std::fill(late.begin(), late.begin() + kRate * 3 / 4, 0.f); // the second half only
    const SoundFigures picture = MeasureSound(late, {}, kRate);
    const auto band = [](double hz) {
        return int(std::log(hz / 40) / std::log(16000.0 / 40) * SoundFigures::kBands);
    };
    const auto &early = picture.spectrogram[2], &end = picture.spectrogram[45];
    EXPECT_LE(early[std::size_t(band(1000))], -100) << "silent at first";
    EXPECT_GT(end[std::size_t(band(1000))], -35) << "the tone at the end";
    EXPECT_LT(end[std::size_t(band(8000))], end[std::size_t(band(1000))] - 40);
}

TEST(SoundFigures, BadRecordingsAreRefused)
{
    const std::vector<float> a(100), b(99);
    EXPECT_EQ(MessageOf([&] { MeasureSound(a, b, kRate); }),
              "The two channels of a recording differ in length");
    EXPECT_EQ(MessageOf([&] { MeasureSound(a, {}, 1000); }),
              "A recording at 1000 Hz cannot be measured: 8 kHz to 384 kHz");
}

// The test instrument's sound follows its controllers: brighter with controller 74, louder
// with 7 and silent below 16, slower to peak with 73.
TEST(TestVoice, ItsSoundFollowsTheControllers)
{
    using CC = std::pair<std::uint8_t, std::uint8_t>;
    const auto measure = [](std::vector<CC> controllers) {
        const std::vector<float> sound = RenderNote(controllers, 60, 100, 1.0, 1.5, kRate);
        return MeasureSound(sound, {}, kRate);
    };
    double lastCentroid = 0;
    for (const std::uint8_t brightness : {20, 60, 100, 127}) {
        const SoundFigures f = measure({{74, brightness}});
        EXPECT_GT(f.centroidHz, lastCentroid * 1.2) << int(brightness);
        lastCentroid = f.centroidHz;
    }
    double lastLoudness = -200;
    for (const std::uint8_t level : {16, 40, 80, 127}) {
        const SoundFigures f = measure({{7, level}});
        EXPECT_GT(f.integratedLufs, lastLoudness + 3) << int(level);
        lastLoudness = f.integratedLufs;
    }
    EXPECT_TRUE(measure({{7, 15}}).SilentBelow(-60));
    EXPECT_FALSE(measure({{7, 16}}).SilentBelow(-60));
    EXPECT_LT(measure({{73, 0}}).secondsToPeak, 0.45);
    EXPECT_GT(measure({{73, 70}}).secondsToPeak, 0.6);
}

} // namespace
