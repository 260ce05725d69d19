# Prometheus for the tests that run it (sourced): the tools they need, the
# shipped scrape example made a test's configuration, and the server started
# on 127.0.0.1. Needs $server, tests/web/server.sh.

# fail and missing.
# shellcheck source=../harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../harness.sh"

find_tool() { PATH="$PATH:/usr/sbin:/usr/bin" command -v "$1" || true; }

# need_prometheus: prometheus (PROMETHEUS names another) as $prometheus, and
# curl, htpasswd and python3, or the test is skipped.
need_prometheus() {
  prometheus=${PROMETHEUS:-$(find_tool prometheus)}
  [ -n "$prometheus" ] && [ -x "$prometheus" ] || missing "prometheus is not installed"
  command -v curl > /dev/null || missing "curl is not installed"
  command -v htpasswd > /dev/null || missing "htpasswd (apache2-utils) is not installed"
  command -v python3 > /dev/null || missing "python3 is not installed"
}

# scrape_config MONITORING PASSWORD_FILE TARGET...: the scrape example of
# MONITORING rewritten in one way only: its rules' folder becomes MONITORING,
# its password file PASSWORD_FILE, and the example's one target the TARGETs;
# then made the plain-HTTP scrape of the server's own machine as its comment
# says: https becomes http, and the tls_config goes. Behind a global section
# of scrapes and rule evaluations every second.
scrape_config() {
  shipped_scrape_config "$@" | sed -e 's|scheme: https$|scheme: http|' -e '/^ *tls_config:$/,/^ *ca_file:/d'
}

# https_scrape_config MONITORING PASSWORD_FILE CA_FILE TARGET...: the same
# over HTTPS, as shipped, its CA file CA_FILE.
https_scrape_config() {
  local monitoring=$1 password=$2 ca=$3
  shift 3
  shipped_scrape_config "$monitoring" "$password" "$@" | sed -e "s|/etc/prometheus/tvstat-ca.pem|$ca|"
}

shipped_scrape_config() {
  local monitoring=$1 password=$2 targets="" target
  shift 2
  for target; do targets+="\\1- $target\\n"; done
  printf 'global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n'
  sed -e "s|/usr/share/tvstat/monitoring/|$monitoring/|" \
    -e "s|/etc/prometheus/tvstat.password|$password|" \
    -e "s|^\\( *\\)- mail01.example.com\$|${targets%\\n}|" \
    "$monitoring/prometheus-scrape.yml"
}

# start_prometheus CONFIG FOLDER [AVOID]: Prometheus with CONFIG on a free port
# other than AVOID, its data and its log (prometheus.log) in FOLDER; started
# again on another port should that one be taken meanwhile. Sets api and
# prometheus_pid, or ends the test with the log.
start_prometheus() {
  local config=$1 folder=$2 avoid=${3:-} port deadline
  api="" prometheus_pid=""
  for _ in 1 2 3 4 5; do
    port=$(bash "$server" port)
    [ "$port" != "$avoid" ] || continue
    setsid "$prometheus" --config.file="$config" --storage.tsdb.path="$folder/tsdb" \
      --web.listen-address="127.0.0.1:$port" --log.level=warn \
      < /dev/null > "$folder/prometheus.log" 2>&1 &
    prometheus_pid=$!
    deadline=$((SECONDS + 30))
    while kill -0 "$prometheus_pid" 2> /dev/null && [ $SECONDS -lt $deadline ]; do
      if curl -sf --max-time 2 "http://127.0.0.1:$port/-/ready" > /dev/null 2>&1; then
        api=http://127.0.0.1:$port
        return 0
      fi
      sleep 0.2
    done
    stop_prometheus
    grep -qi 'address already in use' "$folder/prometheus.log" || break
  done
  echo "FAIL prometheus did not start:"
  cat "$folder/prometheus.log"
  exit 1
}

stop_prometheus() {
  [ -z "${prometheus_pid:-}" ] || bash "$server" stop "$prometheus_pid" || true
  prometheus_pid=""
}

# check_config CONFIG FOLDER: promtool reads CONFIG whole, rules and files
# included, or the test ends with what it said (FOLDER/check.log).
check_config() {
  local promtool
  promtool=$(dirname "$prometheus")/promtool
  [ -x "$promtool" ] || promtool=$(command -v promtool || true)
  [ -n "$promtool" ] || missing "promtool is not installed"
  "$promtool" check config "$1" > "$2/check.log" 2>&1 ||
    { echo "FAIL promtool check config:"; cat "$2/check.log"; exit 1; }
}

# The value of an instant query to the Prometheus at $api that gives one series, else what it gave.
query() {
  local answer
  answer=$(curl -sS --max-time 5 --data-urlencode "query=$1" "$api/api/v1/query" 2> /dev/null) || true
  if [ "$(grep -o '"value":' <<< "$answer" | wc -l)" = 1 ]; then
    sed -n 's/.*"value":\[[^,]*,"\([^"]*\)"\].*/\1/p' <<< "$answer"
  else
    printf '%s\n' "$answer"
  fi
}

# wait_for QUERY VALUE: until the query gives that one value, 20 s at most;
# a miss goes to the caller's fail.
wait_for() {
  local got deadline=$((SECONDS + 20))
  while :; do
    got=$(query "$1")
    [ "$got" = "$2" ] && return 0
    if [ $SECONDS -ge $deadline ]; then
      fail "$1 is '${got:0:300}', not $2"
      return 1
    fi
    sleep 0.25
  done
}
