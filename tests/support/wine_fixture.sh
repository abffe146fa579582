#!/usr/bin/env bash
# The prefix real Wine makes once per test run, for the tests labelled wine (each copies it):
#   wine_fixture.sh setup FOLDER    makes FOLDER/prefix with `wineboot -i`, its Wine session ended
#   wine_fixture.sh cleanup FOLDER  ends whatever still runs on it and removes it
# Wine runs headless: no display (Wine needs none for what the tests run), no Mono or Gecko installer
# dialog, no debug output. Every process started here ends by its id: wineboot under `timeout`, the
# prefix's wineserver and its programs through `wineserver -k`, which asks that prefix's server only.
set -euo pipefail

action=${1:?setup or cleanup}
folder=${2:?the fixture folder}
prefix=$folder/prefix

unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

# The folder below /tmp where Debian's Wine keeps the prefix's server (named in the prefix's file
# wineserver); the copies of the tests share it, so it goes when the fixture does.
server_top() {
  local name
  name=$(cat "$prefix/wineserver" 2>/dev/null || true)
  if [[ $name =~ ^wine-[A-Za-z0-9]+$ ]]; then echo "/tmp/$name"; fi
}

end_session() {
  if [ -d "$prefix" ]; then timeout 60 wineserver -k 2>/dev/null || true; fi
}

case $action in
  setup)
    end_session
    rm -rf "$prefix"
    mkdir -p "$folder"
    started=$(date +%s%N)
    timeout 300 wineboot -i
    # Ending the session makes the server write the hives; the tests read them from disk.
    timeout 60 wineserver -k || true
    for hive in system.reg user.reg userdef.reg; do
      [ -s "$prefix/$hive" ] || { echo "wineboot left no $hive in $prefix" >&2; exit 1; }
    done
    answer=$(timeout 120 wine cmd /c echo ok | tr -d '\r')
    timeout 60 wineserver -k || true
    [ "$answer" = ok ] || { echo "the new prefix does not start a program: $answer" >&2; exit 1; }
    elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
    echo "$(wine --version) made $prefix in $((elapsed_ms / 1000)).$(printf %03d $((elapsed_ms % 1000))) s"
    ;;
  cleanup)
    top=$(server_top)
    end_session
    rm -rf "$prefix"
    if [ -n "$top" ]; then rm -rf "$top"; fi
    ;;
  *)
    echo "usage: $0 setup|cleanup FOLDER" >&2
    exit 2
    ;;
esac
