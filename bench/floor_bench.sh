#!/usr/bin/env bash
# bench/floor_bench.sh [PAIRS] [SIZES_MIB]: builds the shipped quorvane-cli (the release preset's
# static program) and the bare copier bench/floor_copy.c (static too), masters images with a
# primary of each size (default 1,8,64,512 MiB) on a 4 KiB boundary and 2 KiB past one and a disc
# of 100 executables of 2 MB, and prints the ways of copying, then extract against the copier and
# against 7-Zip's `7zz e`, in PAIRS pairs of alternating order (default 21) on one pinned core
# (BENCH_CORE, default 13).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target quorvane-cli >/dev/null
mkdir -p build/bench/floor
cc -O2 -static -o build/bench/floor/floor_copy bench/floor_copy.c
python3 bench/floor_bench.py "${1:-21}" "${2:-1,8,64,512}"
