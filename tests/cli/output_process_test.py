#!/usr/bin/env python3
"""output_process_test.py QUORVANE_CLI IMAGE PRIMARY: quorvane-cli's standard output as the shell
hands it over: a full device and a closed stream are errors (code 3, the reason on standard
error), a closed stdout never lets the listing into a saved file, and a pipe whose reader is
gone ends the program by SIGPIPE as usual."""
import os
import signal
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(arguments, stdout, close_stdout=False):
    # The descriptor is closed in the child only, as the shell's ">&-" does.
    before = (lambda: os.close(1)) if close_stdout else None
    done = subprocess.run(arguments, stdout=stdout, stderr=subprocess.PIPE, timeout=120, preexec_fn=before)
    return done.returncode, done.stderr.decode(errors="replace")


def main():
    cli, image, primary_path = [os.path.abspath(a) for a in sys.argv[1:4]]
    with open(primary_path, "rb") as f:
        primary = f.read()
    scratch = tempfile.mkdtemp(prefix="quorvane_output_")
    cases = [
        # (name, arguments, stdout, close it, reason)
        ("list > /dev/full", ["list", image], "/dev/full", False, "No space left on device"),
        ("list --json > /dev/full", ["list", image, image, "--json"], "/dev/full", False, "No space left on device"),
        ("list >&-", ["list", image], None, True, "Bad file descriptor"),
        ("extract >&-", ["extract", image, "-o", os.path.join(scratch, "closed")], None, True, "Bad file descriptor"),
        ("extract --all > /dev/full", ["extract", image, "--all", "-o", os.path.join(scratch, "full")], "/dev/full",
         False, "No space left on device"),
    ]
    for name, arguments, target, close_stdout, reason in cases:
        stream = open(target, "wb") if target else None
        code, err = run([cli] + arguments, stream, close_stdout)
        if stream:
            stream.close()
        check(code == 3, "%s: exits %d: %r" % (name, code, err))
        check(err.endswith("quorvane-cli: cannot write the output: %s\n" % reason), "%s: says %r" % (name, err))
    # The file saved while stdout was closed is the primary, not the primary with a listing in it.
    saved = os.path.join(scratch, "closed", "SLUS_209.46")
    check(os.path.exists(saved) and open(saved, "rb").read() == primary, "extract >&-: the saved file differs")

    reader, writer = os.pipe()
    os.close(reader)
    done = subprocess.run([cli, "list", image], stdout=writer, stderr=subprocess.PIPE, timeout=120)
    os.close(writer)
    check(done.returncode == -signal.SIGPIPE, "a pipe without reader: exits %d, not by SIGPIPE" % done.returncode)

    for line in failures:
        print("FAIL: " + line)
    if not failures:
        print("standard output errors noticed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
