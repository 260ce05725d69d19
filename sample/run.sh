#!/bin/sh
# Runs tvstat on a copy of the sample data directory and prints the response
# of each main request, then a scrape of tvstat-metrics beside it.
# Usage: sample/run.sh [path of tvstat]
set -eu
program=$(cd "$(dirname "${1:-build/tvstat}")" && pwd)/$(basename "${1:-build/tvstat}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$here/data" "$work/data"
mkdir -p "$work/data/tarvex/html"
printf 'Directory=%s\n' "$work/data" > "$work/ostrel.ini"

ask() {
  printf '\n==> %s\n' "$1"
  printf '%s' "$1" | env -i OSTREL_INI="$work/ostrel.ini" REMOTE_USER=admin "$program"
  printf '\n'
}

printf '==> argument mode\n'
env -i OSTREL_INI="$work/ostrel.ini" "$program" -d
for token in Server Mem Disk Tarvex.Requests.Total Tarvex.Requests.* Tarvex.Command.* Server.Name; do
  ask "$token"
done
printf '\n==> srvnam.htm\n'
cat "$work/data/tarvex/html/srvnam.htm"
printf '\n\n==> no user\n'
printf 'Mem' | env -i OSTREL_INI="$work/ostrel.ini" "$program"
metrics=$(dirname "$program")/metrics/tvstat-metrics
if [ -x "$metrics" ]; then
  printf '\n==> tvstat-metrics?collect[]=Server\n'
  env -i OSTREL_INI="$work/ostrel.ini" REMOTE_USER=admin GATEWAY_INTERFACE=CGI/1.1 \
    REQUEST_METHOD=GET 'QUERY_STRING=collect[]=Server' "$metrics"
fi
