// The ISO 9660 directory tree of an opened image, read whole into memory, and the bytes of
// any file listed in it. Sector numbers here are logical blocks of the volume; a block is the
// image's user-data size (2048, 2336 or 2324 bytes).
#pragma once

#include "disc/disc_image.h"

#include <cstdint>

struct iso_file_entry {
    char name[256];        // the identifier as recorded, without its ";version", NUL-terminated
    std::uint32_t extent;  // first sector
    std::uint32_t size;    // length in bytes
};

// One directory. A node is a single allocation holding its two arrays; it owns its children.
struct iso_dir {
    char name[256];  // "/" for the root, else the identifier as recorded
    iso_file_entry* files;
    std::uint32_t file_count;
    iso_dir** subdirs;
    std::uint32_t subdir_count;
};

// Directories nest at most this many levels below the one a read starts from; deeper trees
// are refused like an unreadable directory.
constexpr std::uint32_t iso_max_depth = 64;

// The root with its whole subtree, or null. Same as iso_read_dir(image, "/", 1, 0).
iso_dir* iso_read_root(disc_image image);

// The directory at `extent` (0: the root named in the primary volume descriptor) with its
// whole subtree, named by `name_length` (at most 255) bytes of `name`. Null when a sector read
// or an allocation fails, or when any subdirectory fails: a subdirectory at extent 0, one
// that leads back to a directory on its own path, or one nested deeper than iso_max_depth.
// Nothing stays allocated then. The caller frees the result with iso_dir_free.
iso_dir* iso_read_dir(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent);

// Frees a node and its whole subtree; null is ignored.
void iso_dir_free(iso_dir* dir);

// Reads the entry's `size` bytes into `destination`, which holds at least that many; nothing
// beyond them is written. 1 on success; 0 after printing ">>failed reading sectors\n", with
// part of the file possibly in the destination.
int iso_read_file(disc_image image, const iso_file_entry* entry, void* destination);
