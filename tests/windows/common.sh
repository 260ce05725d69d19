# Shared by the tests of the Windows package: skips, failures, a Wine prefix
# of the test's own. Sourced by bash scripts that set -euo pipefail.

# fail and missing.
# shellcheck source=../harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../harness.sh"

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || missing "$tool is not installed"
  done
}

# expect WHAT EXPECTED ACTUAL
expect() {
  if [ "$2" = "$3" ]; then
    printf 'ok   %s\n' "$1"
  else
    fail "$1: expected [$2], got [$3]"
  fi
}

finish() {
  if [ "$failures" -gt 0 ]; then
    printf '%d failures\n' "$failures"
    exit 1
  fi
  echo "All checks passed."
}

export WINEDEBUG=-all
# Headless: no offer to fetch the .NET and HTML add-ons, no menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# wine_prefix_start DIR: a new prefix in DIR (which must not exist), its
# server kept up for the test; WINEPREFIX is DIR from here on.
wine_prefix_start() {
  export WINEPREFIX=$1
  if ! wineboot -i > "$WINEPREFIX.log" 2>&1 < /dev/null || ! wineserver -w >> "$WINEPREFIX.log" 2>&1; then
    cat "$WINEPREFIX.log"
    exit 1
  fi
  wineserver -p >> "$WINEPREFIX.log" 2>&1 < /dev/null
}

# Ends the processes of the prefix that wine_prefix_start made, its server last.
wine_prefix_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then wineserver -k 2> /dev/null || true; fi
}

# The host path of a path on the prefix's drive C:, as C:\Program Files\...
host_path() {
  local path=${1#[Cc]:}
  printf '%s/drive_c%s\n' "$WINEPREFIX" "$(printf '%s' "$path" | tr '\\' /)"
}

# msiexec's exit status; the shell sees it modulo 256 (1603 reads 67).
msiexec_status() {
  local status=0
  wine msiexec "$@" < /dev/null > /dev/null 2>&1 || status=$?
  printf '%s\n' "$status"
}

# The entries of Add/Remove Programs named NAME: "DisplayVersion Publisher" each.
installed_entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2> /dev/null |
    tr -d '\r' | awk -v name="$1" '
      /^HKEY_/ { if (shown == name) print version " " publisher; shown = ""; version = ""; publisher = "" }
      $1 == "DisplayName" { $1 = ""; $2 = ""; sub(/^ +/, ""); shown = $0 }
      $1 == "DisplayVersion" { version = $3 }
      $1 == "Publisher" { $1 = ""; $2 = ""; sub(/^ +/, ""); publisher = $0 }
      END { if (shown == name) print version " " publisher }'
}
