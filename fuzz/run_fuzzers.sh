#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a scratch copy of its seed
# corpus; fails when a target finds a crash, a leak or a sanitizer report.
# Usage: fuzz/run_fuzzers.sh <build dir with TVSTAT_FUZZ=ON> [seconds per target]
set -uo pipefail
build=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=(token listing value statistics configuration number format request exposition)

# The targets that read records take inputs of records of 64 KiB and more:
# the bounds at 65,535 and 65,536 bytes are reached only by inputs that long.
declare -A max_len=([listing]=262144 [value]=262144 [statistics]=262144 [request]=262144)

# Seeds with records at those bounds, made here rather than kept in the tree.
repeat() { head -c "$1" /dev/zero | tr '\0' "$2"; }
long_records() {
  printf 'Long.a\t1\n'
  printf 'Long.v\t'; repeat 65535 v; printf '\n'
  printf 'Long.'; repeat 65531 n; printf '\tx\n'
  printf 'Long.w\t'; repeat 65536 w; printf '\n'
  printf 'Long.'; repeat 65532 m; printf '\t'; repeat 70000 y; printf '\n'
  printf 'Long.z\t2\n'
}
seed() {  # target name: the rest of the seed on standard input
  mkdir -p "$work/$1/corpus"
  cat >"$work/$1/corpus/$2"
}
{ printf '\002'; long_records; } | seed listing long
{ printf '\000'; printf 'Tarvex.Requests.Total\t'; repeat 65536 9; printf '\n'; } | seed value long
{ printf 'Long\n'; long_records; } | seed statistics long
{ printf 'Long.w\n'; long_records; } | seed statistics longname
{ printf 'Long.w\tLong\tLong.z\t\t~Long.*\n'; long_records; } | seed statistics repeated
{ printf 'Long\n'; long_records; } | seed request long
{ printf 'Server.Name\nServer.Name\t'; repeat 65536 '<'; printf '\377\n'; } | seed request longname

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  length=()
  [ -n "${max_len[$t]:-}" ] && length=(-max_len="${max_len[$t]}")
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    "${length[@]}" -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/corpus" "$here/corpus/$t" >"$work/$t/log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=0; else status=$?; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
  printf 'fuzz_%-14s exit %d, %s executions\n' "$t" "$status" "${runs:-?}"
  if [ "$status" -ne 0 ] || ls "$work/$t/artifacts/"* >/dev/null 2>&1; then
    failed=1
    tail -n 60 "$work/$t/log"
    for a in "$work/$t/artifacts/"*; do [ -f "$a" ] && { echo "input $a:"; od -c "$a" | head -20; }; done
  fi
done
exit $failed
