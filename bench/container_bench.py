#!/usr/bin/env python3
"""Extracting the primary from the DVD-like image as it is and compressed as CSO and as ZSO
(2048-byte blocks, made by tests/fixtures/make_container.py): median wall time and peak memory of
quorvane-cli natively and under Wine, and the bytes it reads from each file. The DVD-like image's
files are random bytes, which no block coder shrinks, so the same tree is also mastered with
compressible contents (a small vocabulary of 32-bit words, as code and tables are). Run through
bench/cli_bench.sh, after the plain images' table.
"""
import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from cli_bench import NATIVE, WINDOWS, WINE_RUN, WORK, bytes_read, measure  # noqa: E402
from make_container import container_bytes  # noqa: E402


def compressible_copy(tree, copy, image):
    """`tree` again as `copy`, each file as long as before but of compressible bytes (executables
    keep their headers), mastered as `image`."""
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


def main(runs):
    dvd = next(image for image in json.load(open(os.path.join(WORK, "images.json"))) if image["format"] == "iso")
    compressible = os.path.join(WORK, "dvd_compressible.iso")
    if not os.path.exists(compressible):
        compressible_copy(os.path.join(WORK, "dvd_tree"), os.path.join(WORK, "dvd_compressible_tree"), compressible)
    files = []
    for label, plain, stem in (("random", dvd["path"], "dvd"), ("compressible", compressible, "dvd_compressible")):
        files.append((label + " ISO", plain))
        for kind in ("cso", "zso"):
            path = os.path.join(WORK, stem + "." + kind)
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(container_bytes(kind, plain))
            files.append((label + " " + kind.upper(), path))

    print("%-18s %-26s %12s %14s" % ("DVD-like as", "extractor", "median ms", "peak RSS KiB"))
    for name, path in files:
        for tool, command in (("quorvane-cli native", lambda out: [NATIVE, "extract", path, "-o", out]),
                              ("quorvane-cli under Wine", lambda out: [WINE_RUN, WINDOWS, "extract", path, "-o", out])):
            wall, peak = measure(command, runs)
            if wall is None:
                print("%-18s %-26s %27s" % (name, tool, "failed"))
            else:
                print("%-18s %-26s %12.1f %14d" % (name, tool, wall * 1000, peak))
    print()
    print("%-18s %14s %14s %14s" % ("DVD-like as", "file (bytes)", "read (bytes)", "of the file"))
    for name, path in files:
        size, read = os.path.getsize(path), bytes_read(path)
        print("%-18s %14d %14d %13.1f%%" % (name, size, read, 100.0 * read / size))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
