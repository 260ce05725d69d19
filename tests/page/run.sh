#!/bin/sh
# Runs the administration page's tests for CTest:
#   run.sh unit FILE...           the parsers' tests under node's test runner
#   run.sh browser PROGRAM METRICS_PROGRAM FAULT_PROGRAM OUTPUT
#                                 the page in Chromium behind lighttpd, running
#                                 PROGRAM, METRICS_PROGRAM and FAULT_PROGRAM (the
#                                 build with the fault seam); the screenshots go
#                                 to OUTPUT
# A missing tool skips the test (exit status 77), except when CI=true: then
# it fails, so that CI cannot pass on tests that did not run.
set -u
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../harness.sh
. "$here/../harness.sh"

command -v node > /dev/null 2>&1 || missing "node is not installed (Debian package nodejs)"
kind=${1:-}
shift
case $kind in
  unit)
    exec node --test "$@"
    ;;
  browser)
    [ $# -eq 4 ] || { echo "usage: run.sh browser PROGRAM METRICS_PROGRAM FAULT_PROGRAM OUTPUT" >&2; exit 2; }
    major=$(node -p 'process.versions.node.split(".")[0]')
    [ "$major" -ge 18 ] || missing "playwright-core needs node 18 or later, this is $(node --version)"
    for package in playwright-core axe-core; do
      [ -f "$here/node_modules/$package/package.json" ] ||
        missing "$package is not installed: run 'npm ci' in tests/page"
    done
    command -v "${CHROMIUM:-chromium}" > /dev/null 2>&1 ||
      missing "chromium is not on PATH (Debian package chromium)"
    PATH="$PATH:/usr/sbin:/usr/local/sbin" command -v "${LIGHTTPD:-lighttpd}" > /dev/null 2>&1 ||
      missing "lighttpd is not installed (Debian package lighttpd)"
    TVSTAT_EXE=$1 TVSTAT_METRICS_EXE=$2 TVSTAT_FAULT_EXE=$3 TVSTAT_PAGE_OUTPUT=$4 exec node --test "$here/browser_test.mjs"
    ;;
  *)
    echo "usage: run.sh unit FILE... | run.sh browser PROGRAM METRICS_PROGRAM FAULT_PROGRAM OUTPUT" >&2
    exit 2
    ;;
esac
