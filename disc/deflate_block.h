// Decoding of one raw deflate stream (no zlib header or trailer, window 15), the blocks of
// CSO containers. One decoder is made per container and reused for each of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

struct deflate_decoder;

// A new decoder, or null when memory cannot be had. Its memory comes from mem_alloc.
deflate_decoder* deflate_decoder_new();

// Decodes one stream from `source` into `dest`. True only when the stream ends exactly where
// `dest` is full; bytes after the stream's end are ignored (containers pad their blocks). A
// stream that is corrupt, that needs more than `source`, or that would produce more or fewer
// than `dest_size` bytes gives false, with `dest` holding partial output.
bool deflate_block_decode(deflate_decoder* decoder, const std::uint8_t* source, std::size_t source_size,
                          std::uint8_t* dest, std::size_t dest_size);

// Null is ignored.
void deflate_decoder_free(deflate_decoder* decoder);
