#include "exec/elf_checksum.h"

#include <bit>
#include <cstring>

std::uint32_t elf_checksum(const std::uint8_t* bytes, std::uint32_t size)
{
    // Eight bytes at a time: on a little-endian host the low half of each 64-bit load is an
    // even word and the high half the odd one after it, so folding the halves at the end gives
    // the XOR of all of them. memcpy loads need no alignment and compile to plain moves.
    const std::uint32_t pairs = size / 8;
    std::uint64_t wide = 0;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        std::uint64_t pair;
        std::memcpy(&pair, bytes + std::size_t{i} * 8, sizeof pair);
        wide ^= pair;
    }
    std::uint32_t sum = static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
    // At most one whole word is left after the pairs; a partial word never counts.
    if (size % 8 >= 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes + std::size_t{pairs} * 8, sizeof word);
        sum ^= word;
    }
    // XOR works bytewise, so the byte order can be put right once, at the end.
    if constexpr (std::endian::native == std::endian::big)
        sum = ((sum & 0xFFu) << 24) | ((sum & 0xFF00u) << 8) | ((sum >> 8) & 0xFF00u) | (sum >> 24);
    return sum;
}
