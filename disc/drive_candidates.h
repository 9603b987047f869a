// The boot candidates of a CD/DVD drive: every file below its root that holds an ELF
// executable, read whole, in the order the walk meets them. Windows only, like the walker.
#pragma once

#include "disc/image_candidates.h"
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

// What reading a drive's disc came to; the window and the CLI each say it in their own words.
enum class drive_disc_result {
    read,           // the table holds the candidates (at least one)
    not_a_drive,    // the root is no CD/DVD drive
    unlisted,       // the root cannot be listed
    no_executable,  // nothing below the root passed as an executable
    no_memory,      // no memory for SYSTEM.CNF's text
    config_unread,  // SYSTEM.CNF was not read whole (an empty one too)
};

// One drive's disc, read as the window and the CLI both read it. Large (the table): callers
// keep it on the heap or on a thread's stack, never copy it.
struct drive_disc {
    drive_candidates table;
    const char* boot_name;  // boot_name_drive, or null where it was not looked up (one executable)
    bool first_is_primary;  // table's first candidate is the file boot_name names
    // With several candidates, why the first is or is not the primary: no_config, no_boot_line
    // or not_on_disc leave the walk's order (the window refuses the first two; the CLI lists
    // them all). primary with one candidate, which is then saved as it is.
    image_boot boot;
    char* config_text;      // the root's SYSTEM.CNF and a zero byte, or null when not read
};

// Walks the drive and reads its candidates whole (drive_collect_executables). With several,
// SYSTEM.CNF's boot name is looked up and the file it names put first (`boot` telling whether
// there was one); with one, that file is
// the candidate and SYSTEM.CNF is read only for the game's identity, whatever it holds. On
// `read` the caller releases `out` with drive_disc_release; on anything else nothing is held.
drive_disc_result drive_disc_load(const char* root, drive_disc* out);

void drive_disc_release(drive_disc* disc);
