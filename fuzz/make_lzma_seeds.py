#!/usr/bin/env python3
"""make_lzma_seeds.py OUT_DIR: seeds of the `lzma` fuzz target, each two bytes of destination
size, a properties byte (0: lc 3, lp 0, pb 2) and a raw LZMA1 stream made by liblzma, without
an end marker as containers hold it and with one."""
import lzma
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from liblzma_raw import raw_lzma1  # noqa: E402


def samples():
    rng = random.Random(22)
    vocabulary = [rng.randbytes(4) for _ in range(24)]
    words = b"".join(rng.choice(vocabulary) for _ in range(1024))
    half = rng.randbytes(3000)
    near = half + bytes(b ^ (0x40 if i % 500 == 499 else 0) for i, b in enumerate(half))
    sector = (b"\x22\x00" + bytes(range(32)) + b"SLUS_209.46;1" * 3) * 20
    return {"words": words, "zeros": bytes(4096), "near": near, "random": rng.randbytes(600),
            "sector": sector[:2048]}


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, data in samples().items():
        header = len(data).to_bytes(2, "little") + b"\x00"
        filters = [{"id": lzma.FILTER_LZMA1, "lc": 3, "lp": 0, "pb": 2, "dict_size": 1 << 16}]
        streams = {"": raw_lzma1(data), "_end_marker": lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)}
        for suffix, stream in streams.items():
            with open(os.path.join(out, name + suffix + ".bin"), "wb") as f:
                f.write(header + stream)
    # Other properties: selector 1 + 15 * 3 is lc 0, lp 0, pb 0 (see fuzz/lzma_target.cpp).
    data = samples()["words"]
    with open(os.path.join(out, "words_lc0_lp0_pb0.bin"), "wb") as f:
        f.write(len(data).to_bytes(2, "little") + bytes([1 + 15 * 3]) + raw_lzma1(data, lc=0, lp=0, pb=0))


if __name__ == "__main__":
    main(sys.argv[1])
