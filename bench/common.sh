# What the benchmarks share (bench/run.sh, bench/metrics.sh): the Release
# build, the scratch folder with the harness, the processor that the timed
# runs share, and the harness's runs and their figures. Sourced by a script
# that has set root to the checkout; it sets build, work and pin.

# Configures and builds the targets named in Release in BENCH_BUILD
# (build-bench by default).
bench_build() {
  build=${BENCH_BUILD:-$root/build-bench}
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVSTAT_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" -j"$(nproc)" >/dev/null
}

# A scratch folder, removed at the end, with the harness (bench/spawn.c) and
# an empty token file.
bench_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  gcc -O2 -o "$work/spawn" "$root/bench/spawn.c"
  : > "$work/token"
}

# The harness and what it runs share one processor (BENCH_CPU, the last by
# default; "none" lets them move): a pipe between two processors costs what
# the machine's wake-ups cost, which a virtual machine can make many times
# slower from one minute to the next.
pin=()
cpu=${BENCH_CPU:-$(( $(nproc) - 1 ))}
if [ "$cpu" != none ] && command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi

# bench_runs DIR RUNS [NAME=VALUE...] -- COMMAND... [-- COMMAND...]: the
# harness runs each command RUNS times, taking turns, with the request
# environment of the data folder DIR and the variables given, $work/token as
# standard input; its figures go to $work/figures.
bench_runs() {
  local dir=$1 runs=$2
  shift 2
  local variables=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do variables+=("$1"); shift; done
  env -i PATH=/usr/bin:/bin OSTREL_INI="$dir/ostrel.ini" REMOTE_USER=admin "${variables[@]}" \
    "${pin[@]}" "$work/spawn" "$runs" "$work/token" "$@" > "$work/figures"
}

# Field `field` (1 median wall, 4 peak KiB, 5 bytes, 6 median processor time) of
# command `line` of the last runs.
pick() { awk -v l="$1" -v f="$2" 'NR == l { print $f }' "$work/figures"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.3f", a / 1000 }'; }
