#!/usr/bin/env bash
# Builds the test suite with CORVANE_NO_SIMD, so that every scan takes its portable form
# (the word-at-a-time and byte-by-byte loops of a processor without SSE2), and runs it
# through CTest. The Qt window is left out: it has no scan of its own.
#   NO_SIMD_BUILD_DIR  build folder (build/no-simd)
#   NO_SIMD_JOBS       parallel build and test jobs (2)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${NO_SIMD_BUILD_DIR:-build/no-simd}
jobs=${NO_SIMD_JOBS:-2}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_NO_SIMD=ON -DCORVANE_BUILD_WINDOW=OFF -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
