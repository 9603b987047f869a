// The lists the choice dialog shows when a disc holds several executables.
#pragma once

#include <cstdint>

// The candidates of one run: records, bare file names and paths paired by index, the primary
// first. A path runs from the disc's root, with '\' between folders (BACKUP\SLES_123.45).
struct candidate_list {
    struct elf_record* const* records;
    const char* const* names;
    const char* const* paths;
    std::uint32_t count;
    bool first_is_primary = true;  // false where SYSTEM.CNF names no file of the disc
};

// Labels and ticks for the choice dialog, for list.count (at least 1) candidates. Label i is
// candidate i's name, or its path where another candidate has the same name (compared exactly);
// label 0 of a list whose first is the primary is followed by " (primary)" and lives in a new
// buffer (*primary_label, to be freed with mem_free; null for a list without a primary); every
// other label is the list's own text. Tick 0 is 1, the others 0.
// False when no memory could be had; nothing is then allocated.
bool choice_list_build(const candidate_list& list, const char** labels, std::int32_t* ticks, char** primary_label);
