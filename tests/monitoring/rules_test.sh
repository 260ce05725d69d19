#!/usr/bin/env bash
# The shipped Prometheus files as promtool reads them: the alert rules and
# their unit tests, and the scrape example's syntax (it names files of the
# installed package, which the real-Prometheus test rewrites and runs).
#
#   rules_test.sh MONITORING
#     MONITORING  the source folder monitoring/
#
# Exit status 77 (skipped) when promtool is missing, unless CI is true: then 1.
# PROMTOOL names another promtool.
set -euo pipefail

folder=${1:?usage: rules_test.sh MONITORING}
promtool=${PROMTOOL:-$(PATH="$PATH:/usr/sbin:/usr/bin" command -v promtool || true)}
if [ -z "$promtool" ] || [ ! -x "$promtool" ]; then
  if [ "${CI:-}" = true ]; then
    echo "promtool is not installed (CI is true: a missing tool fails the run)"
    exit 1
  fi
  echo "SKIPPED: promtool is not installed"
  exit 77
fi

cd "$folder"
"$promtool" check rules tvstat.rules.yml
"$promtool" test rules tvstat.rules.test.yml
"$promtool" check config --syntax-only prometheus-scrape.yml
