#!/usr/bin/env bash
# Builds the libraries of the spreadsheet reader for a MinGW-w64 target, as static
# libraries, from Debian's source packages (apt-get source; scripts/install-deps.sh
# windows adds the deb-src entry):
#   scripts/mingw-deps.sh TRIPLET PREFIX
# TRIPLET is i686-w64-mingw32 or x86_64-w64-mingw32. PREFIX receives include/expat.h,
# include/minizip/unzip.h, lib/libexpat.a and lib/libminizip.a; the sources and the
# build folders lie under PREFIX/src. zlib itself is Debian's libz-mingw-w64-dev.
# A prefix that holds both libraries of this script's version is left as it is. The
# CMake build runs this when it configures a Windows build.
set -euo pipefail

triplet=${1:?triplet}
prefix=${2:?prefix}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "$triplet" in
  i686-w64-mingw32) toolchain="$root/cmake/mingw-i686.cmake" ;;
  x86_64-w64-mingw32) toolchain="$root/cmake/mingw-x86_64.cmake" ;;
  *) echo "mingw-deps: unknown triplet $triplet" >&2; exit 1 ;;
esac
# Bumped when what this script builds changes, so that older prefixes are rebuilt.
stamp_text="expat minizip 2"
stamp="$prefix/mingw-deps.stamp"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$stamp_text" && -f "$prefix/lib/libexpat.a" &&
      -f "$prefix/lib/libminizip.a" ]]; then
  exit 0
fi

cc=""
for name in "$triplet-gcc-posix" "$triplet-gcc"; do
  if command -v "$name" >/dev/null; then cc="$name"; break; fi
done
[[ -n "$cc" ]] || { echo "mingw-deps: no $triplet-gcc (scripts/install-deps.sh windows)" >&2; exit 1; }
[[ -f "/usr/$triplet/include/zlib.h" ]] ||
  { echo "mingw-deps: no zlib for $triplet (libz-mingw-w64-dev; scripts/install-deps.sh windows)" >&2; exit 1; }

src="$prefix/src"
mkdir -p "$src" "$prefix/include/minizip" "$prefix/lib"

# fetch NAME: the unpacked source of Debian's package NAME in $src/NAME-*; the newest
# version first, then each older one that the archive still serves.
fetch() {
  local name="$1" version versions
  if compgen -G "$src/$name-[0-9]*/" >/dev/null; then return 0; fi
  versions="$(apt-cache showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq)"
  if [[ -z "$versions" ]]; then
    echo "mingw-deps: no source package $name; add a deb-src entry (scripts/install-deps.sh windows) and run apt-get update" >&2
    exit 1
  fi
  for version in $versions; do
    if (cd "$src" && apt-get source -qq "$name=$version" >/dev/null 2>&1); then
      echo "mingw-deps: $name $version" >&2
      return 0
    fi
    rm -rf "$src/$name"-[0-9]*/
  done
  echo "mingw-deps: apt-get source $name failed" >&2
  exit 1
}

fetch expat
fetch minizip
expat_src="$(compgen -G "$src/expat-[0-9]*/" | head -n 1)"
minizip_src="$(compgen -G "$src/minizip-[0-9]*/" | head -n 1)"

# expat with its own CMake build: the library alone, static, configured as Debian
# configures its own: XML_DTD defined as 1 (the CMake build of 2.5.0 defines it empty,
# which the security patches' "#if XML_DTD == 1" cannot read) and XML_GE=1, which the
# patches' bounds on memory need. The reader refuses DTDs itself.
expat_dir="$expat_src/expat"
[[ -f "$expat_dir/CMakeLists.txt" ]] || expat_dir="$expat_src"
rm -rf "$src/build-expat"
cmake -S "$expat_dir" -B "$src/build-expat" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$src/install-expat" \
  -DCMAKE_C_FLAGS="-DXML_GE=1" \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
  -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_DTD=ON >/dev/null
sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$src/build-expat/expat_config.h"
cmake --build "$src/build-expat" >/dev/null
cmake --install "$src/build-expat" >/dev/null
cp "$src/install-expat/include/expat.h" "$src/install-expat/include/expat_external.h" \
  "$prefix/include/"
# The library's name carries a suffix on Windows (libexpatMD.a and the like).
expat_lib="$(compgen -G "$src/install-expat/lib/libexpat*.a" | head -n 1)"
cp "$expat_lib" "$prefix/lib/libexpat.a"

# minizip: the unzip part over its I/O interface, which the reader fills in itself.
rm -rf "$src/build-minizip"
mkdir -p "$src/build-minizip"
for file in ioapi unzip; do
  "$cc" -O2 -c -I"/usr/$triplet/include" "$minizip_src/$file.c" -o "$src/build-minizip/$file.o"
done
rm -f "$prefix/lib/libminizip.a"
"$triplet-ar" rcs "$prefix/lib/libminizip.a" "$src/build-minizip/ioapi.o" "$src/build-minizip/unzip.o"
cp "$minizip_src/unzip.h" "$minizip_src/ioapi.h" "$prefix/include/minizip/"

printf '%s\n' "$stamp_text" >"$stamp"
echo "mingw-deps: expat and minizip for $triplet in $prefix" >&2
