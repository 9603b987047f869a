#!/usr/bin/env bash
# bench/make_readme.sh [OUTPUT]: runs every benchmark on the builds that ship (the release
# preset's static quorvane-cli; the Windows build under Wine) and writes their tables, each under
# the commit, the date, the machine's load and the command that printed it, to OUTPUT (default
# bench/README.md). Nothing of an earlier run is kept. Takes a quarter of an hour or so.
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-bench/README.md}")
scripts/bootstrap.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commit=$(git rev-parse --short HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  commit="$commit with uncommitted changes"
fi

# section TITLE TEXT FENCED COMMAND...: runs COMMAND, and appends its output under TITLE and TEXT
# with the figures' provenance; FENCED=yes keeps a plain-text table as it was printed.
section() {
  local title=$1 text=$2 fenced=$3
  shift 3
  local before after
  before=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "== $*" >&2
  "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; echo "make_readme: $* failed" >&2; exit 1; }
  after=$(cut -d' ' -f1-3 /proc/loadavg)
  {
    echo "## $title"
    echo
    echo "$text"
    echo
    echo "Commit $commit, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average (1, 5, 15 min) $before" \
      "before and $after after; command: \`$*\`"
    echo
    if [ "$fenced" = yes ]; then
      echo '```'
      cat "$work/out"
      echo '```'
    else
      cat "$work/out"
    fi
    echo
  } >>"$work/readme"
}

cat >"$work/readme" <<'EOF'
# Benchmarks

The benchmarks print figures; they are not tests and never fail on a number. Each script builds
what it needs and works in `build/bench`. The native figures are of the program that ships: the
`release` preset's static `quorvane-cli`. Two commands are compared in pairs whose order
alternates (A then B, B then A), and a ratio is the median of the per-pair ratios, so neither
command always runs on the other's warm cache. The machine may be shared: each table says the
load beside its commit, date and command. Times move by 10 to 20% from one run to the next even
on a quiet machine, more on a shared one; ratios move less.

This file is written whole by `bench/make_readme.sh`, which runs every benchmark below.
What a change gained against the build before it, which one run cannot remake, is in
[comparisons.md](comparisons.md).
EOF
echo >>"$work/readme"

section "The floor: extract against a bare copier" \
"\`bench/floor_bench.sh\` builds \`bench/floor_copy.c\`, a static C program that copies byte ranges of an
image into new files and nothing else, and compares it with itself (buffer sizes of a pread/write
loop, \`copy_file_range\`, a mapping, \`posix_fadvise\`; from the page cache and from the disk, the
image's own pages dropped first), then \`quorvane-cli extract\` of a primary of 1 to 512 MiB that
starts on a 4 KiB boundary or 2 KiB past one, and \`extract --all\` of 100 executables of 2 MB,
against the copier of the same bytes from the same offsets and against \`7zz e\`, on one pinned core." \
  no bench/floor_bench.sh 15

section "Growth: primary size and number of files" \
"\`bench/growth_bench.sh\` times \`extract\` as the primary grows and \`list --json\` as the disc grows from
1,000 to 100,000 files, each beside 7-Zip, with both tools' peak resident set." \
  no bench/growth_bench.sh 7

section "quorvane-cli beside 7-Zip and xorriso" \
"\`bench/cli_bench.sh\` masters a DVD-like image (4,005 files in 422 folders, an 8 MB primary), a raw
Mode 2 Form 1 CD image, a disc of 100 executables of 2 MB and one whose primary is 64 MB, and for
each job prints the median wall time of interleaved runs, the peak resident set, the page faults
and, from one run under strace, the bytes read from the image, the read and seek calls on it and
the syncs beside the least the job must read; then \`extract\` of the primary against \`7zz e\` in
pairs of alternating order, the targets, and CSO and ZSO copies of the DVD-like image beside the
plain one (\`bench/container_bench.py\`). \"read MiB\" counts what passes through read calls only." \
  yes bench/cli_bench.sh 9 41

section "Many sources in one run" \
"\`bench/many_sources_bench.sh\` runs \`list --json\` and \`extract --all\` over 1 to 500 sources in one
command (four game-disc-like images, two of them raw Mode 2 track files opened through cue sheets,
under 500 names), natively and under Wine: median wall time and peak resident memory." \
  yes bench/many_sources_bench.sh 3

section "The Windows build under Wine" \
"\`bench/wine_io_bench.sh\` runs the Windows build: \`--version\`, the start-up every run under Wine pays;
the requests one listing of the DVD-like image sends to the Wine server (a write to the server's
pipe, counted by strace) and its read and seek calls on the image; and \`list --json\` of 100
sources to a character device against the same to a file." \
  no bench/wine_io_bench.sh 9

section "CHD files, the decoders beside their libraries" \
"\`bench/chd_bench.sh\` packs the DVD-like image with chdman as DVD and CD CHDs (of random and of
compressible files) and times what a user does without CHD support (\`chdman extractraw\` or
\`extractcd\`, then \`extract\`) against \`extract\` of the CHD; then zstd against LZMA hunks
(\`bench/chd_zstd_bench.py\`), and the LZMA, FLAC and zstd decoders beside liblzma, libFLAC and
libzstd on the same streams (\`bench/lzma_bench.sh\`, \`bench/flac_bench.sh\`, \`bench/zstd_bench.sh\`)." \
  yes bench/chd_bench.sh 9

cmake --preset native >/dev/null && cmake --build --preset native --target tree_memory_bench >/dev/null
section "A tree of 2,000 directories" \
"\`tree_memory_bench\` masters an image with 2,000 directories and prints the peak heap, the bytes and
read calls and the time of reading its directory tree (the native build's core, with its
allocation counter)." \
  yes build/native/bench/tree_memory_bench

mv "$work/readme" "$output"
echo "$output"
