#!/usr/bin/env python3
"""stream_faults_test.py QUORVANE_CLI ISO_TO_RAW IMAGE EXTRACTED: quorvane-cli copying executables
from the disc to their files, with faults injected by strace into the copy.

- The copy from a plain image: inside the kernel (copy_file_range) where the file system shares
  extents, and the same when the kernel refuses it (EXDEV, ENOSYS, EOPNOTSUPP); elsewhere a loop
  of reads and writes, with no copy_file_range at all. Every file of `extract --all` equals
  7-Zip's extraction, and after a refusal the bytes come by reading.
- A read failure in the middle of a copy (in the kernel where it copies, in the copy loop of the
  plain image, through the buffer of a raw image): the executable is left out (in the kernel
  case the primary, which fails the disc), and no temporary file stays.
- A write failure in the middle of a copy (ENOSPC from the kernel copy or from write): exit 3
  with the system's reason, nothing left behind.
- list's checksums, computed over the pieces of the stream, equal the XOR of each extracted
  file's 32-bit little-endian words, in the plain and the raw layout.

Without strace (or where it may not trace) the injections are skipped with a line saying why;
every other failure prints FAIL."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []
skipped = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(command):
    environment = dict(os.environ)
    # LeakSanitizer cannot run under ptrace; the leak checks run in the ordinary suite.
    environment["ASAN_OPTIONS"] = "detect_leaks=0"
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, env=environment)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def checksum(data):
    value = 0
    for (word,) in struct.iter_unpack("<I", data[: len(data) // 4 * 4]):
        value ^= word
    return value


def expected_files(cli, image, extracted):
    """The executables the listing names, with their bytes from the independent extraction."""
    listed = run([cli, "list", image, "--json"])
    names = [x["name"] for x in json.loads(listed.stdout)["executables"]]
    found = {}
    for folder, _, files in os.walk(extracted):
        for name in files:
            if name in names:
                found[name] = read(os.path.join(folder, name))
    check(sorted(found) == sorted(names), "the extraction lacks some of %r" % names)
    return found


def strace(log, injections):
    return ["strace", "-f", "-o", log, "-e", "trace=copy_file_range,pread64,write"] + injections


def extract_all(cli, image, folder, prefix=()):
    os.mkdir(folder)
    return run(list(prefix) + [cli, "extract", image, "--all", "-o", folder])


def checksums(cli, image, expected):
    listed = run([cli, "list", image, "--json"])
    check(listed.returncode == 0, "list %s exits %d: %r" % (image, listed.returncode, listed.stderr))
    if listed.returncode != 0:
        return
    for x in json.loads(listed.stdout)["executables"]:
        data = expected.get(x["name"])
        check(data is not None and int(x["checksum"], 16) == checksum(data) and x["size"] == len(data),
              "%s: %s listed with checksum %s, size %d" % (image, x["name"], x["checksum"], x["size"]))


# File systems on which quorvane-cli copies inside the kernel, as `stat -f -c %T` names them.
SHARING = {"btrfs", "xfs", "bcachefs", "zfs", "nfs", "smb2", "cifs"}


def file_system(folder):
    done = subprocess.run(["stat", "-f", "-c", "%T", folder], stdout=subprocess.PIPE, text=True)
    return done.stdout.strip()


def failing_read(cli, image, scratch, name):
    """extract --all of `image` with one of the last reads of the run failing (counted in a run
    before): the largest file is read in pieces, and each file after it takes one read, so the
    failing read is well inside it."""
    counting = os.path.join(scratch, name + "_count")
    log = counting + ".strace"
    check(extract_all(cli, image, counting, ["strace", "-o", log, "-e", "trace=pread64"]).returncode == 0,
          "%s: extract --all failed" % name)
    reads = sum(1 for line in read(log).decode().splitlines() if "pread64(" in line)
    folder = os.path.join(scratch, name)
    done = extract_all(cli, image, folder, ["strace", "-o", os.devnull, "-e", "trace=pread64", "-e",
                                            "inject=pread64:error=EIO:when=%d" % (reads - 3)])
    return done, folder


def main():
    cli, iso_to_raw, image, extracted = sys.argv[1:5]
    expected = expected_files(cli, image, extracted)
    primary = next(n for n in expected if n.startswith("SLUS"))
    large = max(expected, key=lambda n: len(expected[n]))
    scratch = tempfile.mkdtemp(prefix="stream_faults_")
    try:
        raw = os.path.join(scratch, "disc.bin")
        check(run([iso_to_raw, "mode2_form1", image, raw]).returncode == 0, "iso_to_raw failed")
        for source in (image, raw):
            checksums(cli, source, expected)

        can_trace = shutil.which("strace") and run(["strace", "-o", os.devnull, "true"]).returncode == 0
        if not can_trace:
            skipped.append("fault injection: strace is missing or may not trace here")
            return

        kind = file_system(scratch)
        sharing = kind in SHARING
        # The plain copy: inside the kernel only where the file system shares extents. Then each
        # refusal the kernel may give: the same files either way.
        for name, injections in [("plain copy", []),
                                 ("EXDEV", ["-e", "inject=copy_file_range:error=EXDEV"]),
                                 ("ENOSYS", ["-e", "inject=copy_file_range:error=ENOSYS"]),
                                 ("EOPNOTSUPP", ["-e", "inject=copy_file_range:error=EOPNOTSUPP"])]:
            if injections and not sharing:
                skipped.append("%s: %s shares no extents, so the kernel copy is never tried" % (name, kind))
                continue
            folder = os.path.join(scratch, name.replace(" ", "_"))
            log = folder + ".strace"
            done = extract_all(cli, image, folder, strace(log, injections))
            check(done.returncode == 0, "%s: exits %d: %r" % (name, done.returncode, done.stderr))
            saved = {n: read(os.path.join(folder, n)) for n in os.listdir(folder)}
            check(saved == expected, "%s: saved %r, not the extraction's files" % (name, sorted(saved)))
            calls = read(log).decode(errors="replace")
            if injections:
                check("(INJECTED)" in calls and "pread64(" in calls, "%s: no fallback to reading" % name)
            elif sharing:
                check(" = %d\n" % len(expected[large]) in calls, "kernel copy: %s not copied in one call" % large)
            else:
                # The loop's pieces of 256 KiB: the largest file takes several whole ones.
                pieces = sum(1 for line in calls.splitlines() if re.match(r"(\d+ +)?write\(.* = 262144$", line))
                check("copy_file_range(" not in calls and pieces >= len(expected[large]) // 262144 > 0,
                      "plain copy on %s: %d pieces of 256 KiB, copy_file_range %s" %
                      (kind, pieces, "called" if "copy_file_range(" in calls else "not called"))

        if sharing:
            # A read failure in the kernel copy: the primary is copied first, so its loss fails the disc.
            folder = os.path.join(scratch, "read_failure")
            done = extract_all(cli, image, folder, strace(folder + ".strace", ["-e", "inject=copy_file_range:error=EIO"]))
            check(done.returncode == 2 and b"Error reading ISO file system" in done.stderr,
                  "kernel read failure: exits %d: %r" % (done.returncode, done.stderr))
            check(os.listdir(folder) == [], "kernel read failure: left %r" % os.listdir(folder))

        # A read failure in the middle of the copy of the largest file, by the copy loop of the
        # plain image (where the kernel does not copy) and through the buffer of a raw image.
        for name, source in [("copy loop read failure", image), ("buffered read failure", raw)]:
            if source == image and sharing:
                continue
            done, folder = failing_read(cli, source, scratch, name.replace(" ", "_"))
            check(done.returncode == 4, "%s: exits %d: %r" % (name, done.returncode, done.stderr))
            warnings = [line for line in done.stderr.decode(errors="replace").splitlines() if "left out" in line]
            check(len(warnings) == 1 and ("%s: cannot be read, left out" % large) in warnings[0],
                  "%s: says %r" % (name, done.stderr))
            left = sorted(os.listdir(folder))
            check(left == sorted(n for n in expected if n != large), "%s: left %r" % (name, left))

        # A write failure in the middle of a copy, from the kernel and from write(2).
        for name, injections in [("kernel copy ENOSPC", ["-e", "inject=copy_file_range:error=ENOSPC"]),
                                 ("write ENOSPC", ["-e", "inject=copy_file_range:error=EXDEV",
                                                   "-e", "inject=write:error=ENOSPC:when=1"])]:
            if name.startswith("kernel") and not sharing:
                skipped.append("%s: %s shares no extents, so the kernel copy is never tried" % (name, kind))
                continue
            folder = os.path.join(scratch, name.replace(" ", "_"))
            os.mkdir(folder)
            target = os.path.join(folder, primary)
            done = run(["strace", "-o", os.devnull, "-e", "trace=copy_file_range,write"] + injections +
                       [cli, "extract", image, "-o", folder])
            wanted = ("quorvane-cli: Failed to write file: %s: No space left on device\n" % target).encode()
            check(done.returncode == 3 and done.stderr == wanted,
                  "%s: exits %d, says %r" % (name, done.returncode, done.stderr))
            check(os.listdir(folder) == [], "%s: left %r" % (name, os.listdir(folder)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


main()
for line in skipped:
    print("skipped: " + line)
for line in failures:
    print("FAIL: " + line)
sys.exit(1 if failures else 0)
