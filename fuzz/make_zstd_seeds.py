#!/usr/bin/env python3
"""make_zstd_seeds.py IMAGE OUT_DIR: seeds for the zstd target, written by the zstd program.

Each seed is three bytes of output size and one frame: hunks of a mastered image (IMAGE) and
of text, at a fast and a strong level, with and without checksum and content size.
"""
import os
import subprocess
import sys


def main(image, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with open(image, "rb") as f:
        iso = f.read()
    text = b"".join(b"BOOT2 = cdrom0:\\SLUS_%03d.%02d;1\r\nVMODE = NTSC\r\n" % (i, i % 100) for i in range(200))
    hunks = {
        "descriptors": iso[16 * 2048:16 * 2048 + 4096],
        "directory": iso[18 * 2048:18 * 2048 + 2048],
        "files": iso[-8192:],
        "text": text[:4096],
        "zeros": bytes(2048),
    }
    for name, hunk in hunks.items():
        for level, options in ((1, ["--no-check"]), (19, [])):
            frame = subprocess.run(["zstd", "-q", "-c", "-%d" % level] + options, input=hunk,
                                   stdout=subprocess.PIPE, check=True).stdout
            with open(os.path.join(out_dir, "%s_l%d.zst" % (name, level)), "wb") as f:
                f.write(len(hunk).to_bytes(3, "little") + frame)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
