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
targets=(token listing value statistics configuration number format)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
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
