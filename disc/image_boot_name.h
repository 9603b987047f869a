// The boot name of an image: SYSTEM.CNF among the root's files, and the name its BOOT2 line gives.
#pragma once

#include "disc/disc_image.h"
#include "disc/iso_tree.h"

#include <cstdint>

// Looks for "SYSTEM.CNF" (exact case) among the root's own files and takes the boot name from
// it; the ';' that ends the name is looked for through the whole file, past zero bytes. 0:
// `out_name` points to boot_name_image. -1: no such file, or no name in it; -2: no memory for
// the text; -3: reading it failed.
int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name);

// SYSTEM.CNF among the root's own files, read with a zero byte behind it, and the boot name
// taken from it. 0: `out_text` receives the text (mem_alloc), `out_size` its recorded size and
// `out_name` the name. The codes are image_find_boot_name's.
int boot_config_read(disc_image image, const iso_dir* root, char** out_text, std::uint32_t* out_size,
                     const char** out_name);
