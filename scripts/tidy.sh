#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over every source of the tree;
# fails on any finding. Uses the compile commands of build/ (the normal
# build) and of build-fuzz/ for the fuzz targets, configuring them if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

[ -f build/compile_commands.json ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
[ -f build-fuzz/compile_commands.json ] ||
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPELWICK_FUZZ=ON -DPELWICK_GUI=OFF \
    -DPELWICK_TESTS=OFF -DPELWICK_BENCH=OFF
# The window's generated sources (moc, resources) need the build's
# generated headers: build them first.
cmake --build build -j"$jobs" --target pelwick_ui_autogen ui_test_support_autogen

root=$PWD
run-clang-tidy -quiet -j "$jobs" -p build "^$root/(src|tests|tools|bench)/"
run-clang-tidy -quiet -j "$jobs" -p build-fuzz "^$root/fuzz/"
