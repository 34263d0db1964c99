#!/usr/bin/env bash
# Installs what is missing, builds corvane-cli and compiles FILE (default: the
# bundled example), printing the summary. Extra arguments go to corvane-cli.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WINDOW=OFF >/dev/null
cmake --build build/run --target corvane-cli >/dev/null

if [ $# -eq 0 ]; then set -- examples/products.txt; fi
exec build/run/program/console/corvane-cli "$@"
