#!/usr/bin/env bash
# Installs what is missing, then checks the tree leg by leg, each timed:
# the source format; a normal build with the window (with the randomized
# guard, tests/guard, about two minutes); clang-tidy (.clang-tidy)
# on every source file that build compiles; the Debian package made from
# that build, checked by lintian, installed, used and purged
# (scripts/test-package.sh); AddressSanitizer and
# UndefinedBehaviorSanitizer (without the window); ThreadSanitizer over the
# engine, end-to-end and window test programs; every fuzz target for a minute
# from its seed corpus, and clang-tidy on the fuzz targets' sources; the
# Windows build under wine (scripts/test-windows.sh).
# Every build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh

# Builds, clang-tidy and each leg's tests run as many at a time as the
# machine has cores.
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
  ctest --test-dir build --output-on-failure -j"$jobs"
}

# clang-tidy (.clang-tidy) on the files under `folders` (an alternation)
# that the build in `dir` compiled, from its compile commands, so nothing is
# compiled twice; a file whose inputs have not changed since its last pass
# is not checked again (scripts/clang-tidy-cached.sh). clang's -Wconversion
# includes -Wsign-conversion, g++'s does not: the clang builds leave it out
# too (CMakeLists.txt).
tidy_sources() {
  local dir=$1 folders=$2
  grep -o '"file": "[^"]*"' "$dir/compile_commands.json" | cut -d'"' -f4 | sort -u |
    grep -E "^$PWD/($folders)/" |
    xargs -P"$jobs" -I{} bash scripts/clang-tidy-cached.sh "$dir" {} --quiet \
      --warnings-as-errors='*' --extra-arg=-Wno-sign-conversion 2>&1 |
    { grep -v ' warnings\? generated\.$' || true; }
}

# Qt's generated sources in build/ are not ours and are left out. The fuzz
# targets are built only with clang in the fuzz leg, which checks them.
tidy_leg() {
  tidy_sources build 'src|tools|tests|bench'
}

package_leg() {
  bash scripts/test-package.sh build
}

asan_leg() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELWICK_SANITIZE=ON -DPELWICK_GUI=OFF \
    -DPELWICK_BENCH=OFF -DPELWICK_WERROR=ON
  cmake --build build-asan -j"$jobs"
  # The guard's jobs are timed by the wall clock: the normal build runs it.
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE '^guard$'
}

# The programs where threads meet: the engine's, the end-to-end tests (the
# worker against the simulated board, the window and the console program run
# whole) and the window's. Qt and glib are not built with ThreadSanitizer;
# scripts/tsan.supp says what of theirs it ignores.
tsan_leg() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_TSAN=ON -DPELWICK_BENCH=OFF \
    -DPELWICK_WERROR=ON
  cmake --build build-tsan -j"$jobs" --target engine_tests e2e_tests ui_window_tests
  local options="suppressions=$PWD/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1"
  TSAN_OPTIONS=$options ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L '^(engine|e2e)$'
  TSAN_OPTIONS=$options ctest --test-dir build-tsan --output-on-failure -R '^ui_window_tests$'
}

fuzz_leg() {
  bash scripts/fuzz.sh 60
  tidy_sources build-fuzz fuzz
}

windows_leg() {
  bash scripts/test-windows.sh build
}

leg format format_leg
leg normal normal_leg
leg tidy tidy_leg
leg package package_leg
leg asan asan_leg
leg tsan tsan_leg
leg fuzz fuzz_leg
leg windows windows_leg
