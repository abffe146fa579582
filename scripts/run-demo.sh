#!/usr/bin/env bash
# Sets up the machine, builds the suite and opens tunedesk on a fresh demo machine.
#
#   scripts/run-demo.sh [page]      page: tunedesk's page number (1 spyware, 2 optimization,
#                                   4 settings, 6 cleaning, 8 virus, 9 secure deletion)
#
# The demo machine is build/demo-prefix, made anew on every run by teskarun-demo (or, without it,
# the plain machine of teskarun-prefix); InstallDir is build/bin. Without a display ($DISPLAY and
# $WAYLAND_DISPLAY both empty) tunedesk runs headless (QT_QPA_PLATFORM=offscreen), saves a picture
# of each page as build/demo-pictures/page-<number>.png and ends: the environment variable
# TUNEDESK_PAGE_PICTURES names the folder tunedesk saves them to.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESKAR_BUILD_DIR:-$root/build}
export TESKAR_BUILD_DIR=$build

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

bin=$build/bin
prefix=$build/demo-prefix
rm -rf "$prefix"
if [ -x "$bin/teskarun-demo" ]; then
  "$bin/teskarun-demo" create "$prefix" --install-dir "$bin"
else
  "$bin/teskarun-prefix" create "$prefix"
fi
export WINEPREFIX=$prefix

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  pictures=$build/demo-pictures
  rm -rf "$pictures"
  QT_QPA_PLATFORM=offscreen TUNEDESK_PAGE_PICTURES="$pictures" "$bin/tunedesk.exe" "$@"
  echo "no display: tunedesk ran headless; pictures of its pages are in $pictures"
else
  exec "$bin/tunedesk.exe" "$@"
fi
