#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer programs and runs each target for SECONDS (default 600), all at once.
# Targets: image, elf, cnf, cue, container, lz4, lzma, flac, huffman, zstd, text, command_line, chd,
# pointers, streams.
# The corpus grows in build/fuzz/corpus/TARGET; inputs that break the core land in
# build/fuzz/artifacts/TARGET/ (keep each as fuzz/regressions/TARGET/NAME once it is fixed).
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(image elf cnf cue container lz4 lzma flac huffman zstd text command_line chd pointers streams)

scripts/bootstrap.sh || exit 1
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$(nproc)" || exit 1

seeds=build/fuzz/seeds
# The raw layouts and the images shaped like the dangerous classes (cycles, deep nesting,
# sizes near 4 GiB, record lengths too short, parents claiming long children, ...) come from
# the test image builder of the native build.
cmake --preset native >/dev/null &&
  cmake --build --preset native --target iso_to_raw dangerous_inputs_test >/dev/null || exit 1
# Seeds of an older script are made again: the stored and every CD codec's CHD files came later.
if [ ! -f "$seeds/container/dvd-none.chd" ]; then
  rm -rf "$seeds/image" "$seeds/container" "$seeds/lz4" "$seeds/huffman"
  python3 fuzz/make_seeds.py build/native/tests/support/iso_to_raw "$seeds" || exit 1
fi
# Written afresh every run, so that a class added to the set is fuzzed from then on.
QUORVANE_WRITE_SEEDS="$PWD/$seeds/image" build/native/tests/fuzz/dangerous_inputs_test >/dev/null || exit 1

if [ ! -d "$seeds/zstd" ]; then
  # Frames of the zstd program, of hunks of the image seed mastered above.
  python3 fuzz/make_zstd_seeds.py "$seeds/image/genisoimage.iso" "$seeds/zstd" || exit 1
fi

if [ ! -d "$seeds/elf" ]; then
  # The real MIPS executables of the fixtures (all but the large one), and a SYSTEM.CNF text.
  cmake --preset native >/dev/null && cmake --build --preset native --target fixture_mips_executables >/dev/null || exit 1
  mkdir -p "$seeds/elf"
  for f in two_load one_load stripped far_table iop_module; do
    cp "build/native/tests/fixtures/elf/$f.elf" "$seeds/elf/" || exit 1
  done
fi

if [ ! -d "$seeds/cnf" ]; then
  mkdir -p "$seeds/cnf"
  printf 'BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n' >"$seeds/cnf/crlf.cnf"
  printf 'BOOT2\t=\tcdrom0:\\DIR\\MAIN.ELF;1\nVER\t=\t1.01\n' >"$seeds/cnf/tabs.cnf"
  printf 'X;Y\nBOOT2 = cdrom0:\\ABCD_123.45\000;1\n' >"$seeds/cnf/zero.cnf"
fi

if [ ! -d "$seeds/cue" ]; then
  mkdir -p "$seeds/cue"
  printf 'FILE "Game (Track 1).bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\nFILE "Game (Track 2).bin" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n' >"$seeds/cue/multi.cue"
  printf 'file game.iso binary\ntrack 1 mode1/2048\nindex 1 00:00:00\n' >"$seeds/cue/lower.cue"
  printf 'FILE My Game.bin BINARY\rTRACK 01 MODE1/2352\r' >"$seeds/cue/unquoted.cue"
fi

if [ ! -f "$seeds/cue/with_file.cue" ]; then
  # A sheet, two zero bytes, then the image it names.
  { printf 'FILE "game.iso" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n'; printf '\000\000'
    cat "$seeds/image/genisoimage.iso"; } >"$seeds/cue/with_file.cue"
fi

if [ ! -d "$seeds/text" ]; then
  mkdir -p "$seeds/text"
  printf 'SLUS_209.46' >"$seeds/text/serial"
  printf 'caf\351 CON .ELF' >"$seeds/text/latin1_device"
  printf 'A\302\233[2J\033[0m.ELF' >"$seeds/text/controls"
  printf '\343\202\262\343\203\274\343\203\240.ELF' >"$seeds/text/japanese"
fi

if [ ! -d "$seeds/command_line" ]; then
  mkdir -p "$seeds/command_line"
  printf 'extract\000game.iso\000--all\000-o\000out\000--force' >"$seeds/command_line/extract"
  printf 'list\000--json\000a.cue\000--\000-b.iso' >"$seeds/command_line/list"
  printf '\055\055output=dir\000extract\000-vo\000x\000g.chd' >"$seeds/command_line/options"
fi

if [ ! -d "$seeds/chd" ]; then
  # The image seed as 16 compressed hunks of 4096 bytes (fuzz/chd_target.cpp's layout).
  mkdir -p "$seeds/chd"
  python3 - "$seeds/image/genisoimage.iso" "$seeds/chd/genisoimage" <<'PY'
import sys
iso = open(sys.argv[1], "rb").read()
out = bytearray([0, 1, 15, 0, 255])
for h in range(16):
    out += bytes([0]) + iso[h * 4096:h * 4096 + 4081].ljust(4081, b"\0")
open(sys.argv[2], "wb").write(bytes(out))
PY
fi

if [ ! -d "$seeds/pointers" ] || [ ! -d "$seeds/streams" ]; then
  # The fixture writers' Alcohol and CloneCD files and the chunks of their Nero images (what
  # the footer points to), and the ECM and gzip streams of gzip, pigz and the fixture encoder.
  cmake --preset native >/dev/null &&
    cmake --build --preset native --target fixture_bootpath_xorriso_backups fixture_bootpath_xorriso_ecm \
      fixture_boot_xorriso_gzip >/dev/null || exit 1
  fixtures=build/native/tests/fixtures
  mkdir -p "$seeds/pointers" "$seeds/streams"
  cp "$fixtures/bootpath_xorriso.mds" "$fixtures/bootpath_xorriso-sub.mds" "$fixtures/bootpath_xorriso-named.mds" \
    "$fixtures/bootpath_xorriso.ccd" "$seeds/pointers/" || exit 1
  for nrg in bootpath_xorriso bootpath_xorriso-v1 bootpath_xorriso-tao bootpath_xorriso-dvd; do
    python3 fuzz/nrg_chunks.py "$fixtures/$nrg.nrg" "$seeds/pointers/$nrg.chunks" || exit 1
  done
  # The fixtures' ECM streams are half a megabyte: the small ones kept for the replay (literal,
  # Mode 1 and Form 1 records) keep the runs fast, with gzip's and pigz's streams of a disc.
  cp fuzz/regressions/streams/* "$fixtures/boot_xorriso.iso.gz" "$fixtures/boot_xorriso.pigz.iso.gz" \
    "$fixtures/boot_xorriso.members.iso.gz" "$seeds/streams/" || exit 1
fi

if [ ! -d "$seeds/lzma" ]; then
  python3 fuzz/make_lzma_seeds.py "$seeds/lzma" || exit 1
fi

if [ ! -d "$seeds/flac" ]; then
  # Frames of the flac program: the boot image's bytes in hunk sizes, noise, tones, silence.
  cmake --preset native >/dev/null && cmake --build --preset native --target fixture_boot_genisoimage >/dev/null || exit 1
  python3 tests/codec/make_flac_frames.py seeds "$seeds/flac" build/native/tests/fixtures/boot_genisoimage.iso flac ||
    exit 1
fi

# AddressSanitizer keeps freed blocks aside to catch late uses, 256 MB of them by default,
# which alone would pass the memory limit below; 32 MB still catches any use soon after a free.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32"

# The longest input of each target, a little past the longest real one it stands for: the seed
# images (under 1 MiB, a DVD-9 of two volumes the largest) and containers, an executable's first sectors, SYSTEM.CNF files and cue
# sheets (under 1 KiB, then the file one names), one hunk or block of the decoders (at most 64 KiB of input, 1 MiB out).
max_len() {
  case "$1" in
    image) echo 1048576 ;;
    container) echo 131072 ;;
    elf) echo 65536 ;;
    cnf | text | command_line) echo 4096 ;;
    cue) echo 131072 ;;
    chd | streams) echo 131072 ;;
    huffman) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  # An input that makes the core hold hundreds of megabytes, or ask for more than 128 MB at
  # once, is a finding like a crash: small inputs must cost little. The largest allocation a
  # sound input needs is a directory of 4 MiB or a container's blocks (about 5 MiB).
  # The disc readers' diagnostic lines on standard output would only slow the runs down.
  "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -rss_limit_mb=256 \
    -malloc_limit_mb=128 -timeout=30 \
    -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t/" "${dict[@]}" \
    "build/fuzz/corpus/$t" "$seeds/$t" >"build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done

# The figure CI's short runs are judged by: executions per second of each target (the goal is
# 1,000 or more), from libFuzzer's final statistics.
fuzz_stat() { grep -o "stat::$1: *[0-9]*" "build/fuzz/$2.log" | grep -o '[0-9]*$'; }

status=0
for i in "${!pids[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    rate=$(fuzz_stat average_exec_per_sec "$t")
    note=""
    [ "${rate:-0}" -lt 1000 ] && note=", below the goal of 1000/s"
    echo "fuzz $t: no finding in ${seconds}s ($(fuzz_stat number_of_executed_units "$t") runs, ${rate:-?} exec/s$note)"
  else
    echo "fuzz $t: FINDING, see build/fuzz/$t.log and build/fuzz/artifacts/$t/"
    tail -n 30 "build/fuzz/$t.log"
    status=1
  fi
  # A target that crashed or timed out could not remove its scratch files itself.
  rm -rf "/dev/shm/quorvane_fuzz_${pids[$i]}_"* "${TMPDIR:-/tmp}/quorvane_fuzz_${pids[$i]}_"*
done
exit $status
