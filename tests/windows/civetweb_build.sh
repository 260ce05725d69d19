#!/usr/bin/env bash
# civetweb, a Windows web server that runs CGI programs, built with MinGW-w64
# from Debian's own source package, for the tests that serve the installed
# package under Wine.
#   civetweb_build.sh DEST   DEST/civetweb.exe; the source is kept in DEST/source
# apt-get source needs the deb-src lines of the machine's apt sources (.ci/run
# adds them, made from its deb lines) and dpkg-source (package dpkg-dev).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
need apt-get dpkg-source x86_64-w64-mingw32-gcc-posix
dest=$1
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
found() { ls "$dest"/source/civetweb-*/src/civetweb.c 2> /dev/null | head -1; }
if [ -z "$(found)" ]; then
  rm -rf "$dest/source"
  mkdir "$dest/source"
  (cd "$dest/source" && apt-get source civetweb > ../source.log 2>&1) || {
    cat "$dest/source.log"
    missing "apt-get source civetweb failed: the apt sources need deb-src lines (.ci/run adds them)"
  }
fi
tree=$(dirname "$(dirname "$(found)")")
echo "civetweb from $(basename "$tree") (Debian's source package)"
# Its own main: the server of the command line, behind a hidden window.
# No TLS: the tests ask on 127.0.0.1.
x86_64-w64-mingw32-gcc-posix -O2 -w -DNO_SSL -I"$tree/include" "$tree/src/civetweb.c" "$tree/src/main.c" \
  -o "$dest/civetweb.exe" -static -lws2_32 -lcomdlg32 -lcomctl32 -lshell32 -luser32 -lgdi32 \
  -ladvapi32 -lpthread
echo "built $dest/civetweb.exe ($(stat -c %s "$dest/civetweb.exe") bytes)"
