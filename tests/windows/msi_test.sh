#!/usr/bin/env bash
# The Windows installer through its life under Wine's msiexec, as an
# administrator lives it, each step checked on the installed files and by
# running the installed programs: a silent install with DATADIR, the data
# directory named by tvstat.exe x, the ZIP holding what the MSI installs; an
# install of the release before (1.1.0, built here from its commit with this
# source's package/build-windows.sh), an administrator's edits, the major
# upgrade that keeps them, a refused downgrade, the same version again, and
# the uninstall that leaves only what the administrator edited or made.
#
#   msi_test.sh SOURCE PACKAGE WORK
#     SOURCE   the source tree, a git checkout that holds the 1.1.0 commit
#     PACKAGE  the folder in which package/build-windows.sh built this source
#     WORK     a folder of the test's own, made anew
#
# Wine's msiexec is Wine's own implementation of Windows Installer: a pass
# shows that Wine installs the package so, not that Windows does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
source=$(cd "$1" && pwd)
package=$2
work=$3
# The last commit of release 1.1.0.
release_1_1_0=1c104e66d677126c2d79a99106a99aa8a8dd4c23

need wine wineboot wineserver git wixl msibuild msiinfo unzip x86_64-w64-mingw32-g++-posix
new_msi=$(ls "$package"/tvstat-*-x64.msi 2> /dev/null | head -1)
[ -n "$new_msi" ] || missing "no MSI in $package: windows.msi_build made none"
version=$(basename "$new_msi" | sed 's/^tvstat-\(.*\)-x64\.msi$/\1/')
git -C "$source" cat-file -e "$release_1_1_0^{commit}" 2> /dev/null ||
  missing "$source holds no commit $release_1_1_0 (release 1.1.0): a clone with its history is needed"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'wine_prefix_stop' EXIT

# --- The release before, as package/build-windows.sh makes it from its commit --------
mkdir "$work/source-1.1.0"
git -C "$source" archive "$release_1_1_0" | tar -x -C "$work/source-1.1.0"
JOBS=${JOBS:-4} sh "$source/package/build-windows.sh" "$work/build-1.1.0" "$work/source-1.1.0" \
  > "$work/build-1.1.0.log" 2>&1 || { cat "$work/build-1.1.0.log"; exit 1; }
old_msi=$work/build-1.1.0/tvstat-1.1.0-x64.msi
[ -f "$old_msi" ] || { echo "no $old_msi"; exit 1; }
cp "$new_msi" "$work/new.msi"
cp "$old_msi" "$work/old.msi"
echo "packages: $(basename "$new_msi") ($(stat -c %s "$new_msi") bytes), $(basename "$old_msi")"

folder='C:\Program Files\tvstat'
cgi="$folder\\web\\cgi-bin"
installed() { host_path "$folder"; }
# Every file below the installed folder with its checksum, the settings files apart.
tree() {
  local root
  root=$(installed)
  [ -d "$root" ] || return 0
  (cd "$root" && find . -type f ! -name '*.ini' -exec md5sum {} + | sort -k2)
}
staged_tree() { (cd "$package/stage/tvstat" && find . -type f ! -name '*.ini' -exec md5sum {} + | sort -k2); }
data_directory() { wine "$cgi\\tvstat.exe" x < /dev/null 2> /dev/null | tr -d '\r'; }
ini() { cat "$(installed)/web/cgi-bin/$1"; }

# --- A first install, silent, with the data directory given --------------------------
wine_prefix_start "$work/prefix-first"
(cd "$work" && expect "first install: msiexec's status" 0 \
  "$(msiexec_status /i new.msi 'DATADIR=D:\Tarvex Data\Server' /qn /l*v first.log)")
grep -q 'Action ended .*: INSTALL\. Return value 1\.' "$work/first.log" ||
  fail "first install: the log $work/first.log names no success"
expect "first install: tvstat.exe x" 'Data directory is D:\Tarvex Data\Server' "$(data_directory)"
expect "first install: tvstat-metrics.exe --version" "tvstat-metrics $version" \
  "$(wine "$cgi\\tvstat-metrics.exe" --version < /dev/null 2> /dev/null | tr -d '\r' | cut -d' ' -f1,2)"
expect "first install: the files installed are those staged" "$(staged_tree)" "$(tree)"
expect "first install: Add/Remove Programs" "$version The tvstat authors" "$(installed_entries tvstat)"
# The settings as shipped, with DATADIR in ostrel.ini (Wine's writer drops empty lines).
expect "first install: ostrel.ini" \
  "$(sed 's/^Directory=.*/Directory=D:\\Tarvex Data\\Server\r/' "$package/stage/tvstat/web/cgi-bin/ostrel.ini" | grep -v $'^\r$')" \
  "$(ini ostrel.ini | grep -v $'^\r$')"
expect "first install: tvstat-metrics.ini" "$(cat "$package/stage/tvstat/web/cgi-bin/tvstat-metrics.ini")" \
  "$(ini tvstat-metrics.ini)"
# The ZIP holds the same files, for an installation by hand.
mkdir "$work/zip"
unzip -q "$package/tvstat-$version-x64.zip" -d "$work/zip"
expect "the ZIP holds what the MSI installs" "$(tree)" \
  "$(cd "$work/zip/tvstat" && find . -type f ! -name '*.ini' -exec md5sum {} + | sort -k2)"
expect "the ZIP's ostrel.ini is the one shipped" "$(md5sum < "$package/stage/tvstat/web/cgi-bin/ostrel.ini")" \
  "$(md5sum < "$work/zip/tvstat/web/cgi-bin/ostrel.ini")"
grep -q 'web\\cgi-bin\\tvstat.exe' "$work/zip/tvstat/README.txt" || fail "README.txt names no program"
# Without DATADIR, the default.
# Windows Installer cannot tell an edited file from one as shipped: the
# settings files stay, edited or not, as a Debian package's do on removal.
(cd "$work" && expect "uninstall: msiexec's status" 0 "$(msiexec_status /x new.msi /qn)")
expect "uninstall: the settings files stay" "$(printf '%s\n' ./web/cgi-bin/ostrel.ini ./web/cgi-bin/tvstat-metrics.ini)" \
  "$(cd "$(installed)" && find . -type f | sort)"
rm -rf "$(installed)"
(cd "$work" && expect "install without DATADIR: msiexec's status" 0 "$(msiexec_status /i new.msi /qn)")
expect "install without DATADIR: tvstat.exe x" 'Data directory is C:\Tarvex\Data' "$(data_directory)"
wine_prefix_stop

# --- The release before, edited, upgraded, downgraded, reinstalled, uninstalled ------
wine_prefix_start "$work/prefix-life"
(cd "$work" && expect "1.1.0 install: msiexec's status" 0 \
  "$(msiexec_status /i old.msi 'DATADIR=D:\Tarvex\Data' /qn /l*v old.log)")
expect "1.1.0 install: tvstat.exe x" 'Data directory is D:\Tarvex\Data' "$(data_directory)"
expect "1.1.0 install: tvstat-metrics.exe --version" "tvstat-metrics 1.1.0" \
  "$(wine "$cgi\\tvstat-metrics.exe" --version < /dev/null 2> /dev/null | tr -d '\r' | cut -d' ' -f1,2)"
expect "1.1.0 install: Add/Remove Programs" "1.1.0 The tvstat authors" "$(installed_entries tvstat)"
# The administrator's edits, as Notepad saves them, and a file of their own.
root=$(installed)
sed -i 's/^Directory=.*/Directory=E:\\Edited\r/' "$root/web/cgi-bin/ostrel.ini"
printf 'Facilities=Server,Mem\r\n' >> "$root/web/cgi-bin/tvstat-metrics.ini"
edited_ostrel=$(ini ostrel.ini) edited_metrics=$(ini tvstat-metrics.ini)
printf 'mine\r\n' > "$root/web/cgi-bin/notes.txt"
expect "1.1.0 edited: tvstat.exe x" 'Data directory is E:\Edited' "$(data_directory)"

(cd "$work" && expect "upgrade to $version: msiexec's status" 0 \
  "$(msiexec_status /i new.msi 'DATADIR=F:\Ignored' /qn /l*v upgrade.log)")
expect "upgrade: the edited ostrel.ini is kept, DATADIR not written" "$edited_ostrel" "$(ini ostrel.ini)"
expect "upgrade: the edited tvstat-metrics.ini is kept" "$edited_metrics" "$(ini tvstat-metrics.ini)"
expect "upgrade: tvstat.exe x" 'Data directory is E:\Edited' "$(data_directory)"
expect "upgrade: tvstat-metrics.exe --version" "tvstat-metrics $version" \
  "$(wine "$cgi\\tvstat-metrics.exe" --version < /dev/null 2> /dev/null | tr -d '\r' | cut -d' ' -f1,2)"
expect "upgrade: the programs and the page are this version's, the administrator's file beside them" \
  "$( (staged_tree; echo "$(md5sum < "$root/web/cgi-bin/notes.txt" | cut -d' ' -f1)  ./web/cgi-bin/notes.txt") | sort -k2)" \
  "$(tree)"
expect "upgrade: Add/Remove Programs holds this version alone" "$version The tvstat authors" \
  "$(installed_entries tvstat)"

before=$(tree; ini ostrel.ini; ini tvstat-metrics.ini)
(cd "$work" && expect "downgrade to 1.1.0: refused, msiexec's status 1603 (modulo 256)" 67 \
  "$(msiexec_status /i old.msi /qn /l*v downgrade.log)")
# Wine's log does not give a failed launch condition's message: the
# condition that failed, and the message that Windows shows with it.
grep -q 'Action ended .*: LaunchConditions\. Return value [^1]' "$work/downgrade.log" ||
  fail "downgrade: the log $work/downgrade.log shows no launch condition refused"
expect "downgrade: the message of the refusal" \
  "NOT WIX_DOWNGRADE_DETECTED	A newer version of tvstat is already installed: uninstall it first to install this one." \
  "$(msiinfo export "$work/old.msi" LaunchCondition | tr -d '\r' | sed -n '4,$p')"
expect "downgrade: nothing changed" "$before" "$(tree; ini ostrel.ini; ini tvstat-metrics.ini)"
expect "downgrade: Add/Remove Programs" "$version The tvstat authors" "$(installed_entries tvstat)"

# The same version again (a rebuilt MSI has a new product code) replaces it.
(cd "$work" && expect "the same version again: msiexec's status" 0 "$(msiexec_status /i new.msi /qn)")
expect "the same version again: one entry in Add/Remove Programs" "$version The tvstat authors" \
  "$(installed_entries tvstat)"
expect "the same version again: nothing changed" "$before" "$(tree; ini ostrel.ini; ini tvstat-metrics.ini)"

(cd "$work" && expect "uninstall: msiexec's status" 0 "$(msiexec_status /x new.msi /qn /l*v uninstall.log)")
expect "uninstall: what is left is the administrator's" \
  "$(printf '%s\n' ./web/cgi-bin/notes.txt ./web/cgi-bin/ostrel.ini ./web/cgi-bin/tvstat-metrics.ini)" \
  "$(cd "$root" && find . -type f | sort)"
expect "uninstall: the edited ostrel.ini" "$edited_ostrel" "$(ini ostrel.ini)"
expect "uninstall: the edited tvstat-metrics.ini" "$edited_metrics" "$(ini tvstat-metrics.ini)"
expect "uninstall: Add/Remove Programs" "" "$(installed_entries tvstat)"
# Installed again, the administrator's settings stay as they are.
(cd "$work" && expect "installed again: msiexec's status" 0 \
  "$(msiexec_status /i new.msi 'DATADIR=G:\Ignored' /qn)")
expect "installed again: tvstat.exe x" 'Data directory is E:\Edited' "$(data_directory)"
expect "installed again: tvstat-metrics.ini" "$edited_metrics" "$(ini tvstat-metrics.ini)"
wine_prefix_stop
finish
