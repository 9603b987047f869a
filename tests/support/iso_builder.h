// Writes byte-exact ISO 9660 volumes in any of the five sector layouts, for tests that need
// precise control over descriptors and directory records. The realistic images come from
// genisoimage and xorriso instead (tests/fixtures).
#pragma once

#include "disc/disc_image.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iso_builder {

using bytes = std::vector<std::uint8_t>;

// The user data of a volume: logical block n at n * block.
struct volume {
    std::uint32_t block;
    bytes data;
    // Paths (identifiers joined by '/') and first sectors of what build_tree placed.
    std::vector<std::pair<std::string, std::uint32_t>> placed;
};

volume volume_new(std::uint32_t block, std::uint32_t sectors);

// Copies `source` into the volume at the sector's `offset`, growing the volume as needed.
void volume_put(volume& v, std::uint32_t sector, std::size_t offset, const bytes& source);
void volume_put_le32(volume& v, std::uint32_t sector, std::size_t offset, std::uint32_t value);

// A directory record as mastering tools write it: both-endian extent and length, padded to
// an even length. `flags` 2 marks a directory.
bytes dir_record(std::uint32_t extent, std::uint32_t size, std::uint8_t flags, std::string_view identifier);

// Primary volume descriptor at sector 16 and a terminator at 17. `block_size_field` is what the
// descriptor claims, which tests set to values other than the real block.
void put_descriptor(volume& v, std::uint32_t root_extent, std::uint32_t root_size, std::uint16_t block_size_field);

// Packs records into consecutive sectors from `extent`; like real tools, a record that would
// cross a sector's end starts the next sector. Returns the number of sectors used.
std::uint32_t put_directory(volume& v, std::uint32_t extent, const std::vector<bytes>& records);

struct file_spec {
    std::string identifier;  // as recorded, e.g. "SYSTEM.CNF;1"
    bytes data;
};

struct dir_spec {
    std::string identifier;  // ignored for the root
    std::vector<file_spec> files;
    std::vector<dir_spec> dirs;
};

// A whole volume laid out as tools do: descriptor, then every directory (the root first,
// breadth first), then the files' data, each file on its own run of sectors, then 150 sectors
// of padding.
volume build_tree(const dir_spec& root, std::uint32_t block);

// A crafted volume of `levels` directories below the root in which every level holds two
// records, "A" and "B", for the same next level; the deepest holds one file. No mastering tool
// links a directory twice: read naively, the tree has 2^levels paths.
volume shared_directory_chain(std::uint32_t levels);

// Where the data of the file at `path` (identifiers joined by '/') starts in a built volume.
std::uint32_t file_extent(const volume& v, const std::string& path);

// Byte offset in the volume of the record called `identifier` in the first sector of the
// directory at `extent`.
std::size_t record_offset(const volume& v, std::uint32_t extent, std::string_view identifier);

// Hostile volumes for the cost of a tree read, each a few sectors of real records in a large
// file, so that a reader trusting the wrong field pays for the whole file or more.

// `base` with its root copied to the end of the volume and recorded (in its own first record
// and the descriptor) as `length` bytes long: the first sector holds the root's records, every
// later byte is `fill`. With fill 1 each byte after the first sector is a record of length 1,
// far too short for a record's fixed part and name.
volume with_long_root(volume base, std::uint32_t length, std::uint8_t fill);

// `levels` directories nested below the root, D0/D1/..., one sector each and each recorded as
// one sector long in its own first record, while its parent's record (the descriptor's, for
// the root) claims `claimed` bytes; the volume is long enough to hold every claim.
volume claimed_length_chain(std::uint32_t levels, std::uint32_t claimed);

// A volume of `sectors` 2048-byte sectors whose root (from sector 18) lists SYSTEM.CNF, booting
// F00000.ELF, at `config_sector` and then `files` files F00000.ELF;1... of 100 bytes, file i at
// sector `first` + i % `spread`: many files over few sectors, as a damaged container's block
// that they all lie in needs. Empty when the root would reach `first`.
volume files_sharing_sectors(std::uint32_t files, std::uint32_t first, std::uint32_t spread,
                             std::uint32_t config_sector, std::uint32_t sectors);

// The layout whose user data is `block` bytes; 2048 gives the plain one.
sector_format format_for(std::uint32_t block);

// The volume as an image file's bytes in `format`, whose user-data size must equal v.block.
// This is the one writer of raw 2352- and 2448-byte sectors in the tests (and, through iso_to_raw, in
// the fuzz seeds and the benchmark).
bytes image_bytes(const volume& v, sector_format format);
void write_image(const volume& v, sector_format format, const std::string& path);

// A volume made from the bytes of a plain 2048-byte image.
volume volume_from_iso(const bytes& iso);

}  // namespace iso_builder
