// The boot name of an image: SYSTEM.CNF among the root's files, and the name its BOOT2 line gives.
#pragma once

#include "disc/disc_image.h"
#include "disc/image_search_result.h"
#include "disc/iso_tree.h"

#include <cstdint>

// SYSTEM.CNF as the lookup read it, for a caller that wants more from it than the boot name.
struct image_config_text {
    char* text;          // the file's bytes followed by a zero byte (mem_alloc)
    std::uint32_t size;  // its recorded size
};

// image_find_boot_name's results, as they have always been numbered.
enum image_boot_name_result : std::int32_t {
    BOOT_NAME_FOUND = 0,
    BOOT_NAME_NONE = -1,        // no SYSTEM.CNF in the root, or no name in it
    BOOT_NAME_NO_MEMORY = -2,   // for its text
    BOOT_NAME_UNREADABLE = -3,  // reading it failed, or its size reaches past the image
};

// SYSTEM.CNF (exact case) among the root's own files, read whole. BOOT_NAME_FOUND: `out` holds its
// text (the caller frees it with mem_free). BOOT_NAME_NONE: no such file; BOOT_NAME_NO_MEMORY,
// BOOT_NAME_UNREADABLE: as below. `out` is written only on 0.
image_boot_name_result image_read_config(disc_image image, const iso_dir* root, image_config_text* out);

// Looks for "SYSTEM.CNF" (exact case) among the root's own files and takes the boot name from
// it; the ';' that ends the name is looked for through the whole file, past zero bytes. 0:
// `out_name` points to boot_name_image and, when `out_text` is given, it receives the text,
// which the caller then frees with mem_free (otherwise the text is released here). -1: no such
// file, or no name in it; -2: no memory for the text; -3: reading it failed, or its recorded
// size reaches past the end of the image (nothing is allocated for it then). The outputs are
// written only on 0.
int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name,
                         image_config_text* out_text = nullptr);

// image_find_boot_name with its failures given as the candidate searches give them
// (image_find_candidates, image_find_primary): -1 no SYSTEM.CNF or no name in it, -2 it could
// not be read, -3 no memory for its text.
image_search_result image_search_boot_name(disc_image image, const iso_dir* root, const char** out_name,
                                           image_config_text* out_text);
