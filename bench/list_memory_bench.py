#!/usr/bin/env python3
"""list_memory_bench.py [PAIRS] [CLI]: the peak resident set of `quorvane-cli list --json` against
`7zz l` on discs of 1,000, 10,000 and 100,000 files (genisoimage, a hundred files to a folder,
the primary and SYSTEM.CNF in the root), in pairs whose order alternates (AB, BA); prints each
tool's median peak and the median of the per-pair ratios. CLI defaults to the release build.
Then the peak of a disc of 100,000 files whose names take 60 characters, the longest shape
the tree's bounds are measured against.
"""
import os
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
from minimal_elf import minimal_elf  # noqa: E402

WORK = os.path.join(ROOT, "build", "bench", "list_memory")
SEVEN_ZIP = shutil.which("7zz") or shutil.which("7z")


def make_disc(files, name_width):
    path = os.path.join(WORK, "files_%d_%d.iso" % (files, name_width))
    if os.path.exists(path):
        return path
    tree = os.path.join(WORK, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    with open(os.path.join(tree, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n")
    with open(os.path.join(tree, "SLUS_209.46"), "wb") as f:
        f.write(minimal_elf(64 * 1024, 0x00100008, bytes(64 * 1024)))
    for i in range(files - 2):
        folder = os.path.join(tree, "D%04d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        stem = ("F%06d" % i).ljust(name_width - 4, "X")
        with open(os.path.join(folder, stem + ".DAT"), "wb") as f:
            f.write(b"x")
    options = ["-iso-level", "4"] if name_width > 12 else []
    subprocess.run(["genisoimage", "-quiet"] + options + ["-o", path, tree], check=True)
    shutil.rmtree(tree)
    return path


def peak_kib(command):
    peak = os.path.join(WORK, "peak")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak] + command, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return int(open(peak).read().split()[-1])


def main():
    pairs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    cli = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "release", "cli", "quorvane-cli")
    os.makedirs(WORK, exist_ok=True)
    print("== list --json peak resident set against 7zz l, %d pairs of alternating order" % pairs)
    print("%-10s %14s %14s %12s" % ("files", "quorvane KiB", "7zz l KiB", "ratio"))
    for files in (1000, 10000, 100000):
        disc = make_disc(files, 12)
        ours, theirs, ratios = [], [], []
        for k in range(pairs):
            order = [("q", [cli, "list", disc, "--json"]), ("7", [SEVEN_ZIP, "l", disc])]
            if k % 2:
                order.reverse()
            got = {tool: peak_kib(command) for tool, command in order}
            ours.append(got["q"])
            theirs.append(got["7"])
            ratios.append(got["q"] / got["7"])
        print("%-10d %14d %14d %12.2f" % (files, statistics.median(ours), statistics.median(theirs),
                                         statistics.median(ratios)))
    disc = make_disc(100000, 60)
    print("100,000 files of 60-character names: list --json peaks at %d KiB"
          % statistics.median(peak_kib([cli, "list", disc, "--json"]) for _ in range(3)))


if __name__ == "__main__":
    main()
