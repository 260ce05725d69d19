#!/bin/sh
# Builds everything and runs every test, the Windows suite (label windows)
# after the rest, then names each test that skipped and why. The browser
# test's npm packages are installed first (npm ci, pinned by the lockfile)
# unless they are up to date.
#   tests/run.sh [BUILD]     BUILD: the build folder, build by default
# JOBS sets the parallel jobs (the CPUs by default). The exit status is 1 when
# a test failed; a skipped test fails nothing here (under CI=true it fails).
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-$(nproc 2> /dev/null || echo 4)}

cmake -S . -B "$build" -DTVSTAT_TESTS=ON && cmake --build "$build" -j"$jobs" || exit 1

if command -v npm > /dev/null 2>&1; then
  if [ ! tests/page/node_modules/.package-lock.json -nt tests/page/package-lock.json ]; then
    (cd tests/page && npm ci --no-audit --no-fund) || echo "npm ci failed: the browser test will skip"
  fi
fi

logs=$build/Testing/runs
mkdir -p "$logs"
status=0
run() {
  name=$1
  shift
  ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" > "$logs/$name.out" 2>&1
  result=$?
  cat "$logs/$name.out"
  [ $result -eq 0 ] || status=1
  cp "$build/Testing/Temporary/LastTest.log" "$logs/$name.log" 2> /dev/null || : > "$logs/$name.log"
}
run main -LE windows
run windows -L windows

# Each skipped test with its reason: the line after GoogleTest's "Skipped",
# a script's "SKIPPED: ..." line, or else the last line the test wrote.
skipped=$(for name in main windows; do
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$logs/$name.out" | while read -r test; do
    reason=$(awk -v test="$test" '
      $0 == "" { next }
      /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); current = $0; next }
      current != test { next }
      /^<end of output>$/ { print (reason != "" ? reason : last); exit }
      grab { reason = $0; grab = 0 }
      /: Skipped$/ { grab = 1 }
      /^SKIPPED: / && reason == "" { reason = substr($0, 10) }
      { last = $0 }' "$logs/$name.log")
    printf '  %s: %s\n' "$test" "${reason:-no reason given}"
  done
done)
echo
if [ -n "$skipped" ]; then
  echo "Skipped, so not proven by this run:"
  printf '%s\n' "$skipped"
else
  echo "No test skipped."
fi
[ $status -eq 0 ] && echo "Every test that ran passed." || echo "Some tests failed (above)."
exit $status
