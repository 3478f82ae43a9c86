#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace tessivar {

// One pass over a recording of one or two channels, which every figure, picture and print of
// it is taken from: one loudness meter over its channels, and one short-time spectrum of
// their mean, a frame every 10 ms (each centred on its time, a Hann window of at least
// 40 ms), from which come the picture's bands, the whole spectrum's power and the mel bands.
struct Analysis
{
    static constexpr double kFrameSeconds = 0.010; // between frames
    static constexpr int kMelBands = 40;           // 40 Hz to 16 kHz on the mel scale
    static constexpr int kColumns = 48;            // the picture: slices in time
    static constexpr int kBands = 32;              // and bands even in log frequency, 40 Hz..16 kHz
    static constexpr double kLowestHz = 40, kHighestHz = 16000;

    unsigned sampleRate = 0;
    std::size_t length = 0; // samples a channel
    bool stereo = false;

    // EBU R128, over the channels (a stereo one's two count): the integrated loudness, the
    // loudest 3 s (in the first 3 s, what came in so far), the highest true peak in dBFS,
    // and the seconds to the first moment within 0.5 dB of the loudest momentary loudness.
    // Minus infinity for silence. A recording shorter than the meter's 400 ms block is
    // measured as one block of its own length.
    double integratedLufs = 0, maxShortTermLufs = 0, peakDbfs = 0, secondsToPeak = 0;

    // The spectrum: the frame's size in samples, a full-scale sine's power in its bin,
    // each bin's power summed over every frame, each frame's mel band energies, and the
    // picture's band powers summed over the frames of each column, with their counts.
    int frameSize = 0;
    double fullScale = 0;
    std::vector<double> total;
    std::vector<std::array<double, kMelBands>> mel;
    std::array<std::array<double, kBands>, kColumns> picture{};
    std::array<int, kColumns> framesIn{};
};

// Analyses a recording at sampleRate; right is empty for a mono one. Raises Error when the
// channels differ in length or the rate is not one EBU R128 meters take (8 kHz to 384 kHz).
Analysis Analyse(std::span<const float> left, std::span<const float> right, unsigned sampleRate);

} // namespace tessivar
