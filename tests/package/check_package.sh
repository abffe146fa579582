#!/usr/bin/env bash
# Builds the package from the build folder given and checks what it holds: every program and its
# data under the installed InstallDir, the tools on the command path, their manual pages and
# completions, menu entries that pass desktop-file-validate, the icons, the dependencies.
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
            kor.dll tray_kor.dll TeskarShellEx.dll env.conf db/TeskarunConf.xdb db/TeskarunVirusSave.xdb \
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

depends=$(dpkg-deb -f "$deb" Depends)
for library in libclamav libsqlite3 libcurl libbotan libqt6widgets6; do
  echo "$depends" | grep -qi "$library" || fail "Depends does not name $library: $depends"
done
# Nothing of the build tree or the build machine's paths.
if dpkg-deb -c "$deb" | grep -q "/work/\|/build/"; then fail "the package holds build-tree paths"; fi
echo "package: $(basename "$deb") holds the suite ($(du -sh "$deb" | cut -f1))"
