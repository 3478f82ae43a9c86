#!/usr/bin/env bash
# Installs what the build needs, builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh \
  g++ cmake ninja-build pkg-config clang-format \
  qt6-base-dev libgl-dev fonts-liberation \
  librtmidi-dev libjack-jackd2-dev jackd2 \
  libgtest-dev libgmock-dev libbenchmark-dev

# Formatting is part of the build's checks.
mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2
