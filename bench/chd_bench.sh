#!/usr/bin/env bash
# bench/chd_bench.sh [RUNS]: builds quorvane-cli (release, and for Windows), packs the DVD-like
# image as a DVD CHD and a CD CHD with chdman, and prints how extracting the primary from them
# compares with unpacking first (bench/chd_bench.py) and zstd hunks with LZMA ones
# (bench/chd_zstd_bench.py); then the decoders beside their reference libraries
# (bench/lzma_bench.sh, bench/flac_bench.sh, bench/zstd_bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}

scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target quorvane-cli >/dev/null
cmake --preset windows >/dev/null && cmake --build --preset windows --target quorvane-cli >/dev/null
mkdir -p build/bench

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin
python3 bench/chd_bench.py "$runs"
echo
python3 bench/chd_zstd_bench.py "$runs"

echo
bench/lzma_bench.sh "$runs"
echo
bench/flac_bench.sh "$runs"
echo
bench/zstd_bench.sh
