// The map of a version 5 CHD file as the writers of the tests and of the CHD fuzz target write
// it: a Huffman code that gives each of the 16 symbols 4 bits, then every hunk's kind, then its
// fields (24-bit lengths, 32-bit copies and parents), and the map's header with the CRC of the
// entries as a reader expands them. Header-only, so that the fuzz programs, built without the
// tests, use the same one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chd_map_writer {

using bytes = std::vector<std::uint8_t>;

// The CRC-16 of CHD maps and hunks (CCITT, starting at 0xFFFF).
inline std::uint16_t crc16(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        crc &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

inline void append_be(bytes& out, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (width - 1 - i))));
}

struct bit_writer {
    bytes out;
    std::uint32_t used = 0;  // bits in the last byte
    void put(std::uint64_t value, std::uint32_t count)
    {
        for (std::uint32_t i = count; i-- > 0;) {
            if (used == 0)
                out.push_back(0);
            if ((value >> i) & 1)
                out.back() |= static_cast<std::uint8_t>(0x80 >> used);
            used = (used + 1) % 8;
        }
    }
};

// One hunk's map entry: kind 0 (the first codec), 4 (stored), 5 (a copy of hunk `value`), 6
// (a parent's unit `value`).
struct entry {
    std::uint8_t kind;
    std::uint32_t length;
    std::uint64_t value;
    std::uint16_t crc;
};

// Appends the map of `map` to `file` and sets the header's map offset (byte 40). The hunks'
// bytes lie one after another from `first_offset` on; the map says they start at
// `first_offset + misplaced` (a hostile file's map may miss them, its CRC still agreeing).
inline void append_map(bytes& file, const std::vector<entry>& map, std::uint64_t first_offset, std::uint64_t misplaced = 0)
{
    bit_writer bits;
    for (int s = 0; s < 16; ++s)
        bits.put(4, 4);
    for (const entry& e : map)
        bits.put(e.kind, 4);
    bytes expanded;
    std::uint64_t offset = first_offset + misplaced;
    for (const entry& e : map) {
        std::uint64_t where = offset;
        if (e.kind == 0) {
            bits.put(e.length, 24);
            bits.put(e.crc, 16);
        } else if (e.kind == 4) {
            bits.put(e.crc, 16);
        } else {
            bits.put(e.value, 32);
            where = e.value;
        }
        expanded.push_back(e.kind);
        append_be(expanded, e.kind == 0 || e.kind == 4 ? e.length : 0, 3);
        append_be(expanded, where, 6);
        append_be(expanded, e.crc, 2);
        offset += e.kind == 0 || e.kind == 4 ? e.length : 0;
    }
    const std::uint64_t map_at = file.size();
    for (std::size_t i = 0; i < 8; ++i)
        file.at(40 + i) = static_cast<std::uint8_t>(map_at >> (8 * (7 - i)));
    append_be(file, bits.out.size(), 4);
    append_be(file, first_offset + misplaced, 6);
    append_be(file, crc16(expanded.data(), expanded.size()), 2);
    file.push_back(24);
    file.push_back(32);
    file.push_back(32);
    file.push_back(0);
    file.insert(file.end(), bits.out.begin(), bits.out.end());
}

}  // namespace chd_map_writer
