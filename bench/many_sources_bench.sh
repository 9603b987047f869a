#!/usr/bin/env bash
# bench/many_sources_bench.sh [RUNS]: quorvane-cli over 1, 10, 50, 200 and 500 sources in one run
# (plain images and cue sheets over raw Mode 2 copies, game-disc-like trees with 1 to 4 MB
# primaries), natively and under Wine. Prints median wall time and peak memory of `list --json`
# and `extract --all`: peak memory must not grow with the number of sources.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}

scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target quorvane-cli >/dev/null
cmake --preset windows >/dev/null && cmake --build --preset windows --target quorvane-cli >/dev/null
cmake --preset native >/dev/null && cmake --build --preset native --target iso_to_raw >/dev/null

work=build/bench/many
if [ ! -f "$work/sources.txt" ] || [ "$(wc -l <"$work/sources.txt")" -lt 500 ]; then
  rm -rf "$work"
  mkdir -p "$work/discs"
  for i in 1 2 3 4; do
    python3 bench/make_disc_tree.py "$work/tree$i" 2 2 5 $((i * 1024 * 1024)) >/dev/null
    genisoimage -quiet -o "$work/disc$i.iso" "$work/tree$i"
    rm -rf "$work/tree$i"
  done
  # Two of the four as raw Mode 2 track files, opened through cue sheets.
  for i in 3 4; do
    build/native/tests/support/iso_to_raw mode2_form1 "$work/disc$i.iso" "$work/discs/disc$i.bin"
    rm -f "$work/disc$i.iso"
  done
  : >"$work/sources.txt"
  for k in $(seq -w 0 499); do
    # The largest disc first, so that one source already reaches the run's peak.
    i=$((4 - 10#$k % 4))
    if [ $i -le 2 ]; then
      # Hard links: 500 names of their own without 500 copies of the bytes.
      ln "$work/disc$i.iso" "$work/discs/game$k.iso"
      echo "discs/game$k.iso" >>"$work/sources.txt"
    else
      printf 'FILE "disc%d.bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n' $i >"$work/discs/game$k.cue"
      echo "discs/game$k.cue" >>"$work/sources.txt"
    fi
  done
fi

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
python3 bench/many_sources_bench.py "$runs" "$work"
