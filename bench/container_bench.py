#!/usr/bin/env python3
"""Extracting the primary from the DVD-like image as it is and compressed as CSO and as ZSO
(2048-byte blocks, made by tests/fixtures/make_container.py): median wall time and peak memory of
quorvane-cli natively and under Wine, and the bytes and read calls it spends on each file. The
DVD-like image's files are random bytes, which no block coder shrinks, so the same tree is also
mastered with compressible contents (a small vocabulary of 32-bit words, as code and tables
are). Run through bench/cli_bench.sh, after the plain images' tables.
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
from cli_bench import NATIVE, WINDOWS, WINE_RUN, WORK, run_once, traced  # noqa: E402
from make_container import container_bytes  # noqa: E402


def compressible_image(image):
    """The DVD-like tree again (the same arguments as bench/cli_bench.sh), each file as long as
    before but of compressible bytes (executables keep their headers), mastered as `image`."""
    tree, copy = os.path.join(WORK, "container_tree"), os.path.join(WORK, "container_copy")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.rmtree(copy, ignore_errors=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_disc_tree.py"), tree, "20", "20", "10",
                    str(8 * 1024 * 1024)], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(2026)
    words = [rng.randbytes(4) for _ in range(64)]
    pool = b"".join(rng.choice(words) for _ in range(1 << 18))
    for folder, _, names in os.walk(tree):
        for name in names:
            source = os.path.join(folder, name)
            target = os.path.join(copy, os.path.relpath(source, tree))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            data = open(source, "rb").read()
            keep = 116 if name.endswith((".46", ".ELF")) else (len(data) if name == "SYSTEM.CNF" else 0)
            body = bytearray()
            while len(body) < len(data) - keep:
                start = rng.randrange(len(pool) // 2)
                body += pool[start:start + len(data) - keep - len(body)]
            with open(target, "wb") as f:
                f.write(data[:keep] + bytes(body))
    subprocess.run(["genisoimage", "-quiet", "-o", image, copy], check=True)
    shutil.rmtree(tree)
    shutil.rmtree(copy)


def main(runs):
    dvd = next(image for image in json.load(open(os.path.join(WORK, "images.json")))
               if image["name"].startswith("DVD-like"))
    compressible = os.path.join(WORK, "dvd_compressible.iso")
    if not os.path.exists(compressible):
        compressible_image(compressible)
    files = []
    for label, plain, stem in (("random", dvd["path"], "dvd"), ("compressible", compressible, "dvd_compressible")):
        files.append((label + " ISO", plain))
        for kind in ("cso", "zso"):
            path = os.path.join(WORK, stem + "." + kind)
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(container_bytes(kind, plain))
            files.append((label + " " + kind.upper(), path))

    cases = []
    for name, path in files:
        cases.append((name, "quorvane-cli", path, lambda out, p=path: [NATIVE, "extract", p, "-o", out]))
        cases.append((name, "quorvane-cli (Wine)", path, lambda out, p=path: [WINE_RUN, WINDOWS, "extract", p, "-o", out]))
    times = {i: [] for i in range(len(cases))}
    peaks = {i: 0 for i in range(len(cases))}
    for _ in range(runs):
        for i, (_, _, _, command) in enumerate(cases):
            got = run_once(command)
            if got is not None:
                times[i].append(got[0])
                peaks[i] = max(peaks[i], got[1])

    print("== extract of the primary from the DVD-like image, plain and compressed (%d interleaved runs)" % runs)
    print("%-18s %-22s %10s %10s %10s %10s %7s" % ("image", "tool", "median ms", "peak MiB", "file MiB", "read MiB",
                                                   "reads"))
    for i, (name, tool, path, command) in enumerate(cases):
        if not times[i]:
            print("%-18s %-22s %s" % (name, tool, "failed"))
            continue
        read, reads, _, _ = traced(command, path)
        print("%-18s %-22s %10.1f %10.1f %10.2f %10.2f %7d" % (
            name, tool, statistics.median(times[i]) * 1000, peaks[i] / 1024, os.path.getsize(path) / 2**20,
            read / 2**20, reads))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 15)
