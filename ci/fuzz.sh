#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time,
# starting from its seed corpus; fails on the first crash or broken rule.
#   FUZZ_BUILD_DIR  build folder (build/fuzz)
#   FUZZ_SECONDS    run time of each target in seconds (30)
#   FUZZ_JOBS       parallel build jobs (2)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-2}

cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build_dir" -j"$jobs"

status=0
for target in compile_job command_line database_reader sheets compile_workbook; do
  # New inputs go to the build folder; the seed corpus in the tree stays as it is.
  work_corpus="$build_dir/corpus/$target"
  artifacts="$build_dir/artifacts/$target"
  mkdir -p "$work_corpus" "$artifacts"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$artifacts/")
  if [[ -f "fuzz/$target.dict" ]]; then options+=(-dict="fuzz/$target.dict"); fi
  echo "== $target: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build_dir/${target}_fuzzer" "${options[@]}" "$work_corpus" "fuzz/corpus/$target" \
      2>"$build_dir/$target.log"; then
    tail -n 60 "$build_dir/$target.log"
    echo "FAILED: $target; reproducer in $artifacts/" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added|^stat::peak_rss_mb' \
    "$build_dir/$target.log" || true
done
exit "$status"
