#!/usr/bin/env bash
# A real Prometheus scrapes tvstat-metrics over HTTPS by the shipped scrape
# example, as shipped but for its paths and target: the build installed as
# the package installs it, served by a web server with the shipped snippet
# and HTTPS on a certificate made for the test, which Prometheus takes for
# its CA (tls_config). A job that trusts another certificate gets nothing.
#
#   https_scrape_test.sh KIND BUILD
#     KIND   apache-event, lighttpd or nginx (tests/web/server.sh site)
#     BUILD  the build folder
#
# Exit status 77 (skipped) when prometheus, the web server or its TLS
# module, curl, htpasswd, openssl or python3 is missing, unless CI is true:
# then 1. PROMETHEUS names another prometheus.
set -euo pipefail

kind=${1:?usage: https_scrape_test.sh KIND BUILD}
build=${2:?usage: https_scrape_test.sh KIND BUILD}
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../web/server.sh
build=$(cd "$build" && pwd)

# shellcheck source=prometheus.sh
. "$here/prometheus.sh"
need_prometheus

work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-https-scrape.XXXXXX")
web_pid="" prometheus_pid=""
cleanup() {
  stop_prometheus
  if [ -n "$web_pid" ]; then bash "$server" stop "$web_pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

user=$(bash "$server" user)
chmod 755 "$work"
root=$work/root
bash "$server" stage "$build" "$root"
cp "$here/../../sample/data/statistics.txt" "$root/var/lib/tarvex/statistics.txt"
chmod -R a+rX "$root"
password=scrape-$$
htpasswd=$root/etc/tvstat/htpasswd
htpasswd -cbB "$htpasswd" prometheus "$password" 2> /dev/null
if [ "$(id -u)" = 0 ] && [ "$user" != root ]; then
  chgrp "$(id -gn "$user")" "$htpasswd"
  chmod 640 "$htpasswd"
fi
printf '%s\n' "$password" > "$work/tvstat.password"

# The server's certificate, and another that signed nothing of it.
for name in certificate other; do
  set +e
  bash "$server" certificate "$work/$name" 2> "$work/start.log"
  status=$?
  set -e
  [ $status -eq 77 ] && missing "$(cat "$work/start.log")"
  [ $status -eq 0 ] || { echo "FAIL no certificate made"; cat "$work/start.log"; exit 1; }
done

mkdir -p "$work/state" "$work/tsdb"
set +e
started=$(bash "$server" site "$kind" "$work/state" "$root" "$work/certificate/cert.pem" \
  "$work/certificate/key.pem" 2> "$work/start.log")
status=$?
set -e
[ $status -eq 77 ] && missing "$(cat "$work/start.log")"
[ $status -eq 0 ] || { echo "FAIL $kind did not start"; cat "$work/start.log"; exit 1; }
read -r port web_pid prefix https_port <<< "$started"
target=127.0.0.1:$https_port
echo "$kind: HTTPS on $target, the program at ${prefix}cgi-bin/tvstat-metrics"

{
  https_scrape_config "$root/usr/share/tvstat/monitoring" "$work/tvstat.password" \
    "$work/certificate/cert.pem" "$target"
  cat << JOB
  - job_name: other-ca
    metrics_path: ${prefix}cgi-bin/tvstat-metrics
    scheme: https
    tls_config:
      ca_file: $work/other/cert.pem
    basic_auth:
      username: prometheus
      password_file: $work/tvstat.password
    static_configs:
      - targets: ["$target"]
JOB
} > "$work/prometheus.yml"
grep -q '^    scheme: https$' "$work/prometheus.yml" && grep -qF "ca_file: $work/certificate/cert.pem" "$work/prometheus.yml" ||
  { echo "FAIL the scrape example scrapes no HTTPS with a CA file:"; cat "$work/prometheus.yml"; exit 1; }
check_config "$work/prometheus.yml" "$work"

start_prometheus "$work/prometheus.yml" "$work"
echo "prometheus: $api, pid $prometheus_pid"

wait_for 'up{job="tvstat"}' 1
wait_for 'tarvex_statistics_up{job="tvstat"}' 1
wait_for 'tarvex_server_users{job="tvstat"}' 42
wait_for 'up{job="other-ca"}' 0
# Refused for the certificate, not for the password or the program.
why=$(curl -sS --max-time 5 "$api/api/v1/targets" | python3 -c '
import json, sys
for target in json.load(sys.stdin)["data"]["activeTargets"]:
    if target["labels"]["job"] == "other-ca":
        print(target["lastError"])')
grep -qi 'certificate' <<< "$why" || fail "the job that trusts another certificate failed for another reason: $why"
echo "scraped over HTTPS, the certificate as CA: up 1, the sample's statistics; another CA: up 0 ($why)"

stop_prometheus
if [ $failures -ne 0 ]; then
  echo "$failures failures; the web server's log:"
  tail -n 20 "$work/state/error.log"
  exit 1
fi
echo "all passed"
