#!/usr/bin/env bash
# Installs the Debian packages that building and testing pelwick needs.
# Idempotent: only missing packages are installed; the package lists are
# refreshed first only when something has to be installed.
set -euo pipefail

packages=(
  cmake g++ make pkgconf ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libsimpleini-dev
  libgtest-dev libgmock-dev
  nlohmann-json3-dev man-db
  libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  # The clang-tidy pass cache reads the build's compile commands.
  jq
  xvfb xauth
  # The window tests' own fonts (tests/ui/fonts.conf); and what a desktop
  # machine often has besides, so the tests are checked to pass beside it.
  fonts-dejavu-core fonts-noto-mono imagemagick ghostscript
  g++-mingw-w64-x86-64-posix wine wine64 socat googletest unzip
  # The end-to-end tests build a small ARM program to flash as ELF,
  # S-records, raw binary and Intel HEX.
  gcc-arm-none-eabi binutils-arm-none-eabi
  # The Debian package: its dependencies computed from the programs'
  # libraries (dpkg-shlibdeps, which CPack runs on `file`'s word), and its checker.
  dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
