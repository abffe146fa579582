#!/bin/sh
# The process phase of the scan on real Wine programs: makes a temporary Wine prefix, starts a
# 32-bit and a 64-bit notepad in it on a virtual screen, and runs bench_wine_processes on them (see
# wine_processes_bench.cpp for what it checks). Needs Wine with both loaders (/usr/lib/wine/wine and
# /usr/lib/wine/wine64) and xvfb-run; it installs nothing.
#
#   bench/wine_processes/run-wine-processes.sh BUILD_DIR
#
# Ends the prefix's wineserver (that prefix only) and removes the prefix, whatever happens.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
bench=$(cd "$1" && pwd)/bench/bench_wine_processes
[ -x "$bench" ] || { echo "$0: build bench_wine_processes first (no $bench)" >&2; exit 2; }
for loader in /usr/lib/wine/wine /usr/lib/wine/wine64; do
  [ -x "$loader" ] || { echo "$0: no $loader: Wine with its 32-bit and 64-bit loaders is needed" >&2; exit 2; }
done
command -v xvfb-run > /dev/null || { echo "$0: xvfb-run is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-processes.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k 2> /dev/null || true
  wineserver -w 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "making the prefix $WINEPREFIX"
xvfb-run -a sh -c '
  wineboot -i > /dev/null 2>&1
  wineserver -w
  /usr/lib/wine/wine notepad > /dev/null 2>&1 &
  /usr/lib/wine/wine64 notepad > /dev/null 2>&1 &
  "$0" "$1"
  status=$?
  wineserver -k
  exit $status
' "$bench" "$work"
