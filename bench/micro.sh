#!/usr/bin/env bash
# Builds the micro benchmark in a Release build under build-bench and runs it; extra
# arguments go to the benchmark (for example --benchmark_filter=Normalise).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-bench"
cmake -S "${root}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WINDOW=OFF >/dev/null
ninja -C "${build}" -j2 corvane_micro_bench
exec "${build}/bench/corvane_micro_bench" "$@"
