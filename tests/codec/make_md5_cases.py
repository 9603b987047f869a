#!/usr/bin/env python3
"""make_md5_cases.py OUT_DIR: byte strings around MD5's block and padding edges, and their
digests from Python's hashlib, for the MD5 test of both builds."""
import hashlib
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(35)
lengths = [0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4095, 65536 + 17, 1 << 20]
with open(os.path.join(out, "cases.txt"), "w") as cases:
    for n in lengths:
        data = bytes(rng.getrandbits(8) for _ in range(n)) if n < 70000 else rng.randbytes(n)
        name = "random_%d" % n
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(data)
        cases.write("%s %s\n" % (name, hashlib.md5(data).hexdigest()))
    # Repetitive bytes: a fault in the message schedule shows there too.
    for byte, n in ((0, 64 * 1024), (0xFF, 1000), (0x61, 200)):
        data = bytes([byte]) * n
        name = "repeated_%02x_%d" % (byte, n)
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(data)
        cases.write("%s %s\n" % (name, hashlib.md5(data).hexdigest()))
