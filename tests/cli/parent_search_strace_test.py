#!/usr/bin/env python3
"""The parent search's cost as the system sees it: quorvane-cli run under strace on a CHD child
beside 200 CHD files of another disc reads each of them at most once (its header), and never
one of the other files beside them.

parent_search_strace_test.py STRACE QUORVANE_CLI CHILD PARENT UNRELATED_CHD
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def reads_by_file(strace, cli, child, folder):
    trace = subprocess.run([strace, "-f", "-y", "-e", "trace=pread64,read", cli, "list", child],
                           capture_output=True, text=True).stderr
    counts = {}
    for match in re.finditer(r"(?:pread64|read)\(\d+<([^>]*)>", trace):
        path = match.group(1)
        if os.path.dirname(path) == folder:
            name = os.path.basename(path)
            counts[name] = counts.get(name, 0) + 1
    return counts


def main():
    strace, cli, child, parent, unrelated = sys.argv[1:6]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.realpath(work)
        shutil.copy(child, os.path.join(folder, "child.chd"))
        for i in range(200):
            shutil.copy(unrelated, os.path.join(folder, "other%03d.chd" % i))
        for i in range(20):
            with open(os.path.join(folder, "notes%02d.txt" % i), "wb") as f:
                f.write(b"x" * 200)
        for with_parent in (False, True):
            if with_parent:
                shutil.copy(parent, os.path.join(folder, "parent.chd"))
            counts = reads_by_file(strace, cli, os.path.join(folder, "child.chd"), folder)
            others = {n: c for n, c in counts.items() if n.startswith("other")}
            label = "with the parent" if with_parent else "without it"
            if sum(others.values()) > 200 or any(c != 1 for c in others.values()):
                failures.append("%s: %d reads of the unrelated files, %d files read more than once" %
                                (label, sum(others.values()), sum(1 for c in others.values() if c != 1)))
            if not with_parent and len(others) != 200:
                failures.append("%s: %d of the 200 unrelated headers read" % (label, len(others)))
            if any(n.startswith("notes") for n in counts):
                failures.append("%s: a file that is no CHD was read" % label)
            print("%s: %d reads of %d unrelated CHD files" % (label, sum(others.values()), len(others)))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
