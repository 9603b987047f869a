#!/usr/bin/env python3
"""floor_bench.py [PAIRS] [SIZES_MIB]: quorvane-cli's extract against the floor (bench/floor_copy.c,
a bare static C copier of the same bytes from the same offset to the same file system) and against
7-Zip, for a primary of each size (default 1, 8, 64 and 512 MiB) starting on a 4 KiB boundary and
2 KiB past one, and extract --all of 100 executables of 2 MB. First the ways of copying themselves,
the copier against itself: buffer sizes of a pread/write loop, copy_file_range, a mapping, and
posix_fadvise, from the page cache and from the disk (the image's pages dropped first, that file's
only). Every comparison is PAIRS pairs of alternating order (AB, BA) on one pinned core, quoted as
the median of the per-pair ratios beside the load. Run through bench/floor_bench.sh.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from iso_least import records  # noqa: E402
from minimal_elf import minimal_elf  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "bench", "floor")
OUT = os.path.join(WORK, "out")
NATIVE = os.path.join(ROOT, "build", "release", "cli", "quorvane-cli")
FLOOR = os.path.join(WORK, "floor_copy")
SEVEN_ZIP = shutil.which("7zz")
PRIMARY = "SLUS_209.46"
CORE = os.environ.get("BENCH_CORE", "13")
BUFFER = 256 << 10  # the copier's buffer in the comparisons: what the choices below pick


def load():
    return open("/proc/loadavg").read().split()[0]


def files_of(image):
    """Every file of a plain image as (path, extent, size), from its own directories."""
    found = []
    with open(image, "rb") as f:
        f.seek(16 * 2048)
        pvd = f.read(2048)
        walk = [("", int.from_bytes(pvd[158:162], "little"), int.from_bytes(pvd[166:170], "little"))]
        while walk:
            folder, extent, length = walk.pop()
            for name, first, size, flags in records(f, extent, length):
                if flags & 2:
                    walk.append((folder + "/" + name, first, size))
                else:
                    found.append((folder + "/" + name.split(";")[0], first, size))
    return found


def master(name, size_mib, past):
    """An image of SYSTEM.CNF and a primary of size_mib MiB whose first byte lies on a 4 KiB
    boundary, or 2 KiB past one when `past`; a one-sector file before it moves it by a sector."""
    image = os.path.join(WORK, name)
    if os.path.exists(image):
        return image
    tree = os.path.join(WORK, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    with open(os.path.join(tree, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\n")
    with open(os.path.join(tree, PRIMARY), "wb") as f:
        f.write(minimal_elf(size_mib << 20, 0x00100008, os.urandom((size_mib << 20) - 116)))
    for pad in (False, True):
        if pad:
            with open(os.path.join(tree, "A.PAD"), "wb") as f:
                f.write(b"\0" * 2048)
        subprocess.run(["genisoimage", "-quiet", "-o", image, tree], check=True)
        extent = next(e for p, e, _ in files_of(image) if p == "/" + PRIMARY)
        if (extent % 2 == 1) == past:
            break
    else:
        raise SystemExit("floor_bench: no layout puts the primary where it is wanted")
    shutil.rmtree(tree)
    return image


def master_many():
    image = os.path.join(WORK, "many.iso")
    if not os.path.exists(image):
        tree = os.path.join(WORK, "many_tree")
        shutil.rmtree(tree, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_disc_tree.py"), tree, "1", "2", "10",
                        str(2 << 20), "99", str(2 << 20)], check=True)
        subprocess.run(["genisoimage", "-quiet", "-o", image, tree], check=True)
        shutil.rmtree(tree)
    return image


def fresh_out():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    return OUT


def drop(image):
    """The image's own pages out of the page cache (no other file's)."""
    fd = os.open(image, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def wall(argv, cold_image=None):
    fresh_out()
    if cold_image:
        drop(cold_image)
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", CORE] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("floor_bench: %s failed: %s" % (" ".join(argv), done.stderr.decode(errors="replace")))
    return seconds


def pairs_of(a, b, pairs, cold_image=None):
    """Median, min and max of A's time over B's in `pairs` pairs, A first in even pairs, and
    the medians of A's and B's own times."""
    ratios, ta, tb = [], [], []
    for k in range(pairs):
        if k % 2 == 0:
            x = wall(a, cold_image)
            y = wall(b, cold_image)
        else:
            y = wall(b, cold_image)
            x = wall(a, cold_image)
        ratios.append(x / y)
        ta.append(x)
        tb.append(y)
    return statistics.median(ratios), min(ratios), max(ratios), statistics.median(ta), statistics.median(tb)


def floor_argv(mode, buffer, image, spans):
    return [FLOOR, mode, str(buffer), image] + ["%d:%d:%s" % (o, n, os.path.join(OUT, t)) for o, n, t in spans]


def primary_span(image):
    _, extent, size = next(f for f in files_of(image) if f[0] == "/" + PRIMARY)
    return [(extent * 2048, size, PRIMARY)]


def every_executable(image):
    spans = []
    with open(image, "rb") as f:
        for path, extent, size in files_of(image):
            f.seek(extent * 2048)
            if size >= 4 and f.read(4) == b"\x7fELF":
                spans.append((extent * 2048, size, path.replace("/", "_")))
    return spans


def main(pairs, sizes):
    os.makedirs(WORK, exist_ok=True)
    images = []
    for size in sizes:
        for past in (False, True):
            images.append((size, past, master("p%d%s.iso" % (size, "_2k" if past else ""), size, past)))
    many = master_many()
    print("%d pairs of alternating order a case, on core %s; medians of the per-pair ratios (min-max); "
          "load is the 1-minute load average when the row was done\n" % (pairs, CORE))

    print("### The ways of copying, the copier against itself (A over B)\n")
    print("| bytes | start | cache | A | B | A / B | A ms | B ms | load |")
    print("|---:|---|---|---|---|---:|---:|---:|---:|")
    choices = [("rw", 64 << 10), ("rw", 128 << 10), ("rw", 1 << 20), ("rw", 4 << 20), ("cfr", 8 << 20),
               ("mmap", 256 << 10), ("rw-seq", 256 << 10)]
    for size, past, image in images:
        if size not in (8, 64, 512) and not (size == 1 and not past):
            continue
        spans = primary_span(image)
        base = floor_argv("rw", BUFFER, image, spans)
        for cold in (False, True):
            if cold and size not in (64, 512):
                continue
            for mode, buffer in choices:
                if cold and mode not in ("rw-seq", "cfr"):
                    continue
                got = pairs_of(floor_argv(mode, buffer, image, spans), base, pairs, image if cold else None)
                print("| %d MiB | %s | %s | %s %d KiB | rw %d KiB | %.3f (%.2f-%.2f) | %.2f | %.2f | %s |"
                      % (size, "4 KiB + 2 KiB" if past else "4 KiB", "disk" if cold else "page cache", mode,
                         buffer >> 10, BUFFER >> 10, got[0], got[1], got[2], got[3] * 1000, got[4] * 1000, load()))
    print()

    print("### extract against the floor and against 7-Zip (page cache)\n")
    print("| job | start | quorvane-cli ms | floor ms | / floor | 7zz e ms | / 7zz e | load |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for size, past, image in images:
        ours = [NATIVE, "extract", image, "-o", OUT]
        floor = floor_argv("rw", BUFFER, image, primary_span(image))
        seven = [SEVEN_ZIP, "e", "-y", "-bd", "-o" + OUT, image, PRIMARY]
        f = pairs_of(ours, floor, pairs)
        s = pairs_of(ours, seven, pairs)
        print("| extract, %d MiB primary | %s | %.2f | %.2f | %.3f (%.2f-%.2f) | %.2f | %.3f (%.2f-%.2f) | %s |"
              % (size, "4 KiB + 2 KiB" if past else "4 KiB", f[3] * 1000, f[4] * 1000, f[0], f[1], f[2],
                 s[4] * 1000, s[0], s[1], s[2], load()))
    spans = every_executable(many)
    ours = [NATIVE, "extract", many, "--all", "-o", OUT]
    floor = floor_argv("rw", BUFFER, many, spans)
    # 7-Zip's own way to take out the same files, each by its path, flat into the folder.
    seven = [SEVEN_ZIP, "e", "-y", "-bd", "-o" + OUT, many] + [p.lstrip("/") for p, _, _ in files_of(many)
                                                                 if p.replace("/", "_") in {t for _, _, t in spans}]
    f = pairs_of(ours, floor, pairs)
    s = pairs_of(ours, seven, pairs)
    print("| extract --all, %d executables of 2 MB | mixed | %.2f | %.2f | %.3f (%.2f-%.2f) | %.2f | %.3f (%.2f-%.2f) | %s |"
          % (len(spans), f[3] * 1000, f[4] * 1000, f[0], f[1], f[2], s[4] * 1000, s[0], s[1], s[2], load()))
    shutil.rmtree(OUT, ignore_errors=True)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 21,
         [int(s) for s in sys.argv[2].split(",")] if len(sys.argv) > 2 else [1, 8, 64, 512])
