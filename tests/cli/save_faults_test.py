#!/usr/bin/env python3
"""save_faults_test.py QUORVANE_CLI IMAGE PRIMARY: quorvane-cli itself, saving where the file
system or the rights refuse something, and reading a source it may not read.

- File systems without hard links (FAT, exFAT, many network shares), by fault injection with
  strace: link() refused, then also the no-replace rename refused. In each, a new file lands
  whole, an existing one is never replaced without --force and is with it, and no temporary file
  is left. The same on a real FAT image where the machine lets us mount one.
- A full file system and a read-only one (small tmpfs mounts): the system's reason in the
  message, exit code 3, nothing left behind; extract --all of more than the file system holds
  refused before anything is written.
- Rights, as an unprivileged user: an unreadable source and a folder that cannot be written.

A part the machine cannot do (no strace, no mounting, no other user) is skipped with a line
saying why; every other failure prints FAIL."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

NAME = "SLUS_209.46"
failures = []
skipped = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(command, **options):
    environment = dict(os.environ)
    # LeakSanitizer cannot run under ptrace; the leak checks run in the ordinary suite.
    environment["ASAN_OPTIONS"] = "detect_leaks=0"
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          env=environment, **options)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def save_cycle(name, prefix, cli, image, primary, folder):
    """A new save, a refused one over an existing file, a forced one; `prefix(step)` runs the
    CLI (strace with injections, or nothing)."""
    target = os.path.join(folder, NAME)
    done = run(prefix("new") + [cli, "extract", image, "-o", folder])
    check(done.returncode == 0, "%s: new save exits %d: %r" % (name, done.returncode, done.stderr))
    check(os.path.exists(target) and read(target) == primary, "%s: new save is not the primary" % name)
    check(os.listdir(folder) == [NAME], "%s: left in the folder: %r" % (name, os.listdir(folder)))

    with open(target, "wb") as f:
        f.write(b"someone's file")
    kept = run(prefix("kept") + [cli, "extract", image, "-o", folder])
    check(kept.returncode == 3, "%s: save over a file without --force exits %d" % (name, kept.returncode))
    check(b"exists (--force replaces it)" in kept.stderr, "%s: refusal says %r" % (name, kept.stderr))
    check(read(target) == b"someone's file", "%s: a file was replaced without --force" % name)
    check(os.listdir(folder) == [NAME], "%s: left after the refusal: %r" % (name, os.listdir(folder)))

    forced = run(prefix("forced") + [cli, "extract", image, "-o", folder, "--force"])
    check(forced.returncode == 0, "%s: --force exits %d: %r" % (name, forced.returncode, forced.stderr))
    check(read(target) == primary, "%s: --force did not replace the file" % name)
    check(os.listdir(folder) == [NAME], "%s: left after --force: %r" % (name, os.listdir(folder)))


def without_hard_links(cli, image, primary, scratch):
    if not shutil.which("strace") or run(["strace", "-o", os.devnull, "true"]).returncode != 0:
        skipped.append("fault injection: strace is missing or may not trace here")
        return
    cases = [
        # (name, injections, the call that must have put the new file in place)
        ("hard links", [], "link("),
        ("no hard links", ["-e", "inject=link:error=EPERM"], "renameat2("),
        ("no hard links, no no-replace rename",
         ["-e", "inject=link:error=EPERM", "-e", "inject=renameat2:error=EINVAL"], "rename("),
    ]
    for name, injections, placing_call in cases:
        folder = os.path.join(scratch, name.replace(" ", "_").replace(",", ""))
        os.mkdir(folder)
        def prefix(step, folder=folder, injections=injections):
            log = "%s.%s.strace" % (folder, step)
            return ["strace", "-f", "-o", log, "-e", "trace=link,renameat2,rename"] + injections
        save_cycle(name, prefix, cli, image, primary, folder)
        # The new file's move: the call that succeeded is the one this case is about.
        with open(folder + ".new.strace") as f:
            calls = [line for line in f if "= 0" in line and "(INJECTED)" not in line]
        check(any(line.split(" ", 1)[-1].lstrip().startswith(placing_call) for line in calls),
              "%s: no successful %s call: %r" % (name, placing_call, calls))


def mounted(kind, options, source, point):
    done = run(["mount", "-t", kind, "-o", options, source, point])
    return done.returncode == 0, done.stderr.decode(errors="replace").strip()


def on_fat(cli, image, primary, scratch):
    fat = os.path.join(scratch, "fat.img")
    point = os.path.join(scratch, "fat")
    os.mkdir(point)
    with open(fat, "wb") as f:
        f.truncate(32 << 20)
    if run(["mkfs.vfat", fat]).returncode != 0:
        skipped.append("FAT image: mkfs.vfat failed")
        return
    ok, why = mounted("vfat", "loop", fat, point)
    if not ok:
        skipped.append("FAT image: cannot mount one on this machine (%s)" % why)
        return
    try:
        save_cycle("FAT", lambda step: [], cli, image, primary, point)
    finally:
        run(["umount", point])


def full_and_read_only(cli, image, primary, scratch):
    point = os.path.join(scratch, "small")
    os.mkdir(point)
    # Room for less than the primary.
    ok, why = mounted("tmpfs", "size=%d" % (len(primary) // 2), "tmpfs", point)
    if not ok:
        skipped.append("full and read-only file systems: cannot mount a tmpfs here (%s)" % why)
        return
    try:
        target = os.path.join(point, NAME)
        full = run([cli, "extract", image, "-o", point])
        expected = ("quorvane-cli: Failed to write file: %s: No space left on device\n" % target).encode()
        check(full.returncode == 3, "full: exits %d" % full.returncode)
        check(full.stderr == expected, "full: says %r, not %r" % (full.stderr, expected))
        check(os.listdir(point) == [], "full: left behind %r" % os.listdir(point))

        # Every executable at once, more than the file system holds: refused before a byte is
        # written, with the figures.
        listed = json.loads(run([cli, "list", image, "--json"]).stdout)
        total = sum(x["size"] for x in listed["executables"])
        fs = os.statvfs(point)
        folder = os.path.join(point, "all")
        too_big = run([cli, "extract", image, "--all", "-o", folder])
        expected = ("quorvane-cli: not enough space in %s: the executables take %d bytes, %d are free\n"
                    % (folder, total, fs.f_bavail * fs.f_frsize)).encode()
        check(total > fs.f_bavail * fs.f_frsize, "too big: the test's executables fit after all")
        check(too_big.returncode == 3, "too big: exits %d" % too_big.returncode)
        check(too_big.stderr == expected, "too big: says %r, not %r" % (too_big.stderr, expected))
        check(os.listdir(point) == [], "too big: left behind %r" % os.listdir(point))

        if run(["mount", "-o", "remount,ro", point]).returncode != 0:
            skipped.append("read-only file system: cannot remount the tmpfs read-only")
            return
        read_only = run([cli, "extract", image, "-o", point])
        expected = ("quorvane-cli: Failed to open file: %s: Read-only file system\n" % target).encode()
        check(read_only.returncode == 3, "read-only: exits %d" % read_only.returncode)
        check(read_only.stderr == expected, "read-only: says %r, not %r" % (read_only.stderr, expected))
    finally:
        run(["umount", point])


def without_rights(checkout_cli, checkout_image, scratch):
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    if not shutil.which("setpriv"):
        skipped.append("rights: no setpriv to run the program as another user")
        return
    # The other user reads nothing of the checkout, which may lie in a folder only its owner can
    # enter (a home folder, a mktemp -d): the program and the image are copied where it can.
    place = os.path.join(scratch, "rights")
    os.mkdir(place)
    os.chmod(scratch, 0o755)
    os.chmod(place, 0o755)
    cli = os.path.join(place, "quorvane-cli")
    shutil.copyfile(checkout_cli, cli)
    os.chmod(cli, 0o755)
    image = os.path.join(place, "source.iso")
    shutil.copyfile(checkout_image, image)
    os.chmod(image, 0o644)
    if run(nobody + [cli, "--version"]).returncode != 0:
        skipped.append("rights: cannot run the program as another user here")
        return
    source = os.path.join(place, "locked.iso")
    shutil.copyfile(image, source)
    os.chmod(source, 0)
    locked = run(nobody + [cli, "list", source])
    expected = ("quorvane-cli: %s: Permission denied\n" % source).encode()
    check(locked.returncode == 2, "unreadable source: exits %d" % locked.returncode)
    check(locked.stderr == expected, "unreadable source: says %r, not %r" % (locked.stderr, expected))

    shut = os.path.join(place, "shut")
    os.mkdir(shut, 0o555)
    refused = run(nobody + [cli, "extract", image, "-o", shut])
    expected = ("quorvane-cli: Failed to open file: %s: Permission denied\n" % os.path.join(shut, NAME)).encode()
    check(refused.returncode == 3, "folder without rights: exits %d" % refused.returncode)
    check(refused.stderr == expected, "folder without rights: says %r, not %r" % (refused.stderr, expected))
    check(os.listdir(shut) == [], "folder without rights: holds %r" % os.listdir(shut))


def main():
    cli, image, primary_path = [os.path.abspath(a) for a in sys.argv[1:4]]
    primary = read(primary_path)
    scratch = tempfile.mkdtemp(prefix="quorvane_save_faults_")
    try:
        without_hard_links(cli, image, primary, scratch)
        on_fat(cli, image, primary, scratch)
        full_and_read_only(cli, image, primary, scratch)
        # Run from copies in a folder only this user may enter, as a checkout in a home folder
        # is: the case must not lean on the other user reading the checkout.
        private = tempfile.mkdtemp(prefix="quorvane_private_")
        try:
            os.chmod(private, 0o700)
            private_cli = os.path.join(private, "quorvane-cli")
            private_image = os.path.join(private, "source.iso")
            shutil.copyfile(cli, private_cli)
            os.chmod(private_cli, 0o755)
            shutil.copyfile(image, private_image)
            without_rights(private_cli, private_image, scratch)
        finally:
            shutil.rmtree(private, ignore_errors=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for line in skipped:
        print("SKIPPED: " + line)
    for line in failures:
        print("FAIL: " + line)
    if not failures:
        print("saves hold on every file system tried")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
