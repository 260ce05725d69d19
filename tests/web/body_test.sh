#!/usr/bin/env bash
# Request bodies to both programs behind a real web server, deployed with the
# installed configuration (server.sh stage and site, as web_test.sh does):
# POST bodies of 0 B, 6 B, 100 KiB and 10 MiB and a PUT, each followed on the
# same connection by a second request. Each must get one complete reply (curl
# ends without an error, in time), the connection must stay usable (the second
# request is answered on it: curl opened no new connection for it), and the
# server must log nothing.
#
#   body_test.sh KIND BUILD     KIND: apache-prefork, apache-event, lighttpd, nginx
#
# Exit status 77 (skipped) when the server, curl or htpasswd is missing,
# unless CI is true: then 1.
set -euo pipefail

kind=${1:?usage: body_test.sh KIND BUILD}
build=${2:?usage: body_test.sh KIND BUILD}
here=$(cd "$(dirname "$0")" && pwd)
server=$here/server.sh
build=$(cd "$build" && pwd)

# shellcheck source=../harness.sh
. "$here/../harness.sh"

command -v curl > /dev/null || missing "curl is not installed"
command -v cmake > /dev/null || missing "cmake is not on PATH (it installs the build)"
command -v htpasswd > /dev/null || missing "htpasswd (apache2-utils) is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-body.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then bash "$server" stop "$pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

user=$(bash "$server" user)
as_root=0
[ "$(id -u)" = 0 ] && [ "$user" != root ] && as_root=1

chmod 755 "$work"
root=$work/root
bash "$server" stage "$build" "$root"
data=$root/var/lib/tarvex
cp -p "$here/../../sample/data/statistics.txt" "$data/statistics.txt"
chmod -R a+rX "$root"
password=secret-$$
htpasswd=$root/etc/tvstat/htpasswd
htpasswd -cbB "$htpasswd" admin "$password" 2> /dev/null
if [ "$as_root" = 1 ]; then
  chown "$user" "$data/tarvex/html"
  chgrp "$(id -gn "$user")" "$htpasswd"
  chmod 640 "$htpasswd"
fi

mkdir -p "$work/state" "$work/bodies" "$work/got"
# The token first, so that tvstat answers each one with the same listing.
: > "$work/bodies/0B"
printf 'Server' > "$work/bodies/6B"
{ printf 'Server\n'; head -c $((100 * 1024 - 7)) /dev/zero | tr '\0' 'x'; } > "$work/bodies/100KiB"
{ printf 'Server\n'; head -c $((10 * 1024 * 1024 - 7)) /dev/zero | tr '\0' 'x'; } > "$work/bodies/10MiB"

set +e
started=$(bash "$server" site "$kind" "$work/state" "$root" 2> "$work/start.log")
status=$?
set -e
[ $status -eq 77 ] && missing "$(cat "$work/start.log")"
[ $status -eq 0 ] || { echo "FAIL $kind did not start"; cat "$work/start.log"; exit 1; }
read -r port pid prefix <<< "$started"
base=http://127.0.0.1:$port$prefix
echo "$kind: listening on 127.0.0.1:$port, pid $pid"
log_before=$(stat -c %s "$work/state/error.log")

listing='Server.Name=CN=Mail01/O=Acme;Server.Version=9.0.1;Server.Users=42;'
protocol_error='$ Web Administration protocol error'
not_allowed='$ Only GET and HEAD are answered here'

# case NAME PROGRAM METHOD BODY WANT-CODE WANT-BODY: one request with the body
# given, then a GET (tvstat-metrics) or a POST of the token (tvstat) on the
# same connection. The first reply must be WANT-CODE with WANT-BODY (printf
# text; "-" for any body of a scrape), the second 200.
run_case() {
  local name=$1 program=$2 method=$3 body=$4 code=$5 want=$6
  local url=${base}cgi-bin/$program first second
  local -a request=(-u "admin:$password" -X "$method" -o "$work/got/$name.1"
    -D "$work/got/$name.1.headers")
  [ "$body" = none ] || request+=(--data-binary "@$work/bodies/$body")
  local -a again=(-u "admin:$password" -o "$work/got/$name.2")
  if [ "$program" = tvstat ]; then again+=(--data-binary Server); else again+=(-G); fi
  local start=$SECONDS curl_status=0
  # curl's own status is the last transfer's: each one writes its own.
  local written='%{http_code} %{num_connects} %{exitcode}\n'
  curl -sS --max-time 60 -w "$written" "${request[@]}" "$url" \
    --next --max-time 60 -w "$written" "${again[@]}" "$url" \
    > "$work/got/$name.codes" 2> "$work/got/$name.errors" || curl_status=$?
  local seconds=$((SECONDS - start)) first_code="" first_connects="" first_status=""
  local second_code="" second_connects="" second_status=""
  { read -r first_code first_connects first_status
    read -r second_code second_connects second_status; } < "$work/got/$name.codes" || true
  [ "${first_status:-x}" = 0 ] || curl_status=${first_status:-$curl_status}
  [ "$curl_status" != 0 ] || [ "${second_status:-x}" = 0 ] || curl_status=${second_status:-1}
  printf '  %-28s %-7s curl %-2s reply %-3s then %-3s on %s %s s\n' "$name" "$method" "$curl_status" \
    "${first_code:--}" "${second_code:--}" \
    "$([ "${second_connects:-1}" = 0 ] && echo 'the same connection' || echo 'a new connection')" \
    "$seconds" >> "$work/table"
  [ "$curl_status" = 0 ] || fail "$name: curl ended with status $curl_status: $(head -c 300 "$work/got/$name.errors")"
  [ "${first_code:-}" = "$code" ] || fail "$name: status ${first_code:-none}, not $code"
  [ "${second_code:-}" = 200 ] || fail "$name: the second request on the connection: status ${second_code:-none}"
  [ "${second_connects:-}" = 0 ] || fail "$name: the connection was not kept for the second request"
  if [ "$want" != - ]; then
    printf "$want" | cmp -s - "$work/got/$name.1" ||
      fail "$name: the reply is '$(head -c 200 "$work/got/$name.1" 2> /dev/null)'"
  fi
  if [ "$code" = 405 ]; then
    tr -d '\r' < "$work/got/$name.1.headers" | grep -qx 'Allow: GET, HEAD' ||
      fail "$name: no 'Allow: GET, HEAD' header"
  fi
  return 0
}

: > "$work/table"
for body in 0B 6B 100KiB 10MiB; do
  answer=$listing
  [ "$body" = 0B ] && answer="$protocol_error\n"
  run_case "tvstat-post-$body" tvstat POST "$body" 200 "$answer"
  run_case "tvstat-metrics-post-$body" tvstat-metrics POST "$body" 405 "$not_allowed\n"
done
run_case tvstat-put tvstat PUT 6B 200 "$listing"
run_case tvstat-metrics-put tvstat-metrics PUT 100KiB 405 "$not_allowed\n"
run_case tvstat-metrics-delete tvstat-metrics DELETE none 405 "$not_allowed\n"
run_case tvstat-metrics-get tvstat-metrics GET none 200 -
grep -qx 'tarvex_statistics_up 1' "$work/got/tvstat-metrics-get.1" || fail "tvstat-metrics-get: no scrape"

# HEAD: the headers of a scrape, no body.
code=$(curl -sS --max-time 30 -I -u "admin:$password" -o "$work/got/head.headers" -w '%{http_code}' \
  "${base}cgi-bin/tvstat-metrics") || code=curl-failed
[ "$code" = 200 ] || fail "HEAD tvstat-metrics: status $code"
tr -d '\r' < "$work/got/head.headers" | grep -qix 'content-type: text/plain; version=0.0.4; charset=utf-8' ||
  fail "HEAD tvstat-metrics: not the scrape's Content-Type"

echo "each request, then a second one on its connection:"
cat "$work/table"
# nginx warns of every body larger than its buffer that it keeps in a file:
# that is its way of taking one, not an error.
logged=$(tail -c +$((log_before + 1)) "$work/state/error.log" |
  grep -v '\[warn\].*a client request body is buffered to a temporary file' || true)
[ -z "$logged" ] || { fail "the server logged:"; printf '%s\n' "$logged" | head -20; }

bash "$server" stop "$pid"
pid=""
if [ $failures -ne 0 ]; then
  echo "$kind: $failures failures"
  exit 1
fi
echo "$kind: all passed"
