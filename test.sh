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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIVAR_TESTS=ON -DTESSIVAR_BENCH=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2
