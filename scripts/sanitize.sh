#!/usr/bin/env bash
# Builds test folders with sanitizers and runs them, at the lowest priority. Not part of CI.
#   scripts/sanitize.sh [address|thread] [test folder ...]
# address: AddressSanitizer with UndefinedBehaviorSanitizer (and leak checks) in build-asan, over
#          every folder of tests/ unless folders are named.
# thread:  ThreadSanitizer in build-tsan, over the folders where threads meet: the job kit and its
#          queued sink, the virus scan, the agent's file filter and the message layer.
# Each folder's output goes to <build>/sanitize/<folder>.log; the script fails when any folder fails
# or a sanitizer reports.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-address}
shift || true
folders=("$@")
case "$mode" in
  address)
    build=${TESKAR_ASAN_BUILD_DIR:-$root/build-asan}
    sanitizers=address,undefined
    if [ ${#folders[@]} -eq 0 ]; then
      for folder in "$root"/tests/*/; do
        name=$(basename "$folder")
        [ "$name" = support ] || folders+=("$name")
      done
    fi
    ;;
  thread)
    build=${TESKAR_TSAN_BUILD_DIR:-$root/build-tsan}
    sanitizers=thread
    [ ${#folders[@]} -gt 0 ] || folders=(common_jobs virus_scan sentinel_filter_driver platform_messages)
    ;;
  *) echo "usage: $0 [address|thread] [test folder ...]" >&2; exit 2 ;;
esac

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESKAR_SANITIZE="$sanitizers" || exit 1
fi

present=()
for name in "${folders[@]}"; do
  [ -d "$root/tests/$name" ] && present+=("$name") || echo "no test folder $name: passed over"
done
nice -n 19 cmake --build "$build" -j2 --target "${present[@]/#/tests_}" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitize-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitize-threads.supp}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

mkdir -p "$build/sanitize"
failed=()
for name in "${present[@]}"; do
  log=$build/sanitize/$name.log
  (cd "$build/tests" && nice -n 19 "./tests_$name" > "$log" 2>&1)
  status=$?
  if [ "$status" -ne 0 ] || grep -qE "ERROR: (Address|Leak|Thread)Sanitizer|WARNING: ThreadSanitizer|runtime error:" "$log"; then
    failed+=("$name")
    echo "FAIL $name (exit $status): $log"
  else
    echo "ok   $name: $(grep -E '^\[  PASSED  \]' "$log")"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}"; exit 1; }
