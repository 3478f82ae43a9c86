#pragma once

#include "Analysis.h"
#include "patch/Patch.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tessivar {

// What one recorded note sounds like.
struct SoundFigures
{
    // EBU R128 loudness, in LUFS: over the whole recording (gated), and the loudest 3 s window
    // (in the first 3 s, what came in so far). A mono recording is one channel (a sine at -20 dBFS
    // reads -23 LUFS), a stereo one two (the same sine on both reads -20). Minus infinity for
    // silence.
    double integratedLufs = 0;
    double maxShortTermLufs = 0;
    // The highest true peak (the signal between its samples included), in dBFS; minus
    // infinity for silence.
    double peakDbfs = 0;
    // The power spectrum's centre of mass, in Hz, and its flatness (its geometric mean over
    // its arithmetic mean: near 0 for a tone, near 1 for white noise); 0 for silence.
    double centroidHz = 0;
    double flatness = 0;
    // Seconds from the start of the recording to the first moment it comes within 0.5 dB of
    // its loudest (momentary loudness over 400 ms, taken every 100 ms).
    double secondsToPeak = 0;

    // The spectrum over time, for a picture: kColumns slices of the recording, each kBands
    // bands spaced evenly in log frequency from 40 Hz to 16 kHz, as dB below full scale
    // (clamped to -120).
    static constexpr int kColumns = Analysis::kColumns;
    static constexpr int kBands = Analysis::kBands;
    std::array<std::array<float, kBands>, kColumns> spectrogram{};

    // Whether the recording stays below threshold, in LUFS (loudness over the whole of it).
    bool SilentBelow(double thresholdLufs) const { return !(integratedLufs >= thresholdLufs); }
};

// The figures a patch keeps, in the history and in kept patches.
SoundSummary Summary(const SoundFigures &figures);

// The figures of an analysed recording.
SoundFigures FiguresOf(const Analysis &analysis);

// Measures a recording of one or two channels at sampleRate; right is empty for a mono one.
// Raises as Analyse does.
SoundFigures MeasureSound(std::span<const float> left, std::span<const float> right,
                          unsigned sampleRate);

} // namespace tessivar
