#!/usr/bin/env bash
# Installs what is missing, then checks the tree leg by leg, each timed:
# the source format; a normal build with the window; AddressSanitizer and
# UndefinedBehaviorSanitizer (without the window); every fuzz target for a
# minute from its seed corpus; the Windows build under wine
# (scripts/test-windows.sh). Every build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)

leg() {
  local name=$1 start=$SECONDS
  shift
  echo "=== leg $name"
  "$@"
  echo "=== leg $name passed in $((SECONDS - start)) s"
}

format_leg() {
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
}

normal_leg() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_WERROR=ON
  cmake --build build -j"$jobs"
  ctest --test-dir build --output-on-failure
}

asan_leg() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELWICK_SANITIZE=ON -DPELWICK_GUI=OFF \
    -DPELWICK_BENCH=OFF -DPELWICK_WERROR=ON
  cmake --build build-asan -j"$jobs"
  ctest --test-dir build-asan --output-on-failure
}

fuzz_leg() {
  bash scripts/fuzz.sh 60
}

windows_leg() {
  bash scripts/test-windows.sh build
}

leg format format_leg
leg normal normal_leg
leg asan asan_leg
leg fuzz fuzz_leg
leg windows windows_leg
