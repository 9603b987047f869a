// The search of an ISO 9660 tree: the files that a filter keeps, depth first.
#pragma once

#include "disc/disc_image.h"
#include "disc/iso_tree.h"

#include <cstdint>

// A filter over the files of a tree: non-zero keeps the entry.
using iso_entry_filter = int (*)(disc_image image, const iso_file_entry* entry);

// The entries of the tree that `filter` keeps, depth first: a directory's files in record
// order, then each subdirectory's in turn. A new array (mem_alloc) of `out_count` references
// into the tree, empty but not null when nothing matched; null when memory ran out. The one
// allocation is the array, sized by the tree's files: nothing is allocated per match.
const iso_file_entry** iso_tree_search(disc_image image, const iso_dir* dir, iso_entry_filter filter,
                                       std::uint32_t* out_count);
