#!/bin/sh
# Builds the Debian package, tvstat_VERSION_ARCH.deb, in its own build folder:
# a release build whose programs read /etc/tvstat/ostrel.ini when OSTREL_INI
# is unset (other builds read ostrel.ini beside the program), without the tests.
#
#   sh package/build.sh [BUILD [SOURCE]]
#     BUILD   the build folder, build-package by default; the package lands in it
#     SOURCE  the source tree, the one this script is in by default
# JOBS sets the parallel jobs (4 by default). Prints the package's path last.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-package}
source=${2:-$here/..}
source=$(cd "$source" && pwd)
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVSTAT_TESTS=OFF \
  -DTVSTAT_CONFIG_FILE=/etc/tvstat/ostrel.ini
cmake --build "$build" -j"${JOBS:-4}"
build=$(cd "$build" && pwd)
rm -f "$build"/tvstat_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/tvstat_*.deb
