// The checksum shown beside each executable: the XOR of its whole little-endian 32-bit words.
#pragma once

#include <cstdint>

// XOR of the first size / 4 little-endian words at `bytes`; the 1 to 3 bytes after the last
// whole word do not count, and fewer than 4 bytes give 0. `bytes` needs no alignment.
std::uint32_t elf_checksum(const std::uint8_t* bytes, std::uint32_t size);
