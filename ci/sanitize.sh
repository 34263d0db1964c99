#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs it through CTest; any report fails the run. The Qt window is left out: Qt under
# ASan is slow and reports leaks of its own libraries.
#   ASAN_BUILD_DIR  build folder (build/asan)
#   ASAN_JOBS       parallel build and test jobs (2)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ASAN_BUILD_DIR:-build/asan}
jobs=${ASAN_JOBS:-2}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_WINDOW=OFF -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j"$jobs"

# halt_on_error makes every UBSan report fatal; leaks fail a test at its exit.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ASan's dlopen interceptor makes itself the caller of dlopen, so the loader no longer
# sees the run path of the test that loads Lockweave by name; the library's folder is
# given here instead.
case "$build_dir" in /*) library_dir=$build_dir/cipher ;; *) library_dir=$PWD/$build_dir/cipher ;; esac
export LD_LIBRARY_PATH="$library_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
