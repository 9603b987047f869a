#!/usr/bin/env python3
"""many_sources_bench.py RUNS WORK: quorvane-cli over the first N of WORK/sources.txt for N of
1, 10, 50, 200 and 500, natively and under Wine; median wall time and peak memory (resident set) of
`list --json` and of `extract --all`. Run by bench/many_sources_bench.sh."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
NATIVE = os.path.join(ROOT, "build", "release", "cli", "quorvane-cli")
WINE_RUN = os.path.join(ROOT, "build", "windows", "wine-run.sh")
WINDOWS = os.path.join(ROOT, "build", "windows", "cli", "quorvane-cli.exe")
COUNTS = [1, 10, 50, 200, 500]


def measure(command, cwd, runs):
    times, peaks = [], []
    for _ in range(runs):
        out = tempfile.mkdtemp(dir=cwd)
        peak_file = os.path.join(cwd, "peak.txt")
        full = [a.replace("@OUT@", os.path.basename(out)) for a in command]
        start = time.perf_counter()
        # GNU time reports the peak resident set of the program it runs (under Wine: the Wine
        # process that holds the program).
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + full, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit("failed (%d): %s" % (done.returncode, " ".join(full[:3])))
        peaks.append(int(open(peak_file).read().split()[-1]))
        shutil.rmtree(out)
    return statistics.median(times), max(peaks)


def main():
    runs, work = int(sys.argv[1]), os.path.abspath(sys.argv[2])
    sources = open(os.path.join(work, "sources.txt")).read().split()
    programs = [("native", [NATIVE]), ("Wine", [WINE_RUN, WINDOWS])]
    print("%-7s %-14s %7s %10s %12s" % ("build", "command", "sources", "median s", "peak MiB"))
    for label, program in programs:
        for name, arguments in (("list --json", ["list", "--json"]), ("extract --all", ["extract", "--all", "-o", "@OUT@"])):
            for n in COUNTS:
                command = program + [arguments[0]] + sources[:n] + arguments[1:]
                seconds, peak = measure(command, work, runs)
                print("%-7s %-14s %7d %10.3f %12.1f" % (label, name, n, seconds, peak / 1024.0))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
