// Decoding of one raw deflate stream (no zlib header or trailer, window 15): the blocks of CSO
// containers and the zlib hunks (and CD subcode) of CHD files. One decoder is made per container
// and reused for each of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct deflate_decoder;

// A new decoder, or null when memory cannot be had. All its memory, zlib's included, comes from
// `allocate` and goes back through `release`, which the caller names (the core's allocator).
deflate_decoder* deflate_decoder_new(void* (*allocate)(std::size_t size), void (*release)(void* block));

// Decodes one stream from `source` into `dest`. True only when the stream ends exactly where
// `dest` is full; bytes after the stream's end are ignored (containers pad their blocks). A
// stream that is corrupt, that needs more than `source`, or that would produce more or fewer
// than `dest_size` bytes gives false, with `dest` holding partial output.
bool deflate_block_decode(deflate_decoder* decoder, const std::uint8_t* source, std::size_t source_size,
                          std::uint8_t* dest, std::size_t dest_size);

// Null is ignored.
void deflate_decoder_free(deflate_decoder* decoder);
