#include "listen/SoundFigures.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace tessivar;

namespace {

// Measuring one audition: 1.5 s of stereo sound at 48 kHz, a tone with some noise.
void BM_MeasureAudition(benchmark::State &state)
{
    constexpr unsigned rate = 48000;
    std::vector<float> left(rate * 3 / 2), right(left.size());
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] =
            float(0.2 * std::sin(2 * std::numbers::pi * 220 * double(i) / rate)) + noise(generator);
        right[i] = left[i] * 0.8f;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureSound(left, right, rate));
}
BENCHMARK(BM_MeasureAudition)->Unit(benchmark::kMillisecond);

} // namespace
