// MD5 (RFC 1321) over a stream of pieces of any sizes: what identifies a game to the
// achievements service, computed in the same pass as the listing's checksum.
#pragma once

#include <cstddef>
#include <cstdint>

struct md5_state {
    std::uint32_t words[4];
    std::uint64_t length;     // bytes taken so far
    std::uint8_t block[64];   // the part of the current block taken so far
};

void md5_begin(md5_state* state);
void md5_add(md5_state* state, const std::uint8_t* bytes, std::size_t size);
// The digest of everything added; the state is spent.
void md5_end(md5_state* state, std::uint8_t digest[16]);
