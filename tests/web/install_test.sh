#!/usr/bin/env bash
# cmake --install lays the build out as Debian does (staged here with
# DESTDIR): the programs stripped in lib/cgi-bin, the page's files alone in
# share/tvstat/web, the configuration and the web servers' snippets below /etc,
# which a second install leaves as the administrator left them.
#   install_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=${1:?usage: install_test.sh BUILD-DIR SOURCE-DIR}
source=${2:?usage: install_test.sh BUILD-DIR SOURCE-DIR}
stage=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-install.XXXXXX")
trap 'rm -rf "$stage" "$stage.log"' EXIT
# shellcheck source=../harness.sh
. "$(dirname "$0")/../harness.sh"
install() { DESTDIR=$stage cmake --install "$build" > "$stage.log" 2>&1 || { cat "$stage.log"; exit 1; }; }

install
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$prefix" = /usr ] || { echo "SKIPPED: the build installs below $prefix, not /usr"; exit 77; }
listing=$(cd "$stage" && find . -type f | LC_ALL=C sort)
page=$(cd "$source/web" && find . -maxdepth 1 -type f \
  \( -name '*.html' -o -name '*.js' -o -name '*.css' -o -name '*.svg' \) | sed 's|^\.|./usr/share/tvstat/web|')
# The alert rules, the scrape example and the dashboard, all of them.
monitoring=""
[ ! -d "$source/monitoring" ] ||
  monitoring=$(cd "$source/monitoring" && find . -type f | sed 's|^\.|./usr/share/tvstat/monitoring|')
# The documents deployment.md links to, beside it, and the manual pages.
installed_docs=$(printf './usr/share/doc/tvstat/%s ' configuration.md metrics.md monitoring.md page.md \
  admin-page.png admin-page-dark.png admin-page-failing.png admin-page-stale.png admin-page-phone.png \
  admin-page-log-axis.png dashboard-fleet-row.png; printf './usr/share/man/man8/%s.8.gz ' tvstat tvstat-metrics)
expected=$(printf '%s\n' ./etc/apache2/conf-available/tvstat.conf \
  ./etc/lighttpd/conf-available/50-tvstat.conf \
  ./etc/nginx/snippets/tvstat.conf \
  ./etc/tvstat/ostrel.ini \
  ./etc/tvstat/tvstat-metrics.ini \
  ./usr/lib/cgi-bin/tvstat \
  ./usr/lib/cgi-bin/tvstat-metrics \
  ./usr/share/doc/tvstat/CHANGELOG.md.gz \
  ./usr/share/doc/tvstat/NEWS.Debian.gz \
  ./usr/share/doc/tvstat/changelog.gz \
  ./usr/share/doc/tvstat/copyright \
  ./usr/share/doc/tvstat/deployment.md \
  ./usr/share/doc/tvstat/examples/busybox-httpd.conf \
  ./usr/share/lintian/overrides/tvstat \
  "$page" $monitoring $installed_docs | LC_ALL=C sort)
[ "$listing" = "$expected" ] || { fail "installed files:"; diff <(echo "$expected") <(echo "$listing") || true; }

for file in etc/tvstat/ostrel.ini:sample/ostrel.ini \
    etc/tvstat/tvstat-metrics.ini:sample/tvstat-metrics.ini \
    etc/apache2/conf-available/tvstat.conf:conf/apache2/tvstat.conf \
    etc/nginx/snippets/tvstat.conf:conf/nginx/tvstat.conf \
    etc/lighttpd/conf-available/50-tvstat.conf:conf/lighttpd/50-tvstat.conf \
    usr/share/doc/tvstat/examples/busybox-httpd.conf:conf/busybox/httpd.conf \
    usr/share/doc/tvstat/copyright:LICENSE \
    usr/share/doc/tvstat/deployment.md:docs/deployment.md \
    usr/share/doc/tvstat/metrics.md:docs/metrics.md usr/share/doc/tvstat/page.md:docs/page.md; do
  cmp -s "$stage/${file%%:*}" "$source/${file#*:}" || fail "${file%%:*} is not ${file#*:}"
done
# A build for debugging, or with the sanitizers, keeps its symbols.
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
strips=yes
case "$(setting CMAKE_BUILD_TYPE)" in Debug | RelWithDebInfo) strips=no ;; esac
[ "$(setting TVSTAT_SANITIZE)" != ON ] && [ "$(setting TVSTAT_FUZZ)" != ON ] || strips=no
for program in tvstat tvstat-metrics; do
  [ -x "$stage/usr/lib/cgi-bin/$program" ] || fail "$program is not executable"
  if [ $strips = yes ] && command -v readelf > /dev/null &&
    readelf -S "$stage/usr/lib/cgi-bin/$program" | grep -q '\.symtab'; then
    fail "$program is not stripped"
  fi
done

# The shipped configuration names the data directory that the snippets serve
# srvnam.htm from.
answer=$(env OSTREL_INI="$stage/etc/tvstat/ostrel.ini" "$stage/usr/lib/cgi-bin/tvstat" -d)
[ "$answer" = "Data directory is /var/lib/tarvex" ] || fail "tvstat -d: $answer"
for snippet in etc/apache2/conf-available/tvstat.conf etc/nginx/snippets/tvstat.conf \
    etc/lighttpd/conf-available/50-tvstat.conf; do
  grep -q '/var/lib/tarvex/tarvex/html/srvnam.htm' "$stage/$snippet" ||
    fail "$snippet serves srvnam.htm from elsewhere"
done

# Installed again: what the administrator changed stays, what is gone returns.
printf 'Directory=/srv/tarvex\n' > "$stage/etc/tvstat/ostrel.ini"
printf '# mine\n' > "$stage/etc/apache2/conf-available/tvstat.conf"
rm "$stage/etc/tvstat/tvstat-metrics.ini"
install
[ "$(cat "$stage/etc/tvstat/ostrel.ini")" = "Directory=/srv/tarvex" ] || fail "a second install replaced ostrel.ini"
[ "$(cat "$stage/etc/apache2/conf-available/tvstat.conf")" = "# mine" ] ||
  fail "a second install replaced the Apache snippet"
cmp -s "$stage/etc/tvstat/tvstat-metrics.ini" "$source/sample/tvstat-metrics.ini" ||
  fail "a second install did not bring back tvstat-metrics.ini"

[ $failures -eq 0 ] || exit 1
echo "installed: $(echo "$listing" | wc -l) files; a second install kept what was changed"
