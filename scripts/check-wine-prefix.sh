#!/bin/bash
# Registry files between the suite's regedit.exe and Wine's own regedit on a Korean-locale Wine
# prefix (ANSI code page 949). Not part of the test run: it needs Wine (the 64-bit loader
# /usr/lib/wine/wine64), xvfb-run, iconv and the locale ko_KR.UTF-8; it installs nothing.
#
#   scripts/check-wine-prefix.sh BUILD_DIR [RECORD_DIR]
#
# Makes a temporary prefix with `wineboot -i` under LANG=ko_KR.UTF-8, then:
#  1. the suite imports a version-5 file (UTF-16) holding Hangul names and data of every string type
#     in two keys: Teskar19 (all within code page 949) and "Teskar19 밖" (beyond it: é, Thai, an
#     emoji), and exports each as REGEDIT4;
#  2. the suite's own round trip: its REGEDIT4 of the key beyond 949 imports back to the same values;
#  3. Wine's regedit imports the suite's REGEDIT4 of Teskar19 and exports it (version 5); the suite
#     imports that version-5 file into the emptied key and exports it again: the same bytes as its
#     first export, so Wine read every name and value as the suite wrote them and the suite read
#     Wine's file unchanged;
#  4. Wine's regedit imports the suite's REGEDIT4 of the key beyond 949: shown, with the '?' Wine
#     reads where 949 holds no character;
#  5. Wine's regedit imports tests/regedit/wine-exports/regedit4-cp949.reg and exports it: the same
#     values as tests/regedit/wine-exports/version5-hangul.reg but for the one value beyond 949.
# With RECORD_DIR, Wine's version-5 export of step 3 is kept there as version5-teskar19.reg.
# Ends the prefix's wineserver (that prefix only) and removes the prefix, whatever happens.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [RECORD_DIR]" >&2
  exit 2
fi
regedit=$(cd "$1" && pwd)/bin/regedit.exe
record=${2:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
wine=/usr/lib/wine/wine64
[ -x "$regedit" ] || { echo "$0: build regedit first (no $regedit)" >&2; exit 2; }
[ -x "$wine" ] || { echo "$0: no $wine: Wine's 64-bit loader is needed" >&2; exit 2; }
command -v xvfb-run > /dev/null || { echo "$0: xvfb-run is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-regedit.XXXXXX")
export WINEPREFIX="$work/prefix" LANG=ko_KR.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k 2> /dev/null || true
  wineserver -w 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
cd "$work"

failed=0
check() {  # check WHAT COMMAND...: runs the command, says whether it held
  local what=$1
  shift
  if "$@"; then echo "yes: $what"; else echo "NO:  $what"; failed=1; fi
}
# Wine's regedit on a virtual screen; the server is waited for, so the hive files hold its changes
# before the suite reads them (the suite refuses to import while a wineserver runs).
winereg() {
  xvfb-run -a "$wine" "$@" > /dev/null 2>&1
  local status=$?
  wineserver -w
  return $status
}
suite() { "$regedit" "$@"; }
# Wine's regedit has no export of KEY (its exit status says nothing of a missing key).
wine_lacks() {
  rm -f gone.reg
  winereg regedit /e gone.reg "$1" || true
  [ ! -s gone.reg ]
}
utf16() { { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; }; }
as_utf8() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }
hexs() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//'; }

k1='HKEY_CURRENT_USER\Software\Teskar19'
k2='HKEY_CURRENT_USER\Software\Teskar19 밖'

echo "making the prefix $WINEPREFIX (LANG=$LANG)"
xvfb-run -a wineboot -i > /dev/null 2>&1
wineserver -w
acp=$(grep -a '^"ACP"=' prefix/system.reg || true)
echo "its ANSI code page: $acp"
if [ "$acp" != '"ACP"="949"' ]; then
  echo "$0: Wine did not make a Korean prefix (is the locale ko_KR.UTF-8 installed? see locale -a)" >&2
  exit 2
fi

{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[%s]\r\n' "$k1"
  printf '@="기본 값"\r\n'
  printf '"이름"="값 한글"\r\n'
  printf '"인용"="따옴표 \\"안\\" 백슬래시 \\\\ 끝"\r\n'
  printf '"경로"=hex(2):%s,00,00\r\n' "$(hexs '%USERPROFILE%\문서')"
  printf '"목록"=hex(7):%s,00,00,%s,00,00,00,00\r\n' "$(hexs '하나')" "$(hexs '둘 셋')"
  printf '"숫자"=dword:0000002a\r\n'
  printf '"자료"=hex:01,02,ff\r\n'
  printf '"日本語"="漢字 한자"\r\n'
  printf '\r\n[%s\\하위 키]\r\n' "$k1"
  printf '"값"="아래"\r\n'
  printf '\r\n[%s]\r\n' "$k2"
  printf '"café"="naïve 😀"\r\n'
  printf '"ไทย"="태국어 ภาษาไทย"\r\n'
  printf '"한글"="그대로"\r\n'
} | utf16 > source.reg

echo
echo "1. the suite imports source.reg and exports both keys as REGEDIT4"
suite /s source.reg
suite /e suite-k1.reg "$k1"
suite /e suite-k2.reg "$k2"
echo "--- suite-k2.reg, read as code page 949:"
iconv -f CP949 -t UTF-8 suite-k2.reg | tr -d '\r'

echo
echo "2. the suite's own round trip beyond code page 949"
printf 'REGEDIT4\r\n\r\n[-%s]\r\n' "$k2" > delete-k2.reg
suite /s delete-k2.reg
suite /s suite-k2.reg
suite /e suite-k2-again.reg "$k2"
check "the suite's REGEDIT4 of \"Teskar19 밖\" comes back whole (same bytes again)" cmp -s suite-k2.reg suite-k2-again.reg

echo
echo "3. Wine's regedit imports the suite's REGEDIT4, exports version 5; the suite reads that back"
winereg reg delete "HKCU\\Software\\Teskar19" /f || true
check "Wine has the key no more before it imports" wine_lacks "$k1"
winereg regedit /s suite-k1.reg
winereg regedit /e wine-k1.reg "$k1"
echo "--- wine-k1.reg (version 5), as UTF-8:"
as_utf8 wine-k1.reg
printf 'REGEDIT4\r\n\r\n[-%s]\r\n' "$k1" > delete-k1.reg
suite /s delete-k1.reg
suite /s wine-k1.reg
suite /e suite-k1-from-wine.reg "$k1"
check "Wine read the suite's Hangul REGEDIT4 and the suite read Wine's version 5 back unchanged" \
  cmp -s suite-k1.reg suite-k1-from-wine.reg
[ -z "$record" ] || { mkdir -p "$record" && cp wine-k1.reg "$record/version5-teskar19.reg"; }

echo
echo "4. Wine's regedit imports the suite's REGEDIT4 of the key beyond code page 949"
winereg reg delete "HKCU\\Software\\Teskar19 밖" /f || true
check "Wine has the key no more before it imports" wine_lacks "$k2"
winereg regedit /s suite-k2.reg
winereg regedit /e wine-k2.reg "$k2"
as_utf8 wine-k2.reg
check "Wine reads the values 949 holds as written" grep -q '"한글"="그대로"' <(as_utf8 wine-k2.reg)

echo
echo "5. Wine's regedit imports the REGEDIT4 test file in code page 949"
winereg reg delete "HKCU\\Software\\Teskar19" /f || true
winereg regedit /s "$source_dir/tests/regedit/wine-exports/regedit4-cp949.reg"
winereg regedit /e wine-fixture.reg "$k1"
check "it holds the values of version5-hangul.reg (the one beyond 949 aside)" \
  diff <(as_utf8 wine-fixture.reg | grep -v '^"café"') \
       <(as_utf8 "$source_dir/tests/regedit/wine-exports/version5-hangul.reg" | grep -v '^"café"')

echo
[ $failed -eq 0 ] && echo "all held" || echo "SOME DID NOT HOLD"
exit $failed
