#!/usr/bin/env python3
"""make_zstd_frames.py ZSTD OUT_DIR IMAGE...: frames written by the zstd program, for the tests
of the decoder in builds that have no libzstd.

Each case is OUT_DIR/NAME.bin (the bytes) and OUT_DIR/NAME.zst (the zstd program's frame of
them), listed in OUT_DIR/frames.txt. The bytes are random, repetitive, zero, and hunks of the
mastered fixture images (IMAGE...), at levels 1, 3, 9 and 19, with and without the checksum and
the content size, and 1 MiB with a window of 1 MiB and matches half of it back.
"""
import os
import subprocess
import sys


def random_bytes(size, seed):
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        out[i] = x >> 56
    return bytes(out)


def repetitive(size):
    words = [b"BOOT2 = cdrom0:\\SLUS_209.46;1\r\n", b"VMODE = NTSC\r\n", b"\x00" * 37, b"MODULES/MOD%02d.IRX"]
    out = bytearray()
    i = 0
    while len(out) < size:
        word = words[(i * i) % len(words)]
        out += word.replace(b"%02d", b"%02d" % (i % 100)) if b"%" in word else word
        i += 1
    return bytes(out[:size])


def alphabet(size, seed):
    # Random letters of a 16-letter alphabet: every block's literals alike, so that later blocks
    # reuse the Huffman table of the first.
    return bytes(b"ETAOINSHRDLUCMFW"[b & 15] for b in random_bytes(size, seed))


def copies(size, seed):
    # 64 KiB of random bytes, then long copies of parts of it, each after a 'Z': past the first
    # block the literals are (nearly) all 'Z', which the strong levels send as RLE literals.
    source = random_bytes(64 * 1024, seed).replace(b"Z", b"z")
    picks = random_bytes(size // 100 * 4, seed + 1)
    out = bytearray(source)
    i = 0
    while len(out) < size:
        start = int.from_bytes(picks[i:i + 2], "little") % (len(source) - 1000)
        length = 300 + picks[i + 2] * 2 + picks[i + 3] % 2
        out += b"Z" + source[start:start + length]
        i += 4
    return bytes(out[:size])


def main(zstd, out_dir, images):
    os.makedirs(out_dir, exist_ok=True)
    hunks = []
    for path in images:
        with open(path, "rb") as f:
            data = f.read()
        # Hunks where the volume descriptors, the directories and the files' starts lie.
        hunks.append(data[16 * 2048:16 * 2048 + 19584])
        hunks.append(data[len(data) // 3:len(data) // 3 + 1024 * 1024])
    sources = {
        "empty": b"",
        "one": b"\x5a",
        "random_2048": random_bytes(2048, 1),
        "zeros_4096": bytes(4096),
        "repetitive_2048": repetitive(2048),
        "repetitive_19584": repetitive(19584),
        "repetitive_1m": repetitive(1024 * 1024),
        "zeros_256k": bytes(256 * 1024),
        "alphabet_1m": alphabet(1024 * 1024, 4),
        "copies_512k": copies(512 * 1024, 5),
        "mixed_1m": random_bytes(300 * 1024, 2) + bytes(200 * 1024) + repetitive(1024 * 1024 - 500 * 1024),
    }
    for n, hunk in enumerate(hunks):
        sources["image%d_%d" % (n, len(hunk))] = hunk
    half = random_bytes(512 * 1024, 3)
    listed = []

    def write(name, data, options):
        with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
            f.write(data)
        frame = subprocess.run([zstd, "-q", "-c"] + options, input=data, stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(out_dir, name + ".zst"), "wb") as f:
            f.write(frame)
        listed.append(name)

    for name, data in sources.items():
        for level in (1, 3, 9, 19):
            # From standard input the program does not know the size: no content size, and a
            # window descriptor; --stream-size gives both back.
            write("%s_l%d" % (name, level), data, ["-%d" % level, "--stream-size=%d" % len(data)])
            write("%s_l%d_nocheck_nosize" % (name, level), data, ["-%d" % level, "--no-check"])
    write("window_1m", half + half, ["-19", "--zstd=wlog=20", "--no-check"])
    with open(os.path.join(out_dir, "frames.txt"), "w") as f:
        f.write("\n".join(listed) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
