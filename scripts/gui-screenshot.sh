#!/usr/bin/env bash
# Takes a screenshot of the toolkit's gallery window (one control of each kind) under Wine:
# scripts/gui-screenshot.sh [output.png]. Builds the Windows configuration first.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/windows/gallery.png}"

scripts/bootstrap.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target gallery >/dev/null

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
wine_session_undecorated

log=$(mktemp)
wine build/windows/tests/gui/gallery.exe 8 >"$log" 2>/dev/null &
gallery=$!
for _ in $(seq 1 200); do
  grep -q ready "$log" && break
  kill -0 "$gallery" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q ready "$log"; then
  echo "the gallery did not come up" >&2
  cat "$log" >&2
  exit 1
fi
sleep 1  # the X server draws what Wine sent it
import -window root "$out"
wait "$gallery" || true
rm -f "$log"
echo "screenshot in $out"
