# What the shell tests share (sourced; plain sh): a failure counted in
# failures, and a missing tool, which skips the test (exit 77) unless CI is
# true, where every test must run.
failures=0
fail() {
  printf 'FAIL %s\n' "$*"
  failures=$((failures + 1))
}
missing() {
  if [ "${CI:-}" = true ]; then
    printf '%s (CI is true: the test must run)\n' "$*"
    exit 1
  fi
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}
