// Loading parameter files of growing size, and one randomize or mutate pass.
#include "NullPort.h"
#include "learn/LearnSession.h"
#include "maps/ChartMap.h"
#include "maps/MapFile.h"
#include "midi/Midi.h"
#include "midi/SerializedMidiService.h"
#include "params/DefaultIni.h"
#include "params/Parameters.h"
#include "patch/HistoryFile.h"
#include "patch/Patch.h"
#include "patch/PatchSession.h"
#include "support/NoLocks.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace tessivar;

namespace {

std::string tempFile(const std::string &name, const std::string &text)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessivar-bench-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string listSections(int sections)
{
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[List " + std::to_string(s) + "]\r\nController=" + std::to_string(s % 128) +
                "\r\nType=List\r\n";
        for (int v = 0; v < 128; ++v)
            text += "Value" + std::to_string(v) + "=" + std::to_string(v) + "\r\n";
    }
    return text;
}

std::string rangeSections(int sections)
{
    std::string text;
    for (int s = 0; s < sections; ++s)
        text += "[Range " + std::to_string(s) + "]\r\nController=" + std::to_string(s % 128) +
                "\r\nType=Range\r\nRangeMin=0\r\nRangeMax=127\r\n";
    return text;
}

// NRPN parameters 0, 1, ..., each over all 16384 values.
std::string nrpnSections(int sections)
{
    std::string text;
    for (int s = 0; s < sections; ++s)
        text += "[NRPN " + std::to_string(s) + "]\r\nNRPN=" + std::to_string(s) + "\r\n";
    return text;
}

// The default map for 0 parameters, else n range parameters or n NRPN ones.
std::string passMap(int n, bool nrpn)
{
    return n == 0 ? DefaultIniText() : nrpn ? nrpnSections(n) : rangeSections(n);
}

void load(benchmark::State &state, const std::string &text, std::size_t expected)
{
    const std::string path = tempFile(std::to_string(state.range(0)), text);
    ParameterSet set;
    for (auto _ : state) {
        set.LoadParameterFile(path);
        if (set.parameterList().size() != expected)
            state.SkipWithError("wrong parameter count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::filesystem::remove(path);
}

void BM_LoadDefaultFile(benchmark::State &state)
{
    load(state, DefaultIniText(), 34);
}
BENCHMARK(BM_LoadDefaultFile)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_LoadListSections(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    load(state, listSections(n), std::size_t(n));
}
BENCHMARK(BM_LoadListSections)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_LoadRangeSections(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    load(state, rangeSections(n), std::size_t(n));
}
BENCHMARK(BM_LoadRangeSections)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

template <bool nrpn> void randomizePasses(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = tempFile("pass", passMap(n, nrpn));
    ParameterSet set;
    set.LoadParameterFile(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(RandomPatch(set.parameterList(), FreshSeed()));
    std::filesystem::remove(path);
}

// A CC/NRPN chart of n rows, every fourth an NRPN, every third with a usage of four bands
// that makes it a list, and names repeating every 50 rows, as modes of one instrument do.
std::string chartRows(int rows)
{
    std::string text = std::string(kChartHeader) + "\r\n";
    for (int r = 0; r < rows; ++r) {
        const std::string name = "\"Param " + std::to_string(r % 50) + ", mode\"";
        const std::string usage = r % 3 == 0 ? "0-31: A; 32-63: B; 64-95: C; 96-127: D" : "";
        if (r % 4 == 0)
            text += "Maker,Device,Section " + std::to_string(r % 7) + "," + name + ",,,,,,," +
                    std::to_string(r / 128 % 128) + "," + std::to_string(r % 128) + ",0,16383,,,," +
                    usage + "\r\n";
        else
            text += "Maker,Device,Section " + std::to_string(r % 7) + "," + name + ",," +
                    std::to_string(r % 128) + ",,0,127,,,,,,,,," + usage + "\r\n";
    }
    return text;
}

// Opening a chart as "Open File..." does: the file read, recognised, split and made into
// parameters.
void BM_LoadChart(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string text = chartRows(n);
    const std::string path = tempFile("chart" + std::to_string(n), text);
    ParameterSet set;
    for (auto _ : state) {
        LoadMapFile(set, path);
        if (set.parameterList().size() != std::size_t(n))
            state.SkipWithError("wrong parameter count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadChart)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RandomizePass(benchmark::State &state)
{
    randomizePasses<false>(state);
}
BENCHMARK(BM_RandomizePass)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_RandomizePassNRPN(benchmark::State &state)
{
    randomizePasses<true>(state);
}
BENCHMARK(BM_RandomizePassNRPN)->Arg(2000)->Unit(benchmark::kMicrosecond);

// One randomize pass of a 2,000-parameter map entering the history file: appended and
// flushed to the disk on the window's thread, as after each command.
void BM_HistoryRecord(benchmark::State &state)
{
    const std::string mapPath = tempFile("history-map", passMap(2000, false));
    ParameterSet set;
    set.LoadParameterFile(mapPath);
    const std::string path = tempFile("history", "");
    std::filesystem::remove(path);
    HistoryFile file(path);
    PatchHistory history;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t kept = history.KeptBeforeNext();
        history.AddAfter(kept, RandomPatch(set.parameterList(), FreshSeed()));
        state.ResumeTiming();
        if (file.Record(history, kept))
            state.SkipWithError("the history file could not be written");
    }
    std::filesystem::remove(path);
    std::filesystem::remove(mapPath);
}
BENCHMARK(BM_HistoryRecord)->Unit(benchmark::kMillisecond);

// Reading a full history at start: 1,000 patches of arg parameters each.
void BM_HistoryLoad(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string mapPath = tempFile("history-map", passMap(n, false));
    ParameterSet set;
    set.LoadParameterFile(mapPath);
    std::string bytes = kHistoryHeader;
    for (std::size_t i = 0; i < PatchHistory::kCapacity; ++i)
        bytes += HistoryRecord(i, RandomPatch(set.parameterList(), FreshSeed()));
    const std::string path = tempFile("history-full", bytes);
    for (auto _ : state) {
        PatchHistory history;
        HistoryFile file(path);
        if (file.Load(history) || history.size() != PatchHistory::kCapacity)
            state.SkipWithError("the history did not read whole");
    }
    state.counters["MiB"] = double(bytes.size()) / (1 << 20);
    std::filesystem::remove(path);
    std::filesystem::remove(mapPath);
}
BENCHMARK(BM_HistoryLoad)->Arg(34)->Arg(2000)->Unit(benchmark::kMillisecond);

// One step of a morph between two random patches of a 2,000-parameter map, as the window
// takes it when the slider moves by 1 %: both patches read as values, the position worked
// out, and what changed sent.
void BM_MorphStep(benchmark::State &state)
{
    const std::string path = tempFile("morph", rangeSections(2000));
    ParameterSet set;
    set.LoadParameterFile(path);
    const ParameterList &list = set.parameterList();
    NullPort null;
    TMIDIOut &port = null.port;
    testing::NoLocks locks;
    PatchSession session(locks);
    const Patch a = RandomPatch(list, FreshSeed()), b = RandomPatch(list, FreshSeed());
    int position = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        position = position == 100 ? 0 : position + 1;
        sent += session.SendMorph({port, 0, list}, ValuesOf(a, list), ValuesOf(b, list), position);
    }
    state.counters["values sent a step"] = double(sent) / double(state.iterations());
    std::filesystem::remove(path);
}
BENCHMARK(BM_MorphStep)->Unit(benchmark::kMicrosecond);

// Randomize passes over the default map (Arg 0) or many range or NRPN parameters, each drawn
// from a fresh seed and sent whole; Mutate passes start from the patch before, at the default
// strength.
template <bool mutate, bool nrpn = false> void sendPasses(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = tempFile(mutate ? "mutate" : "send", passMap(n, nrpn));
    ParameterSet set;
    set.LoadParameterFile(path);
    const ParameterList &list = set.parameterList();
    NullPort null;
    TMIDIOut &port = null.port;
    CurrentValues current;
    for (const PatchEntry &e : RandomPatch(list, FreshSeed()).entries)
        RecordSent(current, 0, e);
    for (auto _ : state) {
        const Patch patch = mutate ? MutatedPatch(list, current, 0, 20, FreshSeed())
                                   : RandomPatch(list, FreshSeed());
        SendPatch(port, 0, patch, [&](const PatchEntry &e) {
            if constexpr (mutate)
                RecordSent(current, 0, e);
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
    std::filesystem::remove(path);
}

void BM_RandomizeAndSend(benchmark::State &state)
{
    sendPasses<false>(state);
}
BENCHMARK(BM_RandomizeAndSend)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_MutateAndSend(benchmark::State &state)
{
    sendPasses<true>(state);
}
BENCHMARK(BM_MutateAndSend)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_RandomizeAndSendNRPN(benchmark::State &state)
{
    sendPasses<false, true>(state);
}
BENCHMARK(BM_RandomizeAndSendNRPN)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_MutateAndSendNRPN(benchmark::State &state)
{
    sendPasses<true, true>(state);
}
BENCHMARK(BM_MutateAndSendNRPN)->Arg(2000)->Unit(benchmark::kMicrosecond);

// A 2,000-parameter Randomize through a port paced at 1 ms, as the window runs it: the
// command hands the patch over, a timer takes what went out every 10 ms, a key plays
// meanwhile. Reports the longest time the window's thread spent in any of these calls.
void BM_PacedBurstWindowStall(benchmark::State &state)
{
    const std::string path = tempFile("paced", rangeSections(2000));
    ParameterSet set;
    set.LoadParameterFile(path);
    NullPort null;
    TMIDIOut &port = null.port;
    port.SetSpacing(std::chrono::milliseconds(1));
    testing::NoLocks locks;
    double longest = 0;
    double burst = 0;
    for (auto _ : state) {
        PatchSession session(locks);
        const auto timed = [&](auto &&call) {
            const auto start = std::chrono::steady_clock::now();
            call();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
        };
        const auto start = std::chrono::steady_clock::now();
        timed([&] { session.Randomize({port, 0, set.parameterList()}); });
        for (int tick = 0; session.IsSending(); ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            timed([&] { session.Poll(port); });
            if (tick % 20 == 0)
                timed([&] { port.NoteOn(0, 60, 100); });
            if (tick % 20 == 10)
                timed([&] { port.NoteOff(0, 60, 0); });
        }
        burst = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["longest_ui_call_ms"] = longest;
    state.counters["burst_s"] = burst;
    std::filesystem::remove(path);
}
BENCHMARK(BM_PacedBurstWindowStall)->Iterations(1)->Unit(benchmark::kMillisecond);

// One source whose every read hands over the next batch of a stream of messages.
class StreamSource final : public NullMidiService
{
public:
    std::vector<MidiInMessage> stream;
    std::size_t next = 0, batch = 0;

    unsigned GetNumSources() override { return 1; }
    MMResult OpenSource(unsigned, MidiHandle &handle) override
    {
        handle = 1;
        return kMidiOk;
    }
    MMResult CloseSource(MidiHandle) override { return kMidiOk; }
    MMResult ReadSource(MidiHandle, std::vector<MidiInMessage> &messages) override
    {
        for (std::size_t i = 0; i < batch; ++i, ++next)
            messages.push_back(stream[next % stream.size()]);
        return kMidiOk;
    }
};

// One poll of "Learn Map" (every 10 ms while learning) taking Arg messages, once the
// instrument has moved 64 controllers through their whole travel and one NRPN through all
// 16384 values of its 14-bit data: the most a poll has to carry.
void BM_LearnPoll(benchmark::State &state)
{
    StreamSource source;
    auto at = std::chrono::steady_clock::now();
    const auto cc = [&](int controller, int value) { // a message a millisecond
        at += std::chrono::milliseconds(1);
        source.stream.push_back({{0xB0, std::uint8_t(controller), std::uint8_t(value)}, 3, at});
    };
    for (int controller = 1; controller <= 72; ++controller)
        if (controller != 6 && controller != 32 && controller != 38 && controller != 64)
            for (int v = 0; v < 128; ++v)
                cc(controller, v);
    for (int v = 0; v < 16384; ++v) {
        cc(99, 9), cc(98, 82), cc(6, v >> 7), cc(38, v & 127);
    }
    LearnSession learning(source);
    learning.Start(0, std::nullopt);
    source.batch = source.stream.size();
    learning.Poll(); // everything heard once
    source.batch = std::size_t(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(learning.Poll());
    state.counters["rows"] = double(learning.Rows().size());
}
BENCHMARK(BM_LearnPoll)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
