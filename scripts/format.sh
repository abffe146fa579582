#!/usr/bin/env bash
# Lays out the suite's C++ sources as .clang-format says. With --check nothing is changed: the
# files not laid out so are named and the script fails (the test code_layout runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
if [ "${1:-}" = "--check" ]; then mode=(--dry-run -Werror); fi
git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 40 clang-format "${mode[@]}"
