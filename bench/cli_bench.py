#!/usr/bin/env python3
"""Extracting a primary executable: quorvane-cli (native and under Wine) beside 7-Zip and
xorriso on the same images. Prints median wall time and peak memory of each, and the bytes
Quorvane read against the least that must be read. Run through bench/cli_bench.sh.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "bench")
NATIVE = os.path.join(ROOT, "build", "release", "cli", "quorvane-cli")
WINDOWS = os.path.join(ROOT, "build", "windows", "cli", "quorvane-cli.exe")
WINE_RUN = os.path.join(ROOT, "build", "windows", "wine-run.sh")


def measure(command, runs):
    """Median wall seconds and largest peak resident set (KiB) of `runs` runs; None when the
    extractor fails (7-Zip and xorriso know no raw 2352-byte images)."""
    times, peaks = [], []
    for _ in range(runs):
        out = os.path.join(WORK, "out")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        peak_file = os.path.join(WORK, "peak")
        # GNU time, small itself, reports the peak of the program it runs; a fork of this
        # script would report the script's own size.
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command(out),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            return None, None
        peaks.append(int(open(peak_file).read().split()[-1]))
    return statistics.median(times), max(peaks)


def bytes_read(image):
    """Bytes the native quorvane-cli reads from the image file, counted with strace."""
    log = os.path.join(WORK, "strace.log")
    out = os.path.join(WORK, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # LeakSanitizer cannot run under ptrace, should the build carry it.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    subprocess.run(["strace", "-f", "-e", "trace=openat,read,pread64", "-o", log, NATIVE, "extract", image,
                    "-o", out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    fds, total = set(), 0
    for line in open(log):
        opened = re.search(r'openat\(.*"%s".*\) = (\d+)' % re.escape(image), line)
        if opened:
            fds.add(opened.group(1))
        got = re.search(r'(?:read|pread64)\((\d+),.*\) = (\d+)', line)
        if got and got.group(1) in fds:
            total += int(got.group(2))
    return total


def main(runs):
    images = json.load(open(os.path.join(WORK, "images.json")))
    rows = []
    for image in images:
        path, primary = image["path"], "SLUS_209.46"
        tools = [
            ("quorvane-cli native", lambda out: [NATIVE, "extract", path, "-o", out]),
            ("quorvane-cli under Wine", lambda out: [WINE_RUN, WINDOWS, "extract", path, "-o", out]),
            ("7z e", lambda out: ["7z", "e", "-y", "-bd", "-o" + out, path, primary]),
            ("xorriso -osirrox", lambda out: ["xorriso", "-osirrox", "on", "-indev", path, "-extract",
                                              "/" + primary, os.path.join(out, primary)]),
        ]
        for name, command in tools:
            wall, peak = measure(command, runs)
            rows.append((image["name"], name, wall, peak))
        image["read"] = bytes_read(path)

    print("%-28s %-26s %12s %14s" % ("image", "extractor", "median ms", "peak RSS KiB"))
    for image_name, name, wall, peak in rows:
        if wall is None:
            print("%-28s %-26s %27s" % (image_name, name, "cannot read this image"))
        else:
            print("%-28s %-26s %12.1f %14d" % (image_name, name, wall * 1000, peak))
    print()
    print("%-28s %14s %14s %8s" % ("image", "read (bytes)", "least (bytes)", "ratio"))
    for image in images:
        print("%-28s %14d %14d %8.2f" % (image["name"], image["read"], image["least_bytes"],
                                         image["read"] / image["least_bytes"]))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
