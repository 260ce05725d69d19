#!/usr/bin/env bash
# Requests per second under each web server of the tests (tests/web/server.sh):
# tvstat's command-count chart against a static C program in the same CGI
# folder that reads its body as tvstat does and writes the same response
# bytes, taking turns round by round. It prints figures and fails nothing.
#
#   bench/servers.sh [--quick] [KIND...]
#
# Needs wrk, gcc with the static C library and the servers (those missing are
# left out). BENCH_BUILD names the build folder (build-bench by default),
# BENCH_SECONDS the length of one measurement, BENCH_ROUNDS their count,
# BENCH_CONNECTIONS the requests at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(apache-prefork apache-event lighttpd nginx busybox python)
seconds=${BENCH_SECONDS:-$([ $quick = 1 ] && echo 2 || echo 5)}
rounds=${BENCH_ROUNDS:-$([ $quick = 1 ] && echo 1 || echo 3)}
connections=${BENCH_CONNECTIONS:-8}
command -v wrk > /dev/null || { echo "servers.sh: wrk is not installed"; exit 0; }

build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVSTAT_TESTS=OFF > /dev/null
cmake --build "$build" --target tvstat -j2 > /dev/null
server=$root/tests/web/server.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-bench.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then bash "$server" stop "$pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/cgi-bin" "$work/data/tarvex/html"
cp "$build/tvstat" "$work/cgi-bin/tvstat"
cp "$root/sample/data/statistics.txt" "$work/data/statistics.txt"
printf 'Directory=%s\n' "$work/data" > "$work/ostrel.ini"
token='Tarvex.Command.*'
printf '%s' "$token" | env -i OSTREL_INI="$work/ostrel.ini" REMOTE_USER=admin "$work/cgi-bin/tvstat" \
  > "$work/response"

# The floor: reads the body (CONTENT_LENGTH bytes, or to the end of the input
# without it) and writes tvstat's response.
{
  printf 'static const unsigned char kResponse[] = {'
  od -An -v -tu1 "$work/response" | tr -s ' \n' ',,' | sed 's/^,//; s/,$//'
  cat << 'EOF'
};
#include <stdlib.h>
#include <unistd.h>
int main(void) {
  const char* text = getenv("CONTENT_LENGTH");
  unsigned long long left = text ? strtoull(text, NULL, 10) : ~0ull;
  char buffer[16384];
  while (left > 0) {
    ssize_t n = read(0, buffer, left < sizeof buffer ? left : sizeof buffer);
    if (n <= 0) break;
    left -= (unsigned long long)n;
  }
  return write(1, kResponse, sizeof kResponse) != sizeof kResponse;
}
EOF
} > "$work/floor.c"
gcc -O2 -static -o "$work/cgi-bin/floor" "$work/floor.c"
chmod -R a+rX "$work"

user=$(bash "$server" user)
password=bench-$$
hash=$(busybox httpd -m "$password" 2> /dev/null || openssl passwd -1 "$password")
printf 'admin:%s\n' "$hash" > "$work/htpasswd"
chmod 644 "$work/htpasswd"
cat > "$work/post.lua" << EOF
wrk.method = "POST"
wrk.body = "$token"
wrk.headers["Authorization"] = "Basic $(printf 'admin:%s' "$password" | base64 -w0)"
wrk.headers["Content-Type"] = "text/plain"
EOF

# Requests per second of one run of wrk, and its non-2xx count and errors.
measure() {
  local url=$1 out
  out=$(wrk -t2 -c"$connections" -d"${seconds}s" -s "$work/post.lua" "$url" 2>&1) || true
  local rate bad errors
  rate=$(awk '/^Requests\/sec:/ { print $2 }' <<< "$out")
  bad=$(awk '/Non-2xx/ { print $NF }' <<< "$out")
  errors=$(awk '/Socket errors/ { sub(/.*Socket errors: /, ""); print }' <<< "$out")
  printf '%s %s %s\n' "${rate:-0}" "${bad:-0}" "${errors:-none}"
}

median() { tr ' ' '\n' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

echo "tvstat under web servers: $token, $connections at once, $rounds x ${seconds} s each," \
  "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs"
# A server that closes each connection after its response shows as read
# errors of wrk; the requests are counted all the same.
printf '%-16s %12s %12s %7s  %s\n' server "tvstat/s" "floor/s" ratio notes
for kind in "${kinds[@]}"; do
  rm -rf "$work/state" "$work/site"
  mkdir -p "$work/state" "$work/site"
  chmod 755 "$work/site"
  set +e
  started=$(bash "$server" start "$kind" "$work/state" "$work/site" "$work/cgi-bin" \
    "$work/ostrel.ini" "$work/htpasswd" 2> "$work/start.log")
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    printf '%-16s %12s %12s %7s  %s\n' "$kind" - - - "not started: $(head -c 80 "$work/start.log")"
    continue
  fi
  read -r port pid <<< "$started"
  query=""
  [ "$kind" = python ] && query="?request=bench"
  base=http://127.0.0.1:$port/cgi-bin
  got=$(curl -sS -u "admin:$password" --data-binary "$token" "$base/tvstat$query")
  floor=$(curl -sS -u "admin:$password" --data-binary "$token" "$base/floor$query")
  notes=""
  [ "$got" = "$floor" ] && [ -n "$got" ] || notes="responses differ! "
  # A warm-up, for a server that starts more processes under load.
  measure "$base/tvstat$query" > /dev/null
  measure "$base/floor$query" > /dev/null
  tv=() fl=() bad_total=0 closes=0
  for round in $(seq 1 "$rounds"); do
    for program in tvstat floor; do
      read -r rate bad errors < <(measure "$base/$program$query")
      if [ $program = tvstat ]; then tv+=("$rate"); else fl+=("$rate"); fi
      bad_total=$((bad_total + bad))
      [ "$errors" = none ] || closes=1
    done
  done
  [ $bad_total = 0 ] || notes+="$bad_total answers not 2xx; "
  [ $closes = 0 ] || notes+="closes each connection; "
  bash "$server" stop "$pid"
  pid=""
  t=$(printf '%s ' "${tv[@]}" | median)
  f=$(printf '%s ' "${fl[@]}" | median)
  printf '%-16s %12.1f %12.1f %7.3f  %s\n' "$kind" "$t" "$f" "$(awk -v t="$t" -v f="$f" 'BEGIN { print (f > 0 ? t / f : 0) }')" \
    "rounds: ${tv[*]} / ${fl[*]}; ${notes}"
done
