#!/usr/bin/env python3
"""stop_listing_test.py QUORVANE_CLI: SIGINT and SIGTERM during a slow listing end it at once.
The slow listing is a CSO of 1 MiB blocks, written here, whose root holds 20,000 files that
each start in a block of their own: probing them decodes 20 GB of blocks, many seconds of work,
from a file of some hundred kilobytes. Each signal must end the run within a second with its
code (130, 143), no traceback of work left on standard output."""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SECTOR = 2048
BLOCK = 1 << 20
FILES = 20000
ROOT = 20


def both(value, size):
    if size == 2:
        return struct.pack("<H", value) + struct.pack(">H", value)
    return struct.pack("<I", value) + struct.pack(">I", value)


def record(extent, size, name, is_dir=False):
    body = both(extent, 4) + both(size, 4) + bytes(7) + bytes([2 if is_dir else 0]) + bytes(2) + both(1, 2)
    body += bytes([len(name)]) + name
    if len(name) % 2 == 0:
        body += b"\0"
    return bytes([len(body) + 2, 0]) + body


def image_head():
    """Sectors 0 to 511: the descriptors and the root directory, all within the first block."""
    per_block = BLOCK // SECTOR
    # Each file starts one block further on, so that no two share a block.
    records = [record((k + 1) * per_block, 4096, b"F%05d.ELF;1" % k) for k in range(FILES)]
    sectors, current = [], b""
    for r in records:
        if len(current) + len(r) > SECTOR:
            sectors.append(current.ljust(SECTOR, b"\0"))
            current = b""
        current += r
    sectors.append(current.ljust(SECTOR, b"\0"))
    root_size = (len(sectors) + 1) * SECTOR
    dots = record(ROOT, root_size, b"\0", True) + record(ROOT, root_size, b"\1", True)
    root = dots.ljust(SECTOR, b"\0") + b"".join(sectors)
    volume_sectors = (FILES + 1) * per_block
    pvd = bytearray(SECTOR)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[80:88] = both(volume_sectors, 4)
    pvd[120:124] = both(1, 2)
    pvd[124:128] = both(1, 2)
    pvd[128:132] = both(SECTOR, 2)
    pvd[156:190] = record(ROOT, root_size, b"\0", True)
    terminator = bytearray(SECTOR)
    terminator[0:7] = b"\xffCD001\x01"
    head = bytes(16 * SECTOR) + bytes(pvd) + bytes(terminator) + bytes((ROOT - 18) * SECTOR) + root
    assert len(head) <= BLOCK, len(head)
    return head.ljust(BLOCK, b"\0"), volume_sectors * SECTOR


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def write_cso(path):
    head, size = image_head()
    count = size // BLOCK
    header = b"CISO" + struct.pack("<IQIBBxx", 24, size, BLOCK, 1, 0)
    first = deflate(head)
    zeros = deflate(bytes(BLOCK))
    offset = len(header) + 4 * (count + 1)
    index = [offset]
    body = bytearray(first)
    for _ in range(1, count):
        index.append(offset + len(body))
        body += zeros
    index.append(offset + len(body))
    with open(path, "wb") as f:
        f.write(header + struct.pack("<%dI" % len(index), *index) + body)


def main():
    cli = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        cso = os.path.join(folder, "slow.cso")
        write_cso(cso)
        for name, number, code in (("SIGINT", signal.SIGINT, 130), ("SIGTERM", signal.SIGTERM, 143)):
            process = subprocess.Popen([cli, "list", cso, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(1.0)
            if process.poll() is not None:
                failures.append("%s: the listing ended before the signal (code %d): no slow listing"
                                % (name, process.returncode))
                continue
            sent = time.monotonic()
            process.send_signal(number)
            try:
                out, err = process.communicate(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                failures.append("%s: still running 5 s after the signal" % name)
                continue
            took = time.monotonic() - sent
            if took > 1.0:
                failures.append("%s: ended %.2f s after the signal" % (name, took))
            if process.returncode != code:
                failures.append("%s: code %d instead of %d; %r" % (name, process.returncode, code, err))
            if out != b"" or err != b"":
                failures.append("%s: printed %r and %r" % (name, out, err))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("a slow listing ends within a second of SIGINT and of SIGTERM")


if __name__ == "__main__":
    if len(sys.argv) == 3:  # the fixture alone, to look at
        write_cso(sys.argv[2])
    else:
        main()
