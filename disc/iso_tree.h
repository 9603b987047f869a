// The ISO 9660 directory tree of an opened image, read whole into memory, and the bytes of
// any file listed in it. Sector numbers here are logical blocks of the volume; a block is the
// image's user-data size (2048, 2336 or 2324 bytes).
#pragma once

#include "disc/disc_image.h"
#include "disc/extent_set.h"

#include <cstddef>
#include <cstdint>

struct iso_file_entry {
    // The identifier as recorded, without its ";version", zero-terminated at its own length (at
    // most 255 bytes). It lives in the node of the directory that lists it (or in whatever block
    // a copy of the entry was made beside), never in the entry itself.
    const char* name;
    std::uint32_t extent;  // first sector
    std::uint32_t size;    // length in bytes
};

// One directory. A node is a single allocation holding its two arrays and the names of the
// directory and its files, each at its own length; it owns its children.
struct iso_dir {
    const char* name;  // "/" for the root, else the identifier as recorded
    iso_file_entry* files;
    std::uint32_t file_count;
    iso_dir** subdirs;
    std::uint32_t subdir_count;
};

// Directories nest at most this many levels below the one a read starts from; deeper trees
// are refused like an unreadable directory.
constexpr std::uint32_t iso_max_depth = 64;

// The longest directory that is read: 4 MiB, some 30,000 records with Rock Ridge names
// (xorriso's take some 126 bytes, 16 to a sector). Real discs stay far below it; a longer one
// is refused like an unreadable directory.
constexpr std::uint32_t iso_max_dir_length = 4u << 20;

// A record holds at least its 33-byte fixed part and a name of one byte; a shorter length
// byte is no record. So a directory lists at most iso_max_dir_entries files and
// subdirectories (123,361), whatever its bytes.
constexpr std::uint32_t iso_min_record_length = 34;
constexpr std::uint32_t iso_max_dir_entries = iso_max_dir_length / iso_min_record_length;

// What one tree may hold, whatever its directories claim: the figures are some five times the
// largest real discs (100,000 files; 10,000 folders of long names; a few MiB of directory
// records), and they keep a hostile tree's cost in the tens of MiB, where a container that
// repeats one 4 MiB folder thousands of times would otherwise ask for gigabytes. Every file and
// folder counts as one entry; names count their stored bytes; a directory counts its sectors.
// A tree that would pass one of them is refused whole, with the diagnostic line
// ">>directory tree too large\n".
constexpr std::uint32_t iso_max_tree_entries = 500000;
constexpr std::uint64_t iso_max_tree_name_bytes = std::uint64_t{16} << 20;
constexpr std::uint64_t iso_max_tree_dir_bytes = std::uint64_t{128} << 20;
// The paths of all files from the root, each its folders' names, a separator after each, and
// its own name: what a listing of every file prints. 100,000 files eight folders deep under
// names of 30 characters take 25 MB; 63 nested folders of 222-byte names over 122,878 files
// would take 1.7 GB.
constexpr std::uint64_t iso_max_tree_path_bytes = std::uint64_t{64} << 20;

// Why a tree read failed.
enum iso_tree_failure : std::int32_t {
    ISO_TREE_DAMAGED = 0,    // unreadable, a loop, past the image, too deep, too long
    ISO_TREE_NO_MEMORY = 1,  // an allocation failed
    ISO_TREE_TOO_LARGE = 2,  // past one of the tree's bounds above
};

// What a tree read found besides the tree: why it failed, or where its directories end.
struct iso_tree_outcome {
    iso_tree_failure failure;  // set when the read fails
    std::uint64_t end_sector;  // one past the last directory sector read, when it succeeds
};

// The root with its whole subtree, or null (with the reason in `outcome`, when given). Same as
// iso_read_dir(image, "/", 1, 0, outcome).
iso_dir* iso_read_root(disc_image image, iso_tree_outcome* outcome = nullptr);

// The directory at `extent` (0: the root named in the primary volume descriptor) with its
// whole subtree, named by `name_length` (at most 255) bytes of `name`.
//
// Each directory is read to the data length that its own first record gives, in whole
// sectors: its first sector alone, then the rest (the length in its parent's record is not
// trusted for anything). Records never cross a sector's end, so a zero length byte, a length
// byte shorter than the record's fixed part and name, or a record that would cross the end
// moves the walk on to the start of the next sector.
//
// Every directory sector is read at most once per tree: a subdirectory whose sectors overlap a
// directory already read anywhere in the tree (a loop back to an ancestor, or one directory
// linked twice) fails the read, so it reads at most the image's size in bytes. The memory it
// holds grows with the directories read, never with the image's length: the nodes, the
// sectors of the one directory being walked, and the names of the subdirectories still to be
// read on the current path. It also fails, with
// nothing left allocated, when a sector read or an allocation fails, when any subdirectory is
// at extent 0, nested deeper than iso_max_depth, longer than iso_max_dir_length or reaching
// past the end of the image, or when the tree would pass one of its bounds (iso_max_tree_*).
// `outcome`, when given, receives the reason of a failure, or where the directories end. The
// caller frees the result with iso_dir_free.
iso_dir* iso_read_dir(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent,
                      iso_tree_outcome* outcome = nullptr);

// A tree read one directory at a time, for a caller that needs only some of its directories
// (the primary's search). Each level read keeps every rule of iso_read_dir for the directory it
// reads: its length, the limits, and the set of sectors read, shared by all the levels read
// through one reader, so no directory is read twice through it and a level that overlaps one
// read before fails. Directories never asked for are never read, so they cannot fail anything.
struct iso_tree_reader {
    disc_image image;
    std::uint32_t block;
    std::uint64_t sectors;  // in the image, at most 2^32
    extent_set read;
    std::uint32_t depth;    // of the directory being read, the root's being 0
    // A second layer's rules (iso_read_second_layer_root); false for a reader from
    // iso_tree_reader_begin.
    bool second_layer;
    // What the levels read so far have cost, against the tree's bounds (iso_max_tree_*).
    std::uint32_t entries;
    std::uint64_t name_bytes;
    std::uint64_t dir_bytes;
    std::uint64_t path_bytes;
    std::uint64_t end_sector;  // one past the last directory sector read
    iso_tree_failure failure;  // why the last level read failed
};

// The subdirectories a level names, in record order, not read: packed notes of their extents
// and names as recorded, never longer than the records they come from (mem_alloc; null when
// there are none).
struct iso_subdir_notes {
    std::uint8_t* bytes;
    std::size_t size;
    std::uint32_t count;
};

// One subdirectory of a level, as iso_subdir_next hands it out.
struct iso_subdir_ref {
    char name[256];  // the identifier as recorded, as iso_dir's name holds it
    std::uint32_t name_length;  // as recorded, at most 255
    std::uint32_t extent;
};

// Starts a reader on the image's first volume and reads the primary volume descriptor for the
// root's extent. True: `out_root_extent` holds it and the reader is ready (end it with
// iso_tree_reader_end); false when the descriptor cannot be read, with nothing held.
bool iso_tree_reader_begin(disc_image image, iso_tree_reader* reader, std::uint32_t* out_root_extent);

// Releases what the reader holds (the set of sectors read).
void iso_tree_reader_end(iso_tree_reader* reader);

// The directory at `extent`, `depth` levels below the root, without its subtree: a node with
// its files and no subdirectories (subdir_count 0), named by `name_length` bytes of `name`; the
// subdirectories go to `out_subdirs`, which the caller frees with mem_free (its bytes). Null,
// with nothing held and `out_subdirs` untouched, where iso_read_dir would fail on this
// directory itself: a failed read or allocation, sectors already read through this reader, a
// length past iso_max_dir_length or the image's end, a subdirectory at extent 0, `depth` past
// iso_max_depth, a bound of the tree passed by the levels read through this reader (the reason in
// the reader's `failure`; a level's files count their names alone against the paths' bound). The caller frees the node with iso_dir_free.
iso_dir* iso_read_level(iso_tree_reader* reader, const char* name, std::uint32_t name_length, std::uint32_t extent,
                        std::uint32_t depth, iso_subdir_notes* out_subdirs);

// The next subdirectory of `notes` from `*at` (0 for the first), which it moves on. False after
// the last.
bool iso_subdir_next(const iso_subdir_notes* notes, std::size_t* at, iso_subdir_ref* out);

// The root of a DVD-9's second layer with its whole subtree, or null: `volume` is the image
// counted from the sector 16 before that layer's descriptor (disc_image_volume_at), so the
// descriptor is its sector 16. The rules are iso_read_root's, with two differences: a
// subdirectory whose first sector was already read in this tree is left out (real discs give a
// folder of the second layer the root's extent), and a directory at or before the descriptor,
// which would lie back in the first layer, fails the read. Its bounds are its own.
iso_dir* iso_read_second_layer_root(disc_image volume, iso_tree_outcome* outcome = nullptr);

// Frees a node and its whole subtree; null is ignored.
void iso_dir_free(iso_dir* dir);

// True when the file's sectors lie wholly inside the image. A file that reaches past its end
// cannot be read, and nothing should be allocated for it: false, after printing
// ">>failed reading sectors\n" as a failed read does.
bool iso_file_in_image(disc_image image, const iso_file_entry* entry);

// Reads the entry's `size` bytes into `destination`, which holds at least that many; nothing
// beyond them is written. 1 on success; 0 after printing ">>failed reading sectors\n", with
// part of the file possibly in the destination. A file that reaches past the end of the image
// fails at once, without a read.
int iso_read_file(disc_image image, const iso_file_entry* entry, void* destination);
