// The executables of one source, collected by the same core functions as the window's:
// a disc image, or on Windows a drive root.
#pragma once

#include "exec/elf.h"

#include <cstdint>

struct cli_candidates {
    const char* kind;             // "image" or "drive"
    const char* boot_name;        // from SYSTEM.CNF, or null when it was not read
    std::uint32_t count;
    elf_record** records;         // count records, in list order: the primary (if any) first
    const char* const* names;     // count bare file names, paired with records by index
    bool first_is_primary;        // the first name equals the boot name
    void* owned;                  // what cli_candidates_free releases
};

// 0: `out` is filled; free it with cli_candidates_free. Otherwise `message` receives the
// text to show (a static one) and nothing is held.
int cli_candidates_collect(const char* source, cli_candidates* out, const char** message);
void cli_candidates_free(cli_candidates* candidates);
