#!/usr/bin/env python3
"""quorvane-cli (native and under Wine) beside 7-Zip and xorriso on the same images: for each
job, the median wall time of interleaved runs, the peak resident set, the page faults, and, from
one traced run, the bytes read from the image, the read and seek calls on it and the syncs. Then
quorvane-cli's extract of the primary against 7-Zip's in pairs whose order alternates (AB, BA),
as the median of the per-pair ratios. Closes with the targets. Run through bench/cli_bench.sh.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iso_least import least  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "bench")
OUT = os.path.join(WORK, "out")
NATIVE = os.path.join(ROOT, "build", "release", "cli", "quorvane-cli")
WINDOWS = os.path.join(ROOT, "build", "windows", "cli", "quorvane-cli.exe")
WINE_RUN = os.path.join(ROOT, "build", "windows", "wine-run.sh")
PRIMARY = "SLUS_209.46"
SEVEN_ZIP = shutil.which("7zz") or shutil.which("7z")


def with_old_primary(out):
    """The output folder with a file of the primary's name already in it, to be replaced."""
    with open(os.path.join(out, PRIMARY), "wb") as old:
        old.write(b"an older save")
    return out


def cases(image):
    """(job, tool, command builder) for one image; the builders take the output folder."""
    path, raw = image["path"], image["raw"]
    found = []
    for tool, prefix in (("quorvane-cli", [NATIVE]), ("quorvane-cli (Wine)", [WINE_RUN, WINDOWS])):
        found += [("extract", tool, lambda out, p=prefix: p + ["extract", path, "-o", out]),
                  ("extract --all", tool, lambda out, p=prefix: p + ["extract", path, "--all", "-o", out]),
                  ("list --json", tool, lambda out, p=prefix: p + ["list", path, "--json"])]
    # Replacing a file is the one save that is synced.
    found.append(("extract --force, replacing", "quorvane-cli",
                  lambda out: [NATIVE, "extract", path, "--force", "-o", with_old_primary(out)]))
    if not raw:  # neither knows raw 2352-byte sectors
        found += [("extract", os.path.basename(SEVEN_ZIP) + " e",
                   lambda out: [SEVEN_ZIP, "e", "-y", "-bd", "-o" + out, path, PRIMARY]),
                  ("extract", "xorriso -osirrox",
                   lambda out: ["xorriso", "-osirrox", "on", "-indev", path, "-extract", "/" + PRIMARY,
                                os.path.join(out, PRIMARY)])]
    return found


def fresh_out():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    return OUT


def run_once(command):
    """Wall seconds, peak resident set (KiB) and page faults (minor and major) of one run, or
    None when it failed. GNU time, small itself, reports the figures of the program it runs; a
    fork of this script would report the script's own."""
    peak_file = os.path.join(WORK, "peak")
    # The output folder is emptied before the clock starts: removing the last run's files is no
    # part of the job.
    argv = ["/usr/bin/time", "-f", "%M %R %F", "-o", peak_file] + command(fresh_out())
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        return None
    peak, minor, major = open(peak_file).read().split()[-3:]
    return wall, int(peak), int(minor) + int(major)


def wall_once(command):
    """Wall seconds of one run of the command itself (no wrapper around it), or None when it
    failed."""
    argv = command(fresh_out())
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return wall if done.returncode == 0 else None


def paired_ratio(command_a, command_b, pairs):
    """The median over `pairs` pairs of A's wall time over B's, A first in even pairs and B
    first in odd ones, so that neither always runs on a warmer cache; None when a run failed."""
    ratios = []
    for k in range(pairs):
        order = (command_a, command_b) if k % 2 == 0 else (command_b, command_a)
        got = [wall_once(c) for c in order]
        if None in got:
            return None
        a, b = (got[0], got[1]) if k % 2 == 0 else (got[1], got[0])
        ratios.append(a / b)
    return statistics.median(ratios), min(ratios), max(ratios)


CALL = re.compile(r"^(\w+)\((\d+)<([^>]*)>.*\)\s+=\s+(-?\d+)")


def traced(command, image_path):
    """Bytes read from the image, read calls and seek calls on it, and sync calls, from one run
    under strace. -y names each descriptor's file, which also covers Wine, whose server opens
    the file and hands the descriptor over."""
    log = os.path.join(WORK, "strace.log")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    subprocess.run(["strace", "-f", "-qq", "-y", "-s", "0", "-o", log, "-e",
                    "trace=read,pread64,readv,preadv,preadv2,lseek,_llseek,fsync,fdatasync,sync_file_range"]
                   + command(fresh_out()), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    real = os.path.realpath(image_path)
    pending, total, reads, seeks, syncs = {}, 0, 0, 0, 0
    for line in open(log):
        pid, _, rest = line.rstrip("\n").partition(" ")
        rest = rest.strip()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[:-len("<unfinished ...>")]
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>(.*)", rest)
        if resumed:
            rest = pending.pop(pid, "") + resumed.group(1)
        call = CALL.match(rest)
        if not call:
            continue
        name, _, path, result = call.groups()
        if name in ("fsync", "fdatasync", "sync_file_range"):
            syncs += 1
        elif os.path.realpath(path) == real:
            if name in ("lseek", "_llseek"):
                seeks += 1
            else:
                reads += 1
                total += max(0, int(result))
    return total, reads, seeks, syncs


def main(runs, pairs):
    images = json.load(open(os.path.join(WORK, "images.json")))
    print("%d interleaved runs of each case; %s; native: release build; Wine: the 32-bit Windows build\n"
          % (runs, os.path.basename(SEVEN_ZIP)))
    header = "%-26s %-22s %10s %10s %8s %10s %7s %6s %6s %10s %6s" % (
        "job", "tool", "median ms", "peak MiB", "faults", "read MiB", "reads", "seeks", "syncs", "least MiB", "ratio")
    results = {}
    for image in images:
        need = least(image["plain"])
        image["least"] = need
        found = cases(image)
        times = {(job, tool): [] for job, tool, _ in found}
        peaks = {(job, tool): 0 for job, tool, _ in found}
        faults = {(job, tool): [] for job, tool, _ in found}
        failed = set()
        for _ in range(runs):
            for job, tool, command in found:
                got = run_once(command)
                if got is None:
                    failed.add((job, tool))
                    continue
                times[(job, tool)].append(got[0])
                peaks[(job, tool)] = max(peaks[(job, tool)], got[1])
                faults[(job, tool)].append(got[2])
        print("== %s (%s)" % (image["name"], os.path.basename(image["path"])))
        print(header)
        for job, tool, command in found:
            key = (job, tool)
            if key in failed or not times[key]:
                print("%-26s %-22s %s" % (job, tool, "failed"))
                continue
            read, reads, seeks, syncs = traced(command, image["path"])
            want = need["primary"] if job.startswith("extract") and "--all" not in job else need["all"]
            fault = statistics.median(faults[key])
            results[(image["name"], job, tool)] = dict(ms=statistics.median(times[key]) * 1000, peak=peaks[key],
                                                       read=read, least=want, faults=fault, command=command)
            print("%-26s %-22s %10.1f %10.1f %8d %10.2f %7d %6d %6d %10.2f %6.2f" % (
                job, tool, statistics.median(times[key]) * 1000, peaks[key] / 1024, fault, read / 2**20, reads,
                seeks, syncs, want / 2**20, read / want))
        print()

    dvd, many, big = images[0]["name"], images[2]["name"], images[3]["name"]
    seven = os.path.basename(SEVEN_ZIP) + " e"
    ours = results.get((dvd, "extract", "quorvane-cli"))
    theirs = results.get((dvd, "extract", seven))
    pair = None
    if ours and theirs:
        pair = paired_ratio(ours["command"], theirs["command"], pairs)
        if pair:
            print("extract of the primary on the %s, quorvane-cli over %s, %d pairs in alternating order: "
                  "median %.2f (min %.2f, max %.2f)\n" % (dvd, seven, pairs, pair[0], pair[1], pair[2]))

    print("Targets (native unless said):")
    if pair:
        print("- extract of the primary on the %s: median of the per-pair ratios %.2f times %s (target 0.45): %s"
              % (dvd, pair[0], seven, "met" if pair[0] <= 0.45 else "NOT met"))
    if ours and theirs:
        print("- page faults of extract on the %s: %d against %s's %d (target: no more): %s"
              % (dvd, ours["faults"], seven, theirs["faults"], "met" if ours["faults"] <= theirs["faults"] else "NOT met"))
    listed = results.get((dvd, "list --json", "quorvane-cli"))
    if listed:
        ratio = listed["read"] / listed["least"]
        print("- bytes read by list on the %s: %.2f times the least (target 1.10): %s"
              % (dvd, ratio, "met" if ratio <= 1.1 else "NOT met"))
    for job in ("extract", "extract --all", "list --json"):
        got = results.get((big, job, "quorvane-cli"))
        if got:
            print("- peak RSS of %s on the %s image: %.1f MiB (target 8 MiB): %s"
                  % (job, big, got["peak"] / 1024, "met" if got["peak"] <= 8 * 1024 else "NOT met"))
    every = results.get((many, "extract --all", "quorvane-cli"))
    if every:
        print("- peak RSS of extract --all on the %s: %.1f MiB (target 8 MiB): %s"
              % (many, every["peak"] / 1024, "met" if every["peak"] <= 8 * 1024 else "NOT met"))
    print("- Windows build under Wine against the native build (time, peak):")
    for image in images:
        for job in ("extract", "extract --all", "list --json"):
            native = results.get((image["name"], job, "quorvane-cli"))
            wine = results.get((image["name"], job, "quorvane-cli (Wine)"))
            if native and wine:
                print("    %-26s %-14s %8.1f ms / %8.1f ms, %5.1f MiB / %5.1f MiB"
                      % (image["name"], job, wine["ms"], native["ms"], wine["peak"] / 1024, native["peak"] / 1024))
    print("- executions per second of each fuzz target: printed by scripts/fuzz.sh")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 15, int(sys.argv[2]) if len(sys.argv) > 2 else 21)
