#!/usr/bin/env python3
"""make_disc_tree.py FOLDER GROUPS PER_GROUP FILES_PER_DIR PRIMARY_BYTES [EXECUTABLES BYTES]:
a game-disc-like tree.

SYSTEM.CNF names the primary SLUS_209.46 (PRIMARY_BYTES long) in the root; the data lies in
DATA/Gnn/Dnn/, GROUPS times PER_GROUP folders of FILES_PER_DIR files of 1 to 48 KiB each, with
three more executables among them. EXECUTABLES more executables of BYTES each, if given, lie in
BIN/Dnn/, ten to a folder (a disc that is mostly programs, for the memory of saving them all).
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from minimal_elf import minimal_elf  # noqa: E402


def elf(size, entry, rng):
    return minimal_elf(size, entry, rng.randbytes(size))


def main(root, groups, per_group, per_dir, primary_bytes, executables=0, executable_bytes=0):
    rng = random.Random(2026)
    files = {"SYSTEM.CNF": b"BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n",
             "SLUS_209.46": elf(primary_bytes, 0x00100008, rng)}
    for i in range(min(3, groups)):
        files["DATA/G%02d/D00/TOOL%d.ELF" % (i, i)] = elf(300 * 1024 + i, 0x00100008, rng)
    for g in range(groups):
        for d in range(per_group):
            for f in range(per_dir):
                files["DATA/G%02d/D%02d/F%03d.DAT" % (g, d, f)] = rng.randbytes(rng.randint(1024, 48 * 1024))
    for i in range(executables):
        files["BIN/D%02d/PROG%03d.ELF" % (i // 10, i)] = elf(executable_bytes, 0x00100008, rng)
    for name, data in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:]))
