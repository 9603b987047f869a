#!/usr/bin/env bash
# bench/lzma_bench.sh [RUNS] [MIB]: builds build/release/bench/lzma_bench and runs it on the first
# MIB MiB (default 16) of three images, cut into the hunk sizes of disc containers: the tests'
# realistic fixture data_xorriso.iso (directories and generated file data), an image mastered
# from the executables of this machine's /usr/bin (real code, tables and strings), and random
# bytes. RUNS interleaved pairs of runs (default 11).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
mib=${2:-16}

scripts/bootstrap.sh
cmake --preset release >/dev/null && cmake --build --preset release --target lzma_bench >/dev/null
cmake --preset native >/dev/null && cmake --build --preset native --target fixture_data_xorriso >/dev/null

work=build/bench
mkdir -p "$work"
real="$work/lzma_executables.iso"
if [ ! -f "$real" ]; then
  # The largest regular files of /usr/bin below 2 MiB, about 24 MiB of them, in a fixed order.
  find /usr/bin -maxdepth 1 -type f -size -2M -printf '%s %p\n' | sort -k1,1nr -k2 |
    awk '{ total += $1; if (total > 24 * 1048576) exit; print $2 }' | sort >"$work/lzma_executables.list"
  genisoimage -quiet -o "$real" -path-list "$work/lzma_executables.list"
fi

build/release/bench/lzma_bench --runs "$runs" --mib "$mib" build/native/tests/fixtures/data_xorriso.iso "$real"
