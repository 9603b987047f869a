// One file of an image as an executable: whether its first sectors hold one, and its bytes read
// whole into a record.
#pragma once

#include "disc/disc_image.h"
#include "disc/image_search_result.h"
#include "disc/iso_tree.h"
#include "exec/elf.h"

// 1 when the file's first sector (and the further sectors its program header table reaches
// into) passes elf_validate in mode 1; 0 otherwise, also when a read or an allocation fails.
// A file whose recorded size cannot hold an ELF header, or whose program header table lies
// past its recorded size, is no executable: genisoimage gives an empty file the extent of the
// next file's data, which may well be one. A table reaching past the end of the image is
// refused before anything is allocated for it, with the line a failed read prints
// (">>failed reading\n").
int image_probe_executable(disc_image image, const iso_file_entry* entry);

// The file of `entry` read whole into a new record. IMAGE_SEARCH_DONE: `out_record` receives it
// (elf_record_free). IMAGE_UNREADABLE: it cannot be read whole (it reaches past the end of the
// image, or a read failed) or elf_record_create refuses it; IMAGE_NO_MEMORY: no memory for its
// bytes or its record. Nothing is allocated for a file that reaches past the end of the image.
image_search_result image_load_candidate(disc_image image, const iso_file_entry* entry, elf_record** out_record);

// A PlayStation (PS1) executable: the file starts with "PS-X EXE" and its header's text size,
// with the 2048-byte header before it, fits within the recorded size. True with `out_size`
// (that sum: the executable's own length) and `out_entry` (its initial pc) filled.
bool image_probe_playstation(disc_image image, const iso_file_entry* entry, std::uint32_t* out_size,
                             std::uint32_t* out_entry);
