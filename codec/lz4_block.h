// Decoding of one LZ4 block (the raw block format, no frame): sequences of a token, literals
// and a back reference: the blocks of ZSO containers.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `source` into `dest` until `dest` holds exactly `dest_size` bytes; whatever follows in
// `source` then is ignored (containers pad their blocks). True only when the block filled
// `dest` exactly: a literal run or a match that would pass its end, a reference before the
// start of the block, a zero offset or a source that ends first all give false. `dest` may hold
// partial output then. Never reads or writes outside the two buffers.
bool lz4_block_decode(const std::uint8_t* source, std::size_t source_size, std::uint8_t* dest, std::size_t dest_size);
