#!/bin/sh
# tests/app/dpi_test.sh WORK: dpi_window.exe at 120 and 144 DPI. Wine takes the DPI from the
# prefix's registry, and the other tests share theirs in parallel, so this one runs in a prefix
# of its own: the test prefix's files linked (nothing here writes to them), its registry copied.
# The prefix and its Wine server are gone at the end.
set -u
work="$1"
prefix="$work/dpi_prefix"
status=0
fail() { echo "FAIL: $*"; status=1; }

cleanup() {
  WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
cleanup
[ -d "${WINEPREFIX:-}/drive_c" ] || { echo "FAIL: no test prefix in WINEPREFIX"; exit 1; }
mkdir -p "$prefix"
# The registry and the update stamp are copied: Wine rewrites the former, and without the
# latter it would update the linked system files.
cp -al "$WINEPREFIX/drive_c" "$prefix/" && cp -a "$WINEPREFIX/dosdevices" "$prefix/" &&
  cp -p "$WINEPREFIX"/*.reg "$WINEPREFIX/.update-timestamp" "$prefix/" ||
  { fail "copying the prefix"; exit 1; }
export WINEPREFIX="$prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

for dpi in 120 144; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1 ||
    fail "setting LogPixels to $dpi"
  QUORVANE_EXPECTED_DPI=$dpi wine ./dpi_window.exe >"$work/dpi_window.$dpi.out" 2>&1
  code=$?
  sed "s/^/$dpi DPI: /" "$work/dpi_window.$dpi.out" | tr -d '\r'
  [ $code -eq 0 ] || fail "dpi_window.exe at $dpi DPI exited with $code"
  rm -f "$work/dpi_window.$dpi.out"
done
exit $status
