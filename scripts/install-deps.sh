#!/usr/bin/env bash
# Installs the Debian packages a profile needs, only those still missing.
#   scripts/install-deps.sh run    building and running corvane-cli
#   scripts/install-deps.sh test   everything the test suite needs
#   scripts/install-deps.sh package  building the Debian packages (scripts/package.sh)
#   scripts/install-deps.sh windows   the Windows builds (both) and wine (ci/windows-*.sh)
#
# The Windows builds link expat and minizip built for MinGW from Debian's source
# packages (scripts/mingw-deps.sh, run by the build): the test and windows profiles
# add a deb-src entry for the system's Debian sources so that apt-get source finds them.
set -euo pipefail

profile=${1:-test}
# The spreadsheet reader: expat, zlib and minizip, on every build.
packages=(cmake ninja-build g++ pkg-config libexpat1-dev zlib1g-dev libminizip-dev)
# What the Windows builds need beyond their compilers: zlib for MinGW, and
# dpkg-source for apt-get source.
mingw_libraries=(libz-mingw-w64-dev dpkg-dev)
if [ "$profile" = windows ]; then
  packages+=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 g++-mingw-w64-i686
             binutils-mingw-w64-i686 wine wine64 xvfb xauth openbox xdotool imagemagick nsis unzip
             "${mingw_libraries[@]}")
fi
if [ "$profile" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libbotan-2-dev
             g++-mingw-w64-i686 binutils-mingw-w64-i686 clang libclang-rt-14-dev
             "${mingw_libraries[@]}")
fi
if [ "$profile" = package ]; then
  # scdoc for the manual pages; dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and file
  # for CPack's dependency scan.
  packages+=(qt6-base-dev scdoc dpkg-dev file)
fi

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# A deb-src entry beside each deb entry of the system's deb822 sources, once.
need_update=0
src_list=/etc/apt/sources.list.d/corvane-deb-src.sources
if { [ "$profile" = windows ] || [ "$profile" = test ]; } && [ ! -f "$src_list" ] &&
   ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  entries="$(for f in /etc/apt/sources.list.d/*.sources; do
               if [ -f "$f" ]; then sed '/^#/d; s/^Types: deb$/Types: deb-src/' "$f"; echo; fi
             done)"
  if [ -z "$entries" ] && [ -f /etc/apt/sources.list ]; then
    entries="$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list)"
    src_list=/etc/apt/sources.list.d/corvane-deb-src.list
  fi
  echo "Adding deb-src entries: $src_list" >&2
  printf '%s\n' "$entries" | "${sudo[@]}" tee "$src_list" >/dev/null
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  [ "$need_update" -eq 1 ] && "${sudo[@]}" apt-get update -qq
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
