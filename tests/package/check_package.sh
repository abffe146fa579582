#!/usr/bin/env bash
# Builds the package from the build folder given and checks what it holds: every program and its
# data under the installed InstallDir, the tools on the command path, their manual pages and
# completions, menu entries that pass desktop-file-validate, the icons, the scheduled scan's systemd
# units, the dependencies.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/teskarun_*.deb)
dpkg-deb -x "$deb" "$work/root"
root=$work/root
suite=$root/opt/teskarun

for file in tunedesk.exe sentinel.exe refresher.exe herald.exe bootlist.exe surveyor.exe courier.exe gatekeeper.exe regedit.exe \
            kor.dll tray_kor.dll TeskarShellEx.dll env.conf shared-installation db/TeskarunConf.xdb db/TeskarunVirusSave.xdb \
            ProgressPage/virus.htm; do
  [ -f "$suite/$file" ] || fail "opt/teskarun/$file is missing"
done
for program in "$suite"/*.exe; do [ -x "$program" ] || fail "$program is not executable"; done

tools=(teskarun-clean teskarun-demo teskarun-form-server teskarun-prefix teskarun-report teskarun-scan
       teskarun-spyware teskarun-update-server teskarun-xdb)
for tool in "${tools[@]}"; do
  [ "$(readlink "$root/usr/bin/$tool")" = "../../opt/teskarun/$tool" ] || fail "usr/bin/$tool does not lead to the suite"
  [ -x "$suite/$tool" ] || fail "opt/teskarun/$tool is missing"
  page=$root/usr/share/man/man1/$tool.1
  [ -s "$page" ] || fail "no manual page for $tool"
  MANPAGER=cat man -l "$page" 2>/dev/null | grep -q -- "--help" || fail "the manual page of $tool does not read"
  completion=$root/usr/share/bash-completion/completions/$tool
  bash -n "$completion" || fail "the completion of $tool is not bash"
  grep -q -- "--help" "$completion" || fail "the completion of $tool names no option"
done
# A tool started through its link finds the suite's files beside its own file.
"$root/usr/bin/teskarun-scan" --help | grep -q "Usage" || fail "teskarun-scan does not start through its link"

for entry in "$root"/usr/share/applications/*.desktop "$root"/etc/xdg/autostart/*.desktop; do
  desktop-file-validate "$entry" || fail "$entry does not pass desktop-file-validate"
  exec_line=$(grep '^Exec=' "$entry" | head -1 | cut -d= -f2 | cut -d' ' -f1)
  [ -x "$root$exec_line" ] || fail "$entry starts $exec_line, which the package does not hold"
done
[ "$(ls "$root"/usr/share/applications/*.desktop | wc -l)" -eq 4 ] || fail "not four menu entries"
for size in 16 24 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/teskarun.png" ] || fail "no ${size}x${size} icon"
done

# The scheduled scan's timer and its service: installed for every user, enabled by none, their
# commands in the package, sound for systemd (systemd-analyze verify where the machine has it, else
# a parse of the unit files).
units=$root/usr/lib/systemd/user
for unit in teskarun-scheduled-scan.service teskarun-scheduled-scan.timer; do
  [ -s "$units/$unit" ] || fail "usr/lib/systemd/user/$unit is missing"
done
if find "$root" -name '*.wants' | grep -q .; then fail "the package enables a unit"; fi
grep -qx 'WantedBy=timers.target' "$units/teskarun-scheduled-scan.timer" || fail "the timer cannot be enabled"
for command in $(sed -n 's/^Exec[A-Za-z]*=\([^ ]*\).*/\1/p' "$units/teskarun-scheduled-scan.service"); do
  [ -x "$root$command" ] || fail "the scheduled scan's service starts $command, which the package does not hold"
done
if command -v systemd-analyze >/dev/null; then
  # Verified where the package was unpacked: the commands checked are the package's own.
  mkdir "$work/units"
  sed "s|=/opt/teskarun/|=$suite/|" "$units/teskarun-scheduled-scan.service" >"$work/units/teskarun-scheduled-scan.service"
  cp "$units/teskarun-scheduled-scan.timer" "$work/units/"
  systemd-analyze verify --man=no "$work/units/teskarun-scheduled-scan.timer" "$work/units/teskarun-scheduled-scan.service" ||
    fail "systemd-analyze verify refuses the scheduled scan's units"
else
  for unit in "$units"/teskarun-scheduled-scan.*; do
    grep -Evq '^$|^#|^\[(Unit|Service|Timer|Install)\]$|^[A-Za-z]+=.+$' "$unit" && fail "$unit has a line that is no setting"
    grep -qx '\[Unit\]' "$unit" || fail "$unit has no [Unit] section"
  done
  grep -qx '\[Timer\]' "$units/teskarun-scheduled-scan.timer" || fail "the timer has no [Timer] section"
  grep -q '^OnCalendar=' "$units/teskarun-scheduled-scan.timer" || fail "the timer has no OnCalendar="
  grep -qx 'Type=oneshot' "$units/teskarun-scheduled-scan.service" || fail "the service is not a oneshot"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libclamav libsqlite3 libcurl libbotan libqt6widgets6; do
  echo "$depends" | grep -qi "$library" || fail "Depends does not name $library: $depends"
done
# Nothing of the build tree or the build machine's paths.
if dpkg-deb -c "$deb" | grep -q "/work/\|/build/"; then fail "the package holds build-tree paths"; fi
echo "package: $(basename "$deb") holds the suite ($(du -sh "$deb" | cut -f1))"
