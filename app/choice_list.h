// The lists the choice dialog shows when a disc holds several executables.
#pragma once

#include <cstdint>

// The candidates of one run: records, bare file names and paths paired by index, the primary
// first. A path runs from the disc's root, with '\' between folders (BACKUP\SLES_123.45).
struct candidate_list {
    struct elf_record* const* records;  // a drive's, read whole; null for an image's
    const char* const* names;
    const char* const* paths;
    std::uint32_t count;
    bool first_is_primary = true;  // false where SYSTEM.CNF names no file of the disc
    // An image's candidates are not read before they are saved: this saves candidate i as
    // `path` (file_write_all's codes, -4 when it could not be read from the disc, errno saying
    // why); null for a drive's, whose records are written.
    int (*save)(void* source, std::uint32_t i, const char* path) = nullptr;
    void* source = nullptr;
    // The prompt's last line: what was left out, or null.
    const char* note = nullptr;
    // A DVD-9 image's: each candidate's layer (0 or 1); null otherwise.
    const std::uint32_t* layers = nullptr;
};

// Labels and ticks for the choice dialog, for list.count (at least 1) candidates. Label i is
// candidate i's name, or its path where another candidate has the same name (compared exactly);
// label 0 of a list whose first is the primary is followed by " (primary)", and a layer-1
// candidate whose label another candidate has too by " (layer 1)"; those labels live in one new
// block (*primary_label, to be freed with mem_free; null when no label has a suffix); every
// other label is the list's own text. Tick 0 is 1, the others 0.
// False when no memory could be had; nothing is then allocated.
bool choice_list_build(const candidate_list& list, const char** labels, std::int32_t* ticks, char** primary_label);
