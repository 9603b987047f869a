#include "codec/crc16.h"

#include <array>

namespace {

// Eight bytes a step: table k holds the CRC of a byte followed by k zero bytes. Every hunk a
// CHD read decodes is checked, so this runs over every byte an extract takes.
using crc16_tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr crc16_tables make_crc16_tables()
{
    crc16_tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            t[k][i] = static_cast<std::uint16_t>(t[k - 1][i] << 8 ^ t[0][t[k - 1][i] >> 8]);
    return t;
}
constexpr crc16_tables crc16_table = make_crc16_tables();

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size)
{
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        const std::uint32_t top = crc ^ (static_cast<std::uint32_t>(data[i]) << 8 | data[i + 1]);
        crc = static_cast<std::uint16_t>(crc16_table[7][top >> 8] ^ crc16_table[6][top & 0xFF] ^
                                         crc16_table[5][data[i + 2]] ^ crc16_table[4][data[i + 3]] ^
                                         crc16_table[3][data[i + 4]] ^ crc16_table[2][data[i + 5]] ^
                                         crc16_table[1][data[i + 6]] ^ crc16_table[0][data[i + 7]]);
    }
    for (; i < size; ++i)
        crc = static_cast<std::uint16_t>(crc << 8 ^ crc16_table[0][(crc >> 8 ^ data[i]) & 0xFF]);
    return crc;
}
