#!/usr/bin/env bash
# cmake --install puts the program and the sample configuration into
# PREFIX/cgi-bin, where the program finds the configuration beside itself.
#   install_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=${1:?usage: install_test.sh BUILD-DIR SOURCE-DIR}
source=${2:?usage: install_test.sh BUILD-DIR SOURCE-DIR}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
listing=$(cd "$prefix" && find . | LC_ALL=C sort)
expected=$(printf '.\n./cgi-bin\n./cgi-bin/ostrel.ini\n./cgi-bin/tvstat\n./cgi-bin/tvstat-metrics')
[ "$listing" = "$expected" ] || { printf 'installed:\n%s\n' "$listing"; exit 1; }
[ -x "$prefix/cgi-bin/tvstat" ] || { echo "cgi-bin/tvstat is not executable"; exit 1; }
[ -x "$prefix/cgi-bin/tvstat-metrics" ] || { echo "cgi-bin/tvstat-metrics is not executable"; exit 1; }
cmp "$prefix/cgi-bin/ostrel.ini" "$source/sample/ostrel.ini"

# The sample sets nothing: the data directory is the folder of the file.
answer=$(env -u OSTREL_INI "$prefix/cgi-bin/tvstat" -d)
[ "$answer" = "Data directory is $prefix/cgi-bin" ] || { echo "got: $answer"; exit 1; }
# With Directory set, the installed program uses it.
printf 'Directory=/srv/tarvex-data\n' >> "$prefix/cgi-bin/ostrel.ini"
answer=$(env -u OSTREL_INI "$prefix/cgi-bin/tvstat" -d)
[ "$answer" = "Data directory is /srv/tarvex-data" ] || { echo "got: $answer"; exit 1; }
# The metrics program reads the same configuration beside itself.
answer=$(env -u OSTREL_INI REMOTE_USER=admin "$prefix/cgi-bin/tvstat-metrics" | grep '^tarvex_statistics_error_info')
[ "$answer" = 'tarvex_statistics_error_info{reason="Statistics are not available: not found"} 1' ] ||
  { echo "tvstat-metrics got: $answer"; exit 1; }
echo "installed into PREFIX/cgi-bin: tvstat, tvstat-metrics, ostrel.ini"
