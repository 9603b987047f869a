#!/usr/bin/env python3
"""make_seeds.py ISO_TO_RAW OUT_DIR: small seed inputs for the fuzz targets, made by real tools.

OUT_DIR/image/ gets tiny images mastered by genisoimage and xorriso without padding, the raw
2352-byte layouts made from them by ISO_TO_RAW (the test image builder's writer, built natively
as tests/support/iso_to_raw), their CSO and ZSO containers and CHD files made by chdman (DVD and
CD, stored and every codec, each one chdman verify accepts; zstd and cdzs ones by
tests/fixtures/make_chd_zstd.py), so the fuzzer starts from every layout and container it must
know. The other layouts and shapes (2336 and 2324 bytes, a primary in a folder or not first, a
DVD-9) come from tests/fuzz/dangerous_inputs_test with QUORVANE_WRITE_SEEDS.
OUT_DIR/container/ gets the containers alone, OUT_DIR/lz4/ blocks of the ZSO one, each after
its two-byte block size, and OUT_DIR/huffman/ the first hunk of a `huff` CHD after its size.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from minimal_elf import minimal_elf  # noqa: E402
from make_container import container_bytes, lz4_blocks  # noqa: E402

try:
    import zstandard  # noqa: F401
    ZSTD_PYTHON = sys.executable
except ImportError:
    ZSTD_PYTHON = "/usr/bin/python3"  # Debian's own, which sees python3-zstandard


def main(iso_to_raw, out_dir):
    image_dir = os.path.join(out_dir, "image")
    os.makedirs(image_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "DATA", "SUB"))
        with open(os.path.join(tree, "SYSTEM.CNF"), "wb") as f:
            f.write(b"BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n")
        with open(os.path.join(tree, "SLUS_209.46"), "wb") as f:
            f.write(minimal_elf(4096))
        with open(os.path.join(tree, "DATA", "SUB", "A.BIN"), "wb") as f:
            f.write(bytes(range(256)) * 3)
        plain = os.path.join(image_dir, "genisoimage.iso")
        subprocess.run(["genisoimage", "-quiet", "-no-pad", "-o", plain, tree], check=True)
        # xorriso would take an image already there as one to add a session to.
        mastered = os.path.join(image_dir, "xorriso.iso")
        if os.path.exists(mastered):
            os.remove(mastered)
        subprocess.run(["xorriso", "-report_about", "SORRY", "-outdev", mastered,
                        "-padding", "0", "-map", tree, "/"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    for layout in ("mode1", "mode2_form1"):
        subprocess.run([iso_to_raw, layout, plain, os.path.join(image_dir, layout + ".bin")], check=True)
    container_dir = os.path.join(out_dir, "container")
    os.makedirs(container_dir, exist_ok=True)
    for kind in ("cso", "zso"):
        packed = container_bytes(kind, plain)
        for folder in (image_dir, container_dir):
            with open(os.path.join(folder, "genisoimage." + kind), "wb") as f:
                f.write(packed)
    with tempfile.TemporaryDirectory() as work:
        stem = os.path.join(work, "seed")
        # chdman cannot read back a CD file of fewer than 11 hunks (its map stream runs out), so
        # the CD files are made of the image padded to 96 sectors; the DVD files of the image.
        padded = os.path.join(work, "padded.iso")
        with open(plain, "rb") as f, open(padded, "wb") as g:
            g.write(f.read().ljust(96 * 2048, b"\0"))
        fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures")
        dvd_variants = ["dvd-none", "dvd-default-2048", "dvd-huff"]
        cd_variants = ["cd-mode1", "cd-mode1-cdzl", "cd-mode1-cdlz", "cd-mode1-cdfl", "cd-mode2-cdzl", "cd-iso-cdzl",
                       "cd-iso-none"]
        subprocess.run([sys.executable, os.path.join(fixtures, "make_chd.py"), "chdman", plain, stem, *dvd_variants],
                       check=True)
        subprocess.run([sys.executable, os.path.join(fixtures, "make_chd.py"), "chdman", padded, stem, *cd_variants],
                       check=True)
        variants = dvd_variants + cd_variants
        # A seed the maker's own tool refuses would only fuzz the refusal.
        for variant in variants:
            verified = subprocess.run(["chdman", "verify", "-i", f"{stem}.{variant}.chd"], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
            if verified.returncode != 0:
                sys.exit("make_seeds: chdman verify refuses %s: %s" % (variant, verified.stdout.decode()[-200:]))
        # This chdman knows no zstd: those files are the own writer's, checked by the tests.
        zstd_variants = ["dvd-zstd-2048", "cd-mode1-cdzs"]
        subprocess.run([ZSTD_PYTHON, os.path.join(fixtures, "make_chd_zstd.py"), padded, stem, *zstd_variants],
                       check=True)
        for variant in variants + zstd_variants:
            with open(f"{stem}.{variant}.chd", "rb") as f:
                packed = f.read()
            for folder in (image_dir, container_dir):
                with open(os.path.join(folder, variant + ".chd"), "wb") as f:
                    f.write(packed)
            if variant == "dvd-huff":
                # The map's header gives where the first hunk begins; chdman writes hunks of
                # 4096 bytes, coded in fewer.
                map_at = int.from_bytes(packed[40:48], "big")
                first = int.from_bytes(packed[map_at + 4:map_at + 10], "big")
                huffman_dir = os.path.join(out_dir, "huffman")
                os.makedirs(huffman_dir, exist_ok=True)
                with open(os.path.join(huffman_dir, "hunk0.huff"), "wb") as f:
                    f.write(bytes([0x0F, 0xFF]) + packed[first:first + 4096])
    lz4_dir = os.path.join(out_dir, "lz4")
    os.makedirs(lz4_dir, exist_ok=True)
    # The largest blocks of the disc: the most varied sequences.
    with open(plain, "rb") as f:
        iso = f.read()
    compressed = sorted({payload for payload, stored in lz4_blocks(plain, iso) if not stored}, key=len, reverse=True)
    for number, payload in enumerate(compressed[:8]):
        with open(os.path.join(lz4_dir, "block%d.lz4" % number), "wb") as f:
            f.write(bytes([0x00, 0x08]) + payload)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
