#!/usr/bin/env bash
# The suite installed as the package lays it out (a folder owned by root that its users cannot write),
# used by an ordinary user: the tools run as the unprivileged user 65534 with a home of the test's.
# Each machine gets its own installation of the suite in the user's data folder: a scan saves its
# history there and the next scan sees it, --all-prefixes keeps one history per prefix, the
# scheduled-scan check records the moment it handled, programs starting at once on a fresh prefix set
# one folder up, and an unwritable data folder is said so without a crash. Root with the shared
# installation's mark keeps its machines apart too and leaves the installation as it was.
set -euo pipefail
bin=$1/bin
if [ "$(id -u)" -ne 0 ]; then
  echo "ordinary user: needs root to run the tools as another user"
  exit 77
fi
user=65534
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() {
  echo "ordinary user: $*" >&2
  exit 1
}

# The installation: the programs the test runs and the shipped data, with the demo's signatures as
# the package would ship a signature database.
suite=$work/opt/teskarun
mkdir -p "$suite"
cp -a "$bin"/teskarun-scan "$bin"/teskarun-schedule-check "$bin"/teskarun-xdb "$bin"/teskarun-report "$bin"/kor.dll "$bin"/tray_kor.dll \
  "$bin"/db "$bin"/ProgressPage "$suite"/
cp "$bin"/env.conf "$suite"/
rm -f "$suite"/db/TeskarunAV*.xdb "$suite"/db/Teskarun[0-9][0-9].xdb

# The user's machines: ~/.wine (the demo machine, which also writes the signatures into the
# installation), a second prefix where a manager keeps them, a third for the unwritable data folder.
home=$work/home
second="$home/.local/share/wineprefixes/게임 \"둘\" 'x'"
third=$home/third
"$bin"/teskarun-demo create "$home/.wine" --install-dir "$suite" --user tester >/dev/null
"$bin"/teskarun-prefix create "$second" --user tester >/dev/null
"$bin"/teskarun-prefix create "$third" --user tester >/dev/null
for prefix in "$home/.wine" "$second" "$third"; do
  for name in one two three; do echo "$name" >"$prefix/drive_c/windows/$name.txt"; done
done
mkdir -p "$work/run"
chown -R "$user:$user" "$home" "$work/run"
chmod 700 "$work/run"
chown -R root:root "$suite"
chmod -R a-w "$suite"
touch "$work/before"

as_user() {
  setpriv --reuid="$user" --regid="$user" --clear-groups \
    env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$work/run" "$@"
}
# Runs a command as the user; its standard output and error in $out, its status in $status.
run_as_user() {
  status=0
  out=$(as_user "$@" 2>&1) || status=$?
}
skipped() { sed -n 's/.*skipped \([0-9]*\) unchanged.*/\1/p' <<<"$1"; }
# The files skipped unchanged by the scan of one prefix in the output of --all-prefixes.
skipped_in() {
  awk -F'\t' -v wanted="$1" '/^prefix\t/ { here = ($2 == wanted) }
    here && /skipped [0-9]+ unchanged/ { match($0, /skipped [0-9]+/); print substr($0, RSTART + 8, RLENGTH - 8) }' <<<"$2"
}
machines=$home/.local/share/teskarun/machines

# Two programs and two more at once on a fresh prefix: one folder is set up, no half-made one left.
pids=()
for i in 1 2 3 4; do
  as_user WINEPREFIX="$second" "$suite/teskarun-schedule-check" >"$work/check.$i" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  checked=0
  wait "$pid" || checked=$?
  [ "$checked" -eq 1 ] || fail "a check started at once with others ended with $checked: $(cat "$work"/check.*)"
done
grep -l "no scan schedule is set" "$work"/check.* | wc -l | grep -qx 4 || fail "the checks at once: $(cat "$work"/check.*)"
[ "$(find "$machines" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] ||
  fail "programs starting at once left: $(ls -A "$machines")"

# A scan saves its history in the machine's own folder; the next one sees it.
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-scan" --options 0x10 'C:\windows'
[ "$status" -le 1 ] || fail "the first scan failed ($status): $out"
[ "$(skipped "$out")" = 0 ] || fail "the first scan skipped files: $out"
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-scan" --options 0x10 'C:\windows'
[ "$status" -le 1 ] || fail "the second scan failed ($status): $out"
[ "$(skipped "$out")" -ge 3 ] || fail "the second scan did not see the first's records: $out"
wine_machine=$(ls -d "$machines"/wine-*)
[ "$(cat "$wine_machine/prefix.txt")" = "$home/.wine" ] || fail "the machine folder names another prefix"
[ -L "$wine_machine/teskarun-scan" ] && [ -L "$wine_machine/db/TeskarunAV01.xdb" ] ||
  fail "the machine folder does not lead to the installation's programs and signatures"
[ -f "$wine_machine/db/TeskarunVirusSave.xdb" ] && [ ! -L "$wine_machine/db/TeskarunVirusSave.xdb" ] ||
  fail "the machine has no history of its own"

# Every prefix: the second one's history is its own (nothing skipped), the first's is kept.
run_as_user "$suite/teskarun-scan" --all-prefixes --options 0x10 'C:\windows'
[ "$status" -le 1 ] || fail "--all-prefixes failed ($status): $out"
[ "$(skipped_in "$home/.wine" "$out")" -ge 3 ] || fail "--all-prefixes lost ~/.wine's records: $out"
[ "$(skipped_in "$second" "$out")" = 0 ] || fail "--all-prefixes shared one history between prefixes: $out"
run_as_user "$suite/teskarun-scan" --all-prefixes --options 0x10 'C:\windows'
[ "$status" -le 1 ] || fail "--all-prefixes failed again ($status): $out"
[ "$(skipped_in "$second" "$out")" -ge 3 ] || fail "the second prefix's scan did not keep its records: $out"

# The suite's programs running from the installation are the machine's own (named in its InstallDir,
# their executable the first of their modules): the report lists itself so, once.
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-report"
[ "$status" -eq 0 ] || fail "the report failed ($status): $out"
machine_windows=$(sed 's|/|\\|g' <<<"Z:$wine_machine")
grep -qF "$machine_windows\teskarun-report" <<<"$out" || fail "the report does not name itself in the machine's InstallDir: $out"
! grep -qF 'opt\teskarun\teskarun-report' <<<"$out" || fail "the report names itself in the shared installation: $out"

# The scheduled scan's check: a daily scan at midnight last handled two days ago is due once, and the
# moment it handled is recorded in the machine's own folder.
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-xdb" sql --write "$wine_machine/db/TeskarunConf.xdb" \
  "DROP TABLE IF EXISTS scan_schedule; CREATE TABLE scan_schedule(month_flag INTEGER NOT NULL, week_flag INTEGER NOT NULL, day_flag INTEGER NOT NULL, arg INTEGER NOT NULL, time VARCHAR(4) NOT NULL); INSERT INTO scan_schedule VALUES(0, 0, 1, 0, '0000');"
[ "$status" -eq 0 ] || fail "the schedule cannot be written: $out"
stamp="$(($(date +%s) - 2 * 24 * 3600)) 001 0 0 0 0"
as_user sh -c 'printf "%s\r\n" "$1" >"$2"' - "$stamp" "$wine_machine/ScheduledScan.dat"
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-schedule-check"
[ "$status" -eq 0 ] || fail "the missed moment is not due ($status): $out"
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-schedule-check"
[ "$status" -eq 1 ] || fail "the check did not record the moment it handled ($status): $out"
[ "$(tr -d '\r' <"$wine_machine/ScheduledScan.dat")" != "$stamp" ] || fail "the stamp was not written"

# A data folder the user cannot write: said so, no crash, nothing scanned as if saved.
chmod 555 "$machines"
run_as_user WINEPREFIX="$third" "$suite/teskarun-scan" 'C:\windows'
chmod 755 "$machines"
[ "$status" -eq 2 ] || fail "a scan without a folder for its data ended with $status: $out"
grep -q "cannot be set up" <<<"$out" || fail "a scan without a folder for its data did not say why: $out"

# A machine folder another user owns (a data folder shared with others) is never used: the suite
# would start the programs it names.
chown root:root "$wine_machine"
chmod 755 "$wine_machine"
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-scan" 'C:\windows'
chown "$user:$user" "$wine_machine"
chmod 700 "$wine_machine"
[ "$status" -eq 2 ] || fail "a scan in a machine folder of another user's ended with $status: $out"
grep -q "is not a folder of this user's own" <<<"$out" || fail "a machine folder of another user's was not refused: $out"

# The installation was never written.
[ -z "$(find "$suite" -newer "$work/before" -print -quit)" ] || fail "the installation was written"

# A new package: a file it adds is reached from the machine's folder at the next start, a file it
# changes through the link already there.
chmod u+w "$suite" "$suite/ProgressPage/00.htm"
echo added >"$suite/added.dll"
echo changed >>"$suite/ProgressPage/00.htm"
chmod u-w "$suite" "$suite/ProgressPage/00.htm"
run_as_user WINEPREFIX="$home/.wine" "$suite/teskarun-schedule-check"
[ "$(cat "$wine_machine/added.dll" 2>&1)" = added ] || fail "a file of the new package is not reached"
[ "$(tail -1 "$wine_machine/ProgressPage/00.htm")" = changed ] || fail "a changed file of the new package is not reached"

# Root with the shared installation's mark keeps its machines' data in its own data folder too.
chmod u+w "$suite"
touch "$suite/shared-installation"
chmod u-w "$suite"
touch "$work/before"
mkdir -m 700 "$work/root-run"
status=0
out=$(env -i HOME="$work/root" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/root-run" WINEPREFIX="$home/.wine" \
  "$suite/teskarun-scan" --options 0x10 'C:\windows' 2>&1) || status=$?
[ "$status" -le 1 ] || fail "root's scan failed ($status): $out"
[ "$(skipped "$out")" = 0 ] || fail "root's scan used the user's records: $out"
[ -f "$(ls -d "$work"/root/.local/share/teskarun/machines/wine-*)/db/TeskarunVirusSave.xdb" ] ||
  fail "root's machine folder holds no history"
[ -z "$(find "$suite" -newer "$work/before" -print -quit)" ] || fail "root's scan wrote into the installation"
echo "ordinary user: histories, checks and set-up kept per machine in the user's data folder"
