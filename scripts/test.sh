#!/usr/bin/env bash
# Installs what is missing, then checks the tree leg by leg, each timed:
# the source format; a normal build with the window; AddressSanitizer and
# UndefinedBehaviorSanitizer (without the window); ThreadSanitizer over the
# engine, end-to-end and window tests; every fuzz target for a minute from
# its seed corpus; clang-tidy. Every build treats warnings as errors.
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

# The suites where threads meet: the worker and its window, the programs.
tsan_leg() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_TSAN=ON \
    -DPELWICK_BENCH=OFF -DPELWICK_WERROR=ON
  cmake --build build-tsan -j"$jobs" --target engine_tests e2e_tests ui_window_tests \
    ui_sheet_tests ui_help_tests ui_program_tests
  ctest --test-dir build-tsan --output-on-failure -L '^(engine|e2e|ui)$'
}

fuzz_leg() {
  bash scripts/fuzz.sh 60
}

tidy_leg() {
  bash scripts/tidy.sh
}

leg format format_leg
leg normal normal_leg
leg asan asan_leg
leg tsan tsan_leg
leg fuzz fuzz_leg
leg tidy tidy_leg
