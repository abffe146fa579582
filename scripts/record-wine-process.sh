#!/bin/sh
# Records what /proc shows of one running Wine process, for the process tests that read recorded
# processes (platform::recordings::readProcessesFrom):
#
#   scripts/record-wine-process.sh PID DEST
#
# writes DEST/PID/{stat,cmdline,environ,maps} and DEST/PID/exe, a link to DEST/PID/loader/NAME that
# holds the first 64 bytes of the loader the process runs (its ELF header: the word size). The
# prefix folder (the process's WINEPREFIX) is written as @PREFIX@ and the home folder as @HOME@, so
# a test puts its own prefix in; of the environment only Wine's own variables, HOME and LANG are
# kept.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 PID DEST" >&2
  exit 2
fi
pid=$1
dest=$2/$pid
proc=/proc/$pid
[ -r "$proc/maps" ] || { echo "$0: no readable process $pid" >&2; exit 1; }

prefix=$(tr '\0' '\n' < "$proc/environ" | sed -n 's/^WINEPREFIX=//p' | head -n 1)
home=$(tr '\0' '\n' < "$proc/environ" | sed -n 's/^HOME=//p' | head -n 1)
[ -n "$prefix" ] || prefix="$home/.wine"
loader=$(readlink "$proc/exe")

mkdir -p "$dest/loader"
# sed with a delimiter no path here holds; the prefix first, since it may lie in the home folder.
placeholders() { sed -e "s|$prefix|@PREFIX@|g" -e "s|$home|@HOME@|g"; }

cat "$proc/stat" > "$dest/stat"
cat "$proc/cmdline" > "$dest/cmdline"
placeholders < "$proc/maps" > "$dest/maps"
tr '\0' '\n' < "$proc/environ" | grep -E '^(WINE[A-Z_]*|HOME|LANG)=' | placeholders | tr '\n' '\0' > "$dest/environ"
head -c 64 "$proc/exe" > "$dest/loader/$(basename "$loader")"
ln -sfn "loader/$(basename "$loader")" "$dest/exe"
printf 'recorded %s (%s running %s) in %s\n' "$pid" "$loader" "$(tr '\0' ' ' < "$proc/cmdline" | cut -c1-60)" "$dest"
