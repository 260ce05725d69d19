#!/usr/bin/env bash
# A real Prometheus scrapes tvstat-metrics, installed as the package installs
# it and served by lighttpd with the shipped snippet (HTTP Basic
# authentication), once a second, by the shipped scrape example and with the
# shipped alert rules, and the test reads what it stored through its HTTP
# API. The test makes the alerts fire, or start their wait: a file 10
# minutes old, a drive 95 % used, statistics past the limit, a misspelt
# setting, a removed file, a target where nothing answers. In those states
# every expression of the shipped rules and dashboard must give data
# (shipped_queries.py); the one alert that the test cannot fire, on the
# host's own file systems, is evaluated without its comparison.
#
#   prometheus_test.sh PROGRAM
#     PROGRAM  the built tvstat-metrics: the build folder above it (the one
#              with CMakeCache.txt) is installed below a scratch folder
#              (server.sh stage)
#
# Exit status 77 (skipped) when prometheus, lighttpd, curl, htpasswd or python3 is
# missing, unless CI is true: then 1. PROMETHEUS names another prometheus.
set -euo pipefail

program=${1:?usage: prometheus_test.sh PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../sample/data
server=$here/../web/server.sh
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

# shellcheck source=../monitoring/prometheus.sh
. "$here/../monitoring/prometheus.sh"
need_prometheus

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-prometheus.XXXXXX")
web_pid="" prometheus_pid=""
cleanup() {
  stop_prometheus
  if [ -n "$web_pid" ]; then bash "$server" stop "$web_pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

user=$(bash "$server" user)
as_root=0
[ "$(id -u)" = 0 ] && [ "$user" != root ] && as_root=1

# The deployment: the build installed below $root as the package installs it
# below /, the sample statistics in the data directory that ostrel.ini names,
# the scrape's user in the password file that the snippet names.
build=$(dirname "$program")
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || { echo "FAIL no build folder above $program"; exit 1; }
chmod 755 "$work"
root=$work/root
bash "$server" stage "$build" "$root"
mkdir -p "$work/state" "$work/tsdb"
data=$root/var/lib/tarvex
monitoring=$root/usr/share/tvstat/monitoring
cp "$samples/statistics.txt" "$data/statistics.txt"
chmod -R a+rX "$root"
password=scrape-$$
htpasswd=$root/etc/tvstat/htpasswd
htpasswd -cbB "$htpasswd" prometheus "$password" 2> /dev/null
if [ "$as_root" = 1 ]; then
  chgrp "$(id -gn "$user")" "$htpasswd"
  chmod 640 "$htpasswd"
fi

set +e
started=$(bash "$server" site lighttpd "$work/state" "$root" 2> "$work/start.log")
status=$?
set -e
[ $status -eq 77 ] && missing "$(cat "$work/start.log")"
[ $status -eq 0 ] || { echo "FAIL lighttpd did not start"; cat "$work/start.log"; exit 1; }
read -r port web_pid prefix <<< "$started"
metrics=http://127.0.0.1:$port${prefix}cgi-bin/tvstat-metrics
echo "lighttpd: 127.0.0.1:$port, pid $web_pid, the program at $metrics"

# The program answers there before Prometheus asks.
code=$(curl -sS --max-time 10 -u "prometheus:$password" -o "$work/scrape" -D "$work/headers" \
  -w '%{http_code}' "$metrics") || true
[ "$code" = 200 ] || fail "a scrape with curl: status $code"
grep -qi '^content-type: text/plain; version=0.0.4; charset=utf-8' "$work/headers" ||
  fail "a scrape with curl: $(grep -i '^content-type' "$work/headers")"
code=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' \
  "$metrics") || true
[ "$code" = 401 ] || fail "a scrape without credentials: status $code, not 401"
# lighttpd answers a wrong password late, later than a scrape waits.
code=$(curl -sS --max-time 10 -u "prometheus:not-$password" -o /dev/null -w '%{http_code}' \
  "$metrics") || true
[ "$code" = 401 ] || fail "a scrape with a wrong password: status $code, not 401"

# The installed scrape example, rewritten in one way only: the installed
# paths of the rules and the password file get $root in front, as server.sh
# does for the snippet, https becomes http without the tls_config (the plain
# scrape from the same machine that the example's comment describes), and the
# example's target becomes the test's server and a port where nothing answers. A global section with
# scrapes and rule evaluations every second goes in front, a job with a wrong
# password behind.
dead_port=$(bash "$server" port)
mkdir -p "$root/etc/prometheus"
printf '%s\n' "$password" > "$root/etc/prometheus/tvstat.password"
chmod 600 "$root/etc/prometheus/tvstat.password"
write_config() {
  scrape_config "$monitoring" "$root/etc/prometheus/tvstat.password" \
    "127.0.0.1:$port" "127.0.0.1:$dead_port"
  cat << EOF
  - job_name: wrong-password
    metrics_path: ${prefix}cgi-bin/tvstat-metrics
    basic_auth:
      username: prometheus
      password: not-$password
    static_configs:
      - targets: ["127.0.0.1:$port"]
EOF
}
write_config > "$work/prometheus.yml"
# Every rewrite took: no installed path without $root, no https and not the
# example's host is left outside comments.
for left in ' /usr/share/tvstat' ' /etc/prometheus' https mail01.example.com; do
  if grep -v '^ *#' "$work/prometheus.yml" | grep -qF -- "$left"; then
    echo "FAIL the scrape example's $left was not rewritten:"
    cat "$work/prometheus.yml"
    exit 1
  fi
done
grep -qx " *- 127.0.0.1:$dead_port" "$work/prometheus.yml" ||
  { echo "FAIL the scrape example's target was not rewritten:"; cat "$work/prometheus.yml"; exit 1; }
# promtool checks the whole of it, the rules and the password file it names
# included.
check_config "$work/prometheus.yml" "$work"

start_prometheus "$work/prometheus.yml" "$work" "$dead_port"
echo "prometheus: $api, pid $prometheus_pid, scraping every second"

target=127.0.0.1:$port
dashboard=$monitoring/tvstat-dashboard.json
# Every expression of the rules and the dashboard, for the server's target;
# answered ones are kept in the file, so each state adds what it answers.
shipped_queries() {
  python3 "$here/shipped_queries.py" "$api" "$dashboard" "$work/answered" \
    job=tvstat "instance=$target" __rate_interval=4s 'page_url=http://$1/tvstat/'
}

# The file published as the server does: written beside, then renamed, with
# the modification time given (Unix seconds).
publish() {
  local when=$1
  chmod a+r "$data/statistics.txt.new"
  touch -m -d "@$when" "$data/statistics.txt.new"
  mv "$data/statistics.txt.new" "$data/statistics.txt"
}

# --- The file as it stands ------------------------------------------------------
written=$(($(date +%s) - 5))
cp "$data/statistics.txt" "$data/statistics.txt.new"
publish "$written"
wait_for "up{job=\"tvstat\",instance=\"$target\"}" 1
wait_for "up{job=\"tvstat\",instance=\"127.0.0.1:$dead_port\"}" 0
wait_for 'tarvex_statistics_up' 1
wait_for 'tarvex_statistics_modified_timestamp_seconds' "$written"
wait_for 'tarvex_server_info{name="CN=Mail01/O=Acme",version="9.0.1"}' 1
wait_for 'tarvex_server_users' 42
wait_for 'tarvex_requests_total' 12345
wait_for 'tarvex_requests_in_window{window="1m"}' 11
wait_for 'tarvex_requests_in_window_peak{window="1d"}' 700
wait_for 'tarvex_commands_total{command="OpenDocument"}' 1400
wait_for 'tarvex_memory_free_bytes' 536870912
wait_for 'tarvex_drive_free_bytes{drive="C"}' 21474836480
# Each chart's bars are whole families: four windows of totals and of peaks,
# the commands without their total, so that their sum is the commands'.
wait_for 'count(tarvex_requests_in_window)' 4
wait_for 'count(tarvex_requests_in_window_peak)' 4
wait_for 'count(tarvex_commands_total)' \
  "$(awk -F'\t' '$1 ~ /^Tarvex\.Command\./ && $1 != "Tarvex.Command.Total"' "$data/statistics.txt" | wc -l)"
wait_for 'sum(tarvex_commands_total)' \
  "$(awk -F'\t' '$1 ~ /^Tarvex\.Command\./ && $1 != "Tarvex.Command.Total" { s += $2 } END { print s }' \
    "$data/statistics.txt")"
wait_for 'up{job="wrong-password"}' 0
echo "scraped: up 1, the sample's statistics, windows and commands, both charts; a wrong password: up 0"

# --- The file replaced by rename, as the server publishes it -----------------------
sed -e 's/^Server.Users\t42$/Server.Users\t43/' \
  -e 's/^Tarvex.Requests.Per1Minute.Total\t11$/Tarvex.Requests.Per1Minute.Total\t17/' \
  -e 's/^Tarvex.Command.OpenDocument\t1400$/Tarvex.Command.OpenDocument\t1401/' \
  "$data/statistics.txt" > "$data/statistics.txt.new"
written=$(date +%s)
publish "$written"
wait_for 'tarvex_server_users' 43
wait_for 'tarvex_requests_in_window{window="1m"}' 17
wait_for 'tarvex_commands_total{command="OpenDocument"}' 1401
wait_for 'tarvex_statistics_modified_timestamp_seconds' "$written"
echo "replaced by rename: the new values arrived"

# --- The alerts fire: a file 10 minutes old, with a drive 95 % used and ---------
# 10,000 statistics more outside the table, past the default limit; a line of
# the settings misspelt, so that every setting keeps its default.
{
  cat "$data/statistics.txt"
  printf 'Disk.D.Size\t1000000000\nDisk.D.Free\t50000000\n'
  awk 'BEGIN { for (i = 0; i < 10000; ++i) printf "Filler.Statistic%05d\t%d\n", i, i }'
} > "$data/statistics.txt.new"
printf 'SampleLimits=100\n' >> "$root/etc/tvstat/tvstat-metrics.ini"
written=$(($(date +%s) - 600))
publish "$written"
wait_for 'tarvex_statistics_modified_timestamp_seconds' "$written"
wait_for 'ALERTS{alertname="TarvexStatisticsStale",alertstate="firing"}' 1
wait_for 'ALERTS{alertname="TarvexDriveAlmostFull",alertstate="pending",drive="D"}' 1
wait_for 'count(ALERTS{alertname="TarvexDriveAlmostFull"})' 1
wait_for 'ALERTS{alertname="TarvexStatisticsOverLimit",alertstate="pending"}' 1
wait_for 'ALERTS{alertname="TvstatSettingsRefused",alertstate="pending"}' 1
wait_for "ALERTS{alertname=\"TvstatTargetDown\",alertstate=\"pending\",instance=\"127.0.0.1:$dead_port\"}" 1
wait_for 'count(ALERTS{alertname="TvstatTargetDown"})' 1
echo "an old file, a full drive, statistics over the limit, a misspelt setting: their alerts fire or wait;"
echo "a target that does not answer: its alert waits"
echo "the shipped expressions, with the alerts above:"
shipped_queries || true

# --- The file removed: the target is up, the statistics are not -------------------
rm "$data/statistics.txt"
wait_for 'tarvex_statistics_up' 0
wait_for 'tarvex_statistics_error_info{reason="Statistics are not available: not found"}' 1
wait_for "up{job=\"tvstat\",instance=\"$target\"}" 1
wait_for 'count(tvstat_build_info)' 1
wait_for 'ALERTS{alertname="TarvexStatisticsUnreadable",alertstate="pending"}' 1
# Its description asks Prometheus for the reason.
description=$(curl -sS --max-time 5 "$api/api/v1/alerts" | python3 -c '
import json, sys
for alert in json.load(sys.stdin)["data"]["alerts"]:
    if alert["labels"]["alertname"] == "TarvexStatisticsUnreadable":
        print(alert["annotations"]["description"])')
expected="tvstat-metrics on $target has not read the statistics file for 5 minutes:"
expected+=" Statistics are not available: not found."
[ "$description" = "$expected" ] ||
  fail "TarvexStatisticsUnreadable's description is '$description', not '$expected'"
echo "removed: tarvex_statistics_up 0 and the reason, up still 1, its alert waits"
echo "the shipped expressions that gave nothing before, with the file removed:"
shipped_queries || fail "an expression of the shipped rules or dashboard gives no data (above)"

stop_prometheus
if [ $failures -ne 0 ]; then
  echo "$failures failures; the web server's log:"
  tail -n 20 "$work/state/error.log"
  exit 1
fi
echo "all passed"
