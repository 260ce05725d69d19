#!/usr/bin/env bash
# The Debian package through its whole life, as an administrator lives it:
# built by package/build.sh, installed with apt-get, served by Apache with
# Debian's own configuration, removed, installed again, disabled by the
# administrator, purged, and an upgrade from the 1.0.0 package (built from
# that release's commit) with an edited conffile, whose news (NEWS.Debian,
# as apt-listchanges shows it) tells of HTTPS. After each step it prints what
# is enabled.
#
#   package_test.sh SOURCE
#     SOURCE  the source tree, a git checkout that holds the 1.0.0 commit
#
# It runs as root only, in a mount namespace of its own where /etc, /usr and
# /var are overlays of the machine's, thrown away at its end: the machine is
# left as it was found, which the test checks, whether or not tvstat is
# installed on it (inside, an installed tvstat is purged first). Without root
# or a tool it skips (exit status 77), unless CI is true: then it fails.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../web/server.sh
samples=$here/../../sample/data
# The last commit of release 1.0.0.
release_1_0_0=c64c36d158ae9f2c77a04bcb9916e9b65de33f4c

# shellcheck source=../harness.sh
. "$here/../harness.sh"


# What the package and the test touch.
snapshot() {
  # A folder's size is its file system's business, not the package's.
  { find /etc/apache2 /etc/nginx /etc/lighttpd /etc/tvstat /usr/lib/cgi-bin /usr/share/tvstat \
      /usr/share/doc/tvstat /usr/share/lintian/overrides/tvstat /var/lib/tarvex /var/lib/apache2 \
      \( -type d -printf '%p d %m\n' \) -o -printf '%p %y %m %s %l\n' 2> /dev/null || true; } | LC_ALL=C sort
  dpkg-query -W -f '${Package} ${Status} ${Version}\n' tvstat 2> /dev/null || true
}

# --- Outside: the two packages, then the life inside the namespace ---------------------
outside() {
  local source=$1
  source=$(cd "$source" && pwd)
  [ "$(id -u)" = 0 ] || missing "the package test installs a package: it runs as root only"
  local tool
  for tool in cmake cpack git dpkg dpkg-deb dpkg-parsechangelog apt-get a2enconf a2query apache2 htpasswd \
      curl unshare lighty-enable-mod lighttpd; do
    command -v "$tool" > /dev/null || missing "$tool is not installed"
  done
  command -v man > /dev/null || missing "man is not installed (man-db): the manual pages are read with it"
  id www-data > /dev/null 2>&1 || missing "there is no user www-data"
  grep -qw overlay /proc/filesystems || missing "the kernel has no overlay file system"
  git -C "$source" cat-file -e "$release_1_0_0^{commit}" 2> /dev/null ||
    missing "$source holds no commit $release_1_0_0 (release 1.0.0): a clone with its history is needed"

  work=$(mktemp -d "${TMPDIR:-/tmp}/tvstat-package.XXXXXX")
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  snapshot > "$work/machine.before"

  # The packages, as package/build.sh makes them: this source's and 1.0.0's.
  mkdir "$work/source-1.0.0"
  git -C "$source" archive "$release_1_0_0" | tar -x -C "$work/source-1.0.0"
  local name
  for name in new:"$source" old:"$work/source-1.0.0"; do
    JOBS=${JOBS:-4} sh "$source/package/build.sh" "$work/build-${name%%:*}" "${name#*:}" \
      > "$work/build-${name%%:*}.log" 2>&1 || { cat "$work/build-${name%%:*}.log"; exit 1; }
  done
  new=$(ls "$work"/build-new/tvstat_*.deb) old=$(ls "$work"/build-old/tvstat_*.deb)
  echo "packages: $(basename "$new") ($(stat -c %s "$new") bytes), $(basename "$old")"
  [ "$(dpkg-deb -f "$old" Version)" = 1.0.0 ] || fail "the 1.0.0 package is $(dpkg-deb -f "$old" Version)"
  check_package "$new"

  local status=0
  unshare --mount --propagation private bash "$0" --inside "$work" "$new" "$old" || status=$?
  [ $status -eq 0 ] || failures=$((failures + 1))

  snapshot > "$work/machine.after"
  if ! cmp -s "$work/machine.before" "$work/machine.after"; then
    fail "the machine differs after the test:"
    diff "$work/machine.before" "$work/machine.after" | head -20 || true
  fi
  [ $failures -eq 0 ] || exit 1
  echo "package: install, serve, remove, reinstall, an administrator's disable, purge and the upgrade from 1.0.0; the machine is as it was"
}

# The package's name, control fields and conffiles.
check_package() {
  local deb=$1 version
  version=$(dpkg-deb -f "$deb" Version)
  [ "$version" = 2.0.0 ] || fail "the package's version: $version"
  [ "$(basename "$deb")" = "tvstat_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "the package is named $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Recommends)" = "apache2 | lighttpd | fcgiwrap, apache2-utils" ] ||
    fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
  local conffiles expected
  conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | LC_ALL=C sort)
  expected=$(printf '%s\n' /etc/apache2/conf-available/tvstat.conf /etc/lighttpd/conf-available/50-tvstat.conf \
    /etc/nginx/snippets/tvstat.conf /etc/tvstat/ostrel.ini /etc/tvstat/tvstat-metrics.ini | LC_ALL=C sort)
  [ "$conffiles" = "$expected" ] || fail "the conffiles: $conffiles"
  # The upgrade's news, where apt-listchanges reads it: an upgrade from 1.0.0
  # shows the entry of 2.0.0, which says that plain HTTP goes to HTTPS.
  local news version
  news=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tvstat/NEWS.Debian.gz 2> /dev/null | gunzip 2> /dev/null) ||
    news=""
  if [ -z "$news" ]; then
    fail "the package holds no /usr/share/doc/tvstat/NEWS.Debian.gz"
  else
    printf '%s\n' "$news" > "$work/NEWS.Debian"
    # apt-listchanges shows the entries of versions after the installed one.
    version=$(dpkg-parsechangelog -l "$work/NEWS.Debian" -S Version 2>&1) || true
    [ "$version" = 2.0.0 ] && dpkg --compare-versions "$version" gt 1.0.0 ||
      fail "NEWS.Debian's newest entry: $version, not 2.0.0"
    grep -q 'over HTTPS' "$work/NEWS.Debian" || fail "NEWS.Debian does not tell of HTTPS"
  fi
  if command -v lintian > /dev/null; then
    lintian --fail-on warning,error "$deb" > "$work/lintian.log" 2>&1 ||
      { fail "lintian:"; cat "$work/lintian.log"; }
  fi
}

# --- Inside: a namespace whose /etc, /usr and /var are thrown away -------------------------
inside() {
  work=$1 new=$2 old=$3
  local layers=$work/layers dir
  mkdir -p "$layers"
  mount -t tmpfs tmpfs "$layers"
  for dir in etc usr var; do
    mkdir "$layers/$dir" "$layers/$dir.work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir,workdir=$layers/$dir.work" "/$dir"
    # Nothing below would be undone on the machine's own folder.
    [ "$(stat -f -c %T "/$dir")" = overlayfs ] || { echo "FAIL /$dir is not an overlay"; exit 1; }
  done
  # No service is started, stopped or reloaded by a package here.
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  export DEBIAN_FRONTEND=noninteractive
  apt=(apt-get -y -q -o DPkg::Lock::Timeout=120)
  dpkg-deb --fsys-tarfile "$new" | tar -xO ./etc/apache2/conf-available/tvstat.conf > "$work/apache-snippet.new"

  # The machine as if tvstat had never been there: its own is purged here.
  if dpkg-query -W -f '${Status}' tvstat 2> /dev/null | grep -qvE 'not-installed|^$'; then
    echo "tvstat is installed on this machine: purged in the namespace only"
    "${apt[@]}" purge tvstat > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  fi
  rm -rf /etc/tvstat /var/lib/tarvex
  a2disconf -q -p -f tvstat > /dev/null 2>&1 || true
  rm -f /etc/lighttpd/conf-enabled/50-tvstat.conf
  snapshot > "$work/before"

  step "install 2.0.0" install "$new"
  [ "$(state)" = "apache: enabled by maintainer script; lighttpd: off" ] || fail "after the install: $(state)"
  installed_documents
  without_headers
  administrator_sets_up
  serve "the installed package"
  lighttpd_checks

  step "remove" remove tvstat
  [ "$(state)" = "apache: disabled by maintainer script; lighttpd: enabled" ] || fail "after the remove: $(state)"
  [ ! -e /usr/lib/cgi-bin/tvstat ] || fail "the remove left the program"
  [ -f /etc/tvstat/ostrel.ini ] && [ -f /etc/apache2/conf-available/tvstat.conf ] ||
    fail "the remove took the conffiles"

  step "install 2.0.0 again" install "$new"
  [ "$(state)" = "apache: enabled by maintainer script; lighttpd: enabled" ] || fail "after the reinstall: $(state)"
  serve "the package installed again"

  a2disconf -q tvstat > /dev/null
  echo "the administrator: a2disconf tvstat"
  step "remove, the administrator's disable in place" remove tvstat
  step "install 2.0.0 again" install "$new"
  [ "$(state)" = "apache: disabled by site administrator; lighttpd: enabled" ] ||
    fail "an administrator's disable did not stay through a reinstall: $(state)"
  step "reinstall in place" install --reinstall "$new"
  [ "$(state)" = "apache: disabled by site administrator; lighttpd: enabled" ] ||
    fail "an administrator's disable did not stay through a reinstall in place: $(state)"

  step "purge" purge tvstat
  [ "$(state)" = "apache: off; lighttpd: off" ] || fail "after the purge: $(state)"
  left_only_the_administrators

  # The upgrade: 1.0.0 as its documentation set it up, ostrel.ini edited.
  step "install 1.0.0" install "$old"
  a2enconf -q tvstat > /dev/null
  # 1.0.0's snippet named its modules in a way lighty-enable-mod refused:
  # they are enabled still, and the link was made by hand.
  ln -s ../conf-available/50-tvstat.conf /etc/lighttpd/conf-enabled/50-tvstat.conf
  echo "the administrator: a2enconf tvstat (1.0.0 enabled nothing), lighttpd's link by hand"
  printf '\n# Edited by the administrator.\n' >> /etc/tvstat/ostrel.ini
  cp /etc/tvstat/ostrel.ini "$work/ostrel.ini.edited"
  step "upgrade to 2.0.0" install "$new"
  [ -f /usr/share/doc/tvstat/NEWS.Debian.gz ] || fail "the upgrade installed no NEWS.Debian.gz"
  [ "$(dpkg-query -W -f '${Version}' tvstat)" = 2.0.0 ] || fail "the upgrade left $(dpkg-query -W -f '${Version}' tvstat)"
  cmp -s /etc/tvstat/ostrel.ini "$work/ostrel.ini.edited" || fail "the upgrade replaced the edited ostrel.ini"
  cmp -s /etc/apache2/conf-available/tvstat.conf "$work/apache-snippet.new" ||
    fail "the upgrade kept the 1.0.0 Apache snippet, which nobody edited"
  [ "$(state)" = "apache: enabled by site administrator; lighttpd: enabled" ] || fail "after the upgrade: $(state)"
  serve "the upgraded package"
  lighttpd_checks

  step "purge" purge tvstat
  left_only_the_administrators
  [ $failures -eq 0 ] || exit 1
}

# step WHAT install|remove|purge ARGUMENTS: one apt-get run, and what it left.
step() {
  local what=$1
  shift
  "${apt[@]}" "$@" > "$work/log" 2>&1 || { echo "FAIL $what: apt-get $*"; cat "$work/log"; exit 1; }
  printf '%-46s %s; tvstat %s\n' "$what:" "$(state)" \
    "$(dpkg-query -W -f '${db:Status-Abbrev}${Version}' tvstat 2> /dev/null || echo absent)"
}

# Whether each server's snippet is enabled, and by whom for Apache.
state() {
  local apache lighttpd=off answer
  answer=$(a2query -c tvstat 2>&1 || true)
  case $answer in
    *"(enabled by site administrator)"*) apache="enabled by site administrator" ;;
    *"(enabled by maintainer script)"*) apache="enabled by maintainer script" ;;
    *"(disabled by site administrator)"*) apache="disabled by site administrator" ;;
    *"(disabled by maintainer script)"*) apache="disabled by maintainer script" ;;
    *"No conf matches"*) apache=off ;;
    *) apache="'$answer'" ;;
  esac
  [ ! -L /etc/lighttpd/conf-enabled/50-tvstat.conf ] || lighttpd=enabled
  printf 'apache: %s; lighttpd: %s\n' "$apache" "$lighttpd"
}

# The documented set-up: Apache's two modules, the password file, the data
# directory, and lighttpd's snippet enabled as its comment says.
administrator_sets_up() {
  a2enmod -q cgid headers > /dev/null
  password=secret-$$
  htpasswd -cbB /etc/tvstat/htpasswd admin "$password" 2> /dev/null
  chgrp www-data /etc/tvstat/htpasswd
  chmod 640 /etc/tvstat/htpasswd
  mkdir -p /var/lib/tarvex/tarvex/html
  cp "$samples/statistics.txt" /var/lib/tarvex/statistics.txt
  chown www-data /var/lib/tarvex/tarvex/html
  lighty-enable-mod tvstat > "$work/log" 2>&1 || { fail "lighty-enable-mod tvstat:"; cat "$work/log"; }
  echo "the administrator: a2enmod cgid headers, htpasswd, the data directory, lighty-enable-mod tvstat (lighttpd's conf-enabled: $(ls /etc/lighttpd/conf-enabled | tr '\n' ' '))"
}

# Before a2enmod headers, Apache starts and refuses the page with a message
# that names the module.
without_headers() {
  local started pid port code
  rm -rf "$work/apache"
  mkdir -p "$work/apache"
  started=$(bash "$server" debian-apache "$work/apache" 2> "$work/start.log") ||
    { fail "without mod_headers: apache2 did not start"; cat "$work/start.log"; return; }
  read -r port pid <<< "$started"
  code=$(curl -sS --max-time 30 -o "$work/unready" -w '%{http_code}' "http://127.0.0.1:$port/tvstat/") || true
  [ "$code" = 403 ] && grep -q 'a2enmod headers' "$work/unready" ||
    fail "without mod_headers: status $code, '$(head -c 200 "$work/unready")'"
  bash "$server" stop "$pid"
  echo "without mod_headers: /tvstat/ refused (403): $(cat "$work/unready")"
}

# lighttpd's own configuration with the snippet enabled: read without a word.
lighttpd_checks() {
  local said
  said=$(lighttpd -tt -f /etc/lighttpd/lighttpd.conf 2>&1) || fail "lighttpd -tt: $said"
  [ -z "$said" ] || fail "lighttpd warns of its configuration: $said"
}

# Apache with Debian's configuration, the package's snippet in it.
serve() {
  local what=$1 started pid port base code
  rm -rf "$work/apache"
  mkdir -p "$work/apache"
  started=$(bash "$server" debian-apache "$work/apache" 2> "$work/start.log") ||
    { fail "$what: apache2 did not start"; cat "$work/start.log"; return; }
  read -r port pid <<< "$started"
  base=http://127.0.0.1:$port
  if grep -E '\[[a-z_]+:(warn|error|crit|alert|emerg)\]' "$work/apache/error.log"; then
    fail "$what: apache2 started with warnings or errors"
  fi
  ask() {
    local name=$1 path=$2
    shift 2
    curl -sS --max-time 30 --path-as-is -o "$work/$name" -D "$work/$name.headers" -w '%{http_code}' \
      "$@" "$base$path" || true
  }
  code=$(ask page /tvstat/ -u "admin:$password")
  [ "$code" = 200 ] && cmp -s "$work/page" /usr/share/tvstat/web/index.html ||
    fail "$what: the page: status $code"
  tr -d '\r' < "$work/page.headers" | grep -qx "X-Frame-Options: DENY" || fail "$what: the page has no X-Frame-Options"
  code=$(ask chart /tvstat/cgi-bin/tvstat -u "admin:$password" --data-binary 'Tarvex.Requests.*')
  printf 'Tarvex.Requests.*' | env -i OSTREL_INI=/etc/tvstat/ostrel.ini REMOTE_USER=admin \
    /usr/lib/cgi-bin/tvstat | sed '1,/^\r\{0,1\}$/d' > "$work/chart.expected"
  [ "$code" = 200 ] && cmp -s "$work/chart" "$work/chart.expected" ||
    fail "$what: the chart request: status $code, $(head -c 100 "$work/chart")"
  code=$(ask scrape '/tvstat/cgi-bin/tvstat-metrics?collect[]=Server' -u "admin:$password")
  [ "$code" = 200 ] && grep -qx 'tarvex_statistics_up 1' "$work/scrape" || fail "$what: the scrape: status $code"
  code=$(ask refused /tvstat/cgi-bin/tvstat -u "admin:not-$password" --data-binary 'Server')
  [ "$code" = 401 ] || fail "$what: a wrong password: status $code, not 401"
  # From another host, plain HTTP goes to HTTPS before the password is asked for.
  code=$(ask elsewhere /tvstat/ --interface 127.0.0.2)
  [ "$code" = 302 ] && grep -qi '^location: https://127\.0\.0\.1/tvstat/' "$work/elsewhere.headers" &&
    ! grep -qi '^www-authenticate:' "$work/elsewhere.headers" ||
    fail "$what: /tvstat/ from 127.0.0.2 over plain HTTP: status $code, not a redirect to HTTPS"
  # Debian's serve-cgi-bin.conf maps /cgi-bin/ to the same folder.
  local url
  for url in /cgi-bin/tvstat /cgi-bin/tvstat/ /cgi-bin/tvstat/x /cgi-bin/tvstat%2f \
      /cgi-bin/tvstat-metrics /cgi-bin/tvstat-metrics/ /cgi-bin/tvstat-metrics/x /cgi-bin/tvstat-metrics%2f; do
    code=$(ask outside "$url" --data-binary 'Server')
    case $code in 403 | 404) ;; *) fail "$what: $url outside the realm: status $code" ;; esac
  done
  # Run from a console, the installed program reads the installed configuration.
  local answer
  answer=$(cd / && env -i /usr/lib/cgi-bin/tvstat -d)
  [ "$answer" = "Data directory is /var/lib/tarvex" ] || fail "$what: tvstat -d without OSTREL_INI: $answer"
  bash "$server" stop "$pid"
  echo "served: $what (page, chart, scrape, refusals, plain HTTP from elsewhere sent to HTTPS)"
}

# After a purge, what differs from the machine before the package is what the
# administrator made: the password file, the data directory, Apache's two
# modules and the modules that lighty-enable-mod enabled for the snippet.
left_only_the_administrators() {
  snapshot > "$work/after"
  local made
  # Apache's tools keep their state in folders of their own below
  # /var/lib/apache2, which stay, as after any package of Apache
  # configuration; a file left in them is looked at like any other.
  made=$(diff "$work/before" "$work/after" | sed -n 's/^> \([^ ]*\) .*/\1/p' |
    while read -r path; do
      case $path in /var/lib/apache2/*) [ -d "$path" ] && continue ;; esac
      printf '%s\n' "$path"
    done |
    grep -vE '^/etc/tvstat(/htpasswd)?$|^/var/lib/tarvex(/|$)' |
    grep -vE '^/etc/apache2/mods-enabled/(cgid|headers)\.(load|conf)$|^/var/lib/apache2/module/enabled_by_admin/(cgid|headers)$' |
    grep -vE '^/etc/lighttpd/conf-enabled/(05-auth|10-cgi|05-setenv)\.conf$' || true)
  local gone
  gone=$(diff "$work/before" "$work/after" | sed -n 's/^< \([^ ]*\) .*/\1/p' | grep -v '^/var/lib/apache2' || true)
  [ -z "$made" ] || { fail "the purge left behind what the administrator did not make:"; echo "$made"; }
  [ -z "$gone" ] || { fail "the purge took what was there before:"; echo "$gone"; }
  [ -z "$(dpkg-query -W -f '${Status}' tvstat 2> /dev/null | grep -v not-installed)" ] || fail "tvstat is still known to dpkg"
}

# --- The manual pages and the documents, as an administrator reads them ---------------
# man finds each program's page (section 8) and shows it without a warning;
# tvstat-metrics' holds its options, settings and files. Every link of an
# installed document to a document or picture beside it works there.
installed_documents() {
  local page text warnings words word doc target
  for page in tvstat tvstat-metrics; do
    [ "$(man -w "$page" 2>&1)" = "/usr/share/man/man8/$page.8.gz" ] ||
      fail "man -w $page: $(man -w "$page" 2>&1)"
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man "$page" 2> "$work/man.log") || fail "man $page: $(cat "$work/man.log")"
    warnings=$(LC_ALL=C.UTF-8 man --warnings -l "/usr/share/man/man8/$page.8.gz" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man $page warns: $warnings"
    case $page in
      tvstat) words="NAME SYNOPSIS ENVIRONMENT REMOTE_USER /etc/tvstat/ostrel.ini Mem.Total" ;;
      *) words="--check --version --help SETTINGS Facilities ServerLabels SampleLimit TextLimit Map
        TVSTAT_METRICS_INI /etc/tvstat/tvstat-metrics.ini /etc/tvstat/ostrel.ini" ;;
    esac
    for word in $words; do
      grep -qF -- "$word" <<< "$text" || fail "man $page does not say $word"
    done
  done
  # Links that leave the folder name the source tree's files (../conf/...).
  for doc in /usr/share/doc/tvstat/*.md; do
    grep -oE '\]\([^)#[:space:]]+' "$doc" | sed 's/^](//' | grep -vE '^[a-z]+:|^\.\./' |
      while read -r target; do
        [ -f "/usr/share/doc/tvstat/$target" ] || echo "FAIL $(basename "$doc") links to $target, not installed beside it"
      done
  done > "$work/links.log"
  [ ! -s "$work/links.log" ] || { cat "$work/links.log"; failures=$((failures + 1)); }
  echo "documents: man tvstat, man tvstat-metrics, $(ls /usr/share/doc/tvstat/*.md | wc -l) documents with their links"
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
else
  outside "${1:?usage: package_test.sh SOURCE}"
fi
