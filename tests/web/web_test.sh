#!/usr/bin/env bash
# The program behind a real web server, as the administration page uses it.
#
#   web_test.sh KIND PROGRAM
#     KIND     apache-prefork, apache-event, lighttpd, nginx, busybox or python
#              (see server.sh); python checks no password, so its refused
#              logins are left out
#     PROGRAM  the built tvstat
#
# Every response body must be byte for byte what the program writes when it is
# run directly with the same configuration and input. Exit status 77 (skipped)
# when the server, curl or htpasswd is missing, unless CI is true: then 1.
set -euo pipefail

kind=${1:?usage: web_test.sh KIND PROGRAM}
program=${2:?usage: web_test.sh KIND PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../sample/data
server=$here/server.sh
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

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

# The deployment: the program and a probe in the CGI folder, the data
# directory beside them, named relative to the configuration file.
chmod 755 "$work"
mkdir -p "$work/state" "$work/cgi-bin" "$work/site/data/tarvex/html" "$work/probe" \
  "$work/direct/data/tarvex/html" "$work/bodies" "$work/expected" "$work/got" "$work/load"
cp "$program" "$work/cgi-bin/tvstat"
cp "$samples/statistics.txt" "$work/site/data/statistics.txt"
cp "$samples/statistics.txt" "$work/direct/data/statistics.txt"
printf '# The data directory, relative to this file.\nDirectory=data\n' > "$work/site/ostrel.ini"
cp "$work/site/ostrel.ini" "$work/direct/ostrel.ini"
# The probe records that the server ran something in the CGI folder.
cat > "$work/cgi-bin/probe" << EOF
#!/bin/sh
: > "$work/probe/ran"
exec "$work/cgi-bin/tvstat"
EOF
chmod 755 "$work/cgi-bin/tvstat" "$work/cgi-bin/probe"
chmod -R a+rX "$work/site" "$work/cgi-bin"
password=secret-$$
case $kind in
  busybox)
    hash=$("${BUSYBOX:-busybox}" httpd -m "$password" 2> /dev/null) || hash=""
    printf 'admin:%s\n' "$hash" > "$work/htpasswd"
    ;;
  python) : > "$work/htpasswd" ;;
  *) htpasswd -cbB "$work/htpasswd" admin "$password" 2> /dev/null ;;
esac
if [ "$as_root" = 1 ]; then
  chown "$user" "$work/site/data/tarvex/html" "$work/probe"
  chgrp "$(id -gn "$user")" "$work/htpasswd"
  chmod 640 "$work/htpasswd"
  runuser -u "$user" -- test -r "$work/site/data/statistics.txt" ||
    { echo "the server's user $user cannot read below $work; set TMPDIR"; exit 1; }
fi

set +e
started=$(bash "$server" start "$kind" "$work/state" "$work/site/data/tarvex/html" \
  "$work/cgi-bin" "$work/site/ostrel.ini" "$work/htpasswd" 2> "$work/start.log")
status=$?
set -e
[ $status -eq 77 ] && missing "$(cat "$work/start.log")"
[ $status -eq 0 ] || { echo "FAIL $kind did not start"; cat "$work/start.log"; exit 1; }
read -r port pid <<< "$started"
echo "$kind: listening on 127.0.0.1:$port, pid $pid, runs CGI programs as $user"
base=http://127.0.0.1:$port
# Python's server passes a query without '=' (and an empty one) as an argument.
query=""
[ "$kind" = python ] && query="?request=tvstat"

# --- The cases ------------------------------------------------------------------

# name|body, written as printf text. A name that begins with "get-" is a GET.
cases=(
  'server|Server'
  'server-name|Server.Name'
  'mem|Mem'
  'mem-free|Mem.Free'
  'disk|Disk'
  'requests-total|Tarvex.Requests.Total'
  'requests-prefix|Tarvex.Requests.Per1*'
  'requests-chart|Tarvex.Requests.*'
  'command-chart|Tarvex.Command.*'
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

# No credentials and a wrong password: refused, and nothing in the folder runs.
refused=0
targets=(tvstat probe)
[ "$kind" = python ] && targets=() && echo "python: checks no password; no refused logins"
for target in "${targets[@]}"; do
  for auth in none wrong unknown; do
    case $auth in
      none) options=() ;;
      wrong) options=(-u "admin:not-$password") ;;
      unknown) options=(-u "nobody:$password") ;;
    esac
    code=$(ask "refused-$target-$auth" "/cgi-bin/$target$query" "${options[@]}" --data-binary 'Server.Name')
    refused=$((refused + 1))
    [ "$code" = 401 ] || fail "$target without valid credentials ($auth): status $code, not 401"
  done
done
[ ! -e "$work/probe/ran" ] || fail "the server ran the probe for a request without valid credentials"
[ ! -e "$work/site/data/tarvex/html/srvnam.htm" ] || fail "an unauthenticated request wrote the page"
code=$(ask probe "/cgi-bin/probe$query" -u "admin:$password" --data-binary 'Server')
[ "$code" = 200 ] && [ -e "$work/probe/ran" ] || fail "the probe did not run for valid credentials (status $code)"
cmp -s "$work/got/probe" "$work/expected/server" || fail "probe: the body differs from the program's"
echo "refused without valid credentials: $refused requests, nothing ran"

# Each request as the administration page sends it: a POST, the token as body.
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  if [ "${name#get-}" != "$name" ]; then
    code=$(ask "$name" "/cgi-bin/tvstat$query" -u "admin:$password")
  else
    code=$(ask "$name" "/cgi-bin/tvstat$query" -u "admin:$password" --data-binary "@$work/bodies/$name")
  fi
  [ "$code" = 200 ] || fail "$name: status $code"
  type=$(content_type "$work/got/$name.headers")
  [ "$type" = text/plain ] || fail "$name: Content-Type '$type', not text/plain"
  if ! cmp -s "$work/got/$name" "$work/expected/$name"; then
    fail "$name: the body differs from what the program writes"
    diff <(od -c "$work/expected/$name") <(od -c "$work/got/$name") | head -20 || true
  fi
done
echo "request cases: ${#cases[@]}; a token followed by 100 KB answered in $(cat "$work/got/large-body.time") s"

# A body of 20 MiB, read whole, a few times over: a server that waits for the
# body to be consumed loses the response of a run that leaves some unread.
for i in 1 2 3 4; do
  code=$(ask "huge-body-$i" "/cgi-bin/tvstat$query" -u "admin:$password" --data-binary "@$work/bodies/huge-body")
  [ "$code" = 200 ] || fail "huge-body ($i): status $code"
  cmp -s "$work/got/huge-body-$i" "$work/expected/huge-body" || fail "huge-body ($i): the body differs"
done
echo "a token followed by 20 MiB: answered 4 times, the last in $(cat "$work/got/huge-body-4.time") s"

# A query without '=' may reach the program as command-line words (CGI's
# search words): the request is answered all the same, never the data
# directory. So may an empty one, by Python's server.
for words in foo 'foo+bar' ''; do
  code=$(ask "words-$words" "/cgi-bin/tvstat?$words" -u "admin:$password" --data-binary 'Server')
  [ "$code" = 200 ] || fail "query '$words': status $code"
  cmp -s "$work/got/words-$words" "$work/expected/server" ||
    fail "query '$words': the body differs: $(head -c 200 "$work/got/words-$words")"
done

# The server-name page, written by the server's user and served back as a file.
page=$work/site/data/tarvex/html/srvnam.htm
printf '<HTML>\n<BODY BGCOLOR="silver">\n<H3><CENTER>\n%s\n</CENTER></H3>\n</BODY>\n</HTML>' \
  'Mail01/Acme' > "$work/expected/page"
rm -f "$page"
code=$(ask page-written "/cgi-bin/tvstat$query" -u "admin:$password" --data-binary 'Server.Name')
[ "$code" = 200 ] || fail "Server.Name: status $code"
if [ -f "$page" ]; then
  owner=$(stat -c %U "$page")
  [ "$owner" = "$user" ] || fail "the page belongs to $owner, not to the server's user $user"
else
  fail "Server.Name wrote no page"
fi
code=$(ask page /srvnam.htm)
[ "$code" = 200 ] || fail "the page: status $code"
cmp -s "$work/got/page" "$work/expected/page" || fail "the page served differs from the expected page"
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
  printf 'url = "%s/cgi-bin/tvstat%s"\nuser = "admin:%s"\ndata-binary = "@%s"\noutput = "%s"\n' \
    "$base" "$query" "$password" "$work/bodies/$name" "$work/load/$i" >> "$config"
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
