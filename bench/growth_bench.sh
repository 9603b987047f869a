#!/usr/bin/env bash
# bench/growth_bench.sh [RUNS]: time and peak memory of the shipped quorvane-cli (the release
# preset's static program) beside 7-Zip as the primary grows from 1 to 512 MiB and the disc from
# 1,000 to 100,000 files (bench/growth_bench.py). The primaries are bench/floor_bench.sh's images.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target quorvane-cli >/dev/null
python3 bench/growth_bench.py "${1:-7}"
