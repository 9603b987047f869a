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

#include "disc/byte_source.h"

#include <cstdint>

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

// Opens the container whose first bytes are `head` (`head_size` of them from offset 0 of
// `inner`, at least compressed_header_size for a sound header) as a byte source of the bytes it
// holds. Every header field and the whole index are checked against the inner source's size
// before anything is allocated from them. On BYTE_SOURCE_OPENED `*out` is the new source, which
// owns `inner` from then on; otherwise nothing is written and `inner` stays the caller's
// (BYTE_SOURCE_DAMAGED: the magic is no container's, or the header or the index is damaged).
// It describes itself as kind "cso" or "zso" with its "version" and "block_bytes". A read fails
// when a block in its range cannot be read or decoded to exactly its size; each block is
// decoded once while consecutive reads stay in it, and a block that fails is not decoded again.
byte_source_open_result compressed_image_open(byte_source inner, const std::uint8_t* head, std::uint32_t head_size,
                                              byte_source* out);
