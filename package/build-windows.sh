#!/bin/sh
# Builds the Windows installer, tvstat-VERSION-x64.msi, and a ZIP of the same
# files, tvstat-VERSION-x64.zip, in their own build folder: a release cross
# build with MinGW-w64 (g++-mingw-w64-x86-64), the files staged as they are
# installed below C:\Program Files\tvstat, the MSI made by wixl (package
# wixl) and finished by msibuild (package msitools).
#
#   sh package/build-windows.sh [BUILD [SOURCE]]
#     BUILD   the build folder, build-windows-package by default; both land in it
#     SOURCE  the source tree of the programs and the page, the one this
#             script is in by default; the installer's own files are always
#             this script's
# JOBS sets the parallel jobs (4 by default). Prints the MSI's and the ZIP's
# paths last.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${1:-build-windows-package}
source=${2:-$top}
source=$(cd "$source" && pwd)
for tool in cmake wixl msibuild msiinfo x86_64-w64-mingw32-strip zip; do
  command -v "$tool" > /dev/null || { echo "build-windows.sh: $tool is not installed" >&2; exit 1; }
done

cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTVSTAT_TEST_PROGRAMS=OFF -DTVSTAT_CONFIG_FILE=
cmake --build "$build" -j"${JOBS:-4}"
build=$(cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build-windows.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }

# Text that Notepad shows whole: CR LF line ends.
crlf() { sed 's/\r*$/\r/' "$@"; }

# --- The files, as installed ---------------------------------------------------------
stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage/tvstat/web/cgi-bin" "$stage/tvstat/docs" "$stage/tvstat/monitoring"
root=$stage/tvstat
for program in tvstat.exe metrics/tvstat-metrics.exe; do
  x86_64-w64-mingw32-strip -o "$root/web/cgi-bin/$(basename "$program")" "$build/$program"
done
# The page as a browser loads it; the programs named as IIS serves them, and
# srvnam.htm from the virtual directory html on the data directory's HTML folder.
for file in "$source"/web/*.html "$source"/web/*.js "$source"/web/*.css "$source"/web/*.svg; do
  if [ -f "$file" ]; then cp "$file" "$root/web/"; fi
done
sed -e 's|content="cgi-bin/tvstat"|content="cgi-bin/tvstat.exe"|' \
    -e 's|content="cgi-bin/tvstat-metrics?|content="cgi-bin/tvstat-metrics.exe?|' \
    -e 's|content="srvnam.htm"|content="html/srvnam.htm"|' \
    "$source/web/index.html" > "$root/web/index.html"
for name in '"cgi-bin/tvstat.exe"' '"cgi-bin/tvstat-metrics.exe?' '"html/srvnam.htm"'; do
  grep -q "content=$name" "$root/web/index.html" ||
    { echo "build-windows.sh: the page names no $name" >&2; exit 1; }
done
cp "$top/conf/iis/web.config" "$root/web/web.config"
# ostrel.ini as Notepad saves it, with its byte-order mark.
{ printf '\357\273\277'; crlf "$here/windows/ostrel.ini"; } > "$root/web/cgi-bin/ostrel.ini"
crlf "$source/sample/tvstat-metrics.ini" > "$root/web/cgi-bin/tvstat-metrics.ini"
cp "$source"/monitoring/*.yml "$source"/monitoring/*.json "$root/monitoring/"
for doc in "$top/docs/windows.md" "$source"/docs/deployment.md "$source"/docs/configuration.md \
    "$source"/docs/metrics.md "$source"/docs/monitoring.md "$source"/docs/page.md; do
  if [ -f "$doc" ]; then cp "$doc" "$root/docs/"; fi
done
cp "$source/CHANGELOG.md" "$root/CHANGELOG.md"
crlf "$source/LICENSE" > "$root/LICENSE.txt"
sed "s/@VERSION@/$version/g" "$here/windows/README.txt" | crlf > "$root/README.txt"

# --- The MSI -------------------------------------------------------------------------
# Every file not in the template, by folder; the ids are the paths made safe.
files=$build/staged-files.wxs
refs=$build/staged-files.refs
: > "$refs"
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  for pair in INSTALLDIR: DocsFolder:docs/ MonitoringFolder:monitoring/ WebFolder:web/; do
    folder=${pair#*:}
    echo "<DirectoryRef Id=\"${pair%%:*}\">"
    for file in "$root/$folder"*; do
      [ -f "$file" ] || continue
      path=$folder$(basename "$file")
      id=$(printf '%s' "$path" | tr -c 'A-Za-z0-9_.' '_')
      echo "<Component Id=\"c_$id\" Guid=\"*\" Win64=\"yes\">"
      echo "<File Id=\"f_$id\" Name=\"$(basename "$file")\" Source=\"tvstat/$path\" KeyPath=\"yes\"/>"
      echo '</Component>'
      echo "<ComponentRef Id=\"c_$id\"/>" >> "$refs"
    done
    echo '</DirectoryRef>'
  done
  echo '<ComponentGroup Id="StagedFiles">'
  cat "$refs"
  echo '</ComponentGroup></Fragment></Wix>'
} > "$files"

msi=$build/tvstat-$version-x64.msi
rm -f "$msi"
# wixl only warns of what it does not understand: a warning fails the build.
(cd "$stage" && G_DEBUG=fatal-warnings wixl -a x64 -D Version="$version" -o "$msi" \
  "$here/windows/tvstat.wxs" "$files")

# What wixl cannot say. The two settings files are the administrator's once
# installed: installed only where the file is not there yet (a file search
# before anything else), never overwritten (128) and never removed (16),
# beside 64-bit (256). DATADIR goes into ostrel.ini with the file, so on the
# first install only; nothing takes it out again.
q() { msibuild "$msi" -q "$1"; }
# wixl makes some tables empty, and a table made twice is an error.
create() { msiinfo tables "$msi" | tr -d '\r' | grep -qx "$1" || q "CREATE TABLE \`$1\` ($2)"; }
create DrLocator "\`Signature_\` CHAR(72) NOT NULL, \`Parent\` CHAR(72), \`Path\` CHAR(255), \`Depth\` SHORT PRIMARY KEY \`Signature_\`, \`Parent\`, \`Path\`"
create Signature "\`Signature\` CHAR(72) NOT NULL, \`FileName\` CHAR(255) NOT NULL, \`MinVersion\` CHAR(20), \`MaxVersion\` CHAR(20), \`MinSize\` LONG, \`MaxSize\` LONG, \`MinDate\` LONG, \`MaxDate\` LONG, \`Languages\` CHAR(255) PRIMARY KEY \`Signature\`"
create AppSearch "\`Property\` CHAR(72) NOT NULL, \`Signature_\` CHAR(72) NOT NULL PRIMARY KEY \`Property\`, \`Signature_\`"
for pair in OSTRELINIFOUND:ostrel.ini METRICSINIFOUND:tvstat-metrics.ini; do
  property=${pair%%:*} name=${pair#*:}
  q "INSERT INTO \`DrLocator\` (\`Signature_\`, \`Path\`, \`Depth\`) VALUES ('$property', '[ProgramFiles64Folder]tvstat\\web\\cgi-bin', 0)"
  q "INSERT INTO \`Signature\` (\`Signature\`, \`FileName\`) VALUES ('$property', '$name')"
  q "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('$property', '$property')"
done
for sequence in InstallExecuteSequence InstallUISequence; do
  q "INSERT INTO \`$sequence\` (\`Action\`, \`Sequence\`) VALUES ('AppSearch', 50)"
done
# The search's results reach the installing service.
secure=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^SecureCustomProperties\t//p')
q "UPDATE \`Property\` SET \`Value\` = '$secure;OSTRELINIFOUND;METRICSINIFOUND' WHERE \`Property\` = 'SecureCustomProperties'"
q "UPDATE \`Component\` SET \`Attributes\` = 400, \`Condition\` = 'NOT OSTRELINIFOUND' WHERE \`Component\` = 'OstrelIni'"
q "UPDATE \`Component\` SET \`Attributes\` = 400, \`Condition\` = 'NOT METRICSINIFOUND' WHERE \`Component\` = 'MetricsIni'"
# The same version again replaces the one installed, as a newer one does
# (512: the upper bound included), rather than installing beside it.
# The attributes are part of the row's key: the row is made again.
upgrade=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')
q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade', '$version', 513, 'WIX_UPGRADE_DETECTED')"
create IniFile "\`IniFile\` CHAR(72) NOT NULL, \`FileName\` CHAR(255) NOT NULL LOCALIZABLE, \`DirProperty\` CHAR(72), \`Section\` CHAR(96) NOT NULL LOCALIZABLE, \`Key\` CHAR(128) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) NOT NULL LOCALIZABLE, \`Action\` INT NOT NULL, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`IniFile\`"
q "INSERT INTO \`IniFile\` (\`IniFile\`, \`FileName\`, \`DirProperty\`, \`Section\`, \`Key\`, \`Value\`, \`Action\`, \`Component_\`) VALUES ('DataDirectory', 'ostrel.ini', 'CgiFolder', 'tvstat', 'Directory', '[DATADIR]', 0, 'OstrelIni')"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteIniValues', 5100)"
# msibuild says nothing of a statement it did not carry out.
check() {
  for table in Component Upgrade IniFile InstallExecuteSequence AppSearch DrLocator; do
    msiinfo export "$msi" "$table"
  done | tr -d '\r' | grep -qE "$1" || { echo "build-windows.sh: no row $1 in the MSI" >&2; exit 1; }
}
tab=$(printf '\t')
check "^OstrelIni$tab\{[-0-9A-F]+\}${tab}CgiFolder${tab}400${tab}NOT OSTRELINIFOUND${tab}ostrel.ini$"
check "^MetricsIni$tab\{[-0-9A-F]+\}${tab}CgiFolder${tab}400${tab}NOT METRICSINIFOUND${tab}tvstat_metrics.ini$"
check "^METRICSINIFOUND${tab}METRICSINIFOUND$"
check "^OSTRELINIFOUND$tab$tab\[ProgramFiles64Folder\]tvstat.web.cgi-bin${tab}0$"
check "^\{[-0-9A-F]+\}$tab$tab$version$tab${tab}513$tab${tab}WIX_UPGRADE_DETECTED$"
check "^DataDirectory${tab}ostrel.ini${tab}CgiFolder${tab}tvstat${tab}Directory$tab\[DATADIR\]${tab}0${tab}OstrelIni$"
check "^WriteIniValues$tab${tab}5100$"

# --- The ZIP -------------------------------------------------------------------------
zipfile=$build/tvstat-$version-x64.zip
rm -f "$zipfile"
(cd "$stage" && zip -q -r -X "$zipfile" tvstat)

ls "$msi" "$zipfile"
