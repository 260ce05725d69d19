#!/bin/sh
# Serves the administration page and both programs on the sample data, on
# this machine only, with a real web server: busybox httpd (package busybox)
# or else lighttpd (package lighttpd), with the configuration that is
# installed for it. Ctrl-C stops it and removes what it made.
#
#   sample/serve.sh [BUILD [PORT]]
#     BUILD  the build folder, build by default (the README's first command)
#     PORT   8080 by default; also PORT=... in the environment
#   SERVER=busybox or SERVER=lighttpd picks one of the two.
# Plain POSIX sh, as `sh sample/serve.sh` runs it; the server itself is
# started by tests/web/server.sh, which needs bash.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../tests/web/server.sh
build=${1:-build}
port=${2:-${PORT:-8080}}
login=demo password=demo

[ -x "$build/tvstat" ] || { echo "serve.sh: no $build/tvstat: build it first (see the README)" >&2; exit 1; }
build=$(cd "$build" && pwd)
kind=${SERVER:-}
if [ -z "$kind" ]; then
  if busybox httpd --help > /dev/null 2>&1; then kind=busybox
  elif PATH="$PATH:/usr/sbin" command -v lighttpd > /dev/null; then kind=lighttpd
  else echo "serve.sh: install busybox or lighttpd (apt-get install busybox)" >&2; exit 1
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-serve.XXXXXX")
pid=""
finish() {
  trap '' INT TERM
  if [ -n "$pid" ]; then bash "$server" stop "$pid" || true; fi
  rm -rf "$work"
}
trap 'finish; exit 0' INT TERM
trap finish EXIT

chmod 755 "$work"
bash "$server" stage "$build" "$work/root"
data=$work/root/var/lib/tarvex
cp "$here/data/statistics.txt" "$data/statistics.txt"
htpasswd=$work/root/etc/tvstat/htpasswd
case $kind in
  busybox) printf '%s:%s\n' "$login" "$(busybox httpd -m "$password")" > "$htpasswd" ;;
  *)
    if command -v htpasswd > /dev/null; then htpasswd -cbB "$htpasswd" "$login" "$password" 2> /dev/null
    else printf '%s:%s\n' "$login" "$(openssl passwd -1 "$password")" > "$htpasswd"
    fi
    ;;
esac
chmod -R a+rX "$work"
# Started by root, the server runs as another user, who writes srvnam.htm.
user=$(bash "$server" user)
[ "$user" = "$(id -un)" ] || chown "$user" "$data/tarvex/html"

mkdir -p "$work/state"
if ! started=$(SERVER_PORT=$port bash "$server" site "$kind" "$work/state" "$work/root"); then
  echo "serve.sh: $kind did not start on port $port (PORT=... picks another)" >&2
  exit 1
fi
# PORT PID PREFIX
# shellcheck disable=SC2086 # three words
set -- $started
pid=$2
cat << EOF
The administration page on the sample data, served by $kind:

    http://127.0.0.1:$port/

    login: $login, password: $password

Ctrl-C stops it.
EOF
while kill -0 "$pid" 2> /dev/null; do sleep 1; done
echo "serve.sh: $kind stopped by itself; its log:" >&2
cat "$work/state/error.log" >&2 || true
exit 1
