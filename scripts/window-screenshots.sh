#!/usr/bin/env bash
# scripts/window-screenshots.sh [FOLDER]: screenshots of the Quorvane window under Wine on a
# private Xvfb: the main window, the Open dialog showing the program's icon, the choice dialog
# and an error box, as FOLDER/NAME.png (default build/screenshots), and the main window and the
# choice window alone, cut out of theirs, as FOLDER/window.png and FOLDER/choice.png (README's
# pictures, docs/quorvane-window.png and docs/quorvane-choice.png). Builds what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$out"

scripts/bootstrap.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target screenshot_tour fixture_boot_xorriso fixture_nocnf_genisoimage >/dev/null

export WINEPREFIX="$PWD/build/windows/wineprefix"
unset DISPLAY
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
wine_session_undecorated

# The screenshot's part that the window titled $2 covers, into $3.
crop_window() {
  local geometry
  geometry=$(xwininfo -name "$2" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} END {if (w) print w "x" h "+" x "+" y}')
  [ -n "$geometry" ] && convert "$1" -crop "$geometry" +repage "$3" && echo "$3"
}

work=build/windows/tests/app
rm -f "$work"/*.ready "$work"/*.done
(cd "$work" && ../../wine-run.sh ./screenshot_tour.exe) &
tour=$!
for state in main_window open_dialog choice_dialog error_box; do
  for _ in $(seq 1 600); do
    [ -f "$work/$state.ready" ] && break
    kill -0 "$tour" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -f "$work/$state.ready" ]; then
    echo "the tour did not reach $state" >&2
    exit 1
  fi
  import -window root "$out/$state.png"
  case $state in
    main_window) crop_window "$out/$state.png" "Quorvane" "$out/window.png" ;;
    choice_dialog) crop_window "$out/$state.png" "Select ELF File" "$out/choice.png" ;;
  esac
  touch "$work/$state.done"
  echo "$out/$state.png"
done
wait "$tour"
wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Decorated /f >/dev/null 2>&1 || true
rm -f "$work"/*.ready "$work"/*.done
