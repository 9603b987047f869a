// One file of an image as an executable: whether its first sectors hold one.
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

// What a probe read at one extent, kept for the next probe of a file that starts there: many
// records may name the same sectors, and each costs a read only once.
struct image_probe_memo {
    std::uint64_t extent;  // the extent the rest describes; UINT64_MAX for none yet
    std::int32_t further;  // the verdict of the further table read there; 1 when none was made
    std::uint8_t sector[2336];
};

// image_probe_executable, keeping the first sector and the table's verdict in `memo` (start it
// with image_probe_memo_start) and reusing them for a file of the same extent: the same verdict
// as image_probe_executable gives, with no read for that extent after the first.
int image_probe_executable(disc_image image, const iso_file_entry* entry, image_probe_memo* memo);

void image_probe_memo_start(image_probe_memo* memo);

// A PlayStation (PS1) executable: the file starts with "PS-X EXE" and its header's text size,
// with the 2048-byte header before it, fits within the recorded size. True with `out_size`
// (that sum: the executable's own length) and `out_entry` (its initial pc) filled.
bool image_probe_playstation(disc_image image, const iso_file_entry* entry, std::uint32_t* out_size,
                             std::uint32_t* out_entry);
