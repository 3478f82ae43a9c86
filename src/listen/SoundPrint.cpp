#include "SoundPrint.h"
#include <algorithm>
#include <cmath>

namespace tessivar {

SoundPrint PrintOf(const Analysis &a)
{
    SoundPrint print;
    // The channels' mean is what a print compares: a stereo meter counts both channels, so
    // the same sound on both reads 3 dB louder than on one.
    const double mean = a.stereo ? a.integratedLufs - 10 * std::log10(2.0) : a.integratedLufs;
    print.loudnessLufs =
        std::isfinite(mean) ? std::max(mean, SoundPrint::kQuietestLufs) : SoundPrint::kQuietestLufs;
    const std::size_t frames = a.mel.size();
    double total = 0;
    for (const auto &bands : a.mel)
        for (const double e : bands)
            total += e;
    // The level taken out: each band against the mean energy of a frame.
    const double level = frames == 0 ? 0 : total / double(frames);
    print.frames.resize(frames);
    // Each band's running sum over the frames around the one printed, those before the
    // recording's start and after its end left out.
    const auto around = std::size_t(SoundPrint::kAveragedFrames);
    std::array<double, SoundPrint::kBands> sum{};
    std::size_t from = 0, to = 0; // the frames summed: from..to-1
    for (std::size_t f = 0; f < frames; ++f) {
        for (; to < frames && to <= f + around; ++to)
            for (int band = 0; band < SoundPrint::kBands; ++band)
                sum[std::size_t(band)] += a.mel[to][std::size_t(band)];
        for (; from + around < f; ++from)
            for (int band = 0; band < SoundPrint::kBands; ++band)
                sum[std::size_t(band)] -= a.mel[from][std::size_t(band)];
        for (int band = 0; band < SoundPrint::kBands; ++band) {
            const double e = std::max(0.0, sum[std::size_t(band)] / double(to - from));
            print.frames[f][std::size_t(band)] =
                print.loudnessLufs <= SoundPrint::kQuietestLufs || e <= 0 || level <= 0
                    ? SoundPrint::kFloorDb
                    : std::max(SoundPrint::kFloorDb, float(10 * std::log10(e / level)));
        }
    }
    return print;
}

SoundPrint PrintOf(std::span<const float> left, std::span<const float> right, unsigned sampleRate)
{
    return PrintOf(Analyse(left, right, sampleRate));
}

double Distance(const SoundPrint &heard, const SoundPrint &target)
{
    double spectral = 0;
    for (std::size_t f = 0; f < target.frames.size(); ++f)
        for (int band = 0; band < SoundPrint::kBands; ++band) {
            const float h =
                f < heard.frames.size() ? heard.frames[f][std::size_t(band)] : SoundPrint::kFloorDb;
            spectral += std::abs(h - target.frames[f][std::size_t(band)]);
        }
    if (!target.frames.empty())
        spectral /= double(target.frames.size()) * SoundPrint::kBands;
    return spectral + kLoudnessWeight * std::abs(heard.loudnessLufs - target.loudnessLufs);
}

} // namespace tessivar
