#!/usr/bin/env bash
# Builds the suite and its Debian package: build/package/teskarun_<version>_<arch>.deb. Install it
# with `sudo apt install ./build/package/teskarun_*.deb`, remove it with `sudo apt remove teskarun`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESKAR_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
ls "$build"/package/teskarun_*.deb
