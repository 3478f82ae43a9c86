#!/usr/bin/env bash
# Builds the fuzzers of the parameter file, patch file, CC/NRPN chart and history readers with
# clang's libFuzzer and runs each for a bounded time (seconds, default 60) from its seed
# corpus, two at a time. Fails on any crash, leak, timeout or sanitizer report; the input that
# caused it is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out"

# Comparison tracing would halve the speed; the dictionaries give the mutator the files'
# words instead.
build() {
  clang++-14 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -fno-sanitize-coverage=trace-cmp -Isrc "$@"
}
build tests/fuzz/ParameterFileFuzz.cpp src/params/*.cpp src/patch/Patch.cpp src/midi/Midi.cpp src/midi/MMSysError.cpp src/midi/Pacer.cpp src/core/*.cpp -o "$out/parameter_file_fuzz"
build tests/fuzz/ChartMapFuzz.cpp src/maps/*.cpp src/params/*.cpp src/core/*.cpp -o "$out/chart_map_fuzz"
build tests/fuzz/HistoryFileFuzz.cpp src/patch/HistoryFile.cpp src/patch/History.cpp src/params/SysExTemplate.cpp src/core/*.cpp -lz -o "$out/history_file_fuzz"
build tests/fuzz/PatchFileFuzz.cpp src/patch/PatchFile.cpp src/patch/Patch.cpp src/params/*.cpp src/midi/Midi.cpp src/midi/MMSysError.cpp src/midi/Pacer.cpp src/core/*.cpp -o "$out/patch_file_fuzz"

# A small quarantine and no fill of new blocks keep use-after-free and overflow detection
# while sparing the allocator most of its page faults.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=8

# Runs one fuzzer: name, seed corpus, dictionary. New finds go to a scratch corpus; the
# seeds in the repository stay as they are.
run() {
  local name=$1 seeds=$2 dict=$3
  mkdir -p "$out/$name-corpus"
  TMPDIR=$history_tmp "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -dict="$dict" -artifact_prefix="$out/$name-" \
    -print_final_stats=1 "$out/$name-corpus" "$seeds" 2>"$out/$name.log" || {
    tail -n 60 "$out/$name.log"
    return 1
  }
  echo "Fuzzing the $name reader: $(grep -E '^Done' "$out/$name.log"), nothing found"
}
# The history reader writes and renames files: in a folder of its own in memory.
history_tmp=$(mktemp -d "${XDG_RUNTIME_DIR:-/dev/shm}/tessivar-fuzz.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$history_tmp"' EXIT

# Two at a time, each on a core of its own.
pair() {
  run "$1" "$2" "$3" & local first=$!
  local rc=0
  run "$4" "$5" "$6" || rc=1
  wait "$first" || rc=1
  return $rc
}
pair parameter_file tests/fuzz/corpus tests/fuzz/parameter-file.dict \
  patch_file tests/fuzz/patch-corpus tests/fuzz/patch-file.dict
pair chart_map tests/fuzz/chart-corpus tests/fuzz/chart-map.dict \
  history_file tests/fuzz/history-corpus tests/fuzz/history-file.dict
