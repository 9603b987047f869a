// A compressed disc image: CSO (blocks of raw deflate) or ZSO (blocks of raw LZ4), read as the
// plain bytes it holds. The sector layouts are recognised and read on those bytes as on a file.
//
// Container layout, little-endian. A 24-byte header: magic "CISO" or "ZISO", header size 24,
// uncompressed size (64-bit), block size (a power of two from 2048 to 1 MiB), version (CSO 0 or
// 1, ZSO 1), index shift `align` (0 to 31), two reserved bytes. Then one 32-bit index entry per
// block and one more: the low 31 bits shifted left by `align` are the block's file offset, the
// top bit marks a block stored uncompressed, and the next entry's offset ends the block (padding
// included). The last block holds what remains of the uncompressed size.
#pragma once

#include "platform/host_file.h"

#include <cstdint>

struct compressed_image;

enum compressed_kind : std::int32_t {
    COMPRESSED_NONE = 0,
    COMPRESSED_CSO = 1,
    COMPRESSED_ZSO = 2,
};

// Bytes of the header, which are also all that recognition needs.
constexpr std::uint32_t compressed_header_size = 24;

// The container named by the magic at the start of `head`; COMPRESSED_NONE when there is none
// or fewer than four bytes.
compressed_kind compressed_image_kind(const std::uint8_t* head, std::uint32_t size);

// Opens the container of `kind` whose header is `head` (compressed_header_size bytes from
// offset 0 of `file`, which is `file_size` bytes long). Every header field and the whole index
// are checked against the file's size before anything is allocated from them.
// 1: `*out` is a new container reading `file`, which stays the caller's and must outlive it.
// 0: the header or the index is damaged. -1: the file could not be read. -2: out of memory.
// `*out` is written only on 1.
int compressed_image_open(host_file file, std::uint64_t file_size, compressed_kind kind, const std::uint8_t* head,
                          compressed_image** out);

// The length of the uncompressed data.
std::uint64_t compressed_image_size(const compressed_image* image);

// Reads up to `size` bytes of the uncompressed data at `offset`, as a file read would: fewer
// arrive only at the end of the data, and `*out_read` says how many. False when a block in the
// range cannot be read or decoded to exactly its size. Each block is decoded once while
// consecutive reads stay in it; a few recent blocks are kept, and nothing more. The stored bytes
// of a range's consecutive blocks are fetched in as few read calls as a bounded buffer allows.
bool compressed_image_read(compressed_image* image, std::uint64_t offset, void* dest, std::uint32_t size,
                           std::uint32_t* out_read);

// What reading has cost so far: bytes read from the container file and the read calls that
// fetched them (the header's and the index's included), and blocks decoded (stored ones too).
struct compressed_image_stats {
    std::uint64_t bytes_read;
    std::uint64_t reads;
    std::uint64_t blocks_decoded;
};
compressed_image_stats compressed_image_statistics(const compressed_image* image);

// Releases the container, not its file. Null is ignored.
void compressed_image_close(compressed_image* image);
