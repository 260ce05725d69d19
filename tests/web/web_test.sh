#!/usr/bin/env bash
# The programs and the page behind a real web server, deployed with the
# configuration that is installed for it, as an administrator enables it.
#
#   web_test.sh KIND BUILD [browser|https|browser-https]
#     KIND   apache-prefork, apache-event, lighttpd, nginx or busybox: the
#            build installed into a scratch root, served with the installed
#            snippet (server.sh stage and site: the one change made to the
#            installed files is written there); python: Python's CGI server
#            (server.sh start) on the same installed programs, which has no
#            snippet, serves no page and checks no password, so its refused
#            logins and the page are left out
#     BUILD  the build folder
#     browser  only the page in Chromium through the server, with no policy
#            violation and no console error (browser_check.mjs); apache-*,
#            lighttpd and nginx
#     https  the server serves HTTPS too, on a certificate made for the test
#            (server.sh certificate), and every request of the test goes
#            over HTTPS from 127.0.0.2, another host to the server; a plain
#            request from there is sent to HTTPS, and the test follows it;
#            apache-*, lighttpd and nginx
#     browser-https  the page in Chromium over HTTPS
#
# Without a mode, plain HTTP from this machine (127.0.0.1) works as it did,
# and from 127.0.0.2 every URL below the prefix is sent to HTTPS before a
# password is asked for; then the server is started again with the line of
# its snippet that allows plain HTTP from a trusted network changed to allow
# 127.0.0.2, as the snippet says.
#
# Every response body of tvstat must be byte for byte what the program writes
# when it is run directly with the same configuration and input; the page's
# files are the installed ones. Exit status 77 (skipped) when the server, curl,
# htpasswd or (for HTTPS) openssl or the server's TLS module is missing,
# unless CI is true: then 1.
set -euo pipefail

kind=${1:?usage: web_test.sh KIND BUILD [browser|https|browser-https]}
build=${2:?usage: web_test.sh KIND BUILD [browser|https|browser-https]}
mode=${3:-all}
tls=0
case $mode in https | browser-https) tls=1 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../sample/data
server=$here/server.sh
build=$(cd "$build" && pwd)
program=$build/tvstat
metrics=$build/metrics/tvstat-metrics

# shellcheck source=../harness.sh
. "$here/../harness.sh"

command -v curl > /dev/null || missing "curl is not installed"
case $mode in browser*) command -v node > /dev/null || missing "node is not installed (Debian package nodejs)" ;; esac
command -v cmake > /dev/null || missing "cmake is not on PATH (it installs the build)"
case $kind in
  busybox | python) ;;  # busybox needs $1$ hashes, which it makes itself
  *) command -v htpasswd > /dev/null || missing "htpasswd (apache2-utils) is not installed" ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-web.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then bash "$server" stop "$pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

user=$(bash "$server" user)
as_root=0
[ "$(id -u)" = 0 ] && [ "$user" != root ] && as_root=1

# The deployment: the build installed below $root as the package installs it
# below /, the sample statistics in the data directory that ostrel.ini names.
chmod 755 "$work"
root=$work/root
bash "$server" stage "$build" "$root"
data=$root/var/lib/tarvex
cgibin=$root/usr/lib/cgi-bin
webdir=$root/usr/share/tvstat/web
mkdir -p "$work/state" "$work/probe" "$work/direct/data/tarvex/html" "$work/bodies" \
  "$work/expected" "$work/got" "$work/load"
# The same modification time in both: the metrics carry it.
cp -p "$samples/statistics.txt" "$data/statistics.txt"
cp -p "$samples/statistics.txt" "$work/direct/data/statistics.txt"
printf 'Directory=data\n' > "$work/direct/ostrel.ini"
# The probe stands in the place of tvstat-metrics: it records each run and
# what the server handed over, then runs the program.
mv "$cgibin/tvstat-metrics" "$cgibin/tvstat-metrics.installed"
cat > "$cgibin/tvstat-metrics" << EOF
#!/bin/sh
env > "$work/probe/ran.\$\$"
exec "$cgibin/tvstat-metrics.installed"
EOF
chmod 755 "$cgibin/tvstat-metrics"
chmod -R a+rX "$root"
password=secret-$$
htpasswd=$root/etc/tvstat/htpasswd
case $kind in
  busybox)
    hash=$("${BUSYBOX:-busybox}" httpd -m "$password" 2> /dev/null) || hash=""
    printf 'admin:%s\n' "$hash" > "$htpasswd"
    ;;
  python) : > "$htpasswd" ;;
  *) htpasswd -cbB "$htpasswd" admin "$password" 2> /dev/null ;;
esac
if [ "$as_root" = 1 ]; then
  chown "$user" "$data/tarvex/html" "$work/probe"
  chgrp "$(id -gn "$user")" "$htpasswd"
  chmod 640 "$htpasswd"
  runuser -u "$user" -- test -r "$data/statistics.txt" ||
    { echo "the server's user $user cannot read below $work; set TMPDIR"; exit 1; }
fi

# With HTTPS, the certificate that the server shows, and that the clients
# take for their only authority.
certificate=()
if [ "$tls" = 1 ]; then
  set +e
  bash "$server" certificate "$work/certificate" 2> "$work/start.log"
  status=$?
  set -e
  [ $status -eq 77 ] && missing "$(cat "$work/start.log")"
  [ $status -eq 0 ] || { echo "FAIL no certificate made"; cat "$work/start.log"; exit 1; }
  certificate=("$work/certificate/cert.pem" "$work/certificate/key.pem")
fi

# start STATE: the server, as the test deploys it; sets port, pid, prefix and
# https_port.
start() {
  local started status
  set +e
  if [ "$kind" = python ]; then
    started=$(bash "$server" start python "$1" "$data/tarvex/html" "$cgibin" \
      "$root/etc/tvstat/ostrel.ini" "$htpasswd" 2> "$work/start.log")
  else
    started=$(bash "$server" site "$kind" "$1" "$root" "${certificate[@]}" 2> "$work/start.log")
  fi
  status=$?
  set -e
  [ $status -eq 77 ] && missing "$(cat "$work/start.log")"
  [ $status -eq 0 ] || { echo "FAIL $kind did not start"; cat "$work/start.log"; exit 1; }
  read -r port pid prefix https_port <<< "$started"
  prefix=${prefix:-/}
}
start "$work/state"
plain=http://127.0.0.1:$port
# Every request of the test: plain HTTP from this machine, or HTTPS from
# another host, in HTTP/1.1 as over plain HTTP. (Debian's lighttpd offers
# HTTP/2 over TLS, where it resets the stream of a POST that it refuses
# unread outside /tvstat/, which curl reports as no answer; the browser test
# takes HTTP/2.)
base=$plain client=()
if [ "$tls" = 1 ]; then
  base=https://127.0.0.1:$https_port
  client=(--cacert "${certificate[0]}" --interface 127.0.0.2 --http1.1)
  echo "$kind: listening on 127.0.0.1:$port and, for HTTPS, $https_port; pid $pid, the page at $prefix, runs CGI programs as $user"
  [ "$mode" != https ] || echo "every request from 127.0.0.2 over HTTPS"
else
  echo "$kind: listening on 127.0.0.1:$port, pid $pid, the page at $prefix, runs CGI programs as $user"
fi
cgi=${prefix}cgi-bin/tvstat
# The distribution's configuration with the snippet enabled starts without a
# word of warning (lighttpd warned of a module the snippet needs).
case $kind in
  apache-* | lighttpd | nginx)
    if grep -iE 'warn|error|emerg|crit|alert' "$work/state/error.log" "$work/state/console.log"; then
      fail "$kind warned or erred as it started"
    fi
    ;;
esac

if [ "$mode" = browser ] || [ "$mode" = browser-https ]; then
  set +e
  TVSTAT_CERTIFICATE=${certificate[0]:-} node "$here/browser_check.mjs" "$base$prefix" admin "$password" \
    > "$work/browser.log" 2>&1
  status=$?
  set -e
  [ $status -ne 77 ] || missing "$(sed -n 's/^SKIPPED: //p' "$work/browser.log")"
  cat "$work/browser.log"
  bash "$server" stop "$pid"
  pid=""
  [ $status -eq 0 ] || { echo "$kind: the page in the browser failed; the server's log:"; tail -n 20 "$work/state/error.log"; exit 1; }
  echo "$kind: the page in Chromium at $base$prefix, no policy violation, no console error"
  exit 0
fi
# Python's server passes a query without '=' (and an empty one) as an argument.
query=""
[ "$kind" = python ] && query="?request=tvstat"

# --- The cases ------------------------------------------------------------------

# name|body, written as printf text. A name that begins with "get-" is a GET.
# The page posts the first six: server, mem, disk, the two charts, the name.
cases=(
  'server|Server'
  'mem|Mem'
  'disk|Disk'
  'requests-chart|Tarvex.Requests.*'
  'command-chart|Tarvex.Command.*'
  'server-name|Server.Name'
  'mem-free|Mem.Free'
  'requests-total|Tarvex.Requests.Total'
  'requests-prefix|Tarvex.Requests.Per1*'
  'missing-statistic|Tarvex.Nothing'
  'missing-facility|Nothing'
  'trailing-line-feed|Mem\n'
  'trailing-crlf|Server.Version\r\n'
  'empty-body|'
  'blank-body| \n'
  'long-token|Server.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'
  'get-no-body|'
)
for entry in "${cases[@]}"; do
  printf "${entry#*|}" > "$work/bodies/${entry%%|*}"
done
# A token followed by 100 KB that the program must read and discard.
{ printf 'Tarvex.Requests.*\n'; head -c 102400 /dev/zero | tr '\0' 'x'; } > "$work/bodies/large-body"
# And by 20 MiB, more than the program reads of an input that nothing bounds.
{ printf 'Tarvex.Command.*\n'; head -c $((20 << 20)) /dev/zero | tr '\0' 'x'; } > "$work/bodies/huge-body"
cases+=('large-body|' 'huge-body|')

# What the program writes when run directly: the header, then the body.
printf 'Content-type: text/plain\n\n' > "$work/header"
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  (cd "$work/direct" && env -i OSTREL_INI="$work/direct/ostrel.ini" REMOTE_USER=admin \
    "$program" < "$work/bodies/$name" > "$work/expected/$name.raw")
  if ! head -c 26 "$work/expected/$name.raw" | cmp -s - "$work/header"; then
    fail "$name: the program run directly wrote no header"
  fi
  tail -c +27 "$work/expected/$name.raw" > "$work/expected/$name"
done
# A few of them as they must read, so that the reference is not only the
# program agreeing with itself.
pinned=(
  'server|Server.Name=CN=Mail01/O=Acme;Server.Version=9.0.1;Server.Users=42;'
  'trailing-crlf|Server.Version=9.0.1;'
  'server-name|Server name found\n'
  'missing-statistic|$ Error retrieving statistics\n'
  'empty-body|$ Web Administration protocol error\n'
  'get-no-body|$ Web Administration protocol error\n'
  'long-token|$ Web Administration protocol error\n'
)
for entry in "${pinned[@]}"; do
  name=${entry%%|*}
  printf "${entry#*|}" | cmp -s - "$work/expected/$name" ||
    fail "$name: the program run directly wrote '$(cat "$work/expected/$name")'"
done

# ask NAME URL-PATH [curl options...]: one request; the status code on stdout,
# the seconds it took in $work/got/NAME.time.
ask() {
  local name=$1 path=$2 answer
  shift 2
  answer=$(curl -sS --max-time 30 -o "$work/got/$name" -D "$work/got/$name.headers" \
    -w '%{http_code} %{time_total}' "${client[@]}" "$@" "$base$path") || true
  printf '%s\n' "${answer#* }" > "$work/got/$name.time"
  printf '%s\n' "${answer%% *}"
}

content_type() {
  tr -d '\r' < "$1" | awk 'tolower($0) ~ /^content-type:/ { sub(/^[^:]*:[ \t]*/, ""); print }'
}

# The headers that the snippets of Apache, nginx and lighttpd set on every
# answer below the prefix (docs/deployment.md), with the
# Cache-Control of the answer: no-cache for the page's own files, no-store for
# the programs' answers and srvnam.htm. busybox and Python's server set none.
headers_checked=0
case $kind in apache-* | lighttpd | nginx) headers_checked=1 ;; esac
secure_headers() {
  printf '%s\n' \
    "content-security-policy: default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'" \
    'x-content-type-options: nosniff' 'x-frame-options: DENY' 'referrer-policy: no-referrer' \
    "cache-control: $1"
}
# Those headers of an answer, each name in lower case, in a fixed order: a
# header sent twice shows twice.
got_headers() {
  tr -d '\r' < "$1" | awk -F': *' '{ name = tolower($1) }
    name ~ /^(content-security-policy|x-content-type-options|x-frame-options|referrer-policy|cache-control)$/ {
      value = $0; sub(/^[^:]*: */, "", value); print name ": " value }' | LC_ALL=C sort
}
# check_headers NAME CACHE-CONTROL: the answer NAME carries the set.
check_headers() {
  [ "$headers_checked" = 1 ] || return 0
  local name=$1 cache=$2
  if ! diff <(secure_headers "$cache" | LC_ALL=C sort) <(got_headers "$work/got/$name.headers") > "$work/$name.headers.diff"; then
    fail "$name: the security and caching headers differ (- wanted, + got):"
    grep '^[<>]' "$work/$name.headers.diff" | sed 's/^</-/; s/^>/+/'
  fi
}

# cache_of URL [refused|redirect]: the Cache-Control of an answer to URL:
# no-store for the programs and srvnam.htm (on Apache, for the whole CGI
# folder), no-cache for the page's own files. lighttpd answers each refusal
# again through a URL of its own, which says no-store.
cache_of() {
  case $kind-${2:-} in lighttpd-refused) echo no-store; return ;; esac
  case ${1%%\?*} in
    "${prefix}cgi-bin/tvstat" | "${prefix}cgi-bin/tvstat-metrics" | "${prefix}srvnam.htm") echo no-store ;;
    "${prefix}cgi-bin/"*) case $kind in apache-*) echo no-store ;; *) echo no-cache ;; esac ;;
    *) echo no-cache ;;
  esac
}

# No credentials, a wrong password, an unknown user: refused, for the page,
# the server-name page and both programs, and no program runs. The refusal
# asks for the password and carries the headers of every answer.
refused=0
targets=("$cgi$query|post" "${prefix}cgi-bin/tvstat-metrics?collect[]=Server|get"
  "$prefix|get" "${prefix}index.html|get" "${prefix}srvnam.htm|get")
[ "$kind" = python ] && targets=() && echo "python: checks no password; no refused logins"
for target in "${targets[@]}"; do
  for auth in none wrong unknown; do
    case $auth in
      none) options=() ;;
      wrong) options=(-u "admin:not-$password") ;;
      unknown) options=(-u "nobody:$password") ;;
    esac
    [ "${target#*|}" = post ] && options+=(--data-binary 'Server.Name')
    code=$(ask "refused-$refused" "${target%|*}" "${options[@]}")
    [ "$code" = 401 ] || fail "${target%|*} without valid credentials ($auth): status $code, not 401"
    grep -qi '^www-authenticate: basic realm="Tarvex administration"' "$work/got/refused-$refused.headers" ||
      fail "${target%|*} without valid credentials ($auth): no WWW-Authenticate of the realm"
    check_headers "refused-$refused" "$(cache_of "${target%|*}" refused)"
    refused=$((refused + 1))
  done
done
! ls "$work/probe"/ran.* > /dev/null 2>&1 ||
  fail "the server ran tvstat-metrics for a request without valid credentials"
[ ! -e "$data/tarvex/html/srvnam.htm" ] || fail "an unauthenticated request wrote the page"
echo "refused without valid credentials: $refused requests, nothing ran"

# --- Plain HTTP from another host -------------------------------------------------
# From 127.0.0.2, every URL below the prefix, with a login or without, is sent
# to the same URL over HTTPS, on the host that the request named without its
# port: no password asked for, no program run, the headers of every answer
# (lighttpd's mod_redirect answers before its mod_setenv: none there).
# HOST|URL|how|the Location behind https://
redirect_headers=0
case $kind in apache-* | nginx) redirect_headers=1 ;; esac
from_another_host() {
  local entry host url how want options code location got=0
  local redirects=(
    "|${prefix}|get|127.0.0.1${prefix}"
    "|${prefix}|login|127.0.0.1${prefix}"
    "|${prefix}index.html|get|127.0.0.1${prefix}index.html"
    "|${prefix}srvnam.htm|login|127.0.0.1${prefix}srvnam.htm"
    "|$cgi|post|127.0.0.1$cgi"
    "|$cgi|post-login|127.0.0.1$cgi"
    "|${prefix}cgi-bin/tvstat-metrics?collect[]=Server|login|127.0.0.1${prefix}cgi-bin/tvstat-metrics?collect[]=Server"
    "|${prefix}cgi-bin/tvstat-metrics.installed|login|127.0.0.1${prefix}cgi-bin/tvstat-metrics.installed"
    "|${prefix}no%20such?x=%20y|get|127.0.0.1${prefix}no%20such?x=%20y"
    "Mail01.Example.com:8080|${prefix}|get|mail01.example.com${prefix}"
    "mail01.example.com|${prefix}|get|mail01.example.com${prefix}"
    "[2001:db8::1]:8080|${prefix}|get|[2001:db8::1]${prefix}"
  )
  rm -f "$work/probe"/ran.*
  : > "$work/redirects"
  for entry in "${redirects[@]}"; do
    IFS='|' read -r host url how want <<< "$entry"
    options=(--interface 127.0.0.2)
    [ -z "$host" ] || options+=(-H "Host: $host")
    case $how in *login) options+=(-u "admin:$password") ;; esac
    case $how in post*) options+=(--data-binary 'Server.Name') ;; esac
    code=$(curl -sS --max-time 30 --path-as-is -o /dev/null -D "$work/got/redirect-$got.headers" \
      -w '%{http_code}' "${options[@]}" "$plain$url") || true
    location=$(tr -d '\r' < "$work/got/redirect-$got.headers" | sed -n 's/^[Ll]ocation: //p')
    printf '  %-52s %-7s %s %s\n' "${host:+$host }$url" "$how" "$code" "$location" >> "$work/redirects"
    # lighttpd writes the brackets of a query encoded, which means the same.
    location=${location//%5B/[} location=${location//%5D/]}
    [ "$code" = 302 ] && [ "$location" = "https://$want" ] ||
      fail "$url from 127.0.0.2 over plain HTTP ($how${host:+, Host $host}): status $code, Location '$location', not 302 to https://$want"
    ! grep -qi '^www-authenticate:' "$work/got/redirect-$got.headers" ||
      fail "$url from 127.0.0.2 over plain HTTP ($how): the password is asked for"
    [ "$redirect_headers" = 0 ] || check_headers "redirect-$got" "$(cache_of "$url" redirect)"
    got=$((got + 1))
  done
  ! ls "$work/probe"/ran.* > /dev/null 2>&1 || fail "a program ran for a plain request from 127.0.0.2"
  [ ! -e "$data/tarvex/html/srvnam.htm" ] || fail "a plain request from 127.0.0.2 wrote the page"
  echo "plain HTTP from 127.0.0.2: each URL sent to HTTPS, no password asked for, nothing ran:"
  cat "$work/redirects"
}
if [ "$headers_checked" = 1 ]; then
  from_another_host
  if [ "$tls" = 1 ]; then
    # Followed as a browser does: the password is asked for over HTTPS,
    # where it opens the page.
    follow=(--interface 127.0.0.2 --cacert "${certificate[0]}" --connect-to "127.0.0.1:443:127.0.0.1:$https_port")
    code=$(curl -sS --max-time 30 -L -o /dev/null -D "$work/got/followed.headers" -w '%{http_code} %{url_effective}' \
      "${follow[@]}" "$plain$prefix") || true
    [ "$code" = "401 https://127.0.0.1$prefix" ] && grep -qi '^www-authenticate: basic' "$work/got/followed.headers" ||
      fail "the redirect followed: '$code', not 401 at https://127.0.0.1$prefix"
    code=$(curl -sS --max-time 30 -o "$work/got/followed" -w '%{http_code}' -u "admin:$password" \
      "${follow[@]}" "https://127.0.0.1$prefix") || true
    [ "$code" = 200 ] && cmp -s "$work/got/followed" "$webdir/index.html" ||
      fail "the page at the redirect's Location with a login: status $code"
    echo "the redirect followed: the password asked for over HTTPS, the page there"
  fi
fi

# The scrape that the page makes and a whole one, as Prometheus makes it, and
# what the server handed the program: the user, the configuration, and never
# the password.
# The host's free space moves between two runs; every other line is the file's.
moving='^tarvex_(disk_free|host_filesystem_avail)_bytes[{ ]'
for scrape in 'page|collect[]=Server' 'whole|'; do
  name=scrape-${scrape%%|*} query_string=${scrape#*|}
  code=$(ask "$name" "${prefix}cgi-bin/tvstat-metrics${query_string:+?$query_string}" -u "admin:$password")
  [ "$code" = 200 ] || fail "$name: status $code"
  type=$(content_type "$work/got/$name.headers")
  [ "$type" = 'text/plain; version=0.0.4; charset=utf-8' ] || fail "$name: Content-Type '$type'"
  (cd "$work/direct" && env -i OSTREL_INI="$work/direct/ostrel.ini" REMOTE_USER=admin \
    GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET "QUERY_STRING=$query_string" "$metrics" \
    < /dev/null > "$work/expected/$name.raw")
  diff <(sed '1,/^\r\{0,1\}$/d' "$work/expected/$name.raw" | grep -Ev "$moving") \
    <(grep -Ev "$moving" "$work/got/$name") > "$work/$name.diff" ||
    { fail "$name differs from a direct run:"; head -20 "$work/$name.diff"; }
  grep -qx 'tarvex_statistics_up 1' "$work/got/$name" || fail "$name: the statistics are not up"
  check_headers "$name" no-store
done
handed=$(cat "$work/probe"/ran.* 2> /dev/null || true)
for expected in "REMOTE_USER=admin" "OSTREL_INI=$root/etc/tvstat/ostrel.ini"; do
  grep -qxF "$expected" <<< "$handed" || fail "tvstat-metrics was not given $expected"
done
[ "$kind" = python ] || ! grep -i '^HTTP_AUTHORIZATION=.' <<< "$handed" ||
  fail "the server handed the programs the Authorization header"

# The page: each installed file, the bytes that were installed.
if [ "$kind" = python ]; then
  echo "python: serves no page"
else
  code=$(ask page-index "$prefix" -u "admin:$password")
  [ "$code" = 200 ] || fail "the page at $prefix: status $code"
  cmp -s "$work/got/page-index" "$webdir/index.html" || fail "the page at $prefix is not index.html"
  check_headers page-index no-cache
  files=0
  for file in "$webdir"/*; do
    name=$(basename "$file")
    code=$(ask "page-$name" "$prefix$name" -u "admin:$password")
    files=$((files + 1))
    [ "$code" = 200 ] || fail "$prefix$name: status $code"
    cmp -s "$work/got/page-$name" "$file" || fail "$prefix$name differs from the installed file"
    check_headers "page-$name" no-cache
    # Debian's own MIME types name JavaScript application/javascript on
    # nginx: either is a JavaScript type to a browser, under nosniff too.
    case $name in
      *.html) want=text/html ;; *.js) want='text/javascript|application/javascript' ;;
      *.css) want=text/css ;; *.svg) want=image/svg+xml ;; *) want="" ;;
    esac
    type=$(content_type "$work/got/page-$name.headers")
    grep -qxE "$want" <<< "${type%%;*}" || fail "$prefix$name: Content-Type '$type', not $want"
  done
  if [ "$prefix" = /tvstat/ ]; then
    code=$(ask page-bare /tvstat)
    location=$(tr -d '\r' < "$work/got/page-bare.headers" | sed -n 's/^[Ll]ocation: //p')
    [ "$code" = 301 ] && [ "${location#"$base"}" = /tvstat/ ] ||
      fail "/tvstat: status $code, Location '$location', not a redirect to /tvstat/"
  fi
  # Only the two programs run below the prefix.
  code=$(ask other-program "${prefix}cgi-bin/tvstat-metrics.installed" -u "admin:$password")
  case $code in 403 | 404) ;; *) fail "another file of the CGI folder: status $code" ;; esac
  echo "the page: $files files as installed"
fi

# Only the prefix runs the programs: the distribution's own CGI configuration
# (Apache's serve-cgi-bin.conf, lighttpd's 10-cgi.conf, enabled by server.sh)
# maps /cgi-bin/ to the same folder without a password. Each URL that reaches
# a program's file there, or a path below it, is refused, with a login or
# without; below the prefix every URL but the two asks for a login first, and
# refuses the rest with one. No program runs for any of them.
if [ "$headers_checked" = 1 ]; then
  rm -f "$work/probe"/ran.*
  table=0 table_log=$work/url-table
  : > "$table_log"
  # 'run' marks the URLs that name a program itself: they are its URL below
  # the prefix, encoded, and run with a login.
  urls=()
  for name in tvstat tvstat-metrics; do
    encoded=%74${name#t}
    urls+=("/cgi-bin/$name" "/cgi-bin/$name/" "/cgi-bin/$name/x" "/cgi-bin/$name%2f" "/cgi-bin/$name%2F"
      "/cgi-bin/$name%2fx" "/cgi-bin/$encoded" "/%63gi-bin/$name" "/cgi-bin%2f$name" "/cgi-bin//$name"
      "/cgi-bin/./$name" "/cgi-bin/x/../$name" "/cgi-bin/%2e/$name" "//cgi-bin/$name" "/cgi-bin/$name;x"
      "/cgi-bin/$name%3bx" "/cgi-bin/$name." "/cgi-bin/$name%00"
      "${prefix}cgi-bin/$name/" "${prefix}cgi-bin/$name/x" "${prefix}cgi-bin/$name%2f"
      "${prefix}cgi-bin/$name%2fx" "${prefix}cgi-bin//$name/" "${prefix}cgi-bin/$name;x"
      "${prefix}cgi-bin/$name%3bx" "${prefix}cgi-bin/$name." "${prefix}x/../cgi-bin/$name/x"
      "${prefix}cgi-bin/$encoded|run" "${prefix}cgi-bin/./$name|run" "${prefix}%63gi-bin/$name|run")
  done
  for entry in "${urls[@]}"; do
    url=${entry%|run}
    # tvstat-metrics answers a GET and reads no body.
    method=(--data-binary Server)
    case $url in *vstat-metrics*) method=() ;; esac
    none=$(ask "table-$table" "$url" --path-as-is "${method[@]}")
    with=$(ask "table-$table-login" "$url" --path-as-is -u "admin:$password" "${method[@]}")
    table=$((table + 1))
    printf '  %-40s %s %s\n' "$url" "$none" "$with" >> "$table_log"
    # A NUL byte is no path at all: lighttpd and nginx answer 400 at once.
    # Apache answers 404 to an encoded slash anywhere, before any login
    # (AllowEncodedSlashes stays off).
    refusals='403|404' asked=401
    case $url in *%00) refusals='400|403|404' ;; esac
    case $url in "$prefix"*) case $kind-$url in apache-*%2[fF]*) asked=404 ;; *%00) asked=400 ;; esac ;; esac
    case $url in
      "$prefix"*) [ "$none" = "$asked" ] || fail "$url without a login: status $none, not $asked" ;;
      *) grep -qxE "$refusals" <<< "$none" || fail "$url without a login: status $none, not $refusals" ;;
    esac
    if [ "$entry" != "$url" ]; then
      [ "$with" = 200 ] || fail "$url with a login: status $with, not 200"
    else
      grep -qxE "$refusals" <<< "$with" || fail "$url with a login: status $with, not $refusals"
    fi
  done
  # The probe stands in for tvstat-metrics: only its own URLs ran it.
  runs=$(ls "$work/probe"/ran.* 2> /dev/null | wc -l)
  [ "$runs" = 3 ] || fail "tvstat-metrics ran $runs times for the URL table, not 3 (its own URL, encoded)"
  echo "URLs that reach the programs' files, status without a login, then with one:"
  cat "$table_log"
fi

# Each request as the administration page sends it: a POST, the token as body.
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  if [ "${name#get-}" != "$name" ]; then
    code=$(ask "$name" "$cgi$query" -u "admin:$password")
  else
    code=$(ask "$name" "$cgi$query" -u "admin:$password" --data-binary "@$work/bodies/$name")
  fi
  [ "$code" = 200 ] || fail "$name: status $code"
  type=$(content_type "$work/got/$name.headers")
  [ "$type" = text/plain ] || fail "$name: Content-Type '$type', not text/plain"
  check_headers "$name" no-store
  if ! cmp -s "$work/got/$name" "$work/expected/$name"; then
    fail "$name: the body differs from what the program writes"
    diff <(od -c "$work/expected/$name") <(od -c "$work/got/$name") | head -20 || true
  fi
done
echo "request cases: ${#cases[@]}; a token followed by 100 KB answered in $(cat "$work/got/large-body.time") s"

# A body of 20 MiB, read whole, a few times over: a server that waits for the
# body to be consumed loses the response of a run that leaves some unread.
for i in 1 2 3 4; do
  code=$(ask "huge-body-$i" "$cgi$query" -u "admin:$password" --data-binary "@$work/bodies/huge-body")
  [ "$code" = 200 ] || fail "huge-body ($i): status $code"
  cmp -s "$work/got/huge-body-$i" "$work/expected/huge-body" || fail "huge-body ($i): the body differs"
done
echo "a token followed by 20 MiB: answered 4 times, the last in $(cat "$work/got/huge-body-4.time") s"

# A query without '=' may reach the program as command-line words (CGI's
# search words): the request is answered all the same, never the data
# directory. So may an empty one, by Python's server.
for words in foo 'foo+bar' ''; do
  code=$(ask "words-$words" "$cgi?$words" -u "admin:$password" --data-binary 'Server')
  [ "$code" = 200 ] || fail "query '$words': status $code"
  cmp -s "$work/got/words-$words" "$work/expected/server" ||
    fail "query '$words': the body differs: $(head -c 200 "$work/got/words-$words")"
done

# The server-name page, written by the server's user and served back as a file.
page=$data/tarvex/html/srvnam.htm
printf '<HTML>\n<BODY BGCOLOR="silver">\n<H3><CENTER>\n%s\n</CENTER></H3>\n</BODY>\n</HTML>' \
  'Mail01/Acme' > "$work/expected/page"
rm -f "$page"
code=$(ask page-written "$cgi$query" -u "admin:$password" --data-binary 'Server.Name')
[ "$code" = 200 ] || fail "Server.Name: status $code"
if [ -f "$page" ]; then
  owner=$(stat -c %U "$page")
  [ "$owner" = "$user" ] || fail "the page belongs to $owner, not to the server's user $user"
else
  fail "Server.Name wrote no page"
fi
code=$(ask page "${prefix}srvnam.htm" -u "admin:$password")
[ "$code" = 200 ] || fail "the page: status $code"
cmp -s "$work/got/page" "$work/expected/page" || fail "the page served differs from the expected page"
check_headers page no-store
if [ "$headers_checked" = 1 ]; then
  # What the administrator sees: the whole header of each kind of answer.
  for name in page-index scrape-page server page; do
    case $name in
      page-index) what="the page $prefix" ;; scrape-page) what="tvstat-metrics" ;;
      server) what="tvstat" ;; page) what="${prefix}srvnam.htm" ;;
    esac
    echo "headers of $what:"
    tr -d '\r' < "$work/got/$name.headers" | grep -v '^$' | grep -viE '^(date|etag|last-modified):' | sed 's/^/    /'
  done
fi
cmp -s "$page" "$work/expected/page" || fail "the page written differs from the expected page"

# --- Load: mixed kinds, 16 at once ------------------------------------------------

requests=512
parallel=16
kinds=(server server-name mem disk requests-total requests-chart command-chart
  missing-statistic trailing-line-feed empty-body large-body)
log_before=$(stat -c %s "$work/state/error.log")
config=$work/load.curl
: > "$config"
for i in $(seq 1 $requests); do
  name=${kinds[i % ${#kinds[@]}]}
  [ "$i" = 1 ] || echo next >> "$config"
  printf 'url = "%s%s%s"\nuser = "admin:%s"\ndata-binary = "@%s"\noutput = "%s"\n' \
    "$base" "$cgi" "$query" "$password" "$work/bodies/$name" "$work/load/$i" >> "$config"
  [ "$tls" = 0 ] || printf 'cacert = "%s"\ninterface = "127.0.0.2"\nhttp1.1\n' "${certificate[0]}" >> "$config"
  printf 'silent\nshow-error\nmax-time = 60\nwrite-out = "%%{http_code} %s %s\\n"\n' \
    "$i" "$name" >> "$config"
done
start_ns=$(date +%s%N)
set +e
timeout 300 curl --no-progress-meter --parallel --parallel-immediate --parallel-max $parallel -K "$config" \
  > "$work/load.codes" 2> "$work/load.errors"
status=$?
set -e
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
[ $status -eq 0 ] || { fail "load: curl ended with status $status"; grep -v '^ *--' "$work/load.errors" | sort | uniq -c | head; }
answered=0 same=0
while read -r code i name; do
  answered=$((answered + 1))
  if [ "$code" != 200 ]; then
    fail "load request $i ($name): status $code"
  elif cmp -s "$work/load/$i" "$work/expected/$name"; then
    same=$((same + 1))
  else
    fail "load request $i ($name): the body differs"
  fi
done < "$work/load.codes"
[ $answered -eq $requests ] || fail "load: $answered of $requests requests answered"
log_after=$(tail -c +$((log_before + 1)) "$work/state/error.log")
[ -z "$log_after" ] || { fail "load: the server logged"; printf '%s\n' "$log_after" | head -20; }
echo "load: $requests requests, $parallel at once, ${#kinds[@]} kinds, $same bodies identical, ${elapsed_ms} ms"

# What the programs write to standard error reaches the server's error log: a
# refused settings line, for each scrape.
if [ "$headers_checked" = 1 ]; then
  settings=$root/etc/tvstat/tvstat-metrics.ini
  cp -p "$settings" "$work/settings.kept"
  printf 'SampleLimits=100\n' >> "$settings"
  code=$(ask stderr "${prefix}cgi-bin/tvstat-metrics?collect[]=Server" -u "admin:$password")
  [ "$code" = 200 ] || fail "a scrape with a refused settings line: status $code"
  deadline=$((SECONDS + 5))
  until grep -q 'SampleLimits=100: refused' "$work/state/error.log"; do
    [ $SECONDS -lt $deadline ] || { fail "the refused settings line is not in the server's error log"; break; }
    sleep 0.1
  done
  cp -p "$work/settings.kept" "$settings"
  echo "the programs' standard error in the error log: $(grep -m1 'SampleLimits=100: refused' "$work/state/error.log")"
fi

# --- A trusted network ------------------------------------------------------------
# The line of the snippet that allows plain HTTP from a trusted network, changed
# as its comment says to allow 127.0.0.2, and the server started again: from
# there the password is asked for and the page answers over plain HTTP; from
# 127.0.0.3 each URL is still sent to HTTPS.
if [ "$headers_checked" = 1 ] && [ "$tls" = 0 ]; then
  case $kind in
    apache-*)
      snippet=$root/etc/apache2/conf-available/tvstat.conf
      edit=("s|^\(  <If \"%{HTTPS} != 'on' .*\)\">\$|\1 \&\& ! -R '127.0.0.2/32'\">|") ;;
    nginx)
      snippet=$root/etc/nginx/snippets/tvstat.conf
      edit=('s|^#if (\$remote_addr ~ ^192\\.0\\.2\\.)|if ($remote_addr ~ ^127\\.0\\.0\\.2$)|') ;;
    lighttpd)
      snippet=$root/etc/lighttpd/conf-available/50-tvstat.conf
      edit=('s|^\(  \)#\(else \$HTTP\["remote-ip"\] == \)"192\.0\.2\.0/24"|\1\2"127.0.0.2/32"|') ;;
  esac
  cp -p "$snippet" "$work/snippet.shipped"
  sed -i "${edit[@]}" "$snippet"
  [ "$(diff "$work/snippet.shipped" "$snippet" | grep -c '^>')" = 1 ] ||
    fail "the trusted network's line was not found in $(basename "$snippet")"
  bash "$server" stop "$pid"
  pid=""
  mkdir -p "$work/state-trusted"
  start "$work/state-trusted"
  plain=http://127.0.0.1:$port
  code=$(curl -sS --max-time 30 -o /dev/null -D "$work/got/trusted.headers" -w '%{http_code}' \
    --interface 127.0.0.2 "$plain$prefix") || true
  [ "$code" = 401 ] && grep -qi '^www-authenticate: basic' "$work/got/trusted.headers" ||
    fail "from the trusted 127.0.0.2 over plain HTTP: status $code, not a request for the password"
  code=$(curl -sS --max-time 30 -o "$work/got/trusted" -w '%{http_code}' --interface 127.0.0.2 \
    -u "admin:$password" --data-binary Server "$plain$cgi") || true
  [ "$code" = 200 ] && cmp -s "$work/got/trusted" "$work/expected/server" ||
    fail "tvstat from the trusted 127.0.0.2 over plain HTTP: status $code"
  code=$(curl -sS --max-time 30 -o /dev/null -w '%{http_code}' --interface 127.0.0.3 "$plain$prefix") || true
  [ "$code" = 302 ] || fail "from 127.0.0.3, outside the trusted network, over plain HTTP: status $code, not 302"
  cp -p "$work/snippet.shipped" "$snippet"
  echo "a trusted network allowed by the snippet's line: 127.0.0.2 asked for the password and answered over plain HTTP, 127.0.0.3 sent to HTTPS"
fi

bash "$server" stop "$pid"
pid=""
if [ $failures -ne 0 ]; then
  echo "$kind: $failures failures; the server's log:"
  tail -n 40 "$work/state/error.log"
  exit 1
fi
echo "$kind: all passed"
