#!/usr/bin/env bash
# The package leg: makes the Debian package from the build in BUILD_DIR
# (default build) and checks it with lintian (scripts/package.sh), installs
# it with apt-get and uses the installed programs from a folder that holds
# nothing of pelwick: the part list, a flash of data/sample.hex into the
# installed pelwick-devsim with the installed pelwick-cli, the man pages and
# the completion. Then it purges the package, checks that none of its files
# is left, and runs a copy unpacked into a folder of its own, which must
# find its data there.
#
#   bash scripts/test-package.sh [BUILD_DIR]
#
# Installs and removes a system package: run as root (CI does) or with sudo.
# A pelwick package installed already is left alone: the leg then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac

bash scripts/package.sh --deb-only "$build"
deb=$(ls "$build"/pelwick_*.deb)
version=$(dpkg-deb -f "$deb" Version)
hexcmp=$build/bin/hexcmp
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${Status}' pelwick 2> /dev/null | grep -q 'installed'; then
  echo "FAIL a pelwick package is installed already; remove it first"
  exit 1
fi

work=$(mktemp -d)
board_pid=
cleanup() {
  if [ -n "$board_pid" ]; then kill "$board_pid" 2> /dev/null || true; fi
  if dpkg-query -W -f='${Status}' pelwick 2> /dev/null | grep -q 'installed'; then
    $sudo apt-get purge -y -qq pelwick > /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

echo "== installing $(basename "$deb")"
$sudo apt-get install -y -qq "$deb" > "$work/install.log" 2>&1 || {
  cat "$work/install.log"
  exit 1
}
dpkg -L pelwick > "$work/files"

# An empty folder to run in, and a user without settings of their own.
mkdir "$work/run" "$work/config"
cd "$work/run"
export XDG_CONFIG_HOME=$work/config

for program in pelwick-cli pelwick; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  got=$("$program" --version) || true
  if [ "$got" = "pelwick Version $version" ]; then
    ok "$program --version: $got"
  else
    fail "$program --version: \"$got\", the package is $version"
  fi
done

if pelwick-cli parts > "$work/parts.out" 2>&1 && grep -q '^TOLM3107  flash ' "$work/parts.out"; then
  ok "pelwick-cli parts lists the installed part database"
else
  fail "pelwick-cli parts:"
  cat "$work/parts.out"
fi

pelwick-devsim --link "$work/board" --dump "$work/flash.bin" > "$work/devsim.out" 2>&1 &
board_pid=$!
for _ in $(seq 50); do [ -e "$work/board" ] && break; sleep 0.1; done
if pelwick-cli write "$root/data/sample.hex" --port "$work/board" --part TOLM3107 --baud 9600 \
  --run > "$work/write.out" 2>&1 && grep -q 'verified, program started' "$work/write.out"; then
  ok "pelwick-cli wrote, verified and started sample.hex"
else
  fail "pelwick-cli write:"
  cat "$work/write.out"
fi
kill "$board_pid"
wait "$board_pid" || true
board_pid=
if "$hexcmp" "$root/data/sample.hex" "$work/flash.bin" > "$work/hexcmp.out" 2>&1; then
  ok "the board's flash holds sample.hex"
else
  fail "the board's flash differs from sample.hex"
  cat "$work/hexcmp.out"
fi
if [ -z "$(ls -A "$work/run")" ]; then
  ok "nothing was written into the folder it ran in"
else
  fail "files left in the folder it ran in: $(ls -A "$work/run")"
fi

for page in pelwick-cli pelwick pelwick-devsim; do
  got=$(man -w "$page" 2> /dev/null) || true
  if [ "$got" = "/usr/share/man/man1/$page.1.gz" ]; then
    ok "man -w $page: $got"
  else
    fail "man -w $page: \"$got\""
  fi
done
if bash -c 'source /usr/share/bash-completion/completions/pelwick-cli && complete -p pelwick-cli' \
  > /dev/null 2>&1; then
  ok "the bash completion loads"
else
  fail "the bash completion does not load"
fi

echo "== purging"
cd "$work"
$sudo apt-get purge -y -qq pelwick > "$work/purge.log" 2>&1 || {
  cat "$work/purge.log"
  exit 1
}
# The package's own files and folders must be gone; the shared folders it
# put files into (/usr/bin, ...) stay.
left=0
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ ! -d "$path" ] || [[ $path == *pelwick* ]]; then
      fail "left after purge: $path"
      left=$((left + 1))
    fi
  fi
done < "$work/files"
[ "$left" -eq 0 ] && ok "none of the package's $(wc -l < "$work/files") paths is left"
if dpkg-query -W -f='${Status}' pelwick 2> /dev/null | grep -q 'installed\|config-files'; then
  fail "dpkg still knows pelwick after purge"
fi

# The same tree unpacked elsewhere: the programs find their data beside
# them, at ../share/pelwick.
dpkg-deb -x "$deb" "$work/moved"
if "$work/moved/usr/bin/pelwick-cli" parts > "$work/moved.out" 2>&1 &&
  grep -q '^TOLM3107  flash ' "$work/moved.out"; then
  ok "a copy unpacked elsewhere finds its own part database"
else
  fail "the unpacked copy's parts:"
  cat "$work/moved.out"
fi

[ "$failures" -eq 0 ] || {
  echo "PACKAGE LEG FAILED: $failures failures"
  exit 1
}
echo "PACKAGE LEG PASSED"
