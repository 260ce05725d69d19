#!/usr/bin/env bash
# The programs and the page behind a real web server, deployed with the
# configuration that is installed for it, as an administrator enables it.
#
#   web_test.sh KIND BUILD [browser]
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
#
# Every response body of tvstat must be byte for byte what the program writes
# when it is run directly with the same configuration and input; the page's
# files are the installed ones. Exit status 77 (skipped) when the server, curl
# or htpasswd is missing, unless CI is true: then 1.
set -euo pipefail

kind=${1:?usage: web_test.sh KIND BUILD [browser]}
build=${2:?usage: web_test.sh KIND BUILD [browser]}
mode=${3:-all}
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../sample/data
server=$here/server.sh
build=$(cd "$build" && pwd)
program=$build/tvstat
metrics=$build/metrics/tvstat-metrics

failures=0
fail() {
  printf 'FAIL %s\n' "$*"
  failures=$((failures + 1))
}

missing() {
  if [ "${CI:-}" = true ]; then
    printf '%s (CI is true: a missing server fails the run)\n' "$*"
    exit 1
  fi
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}

command -v curl > /dev/null || missing "curl is not installed"
[ "$mode" != browser ] || command -v node > /dev/null || missing "node is not installed (Debian package nodejs)"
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

set +e
if [ "$kind" = python ]; then
  started=$(bash "$server" start python "$work/state" "$data/tarvex/html" "$cgibin" \
    "$root/etc/tvstat/ostrel.ini" "$htpasswd" 2> "$work/start.log")
else
  started=$(bash "$server" site "$kind" "$work/state" "$root" 2> "$work/start.log")
fi
status=$?
set -e
[ $status -eq 77 ] && missing "$(cat "$work/start.log")"
[ $status -eq 0 ] || { echo "FAIL $kind did not start"; cat "$work/start.log"; exit 1; }
read -r port pid prefix <<< "$started"
prefix=${prefix:-/}
echo "$kind: listening on 127.0.0.1:$port, pid $pid, the page at $prefix, runs CGI programs as $user"
base=http://127.0.0.1:$port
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

if [ "$mode" = browser ]; then
  set +e
  node "$here/browser_check.mjs" "$base$prefix" admin "$password" > "$work/browser.log" 2>&1
  status=$?
  set -e
  [ $status -ne 77 ] || missing "$(sed -n 's/^SKIPPED: //p' "$work/browser.log")"
  cat "$work/browser.log"
  bash "$server" stop "$pid"
  pid=""
  [ $status -eq 0 ] || { echo "$kind: the page in the browser failed; the server's log:"; tail -n 20 "$work/state/error.log"; exit 1; }
  echo "$kind: the page in Chromium, no policy violation, no console error"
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
    -w '%{http_code} %{time_total}' "$@" "$base$path") || true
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

# No credentials, a wrong password, an unknown user: refused, for the page,
# the server-name page and both programs, and no program runs.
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
    refused=$((refused + 1))
    [ "$code" = 401 ] || fail "${target%|*} without valid credentials ($auth): status $code, not 401"
  done
done
! ls "$work/probe"/ran.* > /dev/null 2>&1 ||
  fail "the server ran tvstat-metrics for a request without valid credentials"
[ ! -e "$data/tarvex/html/srvnam.htm" ] || fail "an unauthenticated request wrote the page"
echo "refused without valid credentials: $refused requests, nothing ran"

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

bash "$server" stop "$pid"
pid=""
if [ $failures -ne 0 ]; then
  echo "$kind: $failures failures; the server's log:"
  tail -n 40 "$work/state/error.log"
  exit 1
fi
echo "$kind: all passed"
