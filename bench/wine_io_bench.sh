#!/usr/bin/env bash
# bench/wine_io_bench.sh [PAIRS]: the Windows build under Wine: its start-up (`--version`), the
# server requests and the read and seek calls of one listing of the DVD-like image of
# bench/cli_bench.sh (mastered there), and `list --json` of 100 sources to a character device
# against the same to a file (bench/wine_io_bench.py), PAIRS pairs (default 9).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset windows >/dev/null && cmake --build --preset windows --target quorvane-cli >/dev/null
work=build/bench
if [ ! -f "$work/dvd.iso" ]; then
  echo "wine_io_bench: run bench/cli_bench.sh first: it masters $work/dvd.iso" >&2
  exit 1
fi
if [ ! -f "$work/small.iso" ]; then
  rm -rf "$work/small_tree"
  python3 bench/make_disc_tree.py "$work/small_tree" 1 1 5 $((1024 * 1024))
  genisoimage -quiet -o "$work/small.iso" "$work/small_tree"
  rm -rf "$work/small_tree"
fi
export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
python3 bench/wine_io_bench.py "${1:-9}" "$work/dvd.iso" "$work/small.iso"
