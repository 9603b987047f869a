/*
 * Computes an MD5 digest over input that arrives in pieces. md5_begin must run first; md5_add then
 * feeds each full 64-byte block to transform, which folds it into the four running words, and
 * keeps the remainder in the state's block. The byte count gives both the fill of that block and
 * the length that md5_end appends, so the state has no separate fill counter.
 */
#include "codec/md5.h"

#include <cstring>

namespace {

constexpr std::uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::uint8_t shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                     5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                     4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                     6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

std::uint32_t rotate(std::uint32_t x, unsigned n)
{
    // n must be 1 to 31, since a shift by 32 is undefined; the shifts table stays within 4 to 23.
    return x << n | x >> (32 - n);
}

void transform(std::uint32_t words[4], const std::uint8_t* block)
{
    std::uint32_t m[16];
    // Assembled byte by byte as little-endian, so the host's byte order and the block's alignment
    // do not matter.
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t{block[i * 4]} | std::uint32_t{block[i * 4 + 1]} << 8 |
               std::uint32_t{block[i * 4 + 2]} << 16 | std::uint32_t{block[i * 4 + 3]} << 24;
    std::uint32_t a = words[0], b = words[1], c = words[2], d = words[3];
    for (unsigned i = 0; i < 64; ++i) {
        std::uint32_t f;
        unsigned g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The odd multipliers 5, 3 and 7 make each group of 16 steps use every message word
            // once.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + rotate(a + f + sines[i] + m[g], shifts[i]);
        a = next;
    }
    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
}

}  // namespace

void md5_begin(md5_state* state)
{
    state->words[0] = 0x67452301;
    state->words[1] = 0xefcdab89;
    state->words[2] = 0x98badcfe;
    state->words[3] = 0x10325476;
    state->length = 0;
}

void md5_add(md5_state* state, const std::uint8_t* bytes, std::size_t size)
{
    // Taken before length grows. With 60 bytes held and 10 added, 4 complete the block and 6 start
    // the next, matching 70 % 64.
    std::size_t held = static_cast<std::size_t>(state->length % 64);
    state->length += size;
    if (held > 0) {
        const std::size_t take = size < 64 - held ? size : 64 - held;
        std::memcpy(state->block + held, bytes, take);
        bytes += take;
        size -= take;
        held += take;
        if (held < 64)
            return;
        transform(state->words, state->block);
    }
    for (; size >= 64; bytes += 64, size -= 64)
        transform(state->words, bytes);
    if (size > 0)
        std::memcpy(state->block, bytes, size);
}

void md5_end(md5_state* state, std::uint8_t digest[16])
{
    // Both values must be read before md5_add below, which counts the padding into length too.
    const std::uint64_t bits = state->length * 8;
    std::uint8_t padding[72] = {0x80};
    const std::size_t held = static_cast<std::size_t>(state->length % 64);
    // Leaves 8 bytes for the length at the block's end: 55 held gives 1 byte of padding, 56 gives
    // 64, the most, which fills all 72 bytes.
    const std::size_t pad = held < 56 ? 56 - held : 120 - held;
    for (std::size_t i = 0; i < 8; ++i)
        padding[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    md5_add(state, padding, pad + 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            digest[i * 4 + k] = static_cast<std::uint8_t>(state->words[i] >> (8 * k));
}
