#!/usr/bin/env bash
# The Debian package as an administrator uses it: made by cpack, installed
# with apt-get, the Apache snippet enabled with a2enconf, Apache started with
# Debian's own configuration (on a free port of 127.0.0.1, run-time files in a
# scratch folder); the page, a chart request and a scrape through it. Then the
# package is purged, and what the test made is removed: the machine is left as
# it was found, which the test checks.
#
#   package_test.sh BUILD
#
# It changes the machine, so it runs only as root, and only where tvstat is
# not installed and /etc/tvstat and /var/lib/tarvex do not exist. Otherwise,
# or without the tools, it is skipped (exit status 77), unless CI is true:
# then it fails.
set -euo pipefail
build=${1:?usage: package_test.sh BUILD}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../web/server.sh
samples=$here/../../sample/data
export PATH="$PATH:/usr/sbin:/sbin"

missing() {
  if [ "${CI:-}" = true ]; then
    printf '%s (CI is true: the package test must run)\n' "$*"
    exit 1
  fi
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}

[ "$(id -u)" = 0 ] || missing "the package test installs a package: it runs as root only"
for tool in cpack dpkg dpkg-deb apt-get a2enconf apache2 htpasswd curl; do
  command -v "$tool" > /dev/null || missing "$tool is not installed"
done
id www-data > /dev/null 2>&1 || missing "there is no user www-data"
if dpkg-query -W -f '${Status}' tvstat 2> /dev/null | grep -q 'installed'; then
  missing "tvstat is installed on this machine: the test leaves it alone"
fi
for path in /etc/tvstat /var/lib/tarvex; do
  [ ! -e "$path" ] || missing "$path exists: the test leaves it alone"
done

failures=0
fail() {
  printf 'FAIL %s\n' "$*"
  failures=$((failures + 1))
}

# What the package and the test touch, before and after.
snapshot() {
  { find /etc/apache2 /etc/nginx /etc/lighttpd /etc/tvstat /usr/lib/cgi-bin /usr/share/tvstat \
      /usr/share/doc/tvstat /usr/share/lintian/overrides/tvstat /var/lib/tarvex \
      -printf '%p %y %m %s %l\n' 2> /dev/null || true; } | LC_ALL=C sort
  dpkg-query -W -f '${Package} ${Status}\n' tvstat 2> /dev/null || true
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-package.XXXXXX")
chmod 755 "$work"
snapshot > "$work/before"
pid="" installed=0
cleanup() {
  if [ -n "$pid" ]; then bash "$server" stop "$pid" || true; fi
  if [ "$installed" = 1 ]; then
    rm -f /etc/tvstat/htpasswd
    apt-get purge -y -q tvstat > "$work/purge.log" 2>&1 || cat "$work/purge.log"
  fi
  rm -rf /var/lib/tarvex
  rm -rf "$work"
}
trap cleanup EXIT

# --- The package ------------------------------------------------------------------
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/tvstat_*.deb)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$(basename "$deb")" = "tvstat_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = tvstat ] || fail "the package's name: $(dpkg-deb -f "$deb" Package)"
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | LC_ALL=C sort)
expected=$(printf '%s\n' /etc/apache2/conf-available/tvstat.conf /etc/lighttpd/conf-available/50-tvstat.conf \
  /etc/nginx/snippets/tvstat.conf /etc/tvstat/ostrel.ini /etc/tvstat/tvstat-metrics.ini | LC_ALL=C sort)
[ "$conffiles" = "$expected" ] || fail "the conffiles: $conffiles"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- Installed and deployed as the documentation says -------------------------------
installed=1
apt-get install -y -q -o DPkg::Lock::Timeout=120 "$deb" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
password=secret-$$
htpasswd -cbB /etc/tvstat/htpasswd admin "$password" 2> /dev/null
chgrp www-data /etc/tvstat/htpasswd
chmod 640 /etc/tvstat/htpasswd
mkdir -p /var/lib/tarvex/tarvex/html
cp "$samples/statistics.txt" /var/lib/tarvex/statistics.txt
chown www-data /var/lib/tarvex/tarvex/html
a2enconf -q tvstat > /dev/null

mkdir -p "$work/apache"
set +e
started=$(bash "$server" debian-apache "$work/apache" 2> "$work/start.log")
status=$?
set -e
[ $status -eq 0 ] || { echo "FAIL apache2 did not start"; cat "$work/start.log"; exit 1; }
read -r port pid <<< "$started"
base=http://127.0.0.1:$port
echo "apache2 with Debian's configuration: 127.0.0.1:$port, pid $pid"
# The snippet beside Debian's own aliases, and nothing to warn of.
if grep -E '\[[a-z_]+:(warn|error|crit|alert|emerg)\]' "$work/apache/error.log"; then
  fail "apache2 started with warnings or errors"
fi

ask() {
  local name=$1 path=$2
  shift 2
  curl -sS --max-time 30 -o "$work/$name" -D "$work/$name.headers" -w '%{http_code}' "$@" "$base$path" || true
}
direct() {
  env -i OSTREL_INI=/etc/tvstat/ostrel.ini REMOTE_USER=admin "$@" | sed '1,/^\r\{0,1\}$/d'
}

code=$(ask page /tvstat/ -u "admin:$password")
[ "$code" = 200 ] || fail "the page: status $code"
cmp -s "$work/page" /usr/share/tvstat/web/index.html || fail "the page is not the installed index.html"
code=$(ask chart /tvstat/cgi-bin/tvstat -u "admin:$password" --data-binary 'Tarvex.Requests.*')
[ "$code" = 200 ] || fail "the chart request: status $code"
printf 'Tarvex.Requests.*' | direct /usr/lib/cgi-bin/tvstat > "$work/chart.expected"
cmp -s "$work/chart" "$work/chart.expected" || fail "the chart differs from a direct run: $(head -c 200 "$work/chart")"
head -n 1 "$work/chart" | grep -qx '# begin of file' || fail "the chart: $(head -c 100 "$work/chart")"
code=$(ask scrape '/tvstat/cgi-bin/tvstat-metrics?collect[]=Server' -u "admin:$password")
[ "$code" = 200 ] || fail "the scrape: status $code"
grep -qx 'tarvex_statistics_up 1' "$work/scrape" || fail "the scrape: the statistics are not up"
code=$(ask refused /tvstat/cgi-bin/tvstat -u "admin:not-$password" --data-binary 'Server')
[ "$code" = 401 ] || fail "a wrong password: status $code, not 401"
# Debian's serve-cgi-bin.conf maps /cgi-bin/ to the same folder: outside
# the realm the programs do not answer.
code=$(ask outside /cgi-bin/tvstat --data-binary 'Server')
[ "$code" = 403 ] || [ "$code" = 404 ] || fail "/cgi-bin/tvstat outside the realm: status $code"

bash "$server" stop "$pid"
pid=""

# --- Purged: the machine as it was ---------------------------------------------------
rm -f /etc/tvstat/htpasswd
apt-get purge -y -q -o DPkg::Lock::Timeout=120 tvstat > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
installed=0
rm -rf /var/lib/tarvex
snapshot > "$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  fail "the machine differs after the purge:"
  diff "$work/before" "$work/after" | head -20 || true
fi

[ $failures -eq 0 ] || exit 1
echo "package: installed, served by Apache, purged; the machine is as it was"
