#!/usr/bin/env bash
# bench/cli_bench.sh [RUNS]: builds quorvane-cli natively and for Windows, masters a DVD-like
# image (about 4,000 files in 400 folders, an 8 MB primary) and a raw Mode 2 Form 1 CD image,
# and prints how quorvane-cli, 7-Zip and xorriso do at extracting the primary (RUNS runs each);
# then the DVD-like image compressed as CSO and ZSO against its plain self (bench/container_bench.py).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target quorvane-cli >/dev/null
cmake --preset windows >/dev/null && cmake --build --preset windows --target quorvane-cli >/dev/null
# The raw image comes from the test image builder's writer.
cmake --preset native >/dev/null && cmake --build --preset native --target iso_to_raw >/dev/null

work=build/bench
mkdir -p "$work"
if [ ! -f "$work/images.json" ]; then
  rm -rf "$work/dvd_tree" "$work/cd_tree"
  dvd=$(python3 bench/make_disc_tree.py "$work/dvd_tree" 20 20 10 $((8 * 1024 * 1024)))
  genisoimage -quiet -o "$work/dvd.iso" "$work/dvd_tree"
  cd=$(python3 bench/make_disc_tree.py "$work/cd_tree" 6 10 10 $((3 * 1024 * 1024)))
  genisoimage -quiet -o "$work/cd.iso" "$work/cd_tree"
  build/native/tests/support/iso_to_raw mode2_form1 "$work/cd.iso" "$work/cd_mode2_form1.bin"
  rm -f "$work/cd.iso"
  python3 - "$work" "$dvd" "$cd" <<'PY'
import json, os, sys
work, dvd, cd = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3])
images = [dict(dvd, name="DVD-like ISO (2048)", path=os.path.abspath(os.path.join(work, "dvd.iso")), format="iso"),
          dict(cd, name="CD Mode 2 Form 1 (2352)", path=os.path.abspath(os.path.join(work, "cd_mode2_form1.bin")),
               format="raw")]
json.dump(images, open(os.path.join(work, "images.json"), "w"))
PY
fi

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
python3 bench/cli_bench.py "$runs"

# The DVD-like image compressed as CSO and ZSO, beside its plain self.
echo
python3 bench/container_bench.py "$runs"
