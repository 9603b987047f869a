// The search of an ISO 9660 tree: the files that a filter keeps, depth first.
#pragma once

#include "disc/disc_image.h"
#include "disc/iso_tree.h"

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
