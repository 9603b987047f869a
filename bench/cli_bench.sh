#!/usr/bin/env bash
# bench/cli_bench.sh [RUNS] [PAIRS]: builds quorvane-cli natively (release) and for Windows,
# masters a DVD-like image (about 4,000 files in 400 folders, an 8 MB primary), a raw Mode 2
# Form 1 CD image, a disc of 100 executables of 2 MB and one with a 64 MB primary, and prints how
# quorvane-cli, 7-Zip and xorriso do on each (RUNS interleaved runs of each case, default 15),
# then quorvane-cli's extract against 7-Zip's in PAIRS pairs of alternating order (default 21),
# with the targets at the end.
# Then the DVD-like image compressed as CSO and ZSO against its plain self (bench/container_bench.py).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
pairs=${2:-21}

scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target quorvane-cli >/dev/null
cmake --preset windows >/dev/null && cmake --build --preset windows --target quorvane-cli >/dev/null
# The raw image comes from the test image builder's writer.
cmake --preset native >/dev/null && cmake --build --preset native --target iso_to_raw >/dev/null

work=build/bench
mkdir -p "$work"
if [ ! -f "$work/images.json" ] || ! grep -q big.iso "$work/images.json"; then
  rm -rf "$work/dvd_tree" "$work/cd_tree" "$work/many_tree"
  python3 bench/make_disc_tree.py "$work/dvd_tree" 20 20 10 $((8 * 1024 * 1024))
  genisoimage -quiet -o "$work/dvd.iso" "$work/dvd_tree"
  python3 bench/make_disc_tree.py "$work/cd_tree" 6 10 10 $((3 * 1024 * 1024))
  genisoimage -quiet -o "$work/cd.iso" "$work/cd_tree"
  build/native/tests/support/iso_to_raw mode2_form1 "$work/cd.iso" "$work/cd_mode2_form1.bin"
  # The primary and 99 more executables, all of 2 MB, beside a little data.
  python3 bench/make_disc_tree.py "$work/many_tree" 1 2 10 $((2 * 1024 * 1024)) 99 $((2 * 1024 * 1024))
  genisoimage -quiet -o "$work/many.iso" "$work/many_tree"
  # A primary of 64 MB beside a little data: memory must not follow the executable's size.
  python3 bench/make_disc_tree.py "$work/big_tree" 1 2 10 $((64 * 1024 * 1024))
  genisoimage -quiet -o "$work/big.iso" "$work/big_tree"
  rm -rf "$work/dvd_tree" "$work/cd_tree" "$work/many_tree" "$work/big_tree"
  python3 - "$work" <<'PY'
import json, os, sys
work = os.path.abspath(sys.argv[1])
at = lambda name: os.path.join(work, name)
images = [dict(name="DVD-like ISO", path=at("dvd.iso"), plain=at("dvd.iso"), raw=False),
          dict(name="CD Mode 2 Form 1 (2352)", path=at("cd_mode2_form1.bin"), plain=at("cd.iso"), raw=True),
          dict(name="100 executables of 2 MB", path=at("many.iso"), plain=at("many.iso"), raw=False),
          dict(name="64 MB primary", path=at("big.iso"), plain=at("big.iso"), raw=False)]
json.dump(images, open(os.path.join(work, "images.json"), "w"))
PY
fi

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
python3 bench/cli_bench.py "$runs" "$pairs"

# The DVD-like image compressed as CSO and ZSO, beside its plain self.
echo
python3 bench/container_bench.py "$runs"
