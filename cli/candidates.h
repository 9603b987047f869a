// The executables of one source, found by the same core functions as the window's: a disc
// image, or on Windows a drive root. An image's executables are read one at a time, when they
// are asked for, so that a command holds no more than the one it is working on.
#pragma once

#include "exec/elf.h"

#include <cstdint>

struct cli_candidates {
    const char* kind;             // "image" or "drive"
    const char* boot_name;        // from SYSTEM.CNF, or null when it was not read
    std::uint32_t count;
    const char* const* names;     // count bare file names, primary first when there is one
    const char* const* paths;     // the same files' paths on the disc, for messages
    bool first_is_primary;        // the first one is the file the boot name names
    const char* config_text;      // SYSTEM.CNF followed by a zero byte, or null when not read
                                  // (on a drive: the root's, read for the game's identity)
    std::uint32_t config_size;
    const std::uint32_t* layers;  // a DVD-9 image's: each one's layer (0 or 1); null otherwise
    bool second_layer_lost;       // a DVD-9 image whose second layer cannot be read
    void* owned;                  // what cli_candidates_free releases
};

// 0: `out` is filled; free it with cli_candidates_free. Otherwise `message` receives the
// text to show (static, or a process-wide buffer valid until the next call) and nothing is
// held: -1 for what the disc is or holds, -2 for why the path itself cannot be read ("is a
// folder", "Permission denied"), to be shown after the source's name. A source ending in ".cue" is read as a cue sheet and its data track's file opened.
// With `primary_only`, an image's search looks for the primary alone and lists just that one
// (a drive's walk reads every file whatever is asked).
int cli_candidates_collect(const char* source, bool primary_only, cli_candidates* out, const char** message);

// Candidate `index`, read now if it is not in memory yet; it stays valid until the next call or
// cli_candidates_free, whichever comes first. Null when it cannot be had: `code` then receives
// why, as image_load_candidate gives it (-2: it cannot be read, -3: no memory for it).
const elf_record* cli_candidate_record(cli_candidates* candidates, std::uint32_t index, int* code);

void cli_candidates_free(cli_candidates* candidates);
