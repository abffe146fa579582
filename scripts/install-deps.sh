#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, test, run its demo and its benchmarks.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libsqlite3-dev sqlite3
  zlib1g-dev libminizip-dev libdeflate-dev
  libbotan-2-dev
  libboost-dev libboost-program-options-dev
  libcurl4-openssl-dev libssl-dev openssl
  libclamav-dev clamav
  # clamd and clamdscan: peers of the scan benchmark (bench/scan), which starts a clamd of its own
  clamav-daemon clamdscan
  libudev-dev
  qt6-base-dev qt6-tools-dev libqt6opengl6-dev
  # the toolkit's own words (box buttons, the file dialog) in Korean
  qt6-translations-l10n
  fonts-lexi-gulim fonts-nanum
  xvfb trayer imagemagick openbox xdotool x11-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  binutils-mingw-w64-x86-64
  # 32-bit Windows test programs for real Wine (the 64-bit binutils carry no 32-bit linker scripts)
  binutils-mingw-w64-i686
  python3 attr
  # the fuzzing and sanitizer builds of scripts/fuzz.sh and scripts/sanitize.sh (not run by CI)
  clang-14 libclang-rt-14-dev
  # the layout of the sources (scripts/format.sh, checked by the test code_layout)
  clang-format
  # the Debian package (scripts/build-package.sh) and its test: manual pages made from --help, the
  # menu entries' checker, the package's dependencies from the libraries it links, man to read a page
  help2man desktop-file-utils dpkg-dev file man-db
  # real Wine, the judge of the tests labelled wine: both loaders, its regedit and reg
  wine wine64 wine32:i386
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package: its architecture must be known before the package lists are read
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
