#!/usr/bin/env bash
# Runs the speed figures of the suite one after another in one go, each of the suite's own figures
# beside its peer's measured in the same benchmark run, with the machine's load average before each,
# so that figures taken on a busy machine can be judged:
#   spyware   removal of a 2,000-file trace folder with its backups, against tar -czf + rm -rf
#   clean     the disk cleaner's walk of a 200,000-file machine, against find -type f -printf
#   registry  1,000 changes and their save on a fresh Wine hive; one-value imports into growing hives
#   scan      the first full scan and the empty-folder start-up, against clamscan
#   update    an update run against curl fetching the same files
#   sentinel  the real-time alarm's latency and the idle agent's cost
#
#   bench/run-speed.sh [BUILD_DIR] [LINE...]     (default: build, every line)
#
# Benchmarks missing from the build are named and passed over. The figures vary with the machine's
# other work: compare ratios taken in the same run, not times of different runs.
set -u

build=${1:-build}
shift || true
lines=("$@")
[ ${#lines[@]} -eq 0 ] && lines=(spyware clean registry scan update sentinel)

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

run_line() {
  local line=$1
  shift
  local program=$build/bench/$1
  shift
  echo "==== $line (load average $(load_average), $(nproc) processors, $(date -u +%H:%M:%S) UTC)"
  if [ ! -x "$program" ]; then
    echo "$program is not built: line passed over"
    return
  fi
  "$program" "$@"
  echo "---- $line done (load average $(load_average))"
}

for line in "${lines[@]}"; do
  case $line in
    spyware) run_line spyware bench_spyware --files 2000 ;;
    clean) run_line clean bench_clean --files 200000 ;;
    registry) run_line registry bench_registry ;;
    scan) run_line scan bench_scan ;;
    update) run_line update bench_update ;;
    sentinel) run_line sentinel bench_sentinel ;;
    *) echo "unknown line $line (spyware, clean, registry, scan, update, sentinel)" >&2 ;;
  esac
done
