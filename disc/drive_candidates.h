// The boot candidates of a CD/DVD drive: every file below its root that holds an ELF
// executable, read whole, in the order the walk meets them. Windows only, like the walker.
#pragma once

#include "exec/elf.h"

#include <cstdint>

constexpr std::uint32_t drive_max_candidates = 256;
constexpr std::uint32_t drive_name_size = 256;
// A walked path has at most 259 characters, the drive root's three among them.
constexpr std::uint32_t drive_path_size = 257;

// A fixed table, filled without allocation besides each candidate's record (it lives on the
// caller's stack). Names, paths and records stay paired by index through every reordering.
struct drive_candidates {
    char names[drive_max_candidates][drive_name_size];  // bare file names
    char paths[drive_max_candidates][drive_path_size];  // walked paths after the drive root
    elf_record* records[drive_max_candidates];
    std::uint32_t count;
};

// True for a drive root: an ASCII letter, ':' and a backslash, and nothing after them.
bool drive_root_path(const char* path);

// Walks the whole tree below `root` and keeps every file that elf_probe_file accepts and
// elf_load_file loads in mode 1, up to drive_max_candidates of them (the walk still runs to its
// end); other files and directories are skipped silently. `out` holds the bare names (the part
// after the last backslash), the paths after the drive root and the records. Returns dir_walker_open's result: 0 when the walk
// ran, with `out` filled (count may be 0); anything else when the root cannot be listed, with
// `out` empty. The caller releases the records with drive_candidates_release.
std::int32_t drive_collect_executables(const char* root, drive_candidates* out);

// Moves the candidate named `boot_name` to the front: for each i in order that the name names
// (boot_name_matches: its bare name, or for a name with a backslash its path after the drive
// root) and that is not 0, candidates 0 and i exchange places. With several such candidates the
// last one in walk order ends up first; with none the order stays. True when the first one is
// named by `boot_name` afterwards.
bool drive_put_primary_first(drive_candidates* candidates, const char* boot_name);

// Frees every record held; count becomes 0.
void drive_candidates_release(drive_candidates* candidates);
