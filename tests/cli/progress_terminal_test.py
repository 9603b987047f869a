#!/usr/bin/env python3
"""progress_terminal_test.py QUORVANE_CLI IMAGE: the progress line of a several-source run
appears when standard error is a terminal (a pseudo-terminal here) and never on a pipe, and
standard output is the same either way."""
import os
import pty
import subprocess
import sys


def run(cli, arguments, stderr_terminal):
    if not stderr_terminal:
        done = subprocess.run([cli] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout, done.stderr
    leader, follower = pty.openpty()
    process = subprocess.Popen([cli] + arguments, stdout=subprocess.PIPE, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal is gone once the program ends
            break
        if not chunk:
            break
        shown += chunk
    out = process.stdout.read()
    process.wait(timeout=60)
    os.close(leader)
    return process.returncode, out, shown


def main():
    cli, image = sys.argv[1:3]
    arguments = ["list", image, "missing.iso", image, "--json"]
    code_tty, out_tty, err_tty = run(cli, arguments, True)
    code_pipe, out_pipe, err_pipe = run(cli, arguments, False)
    failures = []
    if b"[1/3] " not in err_tty or b"[3/3] " not in err_tty:
        failures.append("no progress line on the terminal: %r" % err_tty)
    if b"[1/" in err_pipe or b"\r" in err_pipe:
        failures.append("a progress line on a pipe: %r" % err_pipe)
    if out_tty != out_pipe or out_tty.count(b"\n") != 3:
        failures.append("standard output differs: %r / %r" % (out_tty, out_pipe))
    if code_tty != 2 or code_pipe != 2:
        failures.append("exit codes %d and %d instead of 2" % (code_tty, code_pipe))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("progress line on a terminal only")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
