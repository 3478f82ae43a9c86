#include "Analysis.h"

#include "AudioLibraries.h"
#include "Fftw.h"
#include "core/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

namespace tessivar {

namespace {

constexpr double kWindowSeconds = 0.040; // at least; the frame is the power of two above
const double kSilence = -std::numeric_limits<double>::infinity();

struct MeterDeleter
{
    void operator()(ebur128_state *state) const { Audio().ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// The loudness figures, fed 100 ms at a time for the momentary loudness.
void measureLoudness(std::span<const float> left, std::span<const float> right, unsigned rate,
                     Analysis &a)
{
    const unsigned channels = right.empty() ? 1 : 2;
    Meter meter(Audio().ebur128_init(
        channels, rate, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK));
    if (!meter)
        throw Error("The loudness meter could not be made");
    const std::size_t step = rate / 10;
    std::vector<float> interleaved(step * channels);
    std::vector<std::pair<double, double>> momentaries; // (loudness, seconds), every 100 ms
    a.maxShortTermLufs = kSilence;
    const auto feed = [&](std::span<const float> l, std::span<const float> r) {
        const std::size_t n = l.size();
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[i * channels] = l[i];
            if (channels == 2)
                interleaved[i * 2 + 1] = r[i];
        }
        Audio().ebur128_add_frames_float(meter.get(), interleaved.data(), n);
    };
    for (std::size_t at = 0; at < left.size(); at += step) {
        const std::size_t n = std::min(step, left.size() - at);
        feed(left.subspan(at, n), channels == 2 ? right.subspan(at, n) : right);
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
        a.maxShortTermLufs = std::max(a.maxShortTermLufs, shortTerm);
    }
    // The peak is reached once the loudness comes within 0.5 dB of its highest: a sound that
    // holds its level peaks when it gets there, not at the last of its even moments.
    double loudest = kSilence;
    for (const auto &[loudness, seconds] : momentaries)
        loudest = std::max(loudest, loudness);
    a.secondsToPeak = 0;
    for (const auto &[loudness, seconds] : momentaries)
        if (loudness > kSilence && loudness >= loudest - 0.5) {
            a.secondsToPeak = seconds;
            break;
        }
    double peak = 0;
    for (unsigned c = 0; c < channels; ++c) {
        double p = 0;
        if (Audio().ebur128_true_peak(meter.get(), c, &p) == EBUR128_SUCCESS)
            peak = std::max(peak, p);
    }
    a.peakDbfs = peak > 0 ? 20 * std::log10(peak) : kSilence;
    // The meter finds no 400 ms block in a shorter sound, which would read as silence: it is
    // measured as one block of its own length, the silence after it and its share of the
    // block taken back out.
    const std::size_t block = std::size_t(rate) * 4 / 10;
    if (!left.empty() && left.size() < block) {
        const std::vector<float> silence(block - left.size(), 0.f);
        for (std::size_t at = 0; at < silence.size(); at += step) {
            const std::size_t n = std::min(step, silence.size() - at);
            const std::span<const float> part(silence.data() + at, n);
            feed(part, part);
        }
    }
    if (Audio().ebur128_loudness_global(meter.get(), &a.integratedLufs) != EBUR128_SUCCESS ||
        !std::isfinite(a.integratedLufs))
        a.integratedLufs = kSilence;
    else if (left.size() < block)
        a.integratedLufs += 10 * std::log10(double(block) / double(left.size()));
}

// One mel filter over the bins of a frame: its weights from the first bin it covers.
struct MelFilter
{
    int first = 0;
    std::vector<float> weights;
};

// The mel scale of Slaney's auditory toolbox: linear up to 1 kHz, logarithmic above.
double melOf(double hz)
{
    return hz < 1000 ? hz * 3 / 200 : 15 + std::log(hz / 1000) * 27 / std::log(6.4);
}

double hzOf(double mel)
{
    return mel < 15 ? mel * 200 / 3 : 1000 * std::exp((mel - 15) * std::log(6.4) / 27);
}

// The mel filters for a frame of size samples at rate, made once for each size and rate:
// triangles whose corners are spaced evenly on the mel scale from kLowestHz to kHighestHz
// (or half the rate), each of the same area, so a band's energy does not depend on its width.
const std::vector<MelFilter> &melFilters(int size, unsigned rate)
{
    static std::mutex making;
    // Never destroyed, as FFTW's plans are not: measuring threads may still use them at exit.
    static auto &made = *new std::map<std::pair<int, unsigned>, std::vector<MelFilter>>;
    const std::lock_guard lock(making);
    if (const auto found = made.find({size, rate}); found != made.end())
        return found->second;
    constexpr int kBands = Analysis::kMelBands;
    const double low = melOf(Analysis::kLowestHz),
                 high = melOf(std::min(Analysis::kHighestHz, rate / 2.0));
    std::array<double, kBands + 2> corners{};
    for (int i = 0; i < kBands + 2; ++i)
        corners[std::size_t(i)] = hzOf(low + i * (high - low) / (kBands + 1));
    const int bins = size / 2 + 1;
    std::vector<MelFilter> filters(kBands);
    for (int band = 0; band < kBands; ++band) {
        const double lower = corners[std::size_t(band)], centre = corners[std::size_t(band) + 1],
                     upper = corners[std::size_t(band) + 2];
        const double height = 2 / (upper - lower);
        MelFilter &filter = filters[std::size_t(band)];
        filter.first = -1;
        for (int bin = 0; bin < bins; ++bin) {
            const double hz = double(bin) * rate / size;
            double weight = 0;
            if (hz > lower && hz < centre)
                weight = height * (hz - lower) / (centre - lower);
            else if (hz >= centre && hz < upper)
                weight = height * (upper - hz) / (upper - centre);
            if (weight <= 0)
                continue;
            if (filter.first < 0)
                filter.first = bin;
            filter.weights.resize(std::size_t(bin - filter.first) + 1, 0.f);
            filter.weights.back() = float(weight);
        }
        filter.first = std::max(filter.first, 0);
    }
    return made.emplace(std::pair{size, rate}, std::move(filters)).first->second;
}

// The short-time spectrum of the channels' mean, and all that is taken from it.
void analyseSpectrum(std::span<const float> left, std::span<const float> right, unsigned rate,
                     Analysis &a)
{
    std::vector<float> mono(left.begin(), left.end());
    for (std::size_t i = 0; i < right.size(); ++i)
        mono[i] = 0.5f * (left[i] + right[i]);

    int size = 1;
    while (size < kWindowSeconds * rate)
        size *= 2;
    a.frameSize = size;
    // A full-scale sine through the window peaks at (size / 4)^2 in its bin.
    a.fullScale = double(size) * size / 16;
    const int bins = size / 2 + 1;
    const double hop = Analysis::kFrameSeconds * rate;
    const auto frames = static_cast<std::size_t>(std::ceil(double(mono.size()) / hop));
    const std::vector<MelFilter> &filters = melFilters(size, rate);
    std::vector<float> window(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / size));
    // Each bin's band in the picture, or -1 outside its range.
    std::vector<int> bandOf(static_cast<std::size_t>(bins));
    for (int b = 0; b < bins; ++b) {
        const double hz = double(b) * rate / size;
        bandOf[std::size_t(b)] =
            hz < Analysis::kLowestHz || hz >= Analysis::kHighestHz
                ? -1
                : std::min(Analysis::kBands - 1,
                           int(std::log(hz / Analysis::kLowestHz) /
                               std::log(Analysis::kHighestHz / Analysis::kLowestHz) *
                               Analysis::kBands));
    }
    const auto in = MakeFftwBuffer<float>(std::size_t(size));
    const auto out = MakeFftwBuffer<fftwf_complex>(std::size_t(bins));
    const fftwf_plan plan = RealPlan(size);

    a.total.assign(std::size_t(bins), 0.0);
    a.mel.assign(frames, {});
    std::vector<double> power(static_cast<std::size_t>(bins));
    for (std::size_t f = 0; f < frames; ++f) {
        const auto centre = static_cast<std::int64_t>(std::llround(double(f) * hop));
        const std::int64_t start = centre - size / 2;
        for (int i = 0; i < size; ++i) {
            const std::int64_t at = start + i;
            in[std::size_t(i)] = at < 0 || at >= std::int64_t(mono.size())
                                     ? 0.f
                                     : mono[std::size_t(at)] * window[std::size_t(i)];
        }
        Audio().fftwf_execute_dft_r2c(plan, in.get(), out.get());
        const auto column = std::min<std::size_t>(
            Analysis::kColumns - 1, std::size_t(centre) * Analysis::kColumns / mono.size());
        ++a.framesIn[column];
        for (int b = 0; b < bins; ++b) {
            const double p = double(out[b][0]) * out[b][0] + double(out[b][1]) * out[b][1];
            power[std::size_t(b)] = p;
            a.total[std::size_t(b)] += p;
            if (const int band = bandOf[std::size_t(b)]; band >= 0)
                a.picture[column][std::size_t(band)] += p;
        }
        for (int band = 0; band < Analysis::kMelBands; ++band) {
            double e = 0;
            const MelFilter &filter = filters[std::size_t(band)];
            for (std::size_t b = 0; b < filter.weights.size(); ++b)
                e += double(filter.weights[b]) * power[std::size_t(filter.first) + b];
            a.mel[f][std::size_t(band)] = e;
        }
    }
}

} // namespace

Analysis Analyse(std::span<const float> left, std::span<const float> right, unsigned sampleRate)
{
    if (!right.empty() && right.size() != left.size())
        throw Error("The two channels of a recording differ in length");
    if (sampleRate < 8000 || sampleRate > 384000)
        throw Error("A recording at " + std::to_string(sampleRate) +
                    " Hz cannot be measured: 8 kHz to 384 kHz");
    Analysis a;
    a.sampleRate = sampleRate;
    a.length = left.size();
    a.stereo = !right.empty();
    measureLoudness(left, right, sampleRate, a);
    analyseSpectrum(left, right, sampleRate, a);
    return a;
}

} // namespace tessivar
