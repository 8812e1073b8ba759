#!/usr/bin/env bash
# Makes the release packages, both under the one version of the project
# (CMakeLists.txt), in out/:
#   pelwick_<version>_amd64.deb   CPack's Debian package, checked by lintian
#                                 (an error fails the script; warnings show)
#   pelwick-<version>-win64.zip   the mingw build, run where it is unpacked
#
#   bash scripts/package.sh [--deb-only] [BUILD_DIR]
#
# BUILD_DIR (default build-release) is the native build. A folder that is
# configured already is built as it stands (CI packages its normal build);
# a new one is configured without tests or benchmarks, with the flags of the
# normal build (optimized, its debugging information stripped from the
# package), so the compiler cache has most of it. The Windows programs are
# built in BUILD_DIR-zip.
set -euo pipefail
cd "$(dirname "$0")/.."
deb_only=false
if [ "${1:-}" = "--deb-only" ]; then
  deb_only=true
  shift
fi
build=${1:-build-release}
win=$build-zip
jobs=$(nproc)
out=$PWD/out

bash scripts/install-deps.sh
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
mkdir -p "$out"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_TESTS=OFF -DPELWICK_BENCH=OFF \
    -DPELWICK_WERROR=ON
fi
cmake --build "$build" -j"$jobs"
rm -f "$build"/pelwick_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/pelwick_*.deb)
cp "$deb" "$out/"
deb=$out/$(basename "$deb")
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"

if ! $deb_only; then
  # The same programs as the Windows leg's (scripts/test-windows.sh), without
  # the tests: SimpleIni is header-only and used as Debian ships it.
  mkdir -p "$win/sysroot/include"
  ln -sf /usr/include/SimpleIni.h "$win/sysroot/include/SimpleIni.h"
  cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DPELWICK_WIN_SYSROOT="$PWD/$win/sysroot" -DCMAKE_CXX_FLAGS="-isystem $PWD/$win/sysroot/include" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_GUI=OFF -DPELWICK_TESTS=OFF -DPELWICK_BENCH=OFF \
    -DPELWICK_WERROR=ON
  rm -f "$win"/pelwick-*-win64.zip
  cmake --build "$win" -j"$jobs" --target package
  cp "$win"/pelwick-*-win64.zip "$out/"
  echo "== $out/$(basename "$win"/pelwick-*-win64.zip)"
fi
