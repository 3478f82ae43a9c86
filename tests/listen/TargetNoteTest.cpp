// Finding the note a target recording plays: where it starts, how long it was held and
// sounds, and its pitch.
#include "listen/TargetNote.h"

#include "core/Error.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

using namespace tessivar;

namespace {

constexpr unsigned kRate = 48000;

// silence before, the note held at -12 dBFS, its release falling 60 dB in releaseSeconds,
// then silence; wave(phase) is one cycle from 0 to 1.
template <class Wave>
Recording note(double hz, double before, double held, double releaseSeconds, Wave wave)
{
    Recording r;
    r.sampleRate = kRate;
    const double length = before + held + releaseSeconds + 0.3;
    r.left.resize(static_cast<std::size_t>(length * kRate));
    for (std::size_t i = 0; i < r.left.size(); ++i) {
        const double t = double(i) / kRate - before;
        if (t < 0)
            continue;
        const double gain = t < held ? 1 : std::pow(10.0, -3 * (t - held) / releaseSeconds);
        r.left[i] = float(0.25 * gain * wave(std::fmod(hz * t, 1.0)));
    }
    return r;
}

double sine(double phase)
{
    return std::sin(2 * std::numbers::pi * phase);
}

double saw(double phase)
{
    return 2 * phase - 1;
}

} // namespace

// A tone's start, its held part and its pitch, whatever its waveform; the nearest MIDI note.
TEST(TargetNote, ATonesStartLengthAndPitch)
{
    const struct
    {
        const char *name;
        Recording recording;
        double onset, held, hz;
        int note;
    } cases[] = {
        {"sine A3", note(220, 0.2, 0.8, 0.5, sine), 0.2, 0.8, 220, 57},
        {"saw A2", note(110, 0.05, 1.5, 0.3, saw), 0.05, 1.5, 110, 45},
        {"sine C6, a short one", note(1046.5, 0.5, 0.25, 0.2, sine), 0.5, 0.25, 1046.5, 84},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TargetNote found = FindTargetNote(c.recording);
        EXPECT_NEAR(found.onsetSeconds, c.onset, 0.02);
        EXPECT_NEAR(found.heldSeconds, c.held, 0.06);
        EXPECT_GT(found.soundSeconds, found.heldSeconds);
        ASSERT_TRUE(found.pitchHz);
        EXPECT_NEAR(*found.pitchHz, c.hz, c.hz * 0.01);
        ASSERT_TRUE(found.note);
        EXPECT_EQ(int(*found.note), c.note);
    }
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(57), "A3");
    EXPECT_EQ(NoteName(0), "C-1");
}

// Noise has no pitch; a recording of silence holds no note, and says so.
TEST(TargetNote, NoiseHasNoPitchAndSilenceNoNote)
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    Recording hiss;
    hiss.sampleRate = kRate;
    hiss.left.resize(kRate);
    for (float &s : hiss.left)
        s = noise(generator);
    const TargetNote found = FindTargetNote(hiss);
    EXPECT_FALSE(found.pitchHz);
    EXPECT_FALSE(found.note);
    EXPECT_NEAR(found.onsetSeconds, 0, 0.02);

    Recording quiet;
    quiet.sampleRate = kRate;
    quiet.left.assign(kRate, 0.f);
    EXPECT_THROW(FindTargetNote(quiet), Error);
}
