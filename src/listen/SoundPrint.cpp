#include "SoundPrint.h"

#include "AudioLibraries.h"
#include "Fftw.h"
#include "core/Error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

namespace tessivar {

namespace {

constexpr double kLowestHz = 40, kHighestHz = 16000;
constexpr double kWindowSeconds = 0.040; // at least; the frame is the power of two above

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
    constexpr int kBands = SoundPrint::kBands;
    const double low = melOf(kLowestHz), high = melOf(std::min(kHighestHz, rate / 2.0));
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

double meteredLoudness(std::span<const float> mono, unsigned rate)
{
    const auto destroy = [](ebur128_state *state) { Audio().ebur128_destroy(&state); };
    std::unique_ptr<ebur128_state, decltype(destroy)> meter(
        Audio().ebur128_init(1, rate, EBUR128_MODE_I), destroy);
    if (!meter)
        throw Error("The loudness meter could not be made");
    double lufs = SoundPrint::kQuietestLufs;
    if (Audio().ebur128_add_frames_float(meter.get(), mono.data(), mono.size()) !=
            EBUR128_SUCCESS ||
        Audio().ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS ||
        !std::isfinite(lufs))
        return SoundPrint::kQuietestLufs;
    return std::max(lufs, SoundPrint::kQuietestLufs);
}

// The integrated loudness. The meter measures in blocks of 400 ms and finds none in a shorter
// sound, which would read as silence: such a sound is measured as one block of its own
// length, padded with silence and the silence's share of the block taken back out.
double integratedLoudness(std::span<const float> mono, unsigned rate)
{
    const std::size_t block = std::size_t(rate) * 4 / 10;
    if (mono.empty() || mono.size() >= block)
        return meteredLoudness(mono, rate);
    std::vector<float> padded(mono.begin(), mono.end());
    padded.resize(block, 0.f);
    const double lufs = meteredLoudness(padded, rate);
    if (lufs <= SoundPrint::kQuietestLufs)
        return lufs;
    return std::max(SoundPrint::kQuietestLufs,
                    lufs + 10 * std::log10(double(block) / double(mono.size())));
}

} // namespace

SoundPrint PrintOf(std::span<const float> left, std::span<const float> right, unsigned sampleRate)
{
    if (!right.empty() && right.size() != left.size())
        throw Error("The two channels of a recording differ in length");
    if (sampleRate < 8000 || sampleRate > 384000)
        throw Error("A recording at " + std::to_string(sampleRate) +
                    " Hz cannot be compared: 8 kHz to 384 kHz");
    std::vector<float> mono(left.begin(), left.end());
    for (std::size_t i = 0; i < right.size(); ++i)
        mono[i] = 0.5f * (left[i] + right[i]);

    SoundPrint print;
    print.loudnessLufs = integratedLoudness(mono, sampleRate);

    int size = 1;
    while (size < kWindowSeconds * sampleRate)
        size *= 2;
    const int bins = size / 2 + 1;
    const double hop = SoundPrint::kFrameSeconds * sampleRate;
    const auto frames = static_cast<std::size_t>(std::ceil(double(mono.size()) / hop));
    const std::vector<MelFilter> &filters = melFilters(size, sampleRate);
    std::vector<float> window(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / size));
    const auto in = MakeFftwBuffer<float>(std::size_t(size));
    const auto out = MakeFftwBuffer<fftwf_complex>(std::size_t(bins));
    const fftwf_plan plan = RealPlan(size);

    // Band energies, each frame centred on its time.
    std::vector<std::array<double, SoundPrint::kBands>> energy(frames);
    std::vector<float> power(static_cast<std::size_t>(bins));
    double total = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const auto start = static_cast<std::int64_t>(std::llround(double(f) * hop)) - size / 2;
        for (int i = 0; i < size; ++i) {
            const std::int64_t at = start + i;
            in[std::size_t(i)] = at < 0 || at >= std::int64_t(mono.size())
                                     ? 0.f
                                     : mono[std::size_t(at)] * window[std::size_t(i)];
        }
        Audio().fftwf_execute_dft_r2c(plan, in.get(), out.get());
        for (int b = 0; b < bins; ++b)
            power[std::size_t(b)] = out[b][0] * out[b][0] + out[b][1] * out[b][1];
        for (int band = 0; band < SoundPrint::kBands; ++band) {
            double e = 0;
            const MelFilter &filter = filters[std::size_t(band)];
            for (std::size_t b = 0; b < filter.weights.size(); ++b)
                e += double(filter.weights[b]) * power[std::size_t(filter.first) + b];
            energy[f][std::size_t(band)] = e;
            total += e;
        }
    }

    // The level taken out: each band against the mean energy of a frame.
    const double level = frames == 0 ? 0 : total / double(frames);
    print.frames.resize(frames);
    for (std::size_t f = 0; f < frames; ++f)
        for (int band = 0; band < SoundPrint::kBands; ++band) {
            const double e = energy[f][std::size_t(band)];
            print.frames[f][std::size_t(band)] =
                print.loudnessLufs <= SoundPrint::kQuietestLufs || e <= 0 || level <= 0
                    ? SoundPrint::kFloorDb
                    : std::max(SoundPrint::kFloorDb, float(10 * std::log10(e / level)));
        }
    return print;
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
