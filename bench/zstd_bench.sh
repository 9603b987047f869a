#!/usr/bin/env bash
# bench/zstd_bench.sh: builds the zstd decoder's benchmark (release) and runs it on the
# compressible DVD-like image of bench/container_bench.py and the realistic fixture images
# (mastered by the native build), printing our throughput beside libzstd's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --preset native >/dev/null
cmake --build --preset native --target fixture_boot_genisoimage fixture_data_genisoimage >/dev/null
cmake --preset release >/dev/null && cmake --build --preset release --target zstd_bench >/dev/null
compressible=build/bench/chd_compressible.iso  # shared with bench/chd_bench.py
if [ ! -f "$compressible" ]; then
  mkdir -p build/bench
  python3 -c 'import sys; sys.path.insert(0, "bench")
from container_bench import compressible_image
compressible_image(sys.argv[1])' "$compressible"
fi
build/release/bench/zstd_bench "$compressible" build/native/tests/fixtures/boot_genisoimage.iso \
  build/native/tests/fixtures/data_genisoimage.iso
