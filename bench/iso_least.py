#!/usr/bin/env python3
"""The least a reader must read of a plain ISO 9660 image for each job, from the image itself:
the volume descriptor, the directories' extents (to their recorded length, in whole sectors),
one sector of every file (to find the executables) and the executables whole; for `extract` of
the primary only the descriptor, the root, SYSTEM.CNF and the primary.
"""
import struct
import sys

SECTOR = 2048


def records(image, extent, length):
    """The directory records of one directory, sector by sector, as (name, extent, size, flags)."""
    for sector in range((length + SECTOR - 1) // SECTOR):
        image.seek((extent + sector) * SECTOR)
        data = image.read(SECTOR)
        at = 0
        while at < len(data) and data[at] != 0:
            size = data[at]
            rec = data[at:at + size]
            name = rec[33:33 + rec[32]]
            if name not in (b"\0", b"\1"):
                yield (name.decode("ascii", "replace"), struct.unpack_from("<I", rec, 2)[0],
                       struct.unpack_from("<I", rec, 10)[0], rec[25])
            at += size


def least(path):
    with open(path, "rb") as image:
        image.seek(16 * SECTOR)
        pvd = image.read(SECTOR)
        root_extent, root_length = struct.unpack_from("<I", pvd, 156 + 2)[0], struct.unpack_from("<I", pvd, 156 + 10)[0]
        walk = [("", root_extent, root_length)]
        directories = files = executables = largest = 0
        root = []
        while walk:
            folder, extent, length = walk.pop()
            directories += (length + SECTOR - 1) // SECTOR * SECTOR
            for name, first, size, flags in records(image, extent, length):
                if flags & 2:
                    walk.append((folder + "/" + name, first, size))
                    continue
                if folder == "":
                    root.append((name.split(";")[0], first, size))
                image.seek(first * SECTOR)
                if size >= 4 and image.read(4) == b"\x7fELF":
                    executables += size
                    largest = max(largest, size)
                elif size > 0:
                    files += SECTOR
        primary = next(size for name, _, size in root if name == "SLUS_209.46")
        root_length_rounded = (root_length + SECTOR - 1) // SECTOR * SECTOR
    return {"all": SECTOR + directories + files + executables, "primary": SECTOR + root_length_rounded + SECTOR + primary,
            "largest_executable": largest}


if __name__ == "__main__":
    print(least(sys.argv[1]))
