// The boot candidates of an image: every file whose first sectors hold an ELF executable, with
// the one that SYSTEM.CNF's BOOT2 line names (the primary) first. They are found, not read: a
// save streams the chosen ones (disc/iso_file_stream.h).
#pragma once

#include "disc/disc_image.h"
#include "disc/image_search_result.h"
#include "disc/iso_tree.h"
#include "exec/elf.h"

#include <cstddef>
#include <cstdint>

// The format of a candidate: a PS2 ELF, or a PlayStation (PS1) disc's PS-X EXE.
enum class image_executable_format : std::uint8_t { elf, ps_x_exe };

// One executable found on an image, not read yet.
struct image_candidate {
    iso_file_entry entry;  // a copy, independent of the tree: its name is the end of `path`; a
                           // PS-X EXE's size is its header's
    const char* path;      // from the root: folders as recorded joined by '\\', then the name
    std::uint32_t layer;   // 0, or 1 for the second layer of a DVD-9 (`entry` counts its
                           // sectors from that layer's volume: image_candidate_volume)
    image_executable_format format = image_executable_format::elf;
};

// What SYSTEM.CNF made of a disc's candidates.
enum class image_boot : std::uint8_t {
    primary,       // its BOOT2 line names the first one
    not_on_disc,   // its BOOT2 line names a file that is no executable of the disc
    no_config,     // the root holds no SYSTEM.CNF
    no_boot_line,  // SYSTEM.CNF holds no BOOT2 line the rule accepts
    playstation,   // a PlayStation disc: its BOOT line names a PS-X EXE, the one candidate
};

// How a search takes a disc whose SYSTEM.CNF leads to no executable.
enum class image_search_mode {
    primary_required,  // it fails, as the window's designed search does
    any_boot,          // its executables are listed in disc order, `boot` saying why
};

// The candidates of an image, found but not read: what a caller needs to read them one at a
// time. Everything is owned by the list (image_candidate_list_free).
struct image_candidate_list {
    image_candidate* items;     // `count` (at least 1), the primary first
    std::uint32_t count;
    const char* boot_name;      // boot_name_image
    char* config_text;          // SYSTEM.CNF's bytes and a zero byte
    std::uint32_t config_size;  // its recorded size
    char* paths;                // the text the paths point into
    // A DVD-9's second volume: read (its executables follow all of the first's), or there but
    // unreadable (a tree that fails, a root outside the image or back in the first layer), its
    // executables then left out. Both false for one volume, and for the primary alone.
    bool second_layer;
    bool second_layer_lost;
    std::uint32_t second_layer_start;  // the sector the second volume counts from
    // Whether the first is the primary, and if not why; `boot_name` is then the name a BOOT2
    // line gave (not_on_disc), the PS-X EXE's (playstation), or null.
    image_boot boot;
};

// Every file whose first sectors hold an executable, found but not read, in depth-first order
// with the primary first (then, on a DVD-9 image, the second layer's, in the same order), and
// SYSTEM.CNF's text. The first sectors are read in ascending sector order, one sweep over the
// disc. On 0 `out` is filled, on failure it is untouched and
// nothing is held:
// -1: the root has no SYSTEM.CNF, its BOOT2 line gives no name, or the search ran out of memory;
// -2: the tree or SYSTEM.CNF could not be read, the tree passes its bounds (iso_max_tree_*), or
//     no candidate carries the boot name;
// -3: no memory for the tree, the SYSTEM.CNF text or the list.
// With any_boot, a disc whose SYSTEM.CNF is missing, has no BOOT2 name or names no executable
// gets its executables in that order all the same, as long as it has one; a PlayStation disc
// gets the PS-X EXE its BOOT line names as its one candidate, the primary. The codes above
// stand for a disc with none.
image_search_result image_find_candidates(disc_image image, image_candidate_list* out,
                                          image_search_mode mode = image_search_mode::primary_required);

// image_find_candidates for a caller that wants the primary alone: the same primary, found by
// probing only the files the boot name names, in search order, up to the first that passes,
// and reading only the directories the search needs to get there (one level at a time: the
// root, then for a bare name the rest in search order up to the primary's folder, for a path
// only the folders on it). A directory it reads follows every rule of iso_read_dir and fails
// the search (-2) as it fails the whole tree; one it never reads cannot fail it, so it may find
// the primary where image_find_candidates reports the tree unreadable. On 0 the list holds that
// one candidate; the second layer is never looked at.
image_search_result image_find_primary(disc_image image, image_candidate_list* out);

// The image as candidate `index` of `list` addresses it: `image` itself, or for the second
// layer's the volume that layer's sector numbers count from: what a stream of its entry takes.
disc_image image_candidate_volume(disc_image image, const image_candidate_list* list, std::uint32_t index);

// Whether the image ends before its volume does: the first volume's length as its primary volume
// descriptor gives it, or on a DVD-9 image the end of the second layer's volume (the first's
// then ends inside the image by design), measured against the sectors the image delivers.
// 0 when it does not (or the descriptor cannot be read, which the search tells for itself);
// otherwise `text` (at least image_cut_short_text_size bytes) receives "the image ends at
// 1.07 GB but its volume is 4.60 GB long: it is cut short, or one part of a split image", in
// units of 10^9 bytes of blocks of the image's block size, the image's end rounded down and the
// volume's up to the hundredth, so that the two never read the same.
constexpr std::size_t image_cut_short_text_size = 128;
bool image_cut_short(disc_image image, char* text);

// Releases everything the list holds and leaves it empty; an empty list is ignored.
void image_candidate_list_free(image_candidate_list* list);
