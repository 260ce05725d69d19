#!/usr/bin/env bash
# The installed Windows package behind a Windows web server under Wine:
# civetweb (built from Debian's source package) serves the page and runs the
# two programs from C:\Program Files\tvstat, as the MSI installs them, below
# /tvstat/ behind digest authentication, and srvnam.htm from the data
# directory's HTML folder, as the IIS configuration does.
#
#   civetweb_test.sh requests|browser SOURCE PACKAGE CIVETWEB WORK
#     requests  no login runs no program (401); with one, the listing, both
#               chart documents, the server-name page written and served
#               back, each a POST body on standard input, and the scrape in
#               both formats, byte for byte as a direct run of the installed
#               program; the settings files and web.config are not served
#     browser   the page in Chromium: no console error, no failed request,
#               the figures of the statistics file
#     SOURCE    the source tree; PACKAGE the folder of the MSI
#     CIVETWEB  civetweb.exe (civetweb_build.sh); WORK a folder of the test's own
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
mode=$1 source=$(cd "$2" && pwd) package=$3 civetweb=$4 work=$5
need wine wineboot wineserver curl
msi=$(ls "$package"/tvstat-*-x64.msi 2> /dev/null | head -1)
[ -n "$msi" ] || missing "no MSI in $package: windows.msi_build made none"
[ -f "$civetweb" ] || missing "no $civetweb: windows.civetweb_build made none"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
server_pid=
stop() {
  [ -z "$server_pid" ] || kill "$server_pid" 2> /dev/null || true
  wine_prefix_stop
}
trap stop EXIT

# --- The package installed silently, the data directory as a server leaves it ------
wine_prefix_start "$work/prefix"
cp "$msi" "$work/tvstat.msi"
(cd "$work" && expect "msiexec /i tvstat.msi DATADIR=... /qn" 0 \
  "$(msiexec_status /i tvstat.msi 'DATADIR=C:\Tarvex\Data' /qn)")
data=$(host_path 'C:\Tarvex\Data')
mkdir -p "$data/tarvex/html"
cp "$source/sample/data/statistics.txt" "$data/"
mkdir -p "$(host_path 'C:\civetweb\root')"
cp "$civetweb" "$(host_path 'C:\civetweb\civetweb.exe')"
realm='Tarvex administration'
printf 'admin:%s:%s\n' "$realm" "$(printf 'admin:%s:secret' "$realm" | md5sum | cut -d' ' -f1)" \
  > "$(host_path 'C:\civetweb\htdigest')"

# --- civetweb, as a Windows administrator would run it ------------------------------
port=$(bash "$source/tests/web/server.sh" port)
# Only the two programs run; the settings files and web.config are hidden; the
# page's folder is /tvstat/, the data directory's HTML folder /tvstat/html/.
wine 'C:\civetweb\civetweb.exe' \
  -listening_ports "127.0.0.1:$port" \
  -document_root 'C:\civetweb\root' \
  -url_rewrite_patterns '/tvstat/html/=C:/Tarvex/Data/tarvex/html/,/tvstat/=C:/Program Files/tvstat/web/' \
  -cgi_pattern '**/cgi-bin/tvstat.exe$|**/cgi-bin/tvstat-metrics.exe$' \
  -hide_files_patterns '**.ini$|**/web.config$' \
  -global_auth_file 'C:\civetweb\htdigest' -authentication_domain "$realm" \
  -enable_directory_listing no -index_files index.html \
  < /dev/null > "$work/civetweb.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  kill -0 "$server_pid" 2> /dev/null || { cat "$work/civetweb.log"; echo "civetweb did not start"; exit 1; }
  sleep 0.2
done
url=http://127.0.0.1:$port/tvstat
echo "civetweb under Wine at $url/"
login=(--digest -u admin:secret)

# An answer's status line and body, its headers left out.
ask() { curl -s --max-time 30 -D "$work/headers" -o "$work/body" -w '%{http_code}' "$@"; }
body() { cat "$work/body"; }
header() { tr -d '\r' < "$work/headers" | sed -n "s/^$1: //Ip"; }
# What the installed program answers when run directly, as the server runs it.
# The programs end with 0 whatever they answer: another status is Wine's,
# and what Wine said goes to the test's log.
direct() {
  local program=$1 input=$2 status=0
  shift 2
  printf '%s' "$input" | env REMOTE_USER=admin "$@" wine "C:\\Program Files\\tvstat\\web\\cgi-bin\\$program" \
    2> "$work/direct.err" || status=$?
  [ $status -eq 0 ] || printf 'the direct run of %s ended with %d: %s\n' "$program" $status "$(head -c 2000 "$work/direct.err")" >&2
}
# Its body: what follows the CGI header.
direct_body() { direct "$@" | sed '1,/^$/d'; }

case $mode in
requests)
  # No login, or a wrong one: refused, and no program runs (the page is not written).
  for credentials in "" "--digest -u admin:wrong" "--digest -u nobody:secret" "-u admin:secret"; do
    # shellcheck disable=SC2086
    expect "Server.Name with [$credentials]: 401" 401 "$(ask $credentials -d Server.Name "$url/cgi-bin/tvstat.exe")"
    # shellcheck disable=SC2086
    expect "the page with [$credentials]: 401" 401 "$(ask $credentials "$url/")"
  done
  expect "no login: no program ran" "" "$(ls "$data/tarvex/html")"

  for token in Mem Server Tarvex.Requests.* Tarvex.Command.* Disk Server.Version+more; do
    expect "POST $token: 200" 200 "$(ask "${login[@]}" --data-binary "$token" "$url/cgi-bin/tvstat.exe")"
    expect "POST $token: as a direct run" "$(direct_body tvstat.exe "$token" | md5sum)" "$(body | md5sum)"
    expect "POST $token: its type" "text/plain" "$(header Content-type)"
  done
  # Under IIS's Windows authentication the user is DOMAIN\user.
  expect "REMOTE_USER=TARVEX\\admin passes the gate" "Server.Version=9.0.1;" \
    "$(printf Server.Version | env 'REMOTE_USER=TARVEX\admin' wine "C:\\Program Files\\tvstat\\web\\cgi-bin\\tvstat.exe" 2> /dev/null | sed '1,/^$/d')"
  expect "the listing of Server" 'Content-type: text/plain

Server.Name=CN=Mail01/O=Acme;Server.Version=9.0.1;Server.Users=42;' "$(direct tvstat.exe Server)"
  body=$(direct tvstat.exe Tarvex.Requests.*)
  case $body in "Content-type: text/plain"*"# begin of file"*"# end of file") ok=yes ;; *) ok=no ;; esac
  expect "the request-rate chart is a whole document" yes "$ok"

  expect "POST Server.Name: 200" 200 "$(ask "${login[@]}" --data-binary Server.Name "$url/cgi-bin/tvstat.exe")"
  expect "POST Server.Name: confirmed" "Server name found" "$(body)"
  page=$(printf '<HTML>\n<BODY BGCOLOR="silver">\n<H3><CENTER>\nMail01/Acme\n</CENTER></H3>\n</BODY>\n</HTML>')
  expect "srvnam.htm written into the data directory's HTML folder" "$page" "$(cat "$data/tarvex/html/srvnam.htm")"
  expect "GET html/srvnam.htm: 200" 200 "$(ask "${login[@]}" "$url/html/srvnam.htm")"
  expect "GET html/srvnam.htm: the page written" "$page" "$(body)"
  # The body, not the query string, is the request.
  expect "POST with a query string: the body is the token" 200 \
    "$(ask "${login[@]}" --data-binary Server.Version "$url/cgi-bin/tvstat.exe?Mem")"
  expect "POST with a query string: answer" "Server.Version=9.0.1;" "$(body)"

  expect "the scrape: 200" 200 "$(ask "${login[@]}" "$url/cgi-bin/tvstat-metrics.exe?collect[]=Server" -g)"
  expect "the scrape: as a direct run" \
    "$(direct_body tvstat-metrics.exe '' QUERY_STRING='collect[]=Server' | md5sum)" "$(body | md5sum)"
  grep -q '^tarvex_server_info{' "$work/body" || fail "the scrape holds no tarvex_server_info"
  expect "the scrape: its type" "text/plain; version=0.0.4; charset=utf-8" "$(header Content-Type)"
  openmetrics='application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5'
  expect "the OpenMetrics scrape: 200" 200 \
    "$(ask "${login[@]}" -H "Accept: $openmetrics" "$url/cgi-bin/tvstat-metrics.exe?collect[]=Server" -g)"
  expect "the OpenMetrics scrape: as a direct run" \
    "$(direct_body tvstat-metrics.exe '' QUERY_STRING='collect[]=Server' HTTP_ACCEPT="$openmetrics" | md5sum)" \
    "$(body | md5sum)"
  expect "the OpenMetrics scrape ends with # EOF" "# EOF" "$(body | tail -1)"
  expect "the OpenMetrics scrape: its type" "application/openmetrics-text; version=1.0.0; charset=utf-8" \
    "$(header Content-Type)"

  # Never served: the settings files, web.config; with a login or without.
  for path in cgi-bin/ostrel.ini cgi-bin/tvstat-metrics.ini cgi-bin/OSTREL.INI web.config; do
    status=$(ask "${login[@]}" "$url/$path")
    case $status in 403|404) ok=refused ;; *) ok="status $status: $(head -c 80 "$work/body")" ;; esac
    expect "GET $path is refused" refused "$ok"
  done
  # The page and its modules, as installed.
  expect "GET /tvstat/: 200" 200 "$(ask "${login[@]}" "$url/")"
  expect "GET /tvstat/: the installed page" "$(md5sum < "$(host_path 'C:\Program Files\tvstat\web\index.html')")" \
    "$(md5sum < "$work/body")"
  expect "GET /tvstat/main.js: 200" 200 "$(ask "${login[@]}" "$url/main.js")"
  ;;
browser)
  need node
  result=0
  node "$here/page_check.mjs" "$url/" admin secret "$source/sample/data/statistics.txt" || result=$?
  [ "$result" = 77 ] && exit 77
  [ "$result" = 0 ] || fail "the page in Chromium (above)"
  ;;
esac
# Every request within the bounds: the server stopped by its pid.
kill "$server_pid" 2> /dev/null || true
wait "$server_pid" 2> /dev/null || true
server_pid=
finish
