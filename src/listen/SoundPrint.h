#pragma once

#include "Analysis.h"

#include <array>
#include <span>
#include <vector>

namespace tessivar {

// What a search for a sound compares of two recordings of a note: the log-magnitude mel
// spectrum of each 10 ms of it, averaged over the 210 ms around it, the recording's level
// taken out, and its loudness apart. The averaging and the floor 50 dB down make two hearings
// of one patch agree: a real synthesizer's oscillators run free and beat, its noise differs
// each time, and what lies far below the sound's level is the least alike of all. A print
// does not depend on the sample rate: frames are counted in time and bands in Hz.
struct SoundPrint
{
    static constexpr int kBands = Analysis::kMelBands;               // 40 Hz to 16 kHz
    static constexpr double kFrameSeconds = Analysis::kFrameSeconds; // between frames
    static constexpr int kAveragedFrames = 10;                       // each side of a frame
    static constexpr float kFloorDb = -50;                           // below the recording's level
    static constexpr double kQuietestLufs = -70;                     // what silence reads

    // EBU R128 integrated loudness of the channels' mean (a stereo recording's loudness less
    // 3 dB), no lower than kQuietestLufs.
    double loudnessLufs = kQuietestLufs;
    // Each frame's band energies, averaged over the frames around it, in dB against the
    // recording's mean energy a frame, no lower than kFloorDb; all at the floor for silence.
    std::vector<std::array<float, kBands>> frames;
};

// The print of an analysed recording.
SoundPrint PrintOf(const Analysis &analysis);
// The print of a recording of one or two channels at sampleRate (right empty for mono).
// Raises Error as Analyse does.
SoundPrint PrintOf(std::span<const float> left, std::span<const float> right, unsigned sampleRate);

// How far heard sounds from target, 0 for the same sound: the mean difference of their mel
// spectra over the target's frames, in dB (a frame heard past its end counts as the floor),
// plus a quarter of the difference of their loudness, in LU. Loudness weighs less: a
// recording's level owes as much to the gain it was recorded at as to the sound, and at full
// weight a slower attack played louder passes for the target's sound.
constexpr double kLoudnessWeight = 0.25;
double Distance(const SoundPrint &heard, const SoundPrint &target);

} // namespace tessivar
