// A CHD file (compressed hunks of data, version 5), read as the bytes of the disc it holds.
// A DVD's file gives its logical bytes as they are; a CD's gives its first data track as a
// run of sectors, 2352 bytes each for a raw track and 2048 for a cooked one, so that the
// sector layouts are recognised and read on them as on a plain file.
//
// Container layout, big-endian: a 124-byte header (magic "MComprHD", header length, version,
// four codec FourCCs, logical bytes, map offset, metadata offset, hunk bytes, unit bytes, three
// SHA-1s, the last naming a parent); a map with one entry per hunk (for a compressed file, a
// Huffman-coded stream of types, lengths and CRC16s; else one 32-bit hunk position each); a
// linked list of metadata entries (the CD's tracks, or a DVD tag); the hunks, each decoding to
// exactly hunk bytes.
#pragma once

#include "platform/host_file.h"

#include <cstddef>
#include <cstdint>

struct chd_image;

// Bytes of the version 5 header, which are also what opening needs from the file's start.
constexpr std::uint32_t chd_header_size = 124;

// Room for a refusal's text (below), its terminating NUL included.
constexpr std::size_t chd_refusal_size = 64;

// True when `head` (`size` bytes from offset 0) starts with the magic "MComprHD".
bool chd_image_magic(const std::uint8_t* head, std::uint32_t size);

enum chd_open_result : std::int32_t {
    CHD_OPENED = 1,
    CHD_DAMAGED = 0,       // a header field, the map, the metadata or the tracks are not sound
    CHD_READ_FAILED = -1,  // the file could not be read
    CHD_NO_MEMORY = -2,
    CHD_REFUSED = -3,      // a sound file of a kind not read here; `refusal` says which
};

// Opens the CHD whose first bytes are `head` (`head_size` of them, at least chd_header_size for
// a version 5 file) in `file`, which is `file_size` bytes long and stays the caller's; it must
// outlive the image. Every header field, the whole map (its CRC included) and the metadata are
// checked before anything is allocated from them or used. On CHD_OPENED `*out` is the new image;
// on CHD_REFUSED `refusal` (chd_refusal_size bytes) holds the reason: "CHD version 4 is not
// supported" or "This CHD needs its parent file". Nothing else is written.
chd_open_result chd_image_open(host_file file, std::uint64_t file_size, const std::uint8_t* head, std::uint32_t head_size,
                               chd_image** out, char* refusal);

// The length of the bytes the image presents: a DVD's logical bytes, or a CD track's sectors.
std::uint64_t chd_image_size(const chd_image* image);

// Reads up to `size` bytes of what the image presents at `offset`, as a file read would: fewer
// arrive only at its end, and `*out_read` says how many. False when a hunk in the range cannot
// be read, does not decode to exactly its size, or fails its CRC. A few decoded hunks are kept;
// the compressed bytes of a range's consecutive hunks are fetched in as few read calls as a
// bounded buffer allows.
bool chd_image_read(chd_image* image, std::uint64_t offset, void* dest, std::uint32_t size, std::uint32_t* out_read);

// What reading has cost so far: bytes read from the file and the read calls that fetched them
// (the header's, the map's and the metadata's included), and hunks decoded.
struct chd_image_stats {
    std::uint64_t bytes_read;
    std::uint64_t reads;
    std::uint64_t hunks_decoded;
};
chd_image_stats chd_image_statistics(const chd_image* image);

// Releases the image, not its file. Null is ignored.
void chd_image_close(chd_image* image);
