#!/usr/bin/env bash
# A fleet of three Tarvex servers as the dashboard sees it: one lighttpd
# runs tvstat-metrics for three data directories, one on each of three ports
# (three instances), and a real Prometheus scrapes all three every second
# with the shipped rules. Mail03's server stopped writing its statistics 10
# minutes ago. Then every query of the dashboard, with job and instance at
# All, must give each of the three instances (fleet_queries.py), the first
# row's queries one row each, and the stale alert must fire for Mail03 only.
#
#   fleet_test.sh PROGRAM OUTPUT
#     PROGRAM  the built tvstat-metrics
#     OUTPUT   where the first row's results go, as a table (fleet-row.html)
#              and, with Chromium, its picture (dashboard-fleet-row.png)
#
# Exit status 77 (skipped) when prometheus, lighttpd, curl, htpasswd or python3 is
# missing, unless CI is true: then 1. PROMETHEUS and LIGHTTPD name others.
set -euo pipefail

program=${1:?usage: fleet_test.sh PROGRAM OUTPUT}
output=${2:?usage: fleet_test.sh PROGRAM OUTPUT}
here=$(cd "$(dirname "$0")" && pwd)
monitoring=$here/../../monitoring
sample=$here/../../sample/data/statistics.txt
server=$here/../web/server.sh

# shellcheck source=prometheus.sh
. "$here/prometheus.sh"
need_prometheus
lighttpd=${LIGHTTPD:-$(find_tool lighttpd)}
[ -n "$lighttpd" ] && [ -x "$lighttpd" ] || missing "lighttpd is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-fleet.XXXXXX")
web_pid="" prometheus_pid="" writer_pid=""
stop() { bash "$server" stop "$1" || true; }
cleanup() {
  [ -z "$writer_pid" ] || stop "$writer_pid"
  stop_prometheus
  [ -z "$web_pid" ] || stop "$web_pid"
  rm -rf "$work"
}
trap cleanup EXIT

user=$(bash "$server" user)
as_root=0
[ "$(id -u)" = 0 ] && [ "$user" != root ] && as_root=1
chmod 755 "$work"
mkdir -p "$work/cgi-bin" "$work/docroot" "$work/state" "$work/tsdb"
cp "$program" "$work/cgi-bin/tvstat-metrics"
cp "$here/../../sample/tvstat-metrics.ini" "$work/tvstat-metrics.ini"
password=fleet-$$
htpasswd -cbB "$work/htpasswd" prometheus "$password" 2> /dev/null
printf '%s\n' "$password" > "$work/prometheus.password"

# Three servers: their names, their request counts and Mail02's drive apart.
# Mail03's file was last written 10 minutes ago.
names=(Mail01 Mail02 Mail03)
for i in 0 1 2; do
  dir=$work/data$((i + 1))
  mkdir -p "$dir"
  sed -e "s|CN=Mail01/O=Acme|CN=${names[$i]}/O=Acme|" \
    -e "s|^Tarvex.Requests.Total\t12345\$|Tarvex.Requests.Total\t$((12345 + 1000 * i))|" \
    "$sample" > "$dir/statistics.txt"
  # Mail02's drive C 70 % used, the others' 80 %.
  [ $i != 1 ] || sed -i 's/^Disk.C.Free\t.*/Disk.C.Free\t32212254720/' "$dir/statistics.txt"
  printf 'Directory=%s\n' "$dir" > "$work/ostrel$((i + 1)).ini"
done
touch -m -d "@$(($(date +%s) - 600))" "$work/data3/statistics.txt"
chmod -R a+rX "$work"
[ "$as_root" = 0 ] || chown "$user" "$work/state"

# Mail01's and Mail02's servers go on publishing: every second, for 4
# minutes at most, 20 and 40 requests more, written beside and renamed.
write_on() {
  local n
  for n in $(seq 1 240); do
    for i in 1 2; do
      sed "s|^Tarvex.Requests.Total\t.*|Tarvex.Requests.Total\t$((12345 + 1000 * (i - 1) + 20 * i * n))|" \
        "$work/data$i/statistics.txt" > "$work/data$i/statistics.txt.new"
      chmod a+r "$work/data$i/statistics.txt.new"
      mv "$work/data$i/statistics.txt.new" "$work/data$i/statistics.txt"
    done
    sleep 1
  done
}
write_on &
writer_pid=$!

ports=()
for _ in 1 2 3; do
  while :; do
    port=$(bash "$server" port)
    [[ " ${ports[*]} " == *" $port "* ]] || break
  done
  ports+=("$port")
done

# One lighttpd: a data directory for each port that it listens on.
{
  cat << EOF
server.modules = ("mod_access", "mod_alias", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = ${ports[0]}
server.document-root = "$work/docroot"
server.errorlog = "$work/state/error.log"
server.upload-dirs = ("$work/state")
auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "$work/htpasswd"
alias.url = ("/tvstat/cgi-bin/" => "$work/cgi-bin/")
\$HTTP["url"] =^ "/tvstat/cgi-bin/" {
  auth.require = ("" => ("method" => "basic", "realm" => "tvstat", "require" => "valid-user"))
  cgi.assign = ("" => "")
}
EOF
  [ "$as_root" = 0 ] || printf 'server.username = "%s"\nserver.groupname = "%s"\n' "$user" "$(id -gn "$user")"
  # The first data directory is the main port's; each other port's block
  # replaces the environment for its requests.
  printf 'setenv.add-environment = ("OSTREL_INI" => "%s", "TVSTAT_METRICS_INI" => "%s")\n' \
    "$work/ostrel1.ini" "$work/tvstat-metrics.ini"
  for i in 1 2; do
    printf '$SERVER["socket"] == "127.0.0.1:%s" {\n' "${ports[$i]}"
    printf '  setenv.add-environment = ("OSTREL_INI" => "%s", "TVSTAT_METRICS_INI" => "%s")\n}\n' \
      "$work/ostrel$((i + 1)).ini" "$work/tvstat-metrics.ini"
  done
} > "$work/lighttpd.conf"
: > "$work/state/error.log"
[ "$as_root" = 0 ] || chown "$user" "$work/state/error.log"
setsid "$lighttpd" -D -f "$work/lighttpd.conf" < /dev/null > "$work/state/console.log" 2>&1 &
web_pid=$!
targets=()
for port in "${ports[@]}"; do targets+=("127.0.0.1:$port"); done
for target in "${targets[@]}"; do
  for _ in $(seq 1 100); do
    code=$(curl -sS --max-time 5 -u "prometheus:$password" -o /dev/null -w '%{http_code}' \
      "http://$target/tvstat/cgi-bin/tvstat-metrics" 2> /dev/null) || true
    [ "$code" = 200 ] && break
    kill -0 "$web_pid" 2> /dev/null || break
    sleep 0.1
  done
  [ "$code" = 200 ] || { echo "FAIL lighttpd on $target: status $code"; cat "$work/state/"*.log; exit 1; }
done
echo "lighttpd: pid $web_pid, tvstat-metrics on ${targets[*]}"

# The shipped scrape example with the three targets, over http, every second.
scrape_config "$monitoring" "$work/prometheus.password" "${targets[@]}" > "$work/prometheus.yml"
grep -q "${targets[2]}" "$work/prometheus.yml" || { echo "FAIL the targets were not written in"; exit 1; }

start_prometheus "$work/prometheus.yml" "$work"
echo "prometheus: $api, pid $prometheus_pid"

mkdir -p "$output"
status=0
python3 "$here/fleet_queries.py" "$api" "$monitoring/tvstat-dashboard.json" "$output/fleet-row.html" \
  "${targets[@]}" || status=1

chromium=${CHROMIUM:-$(find_tool chromium)}
if [ -n "$chromium" ] && [ -f "$output/fleet-row.html" ]; then
  # Chromium refuses to run as root without --no-sandbox.
  "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1100,330 \
    --screenshot="$output/dashboard-fleet-row.png" "file://$output/fleet-row.html" > /dev/null 2>&1 ||
    echo "(no picture of the first row: Chromium failed)"
fi
[ $status = 0 ] || { echo "FAIL (above)"; tail -n 20 "$work/state/error.log"; exit 1; }
echo "all passed"
