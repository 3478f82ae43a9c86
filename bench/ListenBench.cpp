#include "NullPort.h"
#include "listen/Audition.h"
#include "listen/SoundFigures.h"
#include "listen/SoundPrint.h"
#include "midi/Midi.h"
#include "midi/jack/JackMidiService.h"
#include "support/FakeJack.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace tessivar;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRate = 48000;

std::vector<float> tone(std::size_t frames)
{
    std::vector<float> out(frames);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = float(0.2 * std::sin(2 * std::numbers::pi * 220 * double(i) / kRate)) +
                 noise(generator);
    return out;
}

// Measuring one audition: 1.5 s of stereo sound at 48 kHz, a tone with some noise.
void BM_MeasureAudition(benchmark::State &state)
{
    const std::vector<float> left = tone(kRate * 3 / 2);
    std::vector<float> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](float s) { return s * 0.8f; });
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureSound(left, right, kRate));
}
BENCHMARK(BM_MeasureAudition)->Unit(benchmark::kMillisecond);

// The same audition measured for a search, its figures and its print from one analysis.
void BM_MeasureAndPrintAudition(benchmark::State &state)
{
    const std::vector<float> left = tone(kRate * 3 / 2);
    std::vector<float> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](float s) { return s * 0.8f; });
    for (auto _ : state) {
        const Analysis analysis = Analyse(left, right, kRate);
        benchmark::DoNotOptimize(FiguresOf(analysis));
        benchmark::DoNotOptimize(PrintOf(analysis));
    }
}
BENCHMARK(BM_MeasureAndPrintAudition)->Unit(benchmark::kMillisecond);

// An input that hands over 10 ms of a tone on each take, as the window's 10 ms timer finds it.
class ToneInput final : public IAudioInput
{
public:
    std::vector<std::string> AudioSources() override { return {"synth:out"}; }
    void ConnectAudio(const std::string &, const std::string &) override {}
    void DisconnectAudio() override {}
    void StartRecording() override {}
    void StopRecording() override {}
    Sources AudioConnected() override { return {"synth:out", "synth:out"}; }
    unsigned AudioSampleRate() override { return kRate; }
    std::uint64_t AudioFrameNow() override { return frame_; }
    void TakeAudio(std::vector<float> &left, std::vector<float> &right,
                   std::uint64_t &firstFrame) override
    {
        firstFrame = frame_;
        const std::size_t n = kRate / 100;
        for (std::size_t i = 0; i < n; ++i) {
            const float s = block_[(frame_ + i) % block_.size()];
            left.push_back(s);
            right.push_back(s);
        }
        frame_ += n;
    }

private:
    std::vector<float> block_ = tone(kRate);
    std::uint64_t frame_ = 0;
};

// The window's calls during auditions: each 10 ms poll takes what came in, and the one that
// completes the recording starts the measuring; while it runs, the polls only look. Reports
// the longest poll, which is what the window waits.
void BM_AuditionWindowCalls(benchmark::State &state)
{
    NullPort null;
    TMIDIOut &port = null.port;
    ToneInput input;
    double longest = 0;
    for (auto _ : state) {
        Audition audition(input, port, 0, AuditionSettings{});
        auto now = Clock::now();
        for (;;) {
            const auto before = Clock::now();
            const bool done = audition.Poll(now).has_value();
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            if (done)
                break;
            now += std::chrono::milliseconds(10);
        }
    }
    state.counters["longest poll ms"] = longest;
}
BENCHMARK(BM_AuditionWindowCalls)->Unit(benchmark::kMillisecond)->Iterations(20);

// The JACK process cycle with both audio inputs taking in and a MIDI port sending, 256
// frames a cycle: the mean and the longest callback, against the 5.3 ms a cycle lasts.
void BM_ProcessCycleListening(benchmark::State &state)
{
    ::setenv("JACK_PROMISCUOUS_SERVER", "1", 1); // no /dev/shm files for the server inside
    testing::FakeJack &server = testing::FakeJack::reset();
    JackMidiService jack("Tessivar", true);
    MidiHandle handle = 0;
    if (jack.Open(0, handle) != kMidiOk) {
        state.SkipWithError("no port");
        return;
    }
    IAudioInput &input = *jack.AudioInput();
    try {
        input.ConnectAudio("synth:out", "synth:out");
    } catch (const Error &) {
        state.SkipWithError("no audio input");
        return;
    }
    _jack_client &client = *server.client_;
    std::vector<float> left, right;
    std::uint64_t first = 0;
    double longest = 0;
    int cycle = 0;
    for (auto _ : state) {
        jack.ShortMsg(handle, 0x403CB0); // a Control Change each cycle
        const auto before = Clock::now();
        client.process(testing::kFakeJackFrames, client.processArg);
        const double took =
            std::chrono::duration<double, std::micro>(Clock::now() - before).count();
        longest = std::max(longest, took);
        client.frameTime += testing::kFakeJackFrames;
        if (++cycle % 2 == 0) { // the window takes every 10 ms, about two cycles
            state.PauseTiming();
            left.clear();
            right.clear();
            try {
                input.TakeAudio(left, right, first);
            } catch (const Error &e) {
                state.SkipWithError(e.what());
                return;
            }
            state.ResumeTiming();
        }
    }
    state.counters["longest us"] = longest;
}
BENCHMARK(BM_ProcessCycleListening)->Unit(benchmark::kMicrosecond)->Iterations(20000);

} // namespace
BENCHMARK_MAIN();
