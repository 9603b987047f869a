/*
 * Hashes a whole buffer to 64 bits in one call and keeps nothing between calls. Input of 32 bytes
 * or more runs through four separate accumulators, which are then folded into one value. The total
 * size is added next, and the 0 to 31 bytes left over are mixed in before a final scramble.
 */
#include "codec/xxhash64.h"

#include "codec/zstd_bits.h"

#include <cstring>

namespace {

constexpr std::uint64_t prime1 = 11400714785074694791ull;
constexpr std::uint64_t prime2 = 14029467366897019727ull;
constexpr std::uint64_t prime3 = 1609587929392839161ull;
constexpr std::uint64_t prime4 = 9650029242287828579ull;
constexpr std::uint64_t prime5 = 2870177450012600261ull;

std::uint64_t rotl(std::uint64_t value, int count)
{
    // count must stay within 1 to 63, since a shift by 64 is undefined; the callers pass constants
    // from 1 to 31.
    return value << count | value >> (64 - count);
}

std::uint64_t le64(const std::uint8_t* p)
{
    return zstd_bits::load_le64(p);
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t round_of(std::uint64_t acc, std::uint64_t input)
{
    acc += input * prime2;
    return rotl(acc, 31) * prime1;
}

std::uint64_t merge_round(std::uint64_t acc, std::uint64_t value)
{
    acc ^= round_of(0, value);
    return acc * prime1 + prime4;
}

}  // namespace

std::uint64_t xxhash64(const std::uint8_t* data, std::size_t size, std::uint64_t seed)
{
    const std::uint8_t* p = data;
    std::size_t left = size;
    std::uint64_t h;
    if (left >= 32) {
        std::uint64_t v1 = seed + prime1 + prime2;
        std::uint64_t v2 = seed + prime2;
        std::uint64_t v3 = seed;
        // With seed 0 this wraps modulo 2^64, which unsigned arithmetic defines.
        std::uint64_t v4 = seed - prime1;
        while (left >= 32) {
            v1 = round_of(v1, le64(p));
            v2 = round_of(v2, le64(p + 8));
            v3 = round_of(v3, le64(p + 16));
            v4 = round_of(v4, le64(p + 24));
            p += 32;
            left -= 32;
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge_round(h, v1);
        h = merge_round(h, v2);
        h = merge_round(h, v3);
        h = merge_round(h, v4);
    } else {
        h = seed + prime5;
    }
    h += static_cast<std::uint64_t>(size);
    // A size of 45 leaves 13 bytes after one 32-byte pass: one step of 8, one of 4 and one single
    // byte.
    while (left >= 8) {
        h ^= round_of(0, le64(p));
        h = rotl(h, 27) * prime1 + prime4;
        p += 8;
        left -= 8;
    }
    if (left >= 4) {
        h ^= static_cast<std::uint64_t>(le32(p)) * prime1;
        h = rotl(h, 23) * prime2 + prime3;
        p += 4;
        left -= 4;
    }
    while (left > 0) {
        h ^= *p * prime5;
        h = rotl(h, 11) * prime1;
        ++p;
        --left;
    }
    // Multiplying carries bits only upwards, so these shifts bring the high bits down into the low
    // half.
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}
