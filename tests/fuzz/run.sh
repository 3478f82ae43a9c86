#!/usr/bin/env bash
# Builds the parameter file fuzzer with clang's libFuzzer and runs it for a bounded time
# (seconds, default 60) from the seed corpus. Fails on any crash, leak, timeout or sanitizer
# report; the input that caused it is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/corpus"

# Comparison tracing would halve the speed; the dictionary gives the mutator the file's words
# instead.
clang++-14 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -fno-sanitize-coverage=trace-cmp \
  -Isrc tests/fuzz/ParameterFileFuzz.cpp src/params/*.cpp -o "$out/parameter_file_fuzz"

# A small quarantine and no fill of new blocks keep use-after-free and overflow detection
# while sparing the allocator most of its page faults.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=8

# New finds go to the scratch corpus; the seeds in the repository stay as they are.
"$out/parameter_file_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -dict=tests/fuzz/parameter-file.dict -artifact_prefix="$out/" \
  -print_final_stats=1 "$out/corpus" tests/fuzz/corpus 2>"$out/fuzz.log" || {
  tail -n 60 "$out/fuzz.log"
  exit 1
}
echo "Fuzzing: $(grep -E '^Done' "$out/fuzz.log"), nothing found"
