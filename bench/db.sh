#!/usr/bin/env bash
# corvane-db benchmark: verify, dump, get and stats of a 10-million-record database of
# each layout against `cat FILE > /dev/null` of the same file, and diff of two such
# version 3 databases (the second compiled from the same input slightly changed), with
# the peak resident memory of every run. Warm page cache: every file is read once
# before it is timed.
#
# Usage: bench/db.sh [--quick] [--records N] [--runs N] [--build DIR] [--dir PARENT]
#   --quick      1 million records (a check in well under a minute)
#   --records N  records of the generated input (default 10000000)
#   --runs N     timed runs of each command, the median is shown (default 3)
#   --build DIR  Release build folder (default: build/bench, or $CORVANE_BENCH_BUILD)
#   --dir PARENT where the temporary data folder is made (default: $TMPDIR or /tmp)
#   --data DIR   keeps the compiled databases in DIR and reuses them when DIR holds
#                them already (for the same --records), instead of compiling afresh
set -euo pipefail
export LC_ALL=C # decimal points in $EPOCHREALTIME and awk

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BENCH_BUILD:-$root/build/bench}"
parent="${TMPDIR:-/tmp}"
records=10000000
runs=3
seed=20240601
data=""

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) records=1000000; shift ;;
    --records) records="${2:?--records needs a number}"; shift 2 ;;
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --build) build="${2:?--build needs a folder}"; shift 2 ;;
    --dir) parent="${2:?--dir needs a folder}"; shift 2 ;;
    --data) data="${2:?--data needs a folder}"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "bench/db.sh: unknown argument '$1'" >&2; usage >&2; exit 64 ;;
  esac
done
for n in "$records" "$runs"; do
  case "$n" in '' | *[!0-9]* | 0) echo "bench/db.sh: --records and --runs need positive numbers" >&2; exit 64 ;; esac
done
[ -x /usr/bin/time ] || { echo "bench/db.sh: /usr/bin/time (GNU time, Debian package time) is needed" >&2; exit 1; }

# ---- Build ---------------------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_WINDOW=OFF >/dev/null
ninja -C "$build" -j2 corvane-cli corvane-gen corvane-db >/dev/null
cli="$build/program/console/corvane-cli"
db="$build/program/console/corvane-db"
gen="$build/bench/corvane-gen"

work="$(mktemp -d "$parent/corvane-db-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
store="${data:-$work}"
mkdir -p "$store"

# ---- Data ----------------------------------------------------------------------------
grouped() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
step() { echo "$(date +%T) $*" >&2; }

if [ -f "$store/records" ] && [ "$(cat "$store/records")" = "$records" ]; then
  step "reusing the databases in $store"
else
  rm -rf "$store/old" "$store/new" "$store/v1" "$store/records"
  mkdir "$store/old" "$store/new" "$store/v1"
  step "generating $(grouped "$records") records"
  "$gen" "$seed" "$records" "$store/old/in.txt"
  # The new input: one line in 97 gets a longer last field, one in 1009 goes, one in 1013
  # comes twice, and 1000 records with new barcodes follow.
  awk '{ if (NR % 1009 == 0) next; line = $0; if (NR % 97 == 0) sub(/\r$/, "x\r", line)
         print line; if (NR % 1013 == 0) print line }
       END { for (i = 0; i < 1000; i++) printf "77%011d;New item %d\r\n", i, i }' \
    "$store/old/in.txt" >"$store/new/in.txt"
  cp "$store/old/in.txt" "$store/v1/in.txt"
  step "compiling"
  "$cli" "$store/old/in.txt" -3 >/dev/null 2>&1
  "$cli" "$store/new/in.txt" -3 >/dev/null 2>&1
  "$cli" "$store/v1/in.txt" -1 >/dev/null 2>&1
  rm -f "$store"/*/in.txt "$store"/*/ERRORS.LOG
  echo "$records" >"$store/records"
fi
old="$store/old/BARCODES.DAT"
new="$store/new/BARCODES.DAT"
v1="$store/v1/BARCODES.DAT"
count=$("$db" verify "$old" | sed -n 's/.*version 3, \([0-9]*\) records, valid$/\1/p')
[ -n "$count" ] || { echo "bench/db.sh: the version 3 database is not valid" >&2; exit 1; }
count1=$("$db" verify "$v1" | sed -n 's/.*version 1, \([0-9]*\) records, valid$/\1/p')
# A barcode to look up: the first record's.
barcode=$("$db" dump "$old" | head -n 1 | cut -d ';' -f 1 || true)

# ---- Timing --------------------------------------------------------------------------
# Runs the command of the arguments once with its output to /dev/null; sets
# run_seconds (wall), run_cpu (user + system) and run_peak_kib. A status other than 0
# or 1 (diff of different databases) ends the benchmark.
timed() {
  local start end status=0
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -gt 1 ]; then
    echo "bench/db.sh: failed ($status): $*" >&2
    cat "$work/err" "$work/time" >&2
    exit 1
  fi
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
  read -r run_peak_kib user system < <(tail -n 1 "$work/time")
  run_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
}

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# name|file|command...
jobs=(
  "cat, version 3|$old|cat $old"
  "verify, version 3|$old|$db verify $old"
  "dump, version 3|$old|$db dump $old"
  "get, version 3|$old|$db get $old $barcode"
  "stats, version 3|$old|$db stats $old"
  "cat, version 1|$v1|cat $v1"
  "verify, version 1|$v1|$db verify $v1"
  "dump, version 1|$v1|$db dump $v1"
  "stats, version 1|$v1|$db stats $v1"
  "diff, version 3|$old|$db diff $old $new"
)

cpu="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)"
echo "corvane-db benchmark: median of $runs runs per command, warm page cache"
echo "CPU: ${cpu:-unknown}, $(nproc) cores; load $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
echo "version 3: $(grouped "$count") records, $(stat -c %s "$old") bytes; changed copy $(stat -c %s "$new") bytes"
echo "version 1: $(grouped "${count1:-0}") records, $(stat -c %s "$v1") bytes"

# Warm-up, untimed: every file in the page cache, every program loaded once.
for f in "$old" "$new" "$v1"; do cat "$f" >/dev/null; done
"$db" diff "$old" "$new" >"$work/diff.txt" || true
step "timing"

declare -A seconds=() peaks=() cpus=()
for ((r = 0; r < runs; r++)); do
  for job in "${jobs[@]}"; do # interleaved, so that a slow spell hits all alike
    IFS='|' read -r name file command <<<"$job"
    # shellcheck disable=SC2086 # the command is split into its words on purpose
    timed $command
    seconds[$name]+="$run_seconds "
    peaks[$name]+="$run_peak_kib "
    cpus[$name]+="$run_cpu "
  done
done

echo
printf '%-18s %9s %8s %8s %7s %9s %7s\n' command "file MB" seconds "MB/s" "x cat" "peak MiB" "cpu s"
declare -A cat_median=()
for job in "${jobs[@]}"; do
  IFS='|' read -r name file command <<<"$job"
  # shellcheck disable=SC2086
  s=$(median ${seconds[$name]})
  # shellcheck disable=SC2086
  k=$(maximum ${peaks[$name]})
  # shellcheck disable=SC2086
  u=$(median ${cpus[$name]})
  mb=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
  case "$name" in cat*) cat_median[$file]=$s ;; esac
  c=${cat_median[$file]:-$s}
  awk -v n="$name" -v mb="$mb" -v s="$s" -v c="$c" -v k="$k" -v u="$u" \
    'BEGIN { printf "%-18s %9.1f %8.3f %8.1f %7.2f %9.1f %7.2f\n", n, mb, s, mb / s, s / c, k / 1024, u }'
done
echo "(seconds: median wall time; MB/s: the file's MB (10^6 bytes) per second; x cat: against"
echo " the median cat of the same file; peak MiB: largest peak resident memory of the runs;"
echo " cpu s: median user + system time)"

# shellcheck disable=SC2086
diff_peak=$(maximum ${peaks["diff, version 3"]})
# shellcheck disable=SC2086
diff_seconds=$(median ${seconds["diff, version 3"]})
new_count=$("$db" verify "$new" | sed -n 's/.*version 3, \([0-9]*\) records, valid$/\1/p')
echo
echo "diff: $(tail -n 1 "$work/diff.txt"); $(($(wc -l <"$work/diff.txt") - 1)) lines"
awk -v k="$diff_peak" -v a="$count" -v b="$new_count" -v s="$diff_seconds" 'BEGIN {
  printf "diff: %.3f s, peak %.1f MiB = %.1f bytes a record of the old database, %.1f bytes a record of both\n",
    s, k / 1024, k * 1024 / a, k * 1024 / (a + b) }'
