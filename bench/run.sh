#!/usr/bin/env bash
# The benchmark: tvstat against the cost of starting a process and against
# reading the statistics file, measured side by side in one run. It prints
# figures and fails nothing. Usage: bench/run.sh [--quick]
#
# Needs cmake, g++, gcc with the static C library, valgrind and /usr/bin/time.
# BENCH_BUILD names the build folder (build-bench by default), BENCH_CPU the
# processor that the timed runs share ("none": any). BENCH_COMPARE names
# another tvstat (an earlier build), measured in the same runs beside this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

if [ $quick = 1 ]; then
  start_runs=30 sizes=(1000 10000) size_runs=(20 10) big_runs=10
else
  start_runs=500 sizes=(1000 10000 100000 1000000) size_runs=(300 100 60 20) big_runs=20
fi

source "$root/bench/common.sh"
bench_build tvstat tvstat-metrics
tvstat=$build/tvstat
metrics=$build/metrics/tvstat-metrics

bench_work
gcc -O2 -static -o "$work/floor" "$root/bench/listing_floor.c"
other=${BENCH_COMPARE:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "BENCH_COMPARE: $other is no program" >&2; exit 2; }

# A data folder with a statistics file: `fill` statistics of the Bench
# facility, then the 32 statistics of the two charts (last, where a search
# finds them latest).
make_data() {
  local dir=$1 fill=$2
  mkdir -p "$dir"
  printf 'Directory=%s\n' "$dir" > "$dir/ostrel.ini"
  awk -v fill="$fill" -f "$root/bench/statistics.awk" > "$dir/statistics.txt"
  # Written back before any run, so that no run shares the disk with the writing.
  sync "$dir/statistics.txt" 2>/dev/null || sync
}

# Runs the harness with the token as standard input of every command.
measure() {
  local dir=$1 runs=$2 token=$3
  shift 3
  printf '%s' "$token" > "$work/token"
  bench_runs "$dir" "$runs" "$@"
}

instructions() {
  local dir=$1 token=$2 program=$3 out=$work/callgrind.out
  printf '%s' "$token" > "$work/token"
  env -i OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin \
    valgrind --tool=callgrind --callgrind-out-file="$out" "$program" \
    < "$work/token" > /dev/null 2>&1
  awk '/^summary:/ { print $2 }' "$out"
}

verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r + 0 <= t + 0 ? "met" : "missed") }'; }
row() { printf '%-46s %12s %12s %7s %7s  %-7s %s\n' "$@"; }

# --- 1, 2: both charts on 100 statistics, each against a static program that
# writes the same bytes.
small=$work/small
make_data "$small" 68
static_program() {  # token, program: a static program that writes tvstat's response
  printf '%s' "$1" > "$work/token"
  env -i OSTREL_INI="$small/ostrel.ini" REMOTE_USER=admin "$tvstat" < "$work/token" \
    > "$work/response"
  {
    printf 'static const unsigned char kResponse[] = {'
    od -An -v -tu1 "$work/response" | tr -s ' \n' ',,' | sed 's/^,//; s/,$//'
    printf '};\n#include <unistd.h>\n'
    printf 'int main(void) { return write(1, kResponse, sizeof kResponse) != sizeof kResponse; }\n'
  } > "$work/$2.c"
  gcc -O2 -static -o "$work/$2" "$work/$2.c"
  "$work/$2" | cmp -s - "$work/response" || echo "warning: the static program writes other bytes"
}
static_program 'Tarvex.Requests.*' request_baseline
static_program 'Tarvex.Command.*' baseline

echo "tvstat benchmark ($([ $quick = 1 ] && echo quick || echo full)), $(date -u +%Y-%m-%dT%H:%MZ)," \
  "$(nproc) CPUs, runs on $([ ${#pin[@]} -gt 0 ] && echo "CPU $cpu" || echo "any CPU")"
echo
row "figure" "tvstat" "against" "ratio" "target" "verdict" "cpu ratio"
row "------" "------" "-------" "-----" "------" "-------" "---------"

# The earlier build, when there is one, runs last in each measure.
also=()
[ -z "$other" ] || also=(-- "$other")
earlier() {
  local line=$1 against=$2
  [ -n "$other" ] || return 0
  row "  earlier build" "$(ms "$(pick "$line" 1)")" "$(ms "$against")" \
    "$(ratio "$(pick "$line" 1)" "$against")" "" "" "$(ratio "$(pick "$line" 6)" "$3")"
}

measure "$small" "$start_runs" 'Tarvex.Requests.*' -- "$tvstat" -- "$work/request_baseline" \
  "${also[@]}"
t_med=$(pick 1 1) b_med=$(pick 2 1)
r=$(ratio "$t_med" "$b_med")
row "1 request chart, 100 stats, median ms ($start_runs)" "$(ms "$t_med")" "$(ms "$b_med")" \
  "$r" "1.2" "$(verdict "$r" 1.2)" "$(ratio "$(pick 1 6)" "$(pick 2 6)")"
earlier 3 "$b_med" "$(pick 2 6)"
measure "$small" "$start_runs" 'Tarvex.Command.*' -- "$tvstat" -- "$work/baseline" "${also[@]}"
t_med=$(pick 1 1) b_med=$(pick 2 1)
r=$(ratio "$t_med" "$b_med")
row "1 command chart, 100 stats, median ms ($start_runs)" "$(ms "$t_med")" "$(ms "$b_med")" \
  "$r" "1.2" "$(verdict "$r" 1.2)" "$(ratio "$(pick 1 6)" "$(pick 2 6)")"
earlier 3 "$b_med" "$(pick 2 6)"

if command -v valgrind >/dev/null; then
  t_ir=$(instructions "$small" 'Tarvex.Command.*' "$tvstat")
  b_ir=$(instructions "$small" 'Tarvex.Command.*' "$work/baseline")
  # Information only: no user meets an instruction count.
  row "2 same, user-space instructions" "$t_ir" "$b_ir" "$(ratio "$t_ir" "$b_ir")" "-" "-"
  if [ -n "$other" ]; then
    o_ir=$(instructions "$small" 'Tarvex.Command.*' "$other")
    row "  earlier build" "$o_ir" "$b_ir" "$(ratio "$o_ir" "$b_ir")" "" ""
  fi
else
  row "2 same, user-space instructions" "-" "-" "-" "-" "no valgrind"
fi

# --- 3: the listing of a whole facility against cat of the file and against
# the listing's own floor, a plain C program that writes the same bytes.
previous=""
for i in "${!sizes[@]}"; do
  n=${sizes[$i]}
  dir=$work/s$n
  make_data "$dir" "$n"
  printf 'Bench' > "$work/token"
  env -i OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin "$tvstat" < "$work/token" |
    cmp -s - <("$work/floor" "$dir/statistics.txt" Bench) ||
    echo "warning: the listing floor writes other bytes"
  measure "$dir" "${size_runs[$i]}" 'Bench' -- "$tvstat" -- /bin/cat "$dir/statistics.txt" \
    -- "$work/floor" "$dir/statistics.txt" Bench "${also[@]}"
  t_med=$(pick 1 1) c_med=$(pick 2 1) f_med=$(pick 3 1)
  r=$(ratio "$t_med" "$c_med")
  # Against cat for information: cat parses nothing, the listing floor below
  # is what the listing is held to.
  row "3 listing of $n, median ms (${size_runs[$i]})" "$(ms "$t_med")" "$(ms "$c_med")" "$r" \
    "-" "-" "$(ratio "$(pick 1 6)" "$(pick 2 6)")"
  rf=$(ratio "$t_med" "$f_med")
  ft="-" fv="-"
  [ "$n" -lt 10000 ] || { ft=1.15; fv=$(verdict "$rf" 1.15); }
  row "  against the listing floor" "$(ms "$t_med")" "$(ms "$f_med")" "$rf" "$ft" "$fv" \
    "$(ratio "$(pick 1 6)" "$(pick 3 6)")"
  earlier 4 "$c_med" "$(pick 2 6)"
  [ -z "$other" ] || row "  earlier build against the floor" "$(ms "$(pick 4 1)")" "$(ms "$f_med")" \
    "$(ratio "$(pick 4 1)" "$f_med")" "" "" "$(ratio "$(pick 4 6)" "$(pick 3 6)")"
  if [ -n "$previous" ]; then
    g=$(ratio "$t_med" "$previous")
    row "  growth from ${sizes[$((i - 1))]} (linear: 10)" "$g" "" "" "10" \
      "$(verdict "$g" 10.5)"
  fi
  previous=$t_med
done

# --- 4: both charts on the largest file against cat.
big=${sizes[${#sizes[@]} - 1]}
dir=$work/s$big
for token in 'Tarvex.Requests.*' 'Tarvex.Command.*'; do
  measure "$dir" "$big_runs" "$token" -- "$tvstat" -- /bin/cat "$dir/statistics.txt" "${also[@]}"
  t_med=$(pick 1 1) c_med=$(pick 2 1)
  r=$(ratio "$t_med" "$c_med")
  row "4 $token on $big, median ms ($big_runs)" "$(ms "$t_med")" "$(ms "$c_med")" "$r" "5" \
    "$(verdict "$r" 5)" "$(ratio "$(pick 1 6)" "$(pick 2 6)")"
  earlier 3 "$c_med" "$(pick 2 6)"
done

# --- 5: peak resident memory of the largest listing against the file's size.
printf 'Bench' > "$work/token"
if [ -x /usr/bin/time ]; then
  env -i OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin /usr/bin/time -v -o "$work/time" \
    "$tvstat" < "$work/token" > /dev/null
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
else
  measure "$dir" 1 'Bench' -- "$tvstat"  # the harness's own figure
  rss=$(pick 1 4)
fi
size_kib=$(( $(stat -c %s "$dir/statistics.txt") / 1024 ))
limit=$(( size_kib + 4096 ))
row "5 peak memory of listing $big, KiB" "$rss" "$size_kib" "$(ratio "$rss" "$size_kib")" \
  "+4096" "$([ "$rss" -le "$limit" ] && echo met || echo missed)"
if [ -n "$other" ] && [ -x /usr/bin/time ]; then
  env -i OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin /usr/bin/time -v -o "$work/time" \
    "$other" < "$work/token" > /dev/null
  o_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  row "  earlier build" "$o_rss" "$size_kib" "$(ratio "$o_rss" "$size_kib")" "" ""
fi

# --- 6: a scrape of every statistic against the listing of the same file.
dir=$work/s10000
scrape_runs=$([ $quick = 1 ] && echo 10 || echo 100)
measure "$dir" "$scrape_runs" 'Bench' -- "$metrics" -- "$tvstat"
t_med=$(pick 1 1) l_med=$(pick 2 1)
r=$(ratio "$t_med" "$l_med")
# For information: the scrape writes other and more bytes than the listing;
# bench/metrics.sh holds it to a floor that writes the same ones.
row "6 scrape of 10000, median ms ($scrape_runs)" "$(ms "$t_med")" "$(ms "$l_med")" "$r" "-" \
  "-" "$(ratio "$(pick 1 6)" "$(pick 2 6)")"
echo
echo "against: the static baseline (1, 2), cat of the statistics file (3, 4), the file's size (5),"
echo "the listing of the same file's Bench facility (6);"
echo "the listing floor: a static C program that reads the file and writes the listing's bytes."
echo "earlier build: BENCH_COMPARE, in the same runs, against the same."
echo "cpu ratio: the same for the median processor time (user and system), which a busy machine"
echo "disturbs less than the wall time. Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
bash "$root/bench/metrics.sh" $([ $quick = 1 ] && echo --quick)
