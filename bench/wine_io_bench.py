#!/usr/bin/env python3
"""wine_io_bench.py PAIRS IMAGE SMALL_IMAGE [EXE...]: the Windows build's output and reads under
Wine. For each EXE (default the windows preset's quorvane-cli.exe): the requests it sends to the
Wine server, and its read and seek calls on the image, in one listing of IMAGE traced by strace
(a request is one write to the server's pipe); then `list --json` of 100 sources (SMALL_IMAGE
under one name, 100 times) to the character device /dev/null against the same to a file, in PAIRS
pairs of alternating order, as the median of the per-pair ratios. Run inside a Wine session
(bench/wine_io_bench.sh).
"""
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "bench")
WINE_RUN = os.path.join(ROOT, "build", "windows", "wine-run.sh")
EXE = os.path.join(ROOT, "build", "windows", "cli", "quorvane-cli.exe")
REQUEST = re.compile(r"^\d+ writev?\((?:[3-9]|[1-9]\d+)<pipe:")


def load():
    return open("/proc/loadavg").read().split()[0]


def counted(exe, image):
    log = os.path.join(WORK, "wine_strace.log")
    subprocess.run(["strace", "-f", "-qq", "-y", "-s", "0", "-o", log, WINE_RUN, exe, "list", image, "--json"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    real = os.path.realpath(image)
    requests = reads = seeks = 0
    for line in open(log):
        if REQUEST.match(line):
            requests += 1
        at = re.match(r"^\d+ (pread64|read|_llseek|lseek)\(\d+<([^>]*)>", line)
        if at and os.path.realpath(at.group(2)) == real:
            if "seek" in at.group(1):
                seeks += 1
            else:
                reads += 1
    os.remove(log)
    return requests, reads, seeks


def timed(argv, out_path):
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("wine_io_bench: %s failed" % " ".join(argv[:4]))
    return seconds


def main(pairs, image, small, named):
    # LABEL=PATH names a build in the tables; a bare path is named by itself.
    exes = [(n.split("=", 1) if "=" in n else (os.path.relpath(n, ROOT), n)) for n in named]
    print("| build | --version under Wine, median ms (the start-up baseline) | load |")
    print("|---|---:|---:|")
    for label, exe in exes:
        times = [timed([WINE_RUN, exe, "--version"], os.devnull) for _ in range(2 * pairs + 1)]
        print("| %s | %.1f | %s |" % (label, statistics.median(times) * 1000, load()))
    print()
    print("| build | server requests | reads of the image | seeks on it | load |")
    print("|---|---:|---:|---:|---:|")
    for label, exe in exes:
        # A trace that saw no read of the image lost the program's process (it happens now and
        # then under load): it is taken again, and never printed as a count of zero.
        for _ in range(3):
            requests, reads, seeks = counted(exe, image)
            if reads > 0:
                print("| %s | %d | %d | %d | %s |" % (label, requests, reads, seeks, load()))
                break
        else:
            print("| %s | trace failed | | | %s |" % (label, load()))
    print()
    print("| build | list --json of 100 sources to /dev/null, s | to a file, s | device / file | load |")
    print("|---|---:|---:|---:|---:|")
    listing = os.path.join(WORK, "wine_list.json")
    for label, exe in exes:
        argv = [WINE_RUN, exe, "list", "--json"] + [small] * 100
        ratios, device, file = [], [], []
        for k in range(pairs):
            if k % 2 == 0:
                a = timed(argv, "/dev/null")
                b = timed(argv, listing)
            else:
                b = timed(argv, listing)
                a = timed(argv, "/dev/null")
            ratios.append(a / b)
            device.append(a)
            file.append(b)
        print("| %s | %.3f | %.3f | %.3f (%.2f-%.2f) | %s |" % (label, statistics.median(device), statistics.median(file),
                                                            statistics.median(ratios), min(ratios), max(ratios),
                                                            load()))
    os.remove(listing)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:] or [EXE])
