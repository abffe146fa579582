#!/usr/bin/env bash
# Sets up the machine, builds the suite and opens it on its demo machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
echo "nothing to run yet: the windows of the suite are not built yet; the programs are in build/bin"
