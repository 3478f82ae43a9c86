/*
 * Turns an analysis's accumulated powers into the figures of a sound. FiguresOf copies loudness
 * and peak, averages the picture per frame into decibels, and derives centroid and flatness from
 * the total spectrum. MeasureSound runs the analysis first and passes it on; Summary narrows the
 * single-valued figures to floats and leaves the spectrogram out.
 */
#include "SoundFigures.h"

#include <algorithm>
#include <cmath>

namespace tessivar {

namespace {

constexpr float kFloorDb = -120;

} // namespace

SoundFigures FiguresOf(const Analysis &a)
{
    SoundFigures figures;
    figures.integratedLufs = a.integratedLufs;
    figures.maxShortTermLufs = a.maxShortTermLufs;
    figures.peakDbfs = a.peakDbfs;
    figures.secondsToPeak = a.secondsToPeak;
    for (int c = 0; c < SoundFigures::kColumns; ++c)
        for (int band = 0; band < SoundFigures::kBands; ++band) {
            // A column that received no frames reads as the floor instead of dividing by zero.
            const int frames = a.framesIn[std::size_t(c)];
            const double p =
                frames == 0 ? 0
                            : a.picture[std::size_t(c)][std::size_t(band)] / frames / a.fullScale;
            figures.spectrogram[std::size_t(c)][std::size_t(band)] =
                p > 0 ? std::max(kFloorDb, float(10 * std::log10(p))) : kFloorDb;
        }
    const std::size_t bins = a.total.size();
    double sum = 0, weighted = 0, logSum = 0;
    for (std::size_t b = 1; b < bins; ++b) { // DC aside
        const double p = a.total[b];
        sum += p;
        weighted += p * double(b) * a.sampleRate / a.frameSize;
        // The tiny offset keeps the logarithm finite for an empty bin, which would otherwise pull
        // the geometric mean to zero.
        logSum += std::log(p + 1e-20);
    }
    // Below the float's own rounding, a recording is silence.
    if (bins < 2 || sum <= 1e-12 * a.fullScale) {
        figures.centroidHz = 0;
        figures.flatness = 0;
        return figures;
    }
    figures.centroidHz = weighted / sum;
    figures.flatness = std::exp(logSum / double(bins - 1)) / (sum / double(bins - 1));
    return figures;
}

SoundSummary Summary(const SoundFigures &f)
{
    // Filled by position, so this order has to follow SoundSummary's members.
    return {float(f.integratedLufs), float(f.maxShortTermLufs), float(f.peakDbfs),
            float(f.centroidHz),     float(f.flatness),         float(f.secondsToPeak)};
}

SoundFigures MeasureSound(std::span<const float> left, std::span<const float> right,
                          unsigned sampleRate)
{
    return FiguresOf(Analyse(left, right, sampleRate));
}

} // namespace tessivar
