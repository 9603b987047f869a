#!/usr/bin/env bash
# bench/zstd_bench.sh: builds the zstd decoder's benchmark (release) and runs it on the realistic
# fixture images (mastered by the native build), printing our throughput beside libzstd's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --preset native >/dev/null
cmake --build --preset native --target fixture_boot_genisoimage fixture_data_genisoimage >/dev/null
cmake --preset release >/dev/null && cmake --build --preset release --target zstd_bench >/dev/null
build/release/bench/zstd_bench build/native/tests/fixtures/boot_genisoimage.iso build/native/tests/fixtures/data_genisoimage.iso
