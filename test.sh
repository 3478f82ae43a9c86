#!/usr/bin/env bash
# Installs what the build and the tests need, builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
tools/ensure-packages.sh "${build_packages[@]}" "${test_packages[@]}"

# Formatting is one of the checks.
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

# The ALSA sequencer test needs /dev/snd/seq: where the kernel has sound support but the
# sequencer is not loaded, load it with a dummy client (best effort; the test says what is
# missing).
if [ -d /proc/asound ] && [ ! -e /dev/snd/seq ]; then
  if [ "$(id -u)" -eq 0 ]; then modprobe snd-seq-dummy 2>/dev/null || true
  else sudo -n modprobe snd-seq-dummy 2>/dev/null || true; fi
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTESSIVAR_BENCH=ON -DTESSIVAR_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2

# A minute of fuzzing each of the parameter file, patch file and chart readers from its seed
# corpus.
tests/fuzz/run.sh 60

# With ThreadSanitizer: the pacer, the input ring, the paced patches, passes that skip silent
# patches, searches and the listening session (their measuring runs on a thread of its own),
# and the JACK suites over jackd2, whose process callback hands data to the other threads
# (reading an instrument's answer among them).
# Optimized, so that the JACK client keeps up with the server's cycles; the two suites that
# measure how much goes through a cycle stay out (the sanitizer's own cost fills the cycles),
# and PipeWire's libjack is left out (its own threads race inside the library).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTESSIVAR_BENCH=OFF \
  -DTESSIVAR_WERROR=ON -DTESSIVAR_THREAD_SANITIZER=ON >/dev/null
cmake --build build-tsan --target midi_tests patch_tests listen_tests jack_midi_tests listen_jack_tests \
  learn_jack_tests instrument_jack_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j2 \
  -R '^(Pacer|InputRing|RecentMessages|PacedPatches|SoundingPass|SearchPass|ListeningSession)\.'
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j1 -R '^jackd2\.' \
  -E 'ALongBurstGoesOutWholeAcrossCycles|WhatAnXrunMaySwallowIsSentAgain'

# Everything again with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DTESSIVAR_BENCH=OFF -DTESSIVAR_WERROR=ON \
  -DTESSIVAR_SANITIZE=ON >/dev/null
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
# The searches on real synthesizers run once, above: the instruments are not instrumented, and
# the program's part of them is what the other JACK suites run here.
ctest --test-dir build-asan --output-on-failure -j2 -E RealInstrumentSearch
