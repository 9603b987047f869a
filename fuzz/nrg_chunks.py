#!/usr/bin/env python3
"""nrg_chunks.py IMAGE.nrg OUT: the chunks of a Nero image, from where its footer points to the
footer itself, as a seed of the pointers target (which parses its bytes as chunks)."""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
if data[-12:-8] == b"NER5":
    start, end = struct.unpack(">Q", data[-8:])[0], len(data) - 12
elif data[-8:-4] == b"NERO":
    start, end = struct.unpack(">I", data[-4:])[0], len(data) - 8
else:
    sys.exit(f"nrg_chunks: {sys.argv[1]} has no Nero footer")
with open(sys.argv[2], "wb") as out:
    out.write(data[start:end])
