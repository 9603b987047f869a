#!/usr/bin/env python3
"""make_flac_frames.py fixtures|seeds OUT_DIR IMAGE FLAC: bare FLAC frames made by the flac program.

Each case is a signal (the image's bytes from its system area on, noise, a tone, silence) read as
16-bit stereo in one byte order, encoded by FLAC at a block size and level, and stripped of
"fLaC" and the metadata blocks, as CHD files store their hunks.

fixtures: OUT_DIR/NAME.frames and OUT_DIR/NAME.pcm (the bytes the frames decode to, in the
case's order), and OUT_DIR/cases.txt with a line "NAME little|big" per case.
seeds: OUT_DIR/NAME.seed for the flac fuzz target: two bytes of the stereo samples to fill
(little-endian), then the frames; small cases only.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

SYSTEM_AREA = 16 * 2048


def strip_metadata(stream):
    if stream[:4] != b"fLaC":
        raise ValueError("not a FLAC stream")
    at = 4
    while True:
        last = stream[at] & 0x80
        length = int.from_bytes(stream[at + 1:at + 4], "big")
        at += 4 + length
        if last:
            return stream[at:]


def encode(pcm, big_endian, block, level, work):
    raw = os.path.join(work, "in.raw")
    out = os.path.join(work, "out.flac")
    with open(raw, "wb") as f:
        f.write(pcm)
    subprocess.run([FLAC, "--silent", "--force", "--force-raw-format",
                    "--endian=" + ("big" if big_endian else "little"), "--sign=signed", "--channels=2",
                    "--bps=16", "--sample-rate=44100", "--blocksize=%d" % block, "-%d" % level, "--lax",
                    "--no-padding", "--no-seektable", "-o", out, raw], check=True)
    with open(out, "rb") as f:
        return strip_metadata(f.read())


def signals(image):
    rng = random.Random(5)
    tone = bytearray()
    for i in range(70000):
        left = int(20000 * math.sin(i * 0.031) + 3000 * math.sin(i * 0.7))
        right = int(19000 * math.sin(i * 0.031 + 0.1)) & ~7
        tone += left.to_bytes(2, "little", signed=True) + right.to_bytes(2, "little", signed=True)
    return {
        "image": image[SYSTEM_AREA:],
        "noise": bytes(rng.getrandbits(8) for _ in range(4 * 20000)),
        "tone": bytes(tone),
        "silence": bytes(4 * 8192),
    }


# name, signal, bytes (a whole number of stereo samples), big-endian, block size, level
CASES = [
    ("image_dvd_hunks_little", "image", 16 * 4096, False, 1024, 8),
    ("image_cd_hunks_big", "image", 4 * 18816, True, 2352, 8),
    ("image_small_hunks_little", "image", 16 * 2048, False, 512, 5),
    ("noise_4608_little", "noise", 4 * 9000, False, 4608, 8),
    ("tone_192_big", "tone", 4 * 5000, True, 192, 0),
    ("tone_65535_little", "tone", 4 * 70000, False, 65535, 8),
    ("silence_4096_little", "silence", 4 * 8192, False, 4096, 8),
]
SEED_LIMIT = 4 * 8192


def main(mode, out_dir, image_path):
    with open(image_path, "rb") as f:
        image = f.read()
    sources = signals(image)
    os.makedirs(out_dir, exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as work:
        for name, source, size, big_endian, block, level in CASES:
            pcm = sources[source][:size]
            pcm = pcm[:len(pcm) // 4 * 4]
            if mode == "seeds":
                pcm = pcm[:SEED_LIMIT]
            frames = encode(pcm, big_endian, block, level, work)
            if mode == "seeds":
                with open(os.path.join(out_dir, name + ".seed"), "wb") as f:
                    f.write((len(pcm) // 4).to_bytes(2, "little") + frames)
                continue
            with open(os.path.join(out_dir, name + ".frames"), "wb") as f:
                f.write(frames)
            with open(os.path.join(out_dir, name + ".pcm"), "wb") as f:
                f.write(pcm)
            lines.append("%s %s\n" % (name, "big" if big_endian else "little"))
    if mode == "fixtures":
        with open(os.path.join(out_dir, "cases.txt"), "w") as f:
            f.writelines(lines)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("fixtures", "seeds"):
        sys.exit(__doc__)
    FLAC = sys.argv[4]
    main(sys.argv[1], sys.argv[2], sys.argv[3])
