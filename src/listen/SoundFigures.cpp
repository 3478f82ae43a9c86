#include "SoundFigures.h"

#include "AudioLibraries.h"
#include "Fftw.h"
#include "core/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace tessivar {

namespace {

constexpr int kFrame = 2048; // samples a spectrum
constexpr int kHop = kFrame / 2;
constexpr double kLowestBand = 40, kHighestBand = 16000;
constexpr float kFloorDb = -120;
const double kSilence = -std::numeric_limits<double>::infinity();

double decibels(double linear)
{
    return linear > 0 ? 20 * std::log10(linear) : kSilence;
}

struct MeterDeleter
{
    void operator()(ebur128_state *state) const { Audio().ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// The loudness figures, fed 100 ms at a time for the momentary loudness.
void measureLoudness(std::span<const float> left, std::span<const float> right, unsigned rate,
                     SoundFigures &figures)
{
    const unsigned channels = right.empty() ? 1 : 2;
    Meter meter(Audio().ebur128_init(
        channels, rate, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK));
    if (!meter)
        throw Error("The loudness meter could not be made");
    const std::size_t step = rate / 10;
    std::vector<float> interleaved(step * channels);
    std::vector<std::pair<double, double>> momentaries; // (loudness, seconds), every 100 ms
    figures.maxShortTermLufs = kSilence;
    for (std::size_t at = 0; at < left.size(); at += step) {
        const std::size_t n = std::min(step, left.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[i * channels] = left[at + i];
            if (channels == 2)
                interleaved[i * 2 + 1] = right[at + i];
        }
        Audio().ebur128_add_frames_float(meter.get(), interleaved.data(), n);
        double momentary = kSilence, shortTerm = kSilence;
        Audio().ebur128_loudness_momentary(meter.get(), &momentary);
        Audio().ebur128_loudness_shortterm(meter.get(), &shortTerm);
        // The 400 ms window ends here: its middle stands for it.
        momentaries.emplace_back(momentary, std::max(0.0, double(at + n) / rate - 0.2));
        // In its first 3 s the meter's window holds silence before the recording: what
        // came in so far is measured on its own.
        const double seconds = double(at + n) / rate;
        if (seconds < 3.0 && std::isfinite(shortTerm))
            shortTerm += 10 * std::log10(3.0 / seconds);
        figures.maxShortTermLufs = std::max(figures.maxShortTermLufs, shortTerm);
    }
    // The peak is reached once the loudness comes within 0.5 dB of its highest: a sound that
    // holds its level peaks when it gets there, not at the last of its even moments.
    double loudest = kSilence;
    for (const auto &[loudness, seconds] : momentaries)
        loudest = std::max(loudest, loudness);
    figures.secondsToPeak = 0;
    for (const auto &[loudness, seconds] : momentaries)
        if (loudness > kSilence && loudness >= loudest - 0.5) {
            figures.secondsToPeak = seconds;
            break;
        }
    if (Audio().ebur128_loudness_global(meter.get(), &figures.integratedLufs) != EBUR128_SUCCESS)
        figures.integratedLufs = kSilence;
    double peak = 0;
    for (unsigned c = 0; c < channels; ++c) {
        double p = 0;
        if (Audio().ebur128_true_peak(meter.get(), c, &p) == EBUR128_SUCCESS)
            peak = std::max(peak, p);
    }
    figures.peakDbfs = decibels(peak);
}

// The spectral figures and the picture, from Hann-windowed frames of the channels' mean.
void measureSpectrum(std::span<const float> left, std::span<const float> right, unsigned rate,
                     SoundFigures &figures)
{
    const auto in = MakeFftwBuffer<float>(kFrame);
    const auto out = MakeFftwBuffer<fftwf_complex>(kFrame / 2 + 1);
    const fftwf_plan plan = RealPlan(kFrame);
    std::array<float, kFrame> window;
    for (int i = 0; i < kFrame; ++i)
        window[std::size_t(i)] =
            float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kFrame - 1)));

    constexpr int bins = kFrame / 2 + 1;
    std::vector<double> total(bins, 0.0);
    // Each bin's band in the picture, or -1 outside 40 Hz .. 16 kHz.
    std::array<int, bins> bandOf;
    for (int b = 0; b < bins; ++b) {
        const double hz = double(b) * rate / kFrame;
        bandOf[std::size_t(b)] =
            hz < kLowestBand || hz >= kHighestBand
                ? -1
                : int(std::log(hz / kLowestBand) / std::log(kHighestBand / kLowestBand) *
                      SoundFigures::kBands);
    }
    std::array<std::array<double, SoundFigures::kBands>, SoundFigures::kColumns> power{};
    std::array<int, SoundFigures::kColumns> framesIn{};
    const std::size_t length = left.size();
    for (std::size_t start = 0; start + kFrame <= std::max<std::size_t>(length, kFrame);
         start += kHop) {
        for (std::size_t i = 0; i < kFrame; ++i) {
            const std::size_t at = start + i;
            const float sample = at >= length    ? 0.f
                                 : right.empty() ? left[at]
                                                 : 0.5f * (left[at] + right[at]);
            in[i] = sample * window[i];
        }
        Audio().fftwf_execute_dft_r2c(plan, in.get(), out.get());
        const std::size_t middle = start + kFrame / 2;
        const auto column = std::min<std::size_t>(
            SoundFigures::kColumns - 1,
            length == 0 ? 0 : middle * SoundFigures::kColumns / std::max<std::size_t>(length, 1));
        ++framesIn[column];
        for (int b = 0; b < bins; ++b) {
            const double p = double(out[b][0]) * out[b][0] + double(out[b][1]) * out[b][1];
            total[std::size_t(b)] += p;
            if (const int band = bandOf[std::size_t(b)]; band >= 0)
                power[column][std::size_t(band)] += p;
        }
        if (start + kFrame >= length)
            break;
    }

    // A full-scale sine through the window peaks at (frame / 4)^2.
    const double fullScale = double(kFrame) * kFrame / 16;
    for (int c = 0; c < SoundFigures::kColumns; ++c)
        for (int band = 0; band < SoundFigures::kBands; ++band) {
            const double p = framesIn[std::size_t(c)] == 0
                                 ? 0
                                 : power[std::size_t(c)][std::size_t(band)] /
                                       framesIn[std::size_t(c)] / fullScale;
            figures.spectrogram[std::size_t(c)][std::size_t(band)] =
                p > 0 ? std::max(kFloorDb, float(10 * std::log10(p))) : kFloorDb;
        }

    double sum = 0, weighted = 0, logSum = 0;
    for (int b = 1; b < bins; ++b) { // DC aside
        const double p = total[std::size_t(b)];
        sum += p;
        weighted += p * b * rate / kFrame;
        logSum += std::log(p + 1e-20);
    }
    // Below the float's own rounding, a recording is silence.
    if (sum <= 1e-12 * fullScale) {
        figures.centroidHz = 0;
        figures.flatness = 0;
        return;
    }
    figures.centroidHz = weighted / sum;
    figures.flatness = std::exp(logSum / (bins - 1)) / (sum / (bins - 1));
}

} // namespace

SoundSummary Summary(const SoundFigures &f)
{
    return {float(f.integratedLufs), float(f.maxShortTermLufs), float(f.peakDbfs),
            float(f.centroidHz),     float(f.flatness),         float(f.secondsToPeak)};
}

SoundFigures MeasureSound(std::span<const float> left, std::span<const float> right,
                          unsigned sampleRate)
{
    if (!right.empty() && right.size() != left.size())
        throw Error("The two channels of a recording differ in length");
    if (sampleRate < 8000 || sampleRate > 384000)
        throw Error("A recording at " + std::to_string(sampleRate) +
                    " Hz cannot be measured: 8 kHz to 384 kHz");
    SoundFigures figures;
    measureLoudness(left, right, sampleRate, figures);
    measureSpectrum(left, right, sampleRate, figures);
    return figures;
}

} // namespace tessivar
