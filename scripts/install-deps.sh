#!/usr/bin/env bash
# Installs the Debian packages a profile needs, only those still missing.
#   scripts/install-deps.sh run    building and running corvane-cli
#   scripts/install-deps.sh test   everything the test suite needs
#   scripts/install-deps.sh package  building the Debian packages (scripts/package.sh)
#   scripts/install-deps.sh windows   the 64-bit Windows build and wine (ci/windows-wine.sh)
set -euo pipefail

profile=${1:-test}
packages=(cmake ninja-build g++ pkg-config)
if [ "$profile" = windows ]; then
  packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 xvfb xauth openbox xdotool
             imagemagick nsis unzip)
fi
if [ "$profile" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libbotan-2-dev
             g++-mingw-w64-i686 binutils-mingw-w64-i686 clang libclang-rt-14-dev)
fi
if [ "$profile" = package ]; then
  # scdoc for the manual pages; dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and file
  # for CPack's dependency scan.
  packages+=(qt6-base-dev scdoc dpkg-dev file)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
