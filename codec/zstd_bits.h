// Bit readers of the zstd decoder (private to codec/). Entropy-coded streams are read backwards,
// from the last byte, whose highest set bit marks where the stream begins; table descriptions are
// read forwards, low bits first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zstd_bits {

inline std::uint64_t load_le64(const std::uint8_t* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
#else
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
#endif
}

inline unsigned highest_bit(std::uint32_t value)  // value > 0
{
    return 31u - static_cast<unsigned>(__builtin_clz(value));
}

// A backward stream. `bits` holds the 8 bytes at `ptr` (or, for a stream shorter than 8 bytes,
// all of it in its low bytes); `consumed` counts the bits used from the top. Past the first byte
// of the stream reads go on (giving wrong bits) while `consumed` grows past 64: a stream that
// asked for more bits than it has never ends as exactly used up, which is how it is refused.
struct backward {
    const std::uint8_t* begin;
    const std::uint8_t* ptr;
    std::uint64_t bits;
    unsigned consumed;
};

// False for an empty stream or one whose last byte is 0 (no start marker).
inline bool backward_init(backward* r, const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || data[size - 1] == 0)
        return false;
    r->begin = data;
    const unsigned marker = highest_bit(data[size - 1]);
    if (size >= 8) {
        r->ptr = data + size - 8;
        r->bits = load_le64(r->ptr);
        r->consumed = 8 - marker;
    } else {
        r->ptr = data;
        r->bits = 0;
        for (std::size_t i = size; i-- > 0;)
            r->bits = r->bits << 8 | data[i];
        r->consumed = 8 - marker + static_cast<unsigned>(8 - size) * 8;
    }
    return true;
}

// The next n bits (n <= 57 since the last refill), without using them.
inline std::uint64_t backward_peek(const backward* r, unsigned n)
{
    return (r->bits << (r->consumed & 63)) >> 1 >> (63 - n);
}

inline std::uint64_t backward_read(backward* r, unsigned n)
{
    const std::uint64_t v = backward_peek(r, n);
    r->consumed += n;
    return v;
}

// Moves the 8-byte view back over the bytes used up. True when at least 57 bits can now be read
// before the next refill; false when the view has reached the stream's first byte short of that.
inline bool backward_refill(backward* r)
{
    // Eight bytes or more from the start, `consumed` is at most 64 (the reads between refills
    // are bounded), so the view moves back by whole bytes without reaching the start.
    if (r->ptr - r->begin >= 8) {
        r->ptr -= r->consumed >> 3;
        r->consumed &= 7;
        r->bits = load_le64(r->ptr);
        return true;
    }
    if (r->consumed > 64)
        return false;
    const std::size_t used_bytes = r->consumed >> 3;
    if (used_bytes == 0)
        return true;
    const std::size_t before = static_cast<std::size_t>(r->ptr - r->begin);
    if (before >= used_bytes) {
        r->ptr -= used_bytes;
        r->consumed &= 7;
        r->bits = load_le64(r->ptr);
        return true;
    }
    if (before == 0)
        return false;
    // Only the bytes down to the first one are left: take them all.
    r->ptr = r->begin;
    r->consumed -= static_cast<unsigned>(before * 8);
    r->bits = load_le64(r->ptr);
    return false;
}

// Every bit of the stream used, none more.
inline bool backward_done(const backward* r)
{
    return r->ptr == r->begin && r->consumed == 64;
}

}  // namespace zstd_bits
