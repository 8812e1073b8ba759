#!/usr/bin/env bash
# The Windows leg: cross-builds the core, pelwick-cli and their tests with
# mingw-w64 (static, so the programs need no DLL), runs the unit tests under
# wine and flashes the native pelwick-devsim with pelwick-cli.exe through a
# COM port of a private wine prefix.
#
#   bash scripts/test-windows.sh [NATIVE_BUILD_DIR]
#
# NATIVE_BUILD_DIR (default: build) holds pelwick-devsim and hexcmp; it is
# built here when they are missing. Everything else stays in build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
native=${1:-build}
win=$root/build-win
sysroot=$win/sysroot
jobs=$(nproc)
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
started=$(date +%s)
stamp() { echo "== $(($(date +%s) - started)) s: $*"; }

# GoogleTest for Windows, from the sources Debian's googletest package
# installs; SimpleIni is header-only and is used as Debian ships it.
mkdir -p "$sysroot/include"
ln -sf /usr/include/SimpleIni.h "$sysroot/include/SimpleIni.h"
if [ ! -f "$sysroot/lib/libgtest.a" ]; then
  stamp "building GoogleTest with mingw-w64"
  cmake -S /usr/src/googletest -B "$win/googletest" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$sysroot" > /dev/null
  cmake --build "$win/googletest" -j"$jobs" > /dev/null
  cmake --install "$win/googletest" > /dev/null
fi

stamp "cross-building pelwick-cli.exe and the tests"
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DPELWICK_WIN_SYSROOT="$sysroot" -DCMAKE_CXX_FLAGS="-isystem $sysroot/include" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_GUI=OFF -DPELWICK_BENCH=OFF -DPELWICK_WERROR=ON \
  > /dev/null
cmake --build "$win" -j"$jobs"

if [ ! -x "$native/bin/pelwick-devsim" ] || [ ! -x "$native/bin/hexcmp" ]; then
  stamp "building the native simulated board"
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELWICK_GUI=OFF > /dev/null
  cmake --build "$native" -j"$jobs" --target pelwick-devsim hexcmp
fi
devsim=$root/$native/bin/pelwick-devsim
hexcmp=$root/$native/bin/hexcmp
case $native in /*) devsim=$native/bin/pelwick-devsim hexcmp=$native/bin/hexcmp ;; esac

# A private prefix, made afresh. The wine server runs for the whole leg with
# its output in files: started by the first wine command instead, it and
# wine's services would inherit that command's pipes and hold them open.
work=$win/wine-run
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wineserver -k 2> /dev/null || true
  wineserver -w 2> /dev/null || true
}
trap cleanup EXIT
stamp "starting a wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p > "$work/wineserver.log" 2>&1
wineboot -i > "$work/wineboot.log" 2>&1
stamp "wine prefix ready"

# Two COM ports wired to each other, for the serial port's unit tests.
socat -d PTY,raw,echo=0,link="$WINEPREFIX/dosdevices/com7" \
  PTY,raw,echo=0,link="$WINEPREFIX/dosdevices/com8" > "$work/socat.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$WINEPREFIX/dosdevices/com8" ] && break; sleep 0.1; done

stamp "unit tests under wine"
export PELWICK_TEST_COM_A=COM7 PELWICK_TEST_COM_B=COM8
ctest --test-dir "$win" --output-on-failure

# End-to-end: pelwick-cli.exe against the native board on COM5, run from
# the release zip unpacked.
stamp "making the release zip"
rm -f "$win"/pelwick-*-win64.zip
cmake --build "$win" --target package > "$work/package.log"
zip=$(ls "$win"/pelwick-*-win64.zip)
unzip -q "$zip" -d "$work"
mv "$work/$(basename "$zip" .zip)" "$work/app"
app=$work/app
failures=0
case_number=0
board_pid=
start_board() {
  rm -f "$WINEPREFIX/dosdevices/com5"
  "$devsim" --link "$WINEPREFIX/dosdevices/com5" --dump "$work/flash.bin" "$@" > "$work/devsim.out" 2>&1 &
  board_pid=$!
  pids+=("$board_pid")
  for _ in $(seq 50); do [ -e "$WINEPREFIX/dosdevices/com5" ] && break; sleep 0.1; done
}
stop_board() {
  kill "$board_pid" 2> /dev/null || true
  wait "$board_pid" 2> /dev/null || true
}
# run_cli CODE NAME ARGS...: runs pelwick-cli.exe with ARGS, checks its exit
# status and keeps its output in caseN.out and caseN.err.
run_cli() {
  local want=$1 name=$2
  shift 2
  case_number=$((case_number + 1))
  local out=$work/case$case_number
  set +e
  (cd "$work" && PELWICK_PROBE_TIMEOUT=${probe:-5} timeout 120 wine "$app/pelwick-cli.exe" \
    "$@" > "$out.out" 2> "$out.err")
  local got=$?
  set -e
  if [ "$got" = "$want" ]; then
    echo "ok   $name (exit $got)"
  else
    echo "FAIL $name: exit $got, expected $want"
    sed 's/^/     /' "$out.out" "$out.err"
    failures=$((failures + 1))
  fi
}
# expect CODE NAME ARGS...: the settings-file form, each case in a settings
# file of its own.
expect() {
  run_cli "$1" "$2" "case$((case_number + 1))" "${@:3}"
}
# output_has FILE TEXT: the last case's FILE (out or err) holds TEXT.
output_has() {
  if grep -qF -- "$2" "$work/case$case_number.$1"; then
    echo "ok   case $case_number's std$1 holds \"$2\""
  else
    echo "FAIL case $case_number's std$1 lacks \"$2\""
    sed 's/^/     /' "$work/case$case_number.out" "$work/case$case_number.err"
    failures=$((failures + 1))
  fi
}
# flash_holds [DUMP]: the board's flash (default flash.bin) holds sample.hex.
flash_holds() {
  local dump=${1:-flash.bin}
  if "$hexcmp" "$app/sample.hex" "$work/$dump" > "$work/hexcmp.out" 2>&1; then
    echo "ok   the board's flash ($dump) holds sample.hex"
  else
    echo "FAIL the board's flash ($dump) differs from sample.hex"
    cat "$work/hexcmp.out"
    failures=$((failures + 1))
  fi
}
# At 9600 baud an answer is waited for 210 ms (19 ms at 115200), so that
# the wine server's round trips on a busy machine do not make it late; the
# board has no wire time, so the jobs are no slower.
job=(af=app/sample.hex aa=y ap=TOLM3107 cp=COM5 cb=9600)

stamp "end-to-end cases"
start_board
expect 0 "flash, verify and run" "${job[@]}" fp=y fv=y rr=y rf=0
stop_board
flash_holds
grep -q "^Running" "$work/case$case_number.out" || {
  echo "FAIL no Running line"
  failures=$((failures + 1))
}

# The part database beside the program is found.
run_cli 0 "parts" parts
output_has out "TOLM3107"

# The port list comes from the registry key where drivers enter their
# ports; wine enters only the host's ttyS ports, so COM5 goes in as a USB
# adapter's driver would enter it.
wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\VCP0' /t REG_SZ /d COM5 /f \
  > "$work/reg.log" 2>&1
run_cli 0 "ports" ports
output_has out 'COM5  \Device\VCP0'
run_cli 0 "ports --json" ports --json
output_has out '"path":"COM5","name":"COM5","by_id":"","driver":"\\Device\\VCP0","usb":true'

# The flag form, with the one adapter found by itself.
rm -f "$work/flash.bin"
start_board
run_cli 0 "write --port auto with verify and run" write app/sample.hex --port auto --part TOLM3107 \
  --baud 9600 --run
stop_board
flash_holds
output_has out "verified, program started"

# Two boards at once, on COM5 and COM6.
rm -f "$work/flash.bin" "$work/flash6.bin" "$WINEPREFIX/dosdevices/com6"
start_board
"$devsim" --link "$WINEPREFIX/dosdevices/com6" --dump "$work/flash6.bin" > "$work/devsim6.out" 2>&1 &
second_board=$!
pids+=("$second_board")
for _ in $(seq 50); do [ -e "$WINEPREFIX/dosdevices/com6" ] && break; sleep 0.1; done
run_cli 0 "write to two boards at once" write app/sample.hex --port COM5 --port COM6 \
  --part TOLM3107 --baud 9600
stop_board
kill "$second_board" 2> /dev/null || true
wait "$second_board" 2> /dev/null || true
flash_holds
flash_holds flash6.bin

start_board --refuse W:2
expect 7 "a write packet refused" "${job[@]}" fp=y fv=n rr=n
stop_board

# sample.hex erases 8 pages first: the 10th packet is its second write.
start_board --silent-from 10
expect 7 "a board that falls silent in the write pass" "${job[@]}" fp=y fv=n rr=n
stop_board

start_board --id "TOLM3105 Rev.  I 3"
expect 6 "a board that is another part" "${job[@]}" fp=y fv=n rr=n
stop_board
output_has err "the board is not a TOLM3107"

rm -f "$WINEPREFIX/dosdevices/com5"
expect 4 "a port that does not exist" "${job[@]}" fp=y
output_has err "COM5: no such device. Serial ports here: COM1"

# COM7's other side (COM8) is open in socat and never answers.
probe=2 expect 4 "a board that never answers the probe" "${job[@]/cp=COM5/cp=COM7}" fp=y
grep -q "No ID string from the board" "$work/case$case_number.err" || {
  echo "FAIL no message about the missing ID string"
  failures=$((failures + 1))
}

# A port that another program holds: a first pelwick-cli.exe waits on the
# silent COM7, a second one is refused at once.
(cd "$work" && PELWICK_PROBE_TIMEOUT=20 wine "$app/pelwick-cli.exe" holder \
  "${job[@]/cp=COM5/cp=COM7}" fp=y > "$work/holder.out" 2>&1) &
holder=$!
sleep 3
begun=$(date +%s)
expect 4 "a port already open" "${job[@]/cp=COM5/cp=COM7}" fp=y
output_has err "COM7: in use by another program"
[ $(($(date +%s) - begun)) -lt 15 ] || {
  echo "FAIL the refusal waited for the holder"
  failures=$((failures + 1))
}
grep -q "Ready @" "$work/holder.out" || {
  echo "FAIL the holder did not have the port"
  failures=$((failures + 1))
}
wait "$holder" || true

# The compiler's own output: the ELF file of a small Cortex-M style program
# built here, and the S-record, raw binary and Intel HEX files objcopy makes
# of it; each leaves the flash that the program's load image is.
stamp "one program as ELF, S-record, raw binary and Intel HEX"
arm=$work/arm
mkdir -p "$arm"
arm-none-eabi-gcc -mcpu=cortex-m0 -mthumb -O1 -nostdlib -ffreestanding \
  -T tests/e2e/arm-program/app.ld tests/e2e/arm-program/app.c -o "$arm/app.elf"
arm-none-eabi-objcopy -O srec "$arm/app.elf" "$arm/app.srec"
arm-none-eabi-objcopy -O binary --gap-fill 0xff "$arm/app.elf" "$arm/app.bin"
arm-none-eabi-objcopy -O ihex "$arm/app.elf" "$arm/app.hex"
for file in app.elf app.srec app.bin app.hex; do
  address=()
  [ "$file" = app.bin ] && address=(--address 0x80000)
  rm -f "$work/flash.bin"
  start_board
  run_cli 0 "write $file" write "arm/$file" --port COM5 --part TOLM3107 --baud 9600 "${address[@]}"
  stop_board
  mv "$work/flash.bin" "$work/flash-$file.bin" 2> /dev/null || true
  if cmp -s -n "$(stat -c %s "$arm/app.bin")" "$arm/app.bin" "$work/flash-$file.bin" &&
    cmp -s "$work/flash-app.elf.bin" "$work/flash-$file.bin"; then
    echo "ok   $file leaves the program's load image in flash, as the ELF file does"
  else
    echo "FAIL $file leaves another flash than the program's load image"
    failures=$((failures + 1))
  fi
done

stamp "done: $case_number end-to-end cases, $failures failed"
[ "$failures" -eq 0 ]
echo "WINDOWS LEG PASSED"
