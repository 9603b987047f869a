#!/usr/bin/env python3
"""Taking the primary out of the DVD-like image packed as CHD files by chdman, a DVD file (DVD
units and tag, chdman's default DVD codecs lzma, zlib, huff, flac, hunks of 4096 bytes) and a CD
file (the ISO named as MODE1/2048 by a cue sheet, chdman's default CD codecs cdlz, cdzl, cdfl):
what a user does today (chdman unpacks the whole image to a temporary file, then quorvane-cli
extracts from that) against quorvane-cli extract on the CHD itself, in pairs whose order
alternates, with the median of the per-pair ratios. Then the peak resident set and the bytes
and read calls each extract spends, beside the plain image's. Two images: the DVD-like one of
bench/cli_bench.sh, whose files are random bytes that chdman stores as they are, and the copy
of bench/container_bench.py whose files compress as code and tables do; the copy also as a DVD
CHD of huff hunks only.
Run through bench/chd_bench.sh.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cli_bench import NATIVE, WINDOWS, WINE_RUN, WORK, run_once, traced  # noqa: E402
from container_bench import compressible_image  # noqa: E402

CHDMAN = "chdman"
TEMP = os.path.join(WORK, "chd_temp")


def quiet(*command):
    subprocess.run(list(command), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def random_image(iso):
    """The DVD-like image of bench/cli_bench.sh: the same tree, the same arguments."""
    tree = os.path.join(WORK, "chd_tree")
    subprocess.run([sys.executable, os.path.join(HERE, "make_disc_tree.py"), tree, "20", "20", "10",
                    str(8 * 1024 * 1024)], check=True, stdout=subprocess.DEVNULL)
    quiet("genisoimage", "-quiet", "-o", iso, tree)
    subprocess.run(["rm", "-rf", tree], check=True)


def make_files(iso, label):
    dvd, cd = os.path.join(WORK, "chd_%s_dvd.chd" % label), os.path.join(WORK, "chd_%s_cd.chd" % label)
    if not os.path.exists(dvd):
        bare = os.path.join(WORK, "chd_bare.chd")
        quiet(CHDMAN, "createraw", "-i", iso, "-o", bare, "-hs", "4096", "-us", "2048", "-c", "none", "-f")
        tag = os.path.join(WORK, "chd_tag")
        with open(tag, "wb") as f:
            f.write(b"\0")
        quiet(CHDMAN, "addmeta", "-i", bare, "-t", "DVD ", "-vf", tag)
        quiet(CHDMAN, "copy", "-i", bare, "-o", dvd, "-hs", "4096", "-f")
        os.remove(bare)
    if not os.path.exists(cd):
        sheet = os.path.join(WORK, "chd_%s.cue" % label)
        with open(sheet, "w") as f:
            f.write('FILE "%s" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n' % os.path.basename(iso))
        quiet(CHDMAN, "createcd", "-i", sheet, "-o", cd, "-f")
    return dvd, cd


def huff_file(iso, label):
    """A DVD CHD of `iso` whose hunks are all coded with chdman's huff codec, which the default
    codecs seldom pick: the Huffman decoder's own figure (its code is rebuilt for every hunk)."""
    huff = os.path.join(WORK, "chd_%s_huff.chd" % label)
    if not os.path.exists(huff):
        bare = os.path.join(WORK, "chd_bare.chd")
        quiet(CHDMAN, "createraw", "-i", iso, "-o", bare, "-hs", "4096", "-us", "2048", "-c", "none", "-f")
        tag = os.path.join(WORK, "chd_tag")
        with open(tag, "wb") as f:
            f.write(b"\0")
        quiet(CHDMAN, "addmeta", "-i", bare, "-t", "DVD ", "-vf", tag)
        quiet(CHDMAN, "copy", "-i", bare, "-o", huff, "-hs", "4096", "-c", "huff", "-f")
        os.remove(bare)
    return huff


def today(kind, chd):
    """The pipeline as one command: unpack with chdman, extract from the result, clean up."""
    os.makedirs(TEMP, exist_ok=True)
    if kind == "DVD":
        unpack = '%s extractraw -i "%s" -o "%s/disc.iso" -f && %s extract "%s/disc.iso" -o "$1"' % (
            CHDMAN, chd, TEMP, NATIVE, TEMP)
    else:
        unpack = ('%s extractcd -i "%s" -o "%s/disc.cue" -ob "%s/disc.bin" -f && %s extract "%s/disc.cue" -o "$1"'
                  % (CHDMAN, chd, TEMP, TEMP, NATIVE, TEMP))
    return lambda out: ["sh", "-c", unpack + ' && rm -f "%s"/disc.*' % TEMP, "sh", out]


def paired(first, second, runs):
    """Median wall ms of each and the median of second/first over pairs, the order of each pair
    alternating (AB, BA, ...)."""
    a_times, b_times, ratios = [], [], []
    for n in range(runs):
        order = (first, second) if n % 2 == 0 else (second, first)
        got = {}
        for command in order:
            result = run_once(command)
            if result is None:
                sys.exit("a run failed: %s" % command("out"))
            got[id(command)] = result[0]
        a_times.append(got[id(first)])
        b_times.append(got[id(second)])
        ratios.append(got[id(first)] / got[id(second)])
    return statistics.median(a_times) * 1000, statistics.median(b_times) * 1000, statistics.median(ratios)


def main(runs):
    mib = 1024 * 1024
    sources = (("random", os.path.join(WORK, "chd_random.iso"), random_image),
               ("compressible", os.path.join(WORK, "chd_compressible.iso"), compressible_image))
    for label, iso, make in sources:
        if not os.path.exists(iso):
            make(iso)
        dvd, cd = make_files(iso, label)
        print("== the DVD-like image, %s files (%.1f MiB; DVD CHD %.1f MiB, CD CHD %.1f MiB), %d pairs each"
              % (label, os.path.getsize(iso) / mib, os.path.getsize(dvd) / mib, os.path.getsize(cd) / mib, runs))
        print("%-8s %-44s %12s %12s %8s" % ("file", "today: chdman unpacks, then extract", "today ms", "direct ms",
                                            "ratio"))
        for kind, chd in (("DVD", dvd), ("CD", cd)):
            direct = lambda out, c=chd: [NATIVE, "extract", c, "-o", out]
            old, new, ratio = paired(today(kind, chd), direct, runs)
            tool = "extractraw" if kind == "DVD" else "extractcd"
            print("%-8s %-44s %12.1f %12.1f %7.1fx" % (kind, "chdman " + tool + " + quorvane-cli extract", old, new,
                                                       ratio))
        print()
        print("%-26s %-22s %10s %10s %10s %7s" % ("extract of the primary", "tool", "median ms", "peak MiB", "read MiB",
                                                  "reads"))
        files = [("plain ISO", iso), ("DVD CHD", dvd), ("CD CHD", cd)]
        if label == "compressible":
            files.append(("DVD CHD, huff hunks", huff_file(iso, label)))
        for name, path in files:
            for tool, prefix in (("quorvane-cli", [NATIVE]), ("quorvane-cli (Wine)", [WINE_RUN, WINDOWS])):
                command = lambda out, p=prefix, f=path: p + ["extract", f, "-o", out]
                walls, peak = [], 0
                for _ in range(runs):
                    wall, rss, _ = run_once(command)  # and page faults, not shown here
                    walls.append(wall)
                    peak = max(peak, rss)
                read, calls, _, _ = traced(command, path)
                print("%-26s %-22s %10.1f %10.1f %10.2f %7d" % (name, tool, statistics.median(walls) * 1000,
                                                                peak / 1024, read / mib, calls))
        print()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 9)
