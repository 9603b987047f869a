#!/bin/sh
# tests/app/fresh_prefix_test.sh SOURCE_DIR WORK: the first start of Wine in a prefix that does not
# exist yet, as after a fresh scripts/run.sh:
#   1. scripts/wine-prefix.sh makes the prefix, says so once, and links the fonts into it;
#   2. the first program in it finds Marlett and Tahoma.
# Runs from the build tree's tests/app folder. The prefix and its Wine server are this test's
# own; both are gone at its end.
set -u
source_dir="$1"
work="$2"
prefix="$work/fresh_prefix"
status=0
fail() { echo "FAIL: $*"; status=1; }

cleanup() {
  WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$prefix" "$work/fresh_prefix.err" "$work/fresh_prefix.faces"
}
trap cleanup EXIT
WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
rm -rf "$prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# 1. The prefix is made before the fonts are linked, and the terminal hears of it once.
sh "$source_dir/scripts/wine-prefix.sh" "$prefix" 2>"$work/fresh_prefix.err"
said=$(cat "$work/fresh_prefix.err")
[ "$said" = "Setting up Wine for the first start..." ] || fail "first start said: $said"
for font in marlett.ttf tahoma.ttf; do
  [ -e "$prefix/drive_c/windows/Fonts/$font" ] || fail "no $font in the new prefix's Fonts folder"
done
said=$(sh "$source_dir/scripts/wine-prefix.sh" "$prefix" 2>&1)
[ -z "$said" ] || fail "a second start said: $said"

# 2. The first program started there draws with Wine's own fonts.
export WINEPREFIX="$prefix"
wine ./first_start_fonts.exe >"$work/fresh_prefix.faces" 2>/dev/null
code=$?
faces=$(tr -d '\r' <"$work/fresh_prefix.faces")
[ $code -eq 0 ] && echo "$faces" | grep -qx "Marlett: Marlett" && echo "$faces" | grep -qx "Tahoma: Tahoma" ||
  fail "the first program's fonts (exit code $code): $faces"

exit $status
