#!/usr/bin/env bash
# sample/serve.sh as the README runs it (sh sample/serve.sh): it prints where the page is and the
# login, the page and a request answer there, and Ctrl-C (SIGINT) stops the
# server and removes what it made.
#   serve_test.sh KIND BUILD     KIND: busybox or lighttpd
set -euo pipefail
kind=${1:?usage: serve_test.sh KIND BUILD}
build=${2:?usage: serve_test.sh KIND BUILD}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

# shellcheck source=../harness.sh
. "$here/../harness.sh"
case $kind in
  busybox) busybox httpd --help > /dev/null 2>&1 || missing "busybox (with httpd) is not installed" ;;
  lighttpd) PATH="$PATH:/usr/sbin" command -v lighttpd > /dev/null || missing "lighttpd is not installed" ;;
esac
command -v curl > /dev/null || missing "curl is not installed"

# serve.sh makes its scratch folder below TMPDIR: this one, to see it go.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-serve-test.XXXXXX")
mkdir "$scratch/tmp"
chmod 755 "$scratch" "$scratch/tmp"
port=$(bash "$here/server.sh" port)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# With job control, a job started in the background keeps SIGINT, as at a prompt.
set -m
# As the README runs it: with sh, which is dash on Debian.
(cd "$source" && TMPDIR=$scratch/tmp SERVER=$kind exec sh sample/serve.sh "$build" "$port") > "$scratch/out" 2>&1 &
pid=$!
set +m
for _ in $(seq 1 300); do
  grep -q 'Ctrl-C stops it' "$scratch/out" 2> /dev/null && break
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.1
done
expected="The administration page on the sample data, served by $kind:

    http://127.0.0.1:$port/

    login: demo, password: demo

Ctrl-C stops it."
[ "$(cat "$scratch/out")" = "$expected" ] || { fail "serve.sh wrote:"; cat "$scratch/out"; exit 1; }

# The page, wherever the root leads, and a request relative to it, as the page makes it.
page=$(curl -sS --max-time 10 -L -u demo:demo -o "$scratch/page" -w '%{http_code} %{url_effective}' \
  "http://127.0.0.1:$port/") || true
[ "${page%% *}" = 200 ] || fail "the page: status ${page%% *}"
cmp -s "$scratch/page" "$source/web/index.html" || fail "the page is not web/index.html"
url=${page#* }
url=${url/demo:demo@/}
answer=$(curl -sS --max-time 10 -u demo:demo --data-binary 'Server' "${url%/*}/cgi-bin/tvstat") || true
[ "$answer" = 'Server.Name=CN=Mail01/O=Acme;Server.Version=9.0.1;Server.Users=42;' ] ||
  fail "the Server request: '$answer'"

kill -INT "$pid"
status=0
for _ in $(seq 1 300); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2> /dev/null; then
  fail "serve.sh still runs 30 s after Ctrl-C"
else
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || fail "serve.sh ended with status $status after Ctrl-C"
fi
! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || fail "port $port still answers after Ctrl-C"
left=$(ls -A "$scratch/tmp")
[ -z "$left" ] || fail "serve.sh left $left behind"

[ $failures -eq 0 ] || exit 1
echo "serve.sh with $kind: the page and a request at http://127.0.0.1:$port/, stopped by Ctrl-C"
