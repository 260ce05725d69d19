#!/bin/sh
# The Wine side of the Windows suite (cmake/windows_suite.cmake).
#   wine_suite.sh start PREFIX  makes a new Wine prefix and keeps its server up
#   wine_suite.sh stop PREFIX   ends the prefix's Wine processes, removes it
#   wine_suite.sh missing WHAT  reports the tools that the suite lacks
set -eu
export WINEDEBUG=-all
case "$1" in
  start)
    export WINEPREFIX="$2"
    # A run that was cut short may have left its server up.
    if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    rm -rf "$WINEPREFIX"
    log="$WINEPREFIX.log"
    # Headless: no display, no offer to fetch the .NET and HTML add-ons, no menus.
    overrides="mscoree,mshtml=;winemenubuilder.exe=d"
    if ! WINEDLLOVERRIDES="$overrides" wineboot -i >"$log" 2>&1 </dev/null ||
       ! wineserver -w >>"$log" 2>&1; then
      cat "$log"
      exit 1
    fi
    # A persistent server, and the system's own processes started now, with
    # nothing of a test's output open: every run of the program finds them up.
    wineserver -p >>"$log" 2>&1 </dev/null
    if ! wine cmd /c exit >>"$log" 2>&1 </dev/null; then
      cat "$log"
      exit 1
    fi
    echo "Wine prefix ready: $(wine --version 2>/dev/null)"
    ;;
  stop)
    export WINEPREFIX="$2"
    # Ends the processes of this prefix only, its server last.
    if [ -d "$WINEPREFIX" ]; then wineserver -k || true; fi
    rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
    ;;
  missing)
    echo "The Windows suite needs the MinGW-w64 cross compiler and Wine; not found:$2"
    echo "(Debian: apt-get install g++-mingw-w64-x86-64 wine64 wine)"
    if [ "${CI:-}" = true ]; then
      echo "CI=true: the Windows suite must run."
      exit 1
    fi
    echo "Skipped."
    exit 77
    ;;
  *)
    echo "usage: $0 start|stop PREFIX | missing WHAT" >&2
    exit 2
    ;;
esac
