#!/usr/bin/env bash
# bench/flac_bench.sh [ROUNDS]: builds the FLAC decoder benchmark (release) and runs it on two
# images mastered by genisoimage: the test fixtures' boot image (directories, SYSTEM.CNF, MIPS
# executables that carry filler assets) and one of machine code (the cross binutils' programs),
# beside noise.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset native >/dev/null && cmake --build --preset native --target fixture_boot_genisoimage >/dev/null
cmake --preset release >/dev/null && cmake --build --preset release --target flac_bench >/dev/null
work=build/bench/flac
rm -rf "$work" && mkdir -p "$work/code"
for p in as ld.bfd objdump readelf; do
  cp "/usr/bin/mipsel-linux-gnu-$p" "$work/code/"
done
genisoimage -quiet -o "$work/code.iso" "$work/code"
build/release/bench/flac_bench --rounds "${1:-11}" build/native/tests/fixtures/boot_genisoimage.iso "$work/code.iso"
