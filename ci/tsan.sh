#!/usr/bin/env bash
# Builds the job's tests with ThreadSanitizer and runs those that start the workers (the
# job, its tunings, its stops, the fast way, the record framing at every block edge, the
# line reader); any report fails the run. A build folder of its own: TSan cannot be mixed
# with the other sanitizers.
#   TSAN_BUILD_DIR  build folder (build/tsan)
#   TSAN_JOBS       parallel build and test jobs (2)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TSAN_BUILD_DIR:-build/tsan}
jobs=${TSAN_JOBS:-2}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_THREAD_SANITIZE=ON -DCORVANE_BUILD_WINDOW=OFF -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j"$jobs" --target corvane_job_tests

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$build_dir/tests/job/corvane_job_tests" \
  --gtest_filter='CompileJob*:JobStop*:JobTuning*:FastLines*:RecordFraming*:LineReader*:Utf16*:JobFault*:WorkbookInput*'
