#!/usr/bin/env python3
"""hostile_rows_test.py [--] COMMAND...: quorvane-cli (COMMAND, with an emulator in front for the
Windows build) on discs made as an attacker would make them, each a few kilobytes that present
gigabytes: a CHD whose repeated hunks are copies of one (tests/fixtures/copy_hunk_chd.py). Each
run must end within 64 MB of memory (the peak resident set of the process) and 5 s, exit 0, 2
or 4 (3 where a save is refused before anything is written), and say what it must say. Prints FAIL for every broken expectation.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import copy_hunk_chd as chd  # noqa: E402
from minimal_elf import minimal_elf  # noqa: E402

MEMORY_LIMIT_KIB = 64 * 1024
TIME_LIMIT = 5.0
FOLDER = 4 << 20
SECTORS_PER_FOLDER = FOLDER // chd.SECTOR
CNF = b"BOOT2 = cdrom0:\\MAIN.ELF;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n"
MAIN = minimal_elf(3000, 0x00100008, bytes(range(256)) * 12)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def root_with(disc, records, at=18):
    """The root at `at` holding itself, its parent and `records`, its length in its own record."""
    # The records' sizes do not depend on the length they carry: pack once to learn it.
    length = len(chd.sectors_of([chd.record(at, 0, 2, b"\0")] * 2 + records)) * chd.SECTOR
    first = [chd.record(at, length, 2, b"\0"), chd.record(at, length, 2, b"\1")]
    sectors = chd.sectors_of(first + records)
    disc.put_sectors(at, sectors)
    disc.volume(at, len(sectors) * chd.SECTOR)
    return len(sectors)


def boot_files(cnf_at, main_at, cnf_size=len(CNF)):
    return [chd.record(cnf_at, cnf_size, 0, b"SYSTEM.CNF;1"), chd.record(main_at, len(MAIN), 0, b"MAIN.ELF;1")]


def folder_of_records(length, name=b"A", fill=0):
    """The sector every sector of a folder of `length` bytes repeats: 34-byte file records whose
    first gives the folder's length (the first two of its first sector count as its own and
    its parent's)."""
    records = [chd.record(0, length if i == 0 else 0, 0, name) for i in range(chd.SECTOR // 34)]
    return chd.sectors_of(records, fill)[0]


def repeated_folder():
    """One 4 MiB folder of 122,878 records repeated at 64 extents."""
    folders = 64
    disc = chd.Disc(64 + folders * SECTORS_PER_FOLDER)
    disc.put(40, CNF)
    disc.put(41, MAIN)
    records = boot_files(40, 41)
    folder = folder_of_records(FOLDER)
    for i in range(folders):
        records.append(chd.record(64 + i * SECTORS_PER_FOLDER, FOLDER, 2, b"D%d" % i))
        disc.repeat(64 + i * SECTORS_PER_FOLDER, SECTORS_PER_FOLDER, folder)
    root_with(disc, records)
    return disc


def nested_names():
    """63 nested folders of 222-byte names over 122,878 records of the one executable."""
    levels = 63
    bottom = 19 + levels
    disc = chd.Disc(bottom + SECTORS_PER_FOLDER + 8)
    main_at = bottom + SECTORS_PER_FOLDER
    disc.put(main_at, MAIN)
    disc.put(main_at + 2, CNF)
    for level in range(levels + 1):
        at = 18 + level
        child = at + 1
        name = b"F" if child == bottom else bytes([ord("N") + level % 10]) * 222
        records = [chd.record(at, chd.SECTOR, 2, b"\0"), chd.record(at - 1 if level else at, chd.SECTOR, 2, b"\1"),
                   chd.record(child, FOLDER if child == bottom else chd.SECTOR, 2, name, pad=False)]
        if level == 0:
            records += boot_files(main_at + 2, main_at)
        disc.put_sectors(at, chd.sectors_of(records))
    records = [chd.record(main_at, FOLDER if i == 0 else len(MAIN), 0, b"A") for i in range(chd.SECTOR // 34)]
    disc.repeat(bottom, SECTORS_PER_FOLDER, chd.sectors_of(records)[0])
    disc.volume(18, chd.SECTOR)
    return disc


def claimed_config():
    """SYSTEM.CNF's record claims 4 GiB - 1 bytes, all of them on the disc."""
    disc = chd.Disc(64 + (1 << 21) + 16)
    disc.put(64, CNF)
    disc.put(40, MAIN)
    root_with(disc, boot_files(64, 40, 0xFFFFFFFF))
    return disc


def far_tables():
    """86,000 records of the boot name whose header claims a program header table 2 GiB into a
    file of 2 GiB, then the real one."""
    bogus = bytearray(minimal_elf(2048, 0x00100008))
    bogus[0x1C:0x20] = (0x7FFF0000).to_bytes(4, "little")
    disc = chd.Disc(4096 + (1 << 20) + 16)
    disc.put(40, CNF)
    disc.put(41, MAIN)
    disc.put(4096, bytes(bogus))
    records = [chd.record(40, len(CNF), 0, b"SYSTEM.CNF;1")]
    records += [chd.record(4096, 0x7FFFFFFF, 0, b"MAIN.ELF;1")] * 86000
    records.append(chd.record(41, len(MAIN), 0, b"MAIN.ELF;1"))
    root_with(disc, records, at=1000)
    return disc


def empty_folders():
    """2,047 empty folders of 4 MiB whose sectors cycle through five fillings, so that no hunk of
    one is the last one decoded."""
    folders = 2047
    disc = chd.Disc(64 + folders * SECTORS_PER_FOLDER)
    disc.put(40, CNF)
    disc.put(41, MAIN)
    records = boot_files(40, 41)
    heads = {fill: chd.sectors_of([chd.record(0, FOLDER, 2, b"\0"), chd.record(18, chd.SECTOR, 2, b"\1")], fill)[0]
             for fill in range(1, 6)}
    fills = {fill: bytes([fill]) * chd.SECTOR for fill in range(1, 6)}
    for i in range(folders):
        at = 64 + i * SECTORS_PER_FOLDER
        records.append(chd.record(at, FOLDER, 2, b"E%d" % i))
        fill = 1 + i % 5
        # The folder's own record names no extent, so that its sectors repeat with its filling.
        disc.repeat(at, 1, heads[fill])
        disc.repeat(at + 1, SECTORS_PER_FOLDER - 1, fills[fill])
    root_with(disc, records)
    return disc


def shared_sector():
    """A 4 MiB folder of 122,878 records of one executable's sectors."""
    disc = chd.Disc(64 + SECTORS_PER_FOLDER + 16)
    disc.put(40, CNF)
    disc.put(41, MAIN)
    main_at = 41
    records = boot_files(40, 41)
    records.append(chd.record(64, FOLDER, 2, b"SHARED"))
    names = [chd.record(main_at, FOLDER if i == 0 else len(MAIN), 0, b"%c" % (65 + i)) for i in range(chd.SECTOR // 34)]
    disc.repeat(64, SECTORS_PER_FOLDER, chd.sectors_of(names)[0])
    root_with(disc, records)
    return disc


def cycling_executable():
    """An executable recorded as 4 GiB - 1 bytes whose hunks after its header cycle through five
    of their own, more than a reader's cache keeps, named by four records."""
    per_hunk = (1 << 20) // chd.SECTOR
    first = 4096
    hunks = (1 << 32) // (1 << 20) + 1
    disc = chd.Disc(first + hunks * per_hunk)
    disc.put(40, CNF)
    fills = [bytes([0x11 * (k + 1)]) * chd.SECTOR for k in range(5)]
    for h in range(hunks):
        disc.repeat(first + h * per_hunk, per_hunk, fills[h % 5])
    disc.put(first, minimal_elf(2048, 0x00100008))
    names = [b"MAIN.ELF;1", b"COPY1.ELF;1", b"COPY2.ELF;1", b"COPY3.ELF;1"]
    records = [chd.record(40, len(CNF), 0, b"SYSTEM.CNF;1")] + [chd.record(first, 0xFFFFFFFF, 0, n) for n in names]
    root_with(disc, records)
    return disc


def huge_executable():
    """An executable recorded as 4 GiB - 1 bytes, its header real and the rest copies of one
    hunk of zeros, named by 1,000 records: every executable of the disc is 4 TB."""
    disc = chd.Disc(4096 + (1 << 21) + 16)
    disc.put(40, CNF)
    disc.put(4096, minimal_elf(2048, 0x00100008))
    records = [chd.record(40, len(CNF), 0, b"SYSTEM.CNF;1"), chd.record(4096, 0xFFFFFFFF, 0, b"MAIN.ELF;1")]
    records += [chd.record(4096, 0xFFFFFFFF, 0, b"M%04d.ELF;1" % i) for i in range(999)]
    root_with(disc, records)
    return disc


def units_with_cd_track(scratch):
    """chdman's own file of 2048-byte units (createraw -hs 2048 -us 2048 -c none: chdman adds
    metadata to no compressed file) carrying a CD track's metadata (addmeta -t CHT2) of 20
    frames, which the units' bytes would hold: CD sectors read through DVD units would reach
    past the map. Such a file is damage."""
    disc = chd.Disc(64)
    disc.put(40, CNF)
    disc.put(41, MAIN)
    root_with(disc, boot_files(40, 41))
    iso = os.path.join(scratch, "units.iso")
    with open(iso, "wb") as f:
        for n in range(disc.sectors):
            for data, count in disc.segments(n, n + 1):
                f.write(data * count)
    made = os.path.join(scratch, "units.chd")
    meta = os.path.join(scratch, "track.txt")
    with open(meta, "wb") as f:
        f.write(b"TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:20 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0\0")
    for step in (["createraw", "-i", iso, "-o", made, "-hs", "2048", "-us", "2048", "-c", "none", "-f"],
                 ["addmeta", "-i", made, "-t", "CHT2", "-vf", meta]):
        subprocess.run(["chdman"] + step, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(made, "rb") as f:
        return f.read()


units_with_cd_track.made_by_chdman = True

TOO_LARGE = "Error reading ISO file system"
# (name, disc, hunk bytes, arguments after the source, exit code, what standard error holds,
# the file extract must write)
ROWS = [
    ("one 4 MiB folder at 64 extents", repeated_folder, 1 << 20, ["list", "--json"], 2, TOO_LARGE, None),
    ("63 nested folders of 222-byte names over 122,878 records", nested_names, 1 << 16, ["list", "--json"], 2,
     TOO_LARGE, None),
    ("SYSTEM.CNF claiming 4 GiB - 1 bytes", claimed_config, 1 << 20, ["extract"], 0, "", "MAIN.ELF"),
    ("SYSTEM.CNF claiming 4 GiB - 1 bytes, listed", claimed_config, 1 << 20, ["list"], 0, "", None),
    ("86,000 boot-named records claiming tables 2 GiB in", far_tables, 1 << 20, ["extract"], 0, "", "MAIN.ELF"),
    ("86,000 boot-named records claiming tables 2 GiB in, listed", far_tables, 1 << 20, ["list", "--json"], 0, "", None),
    ("2,047 empty 4 MiB folders in cycling hunks", empty_folders, 1 << 20, ["list", "--json"], 2, TOO_LARGE, None),
    ("122,878 records sharing one executable's sectors", shared_sector, 1 << 16, ["list", "--json"], 0, "", None),
    ("an executable of 4 GiB cycling through five hunks, listed", cycling_executable, 1 << 20, ["list"], 0, "",
     None),
    ("2048-byte units carrying a CD track's metadata", units_with_cd_track, 0, ["list"], 2,
     "File is not a valid CD/DVD image", None),
    # Refused before a byte is written: the one run here whose exit code is 3.
    ("1,000 records of an executable of 4 GiB", huge_executable, 1 << 20, ["extract", "--all"], 3,
     "not enough space in", None),
]


def run_limited(command, cwd):
    """Exit code, standard error, peak resident set (KiB) and seconds of one run, killed at the
    time limit (exit code None then). GNU time, small itself, measures the program: a process
    forked from this script would carry the script's own peak into the figure."""
    environment = dict(os.environ)
    # The sanitizers' quarantine keeps every freed block resident: what the program holds is
    # what is measured, not what the checker keeps.
    environment["ASAN_OPTIONS"] = "quarantine_size_mb=0:detect_leaks=0"
    peak_file = os.path.join(cwd, "peak")
    err = tempfile.TemporaryFile()
    # Standard output to a file: the Windows build under Wine writes to a character device a
    # byte per call, a cost of the console layer's own and none of the disc's.
    out = tempfile.TemporaryFile()
    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command, stdout=out,
                             stderr=err, cwd=cwd, env=environment, start_new_session=True)
    try:
        child.wait(timeout=TIME_LIMIT)
        code = child.returncode
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        code = None
    seconds = time.monotonic() - start
    err.seek(0)
    said = err.read(4096).decode("utf-8", "replace")
    peak = 0
    if code is not None:
        figures = open(peak_file).read().split()
        peak = int(figures[-1])
        # GNU time reports a failing program's status on a line of its own in its output file.
    return code, said, peak, seconds


def main():
    command = [os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[1:] if a != "--"]
    scratch = tempfile.mkdtemp(prefix="quorvane_hostile_")
    made = {}
    try:
        for name, make, hunk, arguments, code, message, written in ROWS:
            key = (make, hunk)
            if key not in made:
                path = os.path.join(scratch, "%s.chd" % make.__name__)
                made_file = make(scratch) if getattr(make, "made_by_chdman", False) else chd.chd_bytes(make(), hunk)
                with open(path, "wb") as f:
                    f.write(made_file)
                made[key] = path
            source = made[key]
            out_folder = os.path.join(scratch, "out")
            shutil.rmtree(out_folder, ignore_errors=True)
            os.mkdir(out_folder)
            argv = command + [arguments[0], source] + arguments[1:]
            if arguments[0] == "extract":
                argv += ["-o", out_folder]
            got, err, peak, seconds = run_limited(argv, scratch)
            size = os.path.getsize(source)
            print("%-62s %7d bytes  exit %-4s %6d KiB  %.2f s" % (name, size, got, peak, seconds))
            check(got is not None, "%s: still running after %.0f s" % (name, TIME_LIMIT))
            check(got in (0, 2, 3, 4), "%s: exits %s: %r" % (name, got, err[:300]))
            check(got == code, "%s: exits %s, not %d: %r" % (name, got, code, err[:300]))
            check(peak <= MEMORY_LIMIT_KIB, "%s: peaks at %d KiB" % (name, peak))
            check(message in err if message else err == "", "%s: says %r" % (name, err[:300]))
            if written:
                saved = os.path.join(out_folder, written)
                check(os.path.exists(saved) and open(saved, "rb").read() == MAIN, "%s: %s not saved whole" % (name, written))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for line in failures:
        print("FAIL: " + line)
    if not failures:
        print("every hostile disc within %d MB and %.0f s" % (MEMORY_LIMIT_KIB // 1024, TIME_LIMIT))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
