#!/usr/bin/env bash
# Builds the MSI and the ZIP as the documented command does, for the other
# tests of the Windows package; a tool that is missing skips them all.
#   build_test.sh SOURCE PACKAGE   PACKAGE: the folder they are built in
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
# No package of an earlier run stands in for this one's.
rm -f "$2"/tvstat-*-x64.msi "$2"/tvstat-*-x64.zip
need cmake wixl msibuild msiinfo zip x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-strip
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! JOBS=${JOBS:-3} sh "$1/package/build-windows.sh" "$2" > "$log" 2>&1; then
  cat "$log"
  exit 1
fi
# The command's last two lines name the MSI and the ZIP.
tail -2 "$log"
msi=$(tail -2 "$log" | head -1) zip=$(tail -1 "$log")
case $msi in *.msi) ;; *) echo "FAIL the next to last line names no MSI: $msi"; exit 1 ;; esac
case $zip in *.zip) ;; *) echo "FAIL the last line names no ZIP: $zip"; exit 1 ;; esac
echo "MSI: $(stat -c %s "$msi") bytes, ZIP: $(stat -c %s "$zip") bytes"
