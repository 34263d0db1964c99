#!/usr/bin/env bash
# Builds the Debian packages corvane, liblockweave1 and liblockweave-dev into
# build/package: installs what is missing, configures a Release build for /usr with
# Debian's build flags, builds it and runs CPack's DEB generator.
#   PACKAGE_BUILD_DIR  build folder (build/package)
#   PACKAGE_JOBS       parallel build jobs (2)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${PACKAGE_BUILD_DIR:-build/package}
jobs=${PACKAGE_JOBS:-2}

scripts/install-deps.sh package

# Debian's compiler and linker flags with every hardening feature, as in a package
# built by dpkg-buildpackage; the preprocessor flags (_FORTIFY_SOURCE) go with the
# compiler flags, since CMake reads no CPPFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Dates in the manual pages come from the last commit, so that a rebuild of the same
# commit gives the same pages.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_MANPAGES=ON \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_STRIP="$PWD/packaging/strip" >/dev/null
cmake --build "$build_dir" -j"$jobs"

rm -f "$build_dir"/*.deb
(cd "$build_dir" && cpack -G DEB)
ls -l "$build_dir"/*.deb
