// The CRC16 of CHD hunks: the catalogue's check value of its parameters, and its eight-bytes-a-step
// path against the definition bit by bit, for every length around the steps and every split.
#include "codec/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The definition: one bit at a time, polynomial 0x1021, MSB first.
std::uint16_t crc16_bitwise(std::uint16_t crc, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

TEST(Crc16, KnownValues)
{
    const struct {
        const char* name;
        const char* text;
        std::uint16_t expected;
    } cases[] = {
        // CRC-16/IBM-3740 (initial 0xFFFF, no reflection, no final XOR) of "123456789".
        {"the catalogue's check", "123456789", 0x29B1},
        {"nothing", "", 0xFFFF},
        {"one byte", "A", 0xB915},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text);
        EXPECT_EQ(crc16_update(0xFFFF, bytes, std::strlen(c.text)), c.expected) << c.name;
    }
}

TEST(Crc16, EveryLengthAndSplitAsTheDefinition)
{
    std::vector<std::uint8_t> data(70);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 151 + 7);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const std::uint16_t expected = crc16_bitwise(0xFFFF, data.data(), length);
        ASSERT_EQ(crc16_update(0xFFFF, data.data(), length), expected) << "length " << length;
        // Continued from any point, as the map's CRC is taken entry by entry.
        for (std::size_t split = 0; split <= length; split += 3)
            ASSERT_EQ(crc16_update(crc16_update(0xFFFF, data.data(), split), data.data() + split, length - split),
                      expected)
                << "length " << length << " split " << split;
    }
}
