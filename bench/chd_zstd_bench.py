#!/usr/bin/env python3
"""Taking the primary out of the compressible DVD-like image (bench/container_bench.py) packed
as a DVD CHD with zstd hunks against the same packed with LZMA hunks, for hunks of 2048 bytes
(what guides recommend with zstd) and of 4096 (chdman's DVD default): quorvane-cli extract of
each, natively and under Wine, in pairs whose order alternates, with the median of the per-pair
ratios; then the peak resident set and the bytes and read calls of each. The LZMA files are
chdman's (`copy -c lzma`); the zstd ones are written as chdman lays them out by
tests/fixtures/make_chd_zstd.py, since Debian's chdman has no zstd. Run through
bench/chd_bench.sh, after bench/chd_bench.py (whose copy of the image it shares).
"""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from chd_bench import CHDMAN, paired, quiet  # noqa: E402
from cli_bench import NATIVE, WINDOWS, WINE_RUN, WORK, run_once, traced  # noqa: E402
from container_bench import compressible_image  # noqa: E402

WRITER = os.path.join(HERE, "..", "tests", "fixtures", "make_chd_zstd.py")
try:
    import zstandard  # noqa: F401
    ZSTD_PYTHON = sys.executable
except ImportError:
    ZSTD_PYTHON = "/usr/bin/python3"  # Debian's own, which sees python3-zstandard


def make_files(iso, hunk):
    zstd = os.path.join(WORK, "chd_zstd.dvd-zstd-%d.chd" % hunk)
    lzma = os.path.join(WORK, "chd_lzma_%d.chd" % hunk)
    if not os.path.exists(zstd):
        subprocess.run([ZSTD_PYTHON, WRITER, iso, os.path.join(WORK, "chd_zstd"), "dvd-zstd-%d" % hunk],
                       check=True)
    if not os.path.exists(lzma):
        bare = os.path.join(WORK, "chd_lzma_bare.chd")
        quiet(CHDMAN, "createraw", "-i", iso, "-o", bare, "-hs", str(hunk), "-us", "2048", "-c", "none", "-f")
        tag = os.path.join(WORK, "chd_tag")
        with open(tag, "wb") as f:
            f.write(b"\0")
        quiet(CHDMAN, "addmeta", "-i", bare, "-t", "DVD ", "-vf", tag)
        quiet(CHDMAN, "copy", "-i", bare, "-o", lzma, "-hs", str(hunk), "-c", "lzma", "-f")
        os.remove(bare)
    return zstd, lzma


def main(runs):
    iso = os.path.join(WORK, "chd_compressible.iso")
    if not os.path.exists(iso):
        compressible_image(iso)
    mib = 1024 * 1024
    print("== DVD CHD files of the DVD-like image (%.1f MiB), zstd hunks against LZMA hunks, %d pairs each"
          % (os.path.getsize(iso) / mib, runs))
    print("%-6s %-20s %10s %10s %10s %10s %12s" % ("hunk", "tool", "zstd MiB", "LZMA MiB", "zstd ms", "LZMA ms",
                                                    "LZMA / zstd"))
    files = {hunk: make_files(iso, hunk) for hunk in (2048, 4096)}
    for hunk, (zstd, lzma) in files.items():
        for tool, prefix in (("quorvane-cli", [NATIVE]), ("quorvane-cli (Wine)", [WINE_RUN, WINDOWS])):
            from_zstd = lambda out, p=prefix, f=zstd: p + ["extract", f, "-o", out]
            from_lzma = lambda out, p=prefix, f=lzma: p + ["extract", f, "-o", out]
            lzma_ms, zstd_ms, ratio = paired(from_lzma, from_zstd, runs)
            print("%-6d %-20s %10.1f %10.1f %10.1f %10.1f %11.2fx" % (hunk, tool, os.path.getsize(zstd) / mib,
                                                                      os.path.getsize(lzma) / mib, zstd_ms, lzma_ms,
                                                                      ratio))
    print()
    print("%-22s %-20s %10s %10s %7s" % ("extract of the primary", "tool", "peak MiB", "read MiB", "reads"))
    for hunk, pair in files.items():
        for name, path in zip(("zstd CHD, %d" % hunk, "LZMA CHD, %d" % hunk), pair):
            command = lambda out, f=path: [NATIVE, "extract", f, "-o", out]
            peak = max(run_once(command)[1] for _ in range(3))
            read, calls, _, _ = traced(command, path)
            print("%-22s %-20s %10.1f %10.2f %7d" % (name, "quorvane-cli", peak / 1024, read / mib, calls))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 9)
