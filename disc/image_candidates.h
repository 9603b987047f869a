// The boot candidates of an image: every file whose first sectors hold an ELF executable,
// read whole into memory, with the one that SYSTEM.CNF's BOOT2 line names (the primary) first.
#pragma once

#include "disc/disc_image.h"
#include "disc/iso_tree.h"
#include "exec/elf.h"

#include <cstdint>

// A filter over the files of a tree: non-zero keeps the entry.
using iso_entry_filter = int (*)(disc_image image, const iso_file_entry* entry);

// Matches gathered while a tree is searched, in the order found. The nodes point into the tree.
struct iso_entry_node {
    const iso_file_entry* entry;
    iso_entry_node* next;
};

struct iso_entry_list {
    iso_entry_node* head;
    iso_entry_node* tail;  // last node, so that appending does not walk the list
};

// One executable found on an image, not read yet.
struct image_candidate {
    iso_file_entry entry;  // a copy, independent of the tree
    const char* path;      // from the root: folders as recorded joined by '\\', then the name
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
};

// Every candidate on the image, read whole. 0: `out_records` and `out_entries` receive new
// arrays of `out_count` (at least 1) elements, element i of both describing the same file and
// element 0 the primary; the caller frees each record with elf_record_free, then both arrays
// with mem_free. A candidate other than the primary that cannot be read whole is left out.
// Nothing is written on failure, and nothing stays allocated:
// -1: the root has no SYSTEM.CNF, its BOOT2 line gives no name, or the search ran out of memory;
// -2: the tree or SYSTEM.CNF could not be read, no candidate carries the boot name, or the
//     primary could not be read or is refused by elf_record_create;
// -3: no memory for the SYSTEM.CNF text, the entry copies, the record array or a candidate
//     (its bytes or its record).
int image_collect_executables(disc_image image, elf_record*** out_records, iso_file_entry** out_entries,
                              std::uint32_t* out_count);

// The search without the reads: every file whose first sectors hold an executable, in depth-first
// order with the primary first, and SYSTEM.CNF's text. The first sectors are read in ascending
// sector order, one sweep over the disc. The codes are image_collect_executables', apart from
// reading the candidates; on 0 `out` is filled, on failure it is untouched and nothing is held.
int image_find_candidates(disc_image image, image_candidate_list* out);

// image_find_candidates for a caller that wants the primary alone: the same primary, found by
// probing only the files the boot name names, in search order, up to the first that passes.
// On 0 the list holds that one candidate.
int image_find_primary(disc_image image, image_candidate_list* out);

// Releases everything the list holds and leaves it empty; an empty list is ignored.
void image_candidate_list_free(image_candidate_list* list);

// The file of `entry` read whole into a new record. 0: `out_record` receives it (elf_record_free).
// -2: it cannot be read whole (it reaches past the end of the image, or a read failed) or
// elf_record_create refuses it; -3: no memory for its bytes or its record. Nothing is allocated
// for a file that reaches past the end of the image.
int image_load_candidate(disc_image image, const iso_file_entry* entry, elf_record** out_record);

// Looks for "SYSTEM.CNF" (exact case) among the root's own files and takes the boot name from
// it; the ';' that ends the name is looked for through the whole file, past zero bytes. 0:
// `out_name` points to boot_name_image. -1: no such file, or no name in it; -2: no memory for
// the text; -3: reading it failed.
int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name);

// 1 when the file's first sector (and the further sectors its program header table reaches
// into) passes elf_validate in mode 1; 0 otherwise, also when a read or an allocation fails.
// A file whose recorded size cannot hold an ELF header, or whose program header table lies
// past its recorded size, is no executable: genisoimage gives an empty file the extent of the
// next file's data, which may well be one.
int image_probe_executable(disc_image image, const iso_file_entry* entry);

// The entries of the tree that `filter` keeps, depth first: a directory's files in record
// order, then each subdirectory's in turn. A new array (mem_alloc) of `out_count` references
// into the tree, empty but not null when nothing matched; null when memory ran out.
const iso_file_entry** iso_tree_search(disc_image image, const iso_dir* dir, iso_entry_filter filter,
                                       std::uint32_t* out_count);

// Appends the matches of `dir` and its subtree to `list`. 1 when the whole subtree was
// searched; 0 when a node could not be allocated (the nodes so far stay in the list, for the
// caller to release with iso_entry_list_free).
int iso_tree_collect(disc_image image, const iso_dir* dir, iso_entry_filter filter, iso_entry_list* list);

// Releases every node of the list and leaves it empty.
void iso_entry_list_free(iso_entry_list* list);
