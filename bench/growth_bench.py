#!/usr/bin/env python3
"""growth_bench.py RUNS: how time and peak memory grow, quorvane-cli beside 7-Zip.

- Primary size: `extract` of a primary of 1, 8, 64 and 512 MiB (the images of
  bench/floor_bench.py, 4 KiB aligned) against `7zz e` of the same file.
- Files: `list --json` of discs of 1,000, 10,000 and 100,000 files (folders of 1,000 files of
  one sector each, beside SYSTEM.CNF and a 1 MiB primary) against `7zz l`.
Each row: the median wall time of RUNS runs interleaved with the other tool's (order alternating),
the median of the per-run ratios, and each tool's peak resident set (GNU time's figure), beside the
load. Run through bench/growth_bench.sh, after bench/floor_bench.sh has mastered its images.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from minimal_elf import minimal_elf  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "bench", "growth")
FLOOR = os.path.join(ROOT, "build", "bench", "floor")
OUT = os.path.join(WORK, "out")
NATIVE = os.path.join(ROOT, "build", "release", "cli", "quorvane-cli")
SEVEN_ZIP = shutil.which("7zz")
CORE = os.environ.get("BENCH_CORE", "13")


def load():
    return open("/proc/loadavg").read().split()[0]


def run(argv):
    """Wall seconds and peak resident KiB of one run, its output discarded."""
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    peak = os.path.join(WORK, "peak")
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", CORE, "/usr/bin/time", "-f", "%M", "-o", peak] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("growth_bench: %s failed" % " ".join(argv))
    return seconds, int(open(peak).read().split()[-1])


def paired(a, b, runs):
    ratios, ta, tb, pa, pb = [], [], [], 0, 0
    for k in range(runs):
        first, second = (a, b) if k % 2 == 0 else (b, a)
        x = run(first)
        y = run(second)
        (ra, rb) = (x, y) if k % 2 == 0 else (y, x)
        ratios.append(ra[0] / rb[0])
        ta.append(ra[0])
        tb.append(rb[0])
        pa, pb = max(pa, ra[1]), max(pb, rb[1])
    return statistics.median(ta), statistics.median(tb), statistics.median(ratios), pa, pb


def master_files(count):
    image = os.path.join(WORK, "files%d.iso" % count)
    if os.path.exists(image):
        return image
    tree = os.path.join(WORK, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    with open(os.path.join(tree, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\n")
    with open(os.path.join(tree, "SLUS_209.46"), "wb") as f:
        f.write(minimal_elf(1 << 20, 0x00100008, os.urandom((1 << 20) - 116)))
    for k in range(count):
        folder = os.path.join(tree, "D%03d" % (k // 1000))
        if k % 1000 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, "F%04d.DAT" % (k % 1000)), "wb") as f:
            f.write(k.to_bytes(4, "little") * 512)
    subprocess.run(["genisoimage", "-quiet", "-o", image, tree], check=True)
    shutil.rmtree(tree)
    return image


def main(runs):
    os.makedirs(WORK, exist_ok=True)
    print("%d runs of each tool, interleaved (order alternating), on core %s; ratios are medians of "
          "the per-pair ratios\n" % (runs, CORE))
    print("| primary | quorvane-cli extract ms | 7zz e ms | ratio | quorvane-cli peak MiB | 7zz peak MiB | load |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for size in (1, 8, 64, 512):
        image = os.path.join(FLOOR, "p%d.iso" % size)
        if not os.path.exists(image):
            continue
        got = paired([NATIVE, "extract", image, "-o", OUT],
                     [SEVEN_ZIP, "e", "-y", "-bd", "-o" + OUT, image, "SLUS_209.46"], runs)
        print("| %d MiB | %.2f | %.2f | %.3f | %.1f | %.1f | %s |"
              % (size, got[0] * 1000, got[1] * 1000, got[2], got[3] / 1024, got[4] / 1024, load()))
    print()
    print("| files | quorvane-cli list --json ms | 7zz l ms | ratio | quorvane-cli peak MiB | 7zz peak MiB | "
          "peak ratio | load |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for count in (1000, 10000, 100000):
        image = master_files(count)
        got = paired([NATIVE, "list", image, "--json"], [SEVEN_ZIP, "l", image], runs)
        print("| %d | %.1f | %.1f | %.3f | %.1f | %.1f | %.2f | %s |"
              % (count, got[0] * 1000, got[1] * 1000, got[2], got[3] / 1024, got[4] / 1024, got[3] / got[4], load()))
    shutil.rmtree(OUT, ignore_errors=True)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 7)
