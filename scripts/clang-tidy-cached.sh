#!/usr/bin/env bash
# clang-tidy on one source file of a build, skipped when the same check has
# passed before on exactly the same input: the file's compile command, the
# contents of every file the compiler read for it (its dependency file from
# the build), the .clang-tidy checks, clang-tidy's version and the extra
# arguments. Only passes are remembered; a finding is reported every time.
#
#   clang-tidy-cached.sh BUILD_DIR SOURCE [clang-tidy arguments...]
#
# The cache lives in $PELWICK_TIDY_CACHE (default ~/.cache/pelwick-tidy).
# Without a dependency file (a build that has not compiled SOURCE) the check
# simply runs.
set -euo pipefail

build_dir=$1 source=$2
shift 2
cache_dir=${PELWICK_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pelwick-tidy}

run_tidy() {
  clang-tidy -p "$build_dir" "$@" "$source"
}

entry=$(jq -c --arg f "$source" 'first(.[] | select(.file == $f))' \
  "$build_dir/compile_commands.json")
directory=$(jq -r '.directory' <<<"$entry")
command=$(jq -r '.command // (.arguments | join(" "))' <<<"$entry")
output=$(sed -n 's/.* -o \([^ ]*\) .*/\1/p' <<<"$command")
depfile="$directory/$output.d"
if [ -z "$output" ] || [ ! -f "$depfile" ] || [ "$depfile" -ot "$source" ]; then
  run_tidy "$@"
  exit
fi

# The dependency file is make syntax: "target: dep dep \" over several
# lines. Paths with spaces are not expected in this tree.
mapfile -t deps < <(sed -e 's/\\$//' -e 's/^[^:]*: *//' "$depfile" | tr -s ' \t' '\n' | grep -v '^$')
# The checkout's own path is left out, so a fresh clone of the same tree
# finds the passes of the one before.
root=$(cd "$(dirname "$0")/.." && pwd)
key=$({
  clang-tidy --version
  cat "$root/.clang-tidy"
  printf '%s\n' "$@" "$command"
  (cd "$directory" && sha256sum "${deps[@]}")
} | sed "s#$root#@root@#g" | sha256sum | cut -d' ' -f1)

if [ -f "$cache_dir/$key" ]; then
  exit 0
fi
run_tidy "$@"
mkdir -p "$cache_dir"
touch "$cache_dir/$key"
