#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and undefined-behaviour checks on) and
# runs each in turn for a bounded time over its corpus, at the lowest priority. Not part of CI.
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]   (targets: fuzz/*_fuzz.cpp names)
# New inputs that reach new code are kept in build-fuzz/fuzz/found/<target>; a crash, leak or hang
# leaves its input in build-fuzz/fuzz/artifacts/<target>/ and makes the script fail. The last lines of
# each run (its execution count and coverage) are gathered in build-fuzz/fuzz/summary.txt.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TESKAR_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESKAR_FUZZ=ON || exit 1
fi
nice -n 19 cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" || exit 1

summary=$build/fuzz/summary.txt
: > "$summary"
failed=0
for name in "${targets[@]}"; do
  found=$build/fuzz/found/$name
  artifacts=$build/fuzz/artifacts/$name
  mkdir -p "$found" "$artifacts"
  log=$build/fuzz/$name.log
  echo "== $name: ${seconds}s"
  # A run of one input longer than 10 s counts as a hang; inputs are kept small so a pass stays quick.
  nice -n 19 "$build/fuzz/fuzz_$name" "$found" "$root/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 > "$log" 2>&1
  status=$?
  {
    echo "== $name (exit $status)"
    grep -E "^#[0-9]+.*(DONE|pulse|NEW)" "$log" | tail -1
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$log"
    grep -E "ERROR: |SUMMARY: |Test unit written" "$log" | head -5
  } | tee -a "$summary"
  [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
