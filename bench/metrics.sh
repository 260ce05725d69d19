#!/usr/bin/env bash
# The scrape: tvstat-metrics against a plain static C program that writes
# the same exposition bytes for the same file (checked byte-equal), at
# 1,000, 10,000 and 100,000 statistics (targets 1.3, 1.2 and 1.2: the
# larger program's start weighs most on the smallest), and the peak memory
# of a scrape against the file's size. It prints figures and fails nothing.
# Usage: bench/metrics.sh [--quick]; BENCH_BUILD and BENCH_CPU as for run.sh.
# BENCH_BEFORE names another tvstat-metrics (an earlier build) to time in the
# same turns, for a change's before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1
runs=$([ $quick = 1 ] && echo 10 || echo 60)

source "$root/bench/common.sh"
bench_build tvstat-metrics
metrics=$build/metrics/tvstat-metrics
version=$(sed -n 's/^#define TVSTAT_VERSION "\(.*\)"$/\1/p' "$build/generated/tvstat_version.h")
revision=$(sed -n 's/^#define TVSTAT_REVISION "\(.*\)"$/\1/p' "$build/generated/tvstat_version.h")

bench_work
gcc -O2 -static -o "$work/floor" "$root/bench/metrics_floor.c"
before=${BENCH_BEFORE:-}

# A data folder: the Server texts, `fill` counters of the Bench facility and
# the statistics of the two charts; settings that expose every one of them
# and leave out the host's families, which the floor would have to read.
make_data() {
  local dir=$1 fill=$2
  mkdir -p "$dir"
  printf 'Directory=%s\n' "$dir" > "$dir/ostrel.ini"
  printf 'Facilities=Server,Tarvex,Bench\nSampleLimit=1000000\n' > "$dir/tvstat-metrics.ini"
  awk -v fill="$fill" -v server=1 -f "$root/bench/statistics.awk" > "$dir/statistics.txt"
  sync "$dir/statistics.txt" 2>/dev/null || sync
}

run() { local dir=$1; shift; bench_runs "$dir" "$runs" ${QUERY:+QUERY_STRING=$QUERY} "$@"; }
row() { printf '%-44s %12s %12s %7s %7s\n' "$@"; }

row "" "metrics" "against" "ratio" "target"
for n in 1000 10000 100000; do
  dir=$work/s$n
  make_data "$dir" "$n"
  env -i OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin "$metrics" > "$work/metrics.out"
  "$work/floor" "$dir/statistics.txt" "$version" "$revision" > "$work/floor.out"
  # The floor predates the reason too_long, always 0 here.
  grep -v '^tarvex_statistics_left_out{reason="too_long"} 0$' "$work/metrics.out" > "$work/metrics.cmp"
  if ! cmp -s "$work/metrics.cmp" "$work/floor.out"; then
    echo "the floor's bytes differ from the scrape's at $n statistics:" >&2
    diff "$work/metrics.cmp" "$work/floor.out" | head -10 >&2
  fi
  run "$dir" -- "$metrics" -- "$work/floor" "$dir/statistics.txt" "$version" "$revision" \
    ${before:+-- "$before"}
  row "scrape of $n, median ms ($runs)" "$(ms "$(pick 1 1)")" "$(ms "$(pick 2 1)")" \
    "$(ratio "$(pick 1 1)" "$(pick 2 1)")" "$([ "$n" = 1000 ] && echo 1.3 || echo 1.2)"
  row "  processor time, median ms" "$(ms "$(pick 1 6)")" "$(ms "$(pick 2 6)")" \
    "$(ratio "$(pick 1 6)" "$(pick 2 6)")" ""
  row "  peak memory, KiB" "$(pick 1 4)" "$(pick 2 4)" "$(ratio "$(pick 1 4)" "$(pick 2 4)")" ""
  if [ -n "$before" ]; then
    row "  before: median ms, against the floor" "$(ms "$(pick 3 1)")" "$(ms "$(pick 2 1)")" \
      "$(ratio "$(pick 3 1)" "$(pick 2 1)")" ""
    row "  before: peak memory, KiB" "$(pick 3 4)" "$(pick 2 4)" "$(ratio "$(pick 3 4)" "$(pick 2 4)")" ""
  fi
  if [ "$n" = 100000 ]; then
    size_kib=$(( $(stat -c %s "$dir/statistics.txt") / 1024 ))
    row "peak memory of a scrape of $n, KiB" "$(pick 1 4)" "$size_kib" \
      "$(ratio "$(pick 1 4)" "$size_kib")" ""
    row "  its exposition, KiB" "$(( $(pick 1 5) / 1024 ))" "$size_kib" \
      "$(ratio "$(( $(pick 1 5) / 1024 ))" "$size_kib")" ""
    rm "$dir/tvstat-metrics.ini"
    run "$dir" -- "$metrics" ${before:+-- "$before"}
    row "with the default settings, median ms" "$(ms "$(pick 1 1)")" "${before:+$(ms "$(pick 2 1)")}" \
      "${before:+$(ratio "$(pick 1 1)" "$(pick 2 1)")}" ""
    row "  peak memory, KiB" "$(pick 1 4)" "$size_kib" "$(ratio "$(pick 1 4)" "$size_kib")" ""
    samples=$(env -i OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin "$metrics" | grep -vc '^#\|^Content-Type\|^$')
    row "  samples" "$samples" "" "" ""
    QUERY='collect[]=Server' run "$dir" -- "$metrics" ${before:+-- "$before"}
    row "the page's collect[]=Server, median ms" "$(ms "$(pick 1 1)")" "${before:+$(ms "$(pick 2 1)")}" \
      "${before:+$(ratio "$(pick 1 1)" "$(pick 2 1)")}" ""
  fi
done
echo
echo "against: the floor, a static C program that writes the same bytes (checked), and the"
echo "statistics file's size; for the default settings and collect[]=Server, BENCH_BEFORE's"
echo "program when it is given. Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
