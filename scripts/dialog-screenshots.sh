#!/usr/bin/env bash
# Screenshots of a multiple-choice dialog with several items and of an error report under Wine:
# scripts/dialog-screenshots.sh [output folder]. Builds the Windows configuration first.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/windows}"

scripts/bootstrap.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target dialog_demo >/dev/null

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
wine_session_undecorated

log=$(mktemp)
wine build/windows/tests/gui/dialog_demo.exe 4 >"$log" 2>/dev/null &
demo=$!

# wait_ready WHAT: until the demo announces WHAT, or gives up after 20 seconds.
wait_ready() {
  for _ in $(seq 1 200); do
    grep -q "ready $1" "$log" && return 0
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  echo "the demo did not show its $1" >&2
  cat "$log" >&2
  return 1
}

status=0
for what in choice report; do
  if wait_ready "$what"; then
    sleep 1  # the X server draws what Wine sent it
    import -window root "$out/$what.png"
    echo "screenshot in $out/$what.png"
  else
    status=1
    break
  fi
done
wait "$demo" || status=1
rm -f "$log"
exit $status
