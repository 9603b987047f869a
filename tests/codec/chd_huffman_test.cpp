// The CHD Huffman code on streams written out bit by bit: the map's code (its 4-bit length
// fields and runs, the canonical order from the longest length down) and the `huff` codec's
// helper-coded lengths. chdman's own `huff` files are read whole by the CHD tests.
#include "codec/chd_huffman.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// "0101 1..." (spaces ignored) as bytes, first bit highest, the last byte padded with zeros.
bytes bits_of(const std::string& text)
{
    bytes out;
    int used = 0;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (used == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<std::uint8_t>(0x80 >> used);
        used = (used + 1) % 8;
    }
    return out;
}

std::string repeat(const std::string& field, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += field + " ";
    return out;
}

std::string byte_bits(std::uint8_t value)
{
    std::string out;
    for (int i = 7; i >= 0; --i)
        out += ((value >> i) & 1) ? '1' : '0';
    return out;
}

}  // namespace

TEST(ChdHuffman, MapCodes)
{
    const struct {
        const char* name;
        std::string bits;            // the code, then symbols to decode
        bool valid;
        std::vector<int> symbols;    // decoded after the code
    } cases[] = {
        {"sixteen lengths of 4", repeat("0100", 16) + "0000 0011 1111", true, {0, 3, 15}},
        {"a run: 1, the length, the count less 3", "0001 0100 1101 " "0000 0011 1111", true, {0, 3, 15}},
        {"1 1 is a length of 1", "0001 0001 0001 0001 " + repeat("0000", 14) + "0 1 1 0", true, {0, 1, 1, 0}},
        // Codes go to the longest lengths first: symbols 0 and 2 (2 bits) get 00 and 01, symbol 1
        // (1 bit) gets 1, the opposite of Deflate's order.
        {"canonical from the longest down", "0010 0001 0001 0010 " + repeat("0000", 13) + "1 00 01 1", true, {1, 0, 2, 1}},
        {"a run past the sixteenth symbol", "0001 0100 1111 " + repeat("0000", 16), false, {}},
        {"too many codes of a length", repeat("0011", 16), false, {}},
        {"too few codes to fill the tree", repeat("0100", 15) + "0000", false, {}},
        {"a length of 9", "1001 " + repeat("0100", 15), false, {}},
        {"the lengths cut short", repeat("0100", 10), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes stream = bits_of(c.bits);
        chd_bit_reader reader = chd_bit_reader_over(stream.data(), stream.size());
        std::uint16_t lookup[256];
        chd_huffman_code code{};
        ASSERT_EQ(chd_huffman_read_map_code(&reader, lookup, &code), c.valid);
        for (int expected : c.symbols)
            EXPECT_EQ(chd_huffman_decode(&reader, &code), expected);
        if (c.valid) {
            EXPECT_FALSE(chd_bits_overrun(&reader));
        }
    }
}

TEST(ChdHuffman, HuffHunks)
{
    // The helper code: symbol 0 (a run) and symbol 9 (a length of 8) of 1 bit each. Its fields:
    // the first length (1); where the others begin, less one (7: at 8); 8: none; 9: 1; 7 ends.
    const std::string helper = "001 111 000 001 111 ";
    // Symbol 0 a length of 8, then a run of the last length 9 + 246 times: all 256 of 8 bits,
    // so that each byte is coded as itself.
    const std::string all_eight = helper + "1 0 111 11110110 ";
    std::string hello;
    for (char c : std::string("hello"))
        hello += byte_bits(static_cast<std::uint8_t>(c));
    const struct {
        const char* name;
        std::string bits;
        std::size_t size;
        bool valid;
        std::string expected;
    } cases[] = {
        {"bytes of 8-bit codes", all_eight + hello, 5, true, "hello"},
        {"a run of 8 in the short count", helper + "1 0 110 " + repeat("1", 247) + hello, 5, true, "hello"},
        {"the data cut short", all_eight + hello.substr(0, 30), 5, false, ""},
        // With a third helper symbol, 8 (a length of 7): 255 lengths of 8 and one of 7 overfill.
        {"lengths that overfill the code", "001 111 010 010 111 01 1 111 11110101 00 " + hello, 5, false, ""},
        {"the same lengths all 8", "001 111 010 010 111 01 1 111 11110110 " + hello, 5, true, "hello"},
        {"no room in the helper code", "001 111 001 001 111 1 0 111 11110110 " + hello, 5, false, ""},
        {"nothing at all", "", 1, false, ""},
    };
    std::vector<std::uint16_t> lookup(chd_huff_lookup_entries);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes stream = bits_of(c.bits);
        std::string out(c.size, '\0');
        ASSERT_EQ(chd_huff_decode(stream.data(), stream.size(), reinterpret_cast<std::uint8_t*>(out.data()), out.size(),
                                  lookup.data()),
                  c.valid);
        if (c.valid) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

namespace {

// Codes as the format assigns them from lengths: the longest length first, symbols in order
// within a length, each level's first value half of where the longer level ended.
std::vector<std::string> canonical_codes(const std::vector<int>& lengths)
{
    std::vector<std::string> codes(lengths.size());
    std::uint32_t next = 0;
    for (int bits = 16; bits > 0; --bits) {
        std::uint32_t value = next;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != bits)
                continue;
            for (int i = bits - 1; i >= 0; --i)
                codes[s] += ((value >> i) & 1) ? '1' : '0';
            ++value;
        }
        next = value >> 1;
    }
    return codes;
}

// A `huff` hunk of `message` under a code of the given lengths (256 of them): a helper code of
// 5 bits for its symbols 0-15 and 4 bits for 16-23, each length sent as itself plus one.
std::string huff_hunk(const std::vector<int>& lengths, const std::vector<int>& message)
{
    std::vector<int> helper_lengths(24, 5);
    for (int s = 16; s < 24; ++s)
        helper_lengths[static_cast<std::size_t>(s)] = 4;
    const std::vector<std::string> helper = canonical_codes(helper_lengths);
    std::string bits = "101 000 " + repeat("101", 15) + repeat("100", 8);
    for (int length : lengths)
        bits += helper[static_cast<std::size_t>(length + 1)] + " ";
    const std::vector<std::string> codes = canonical_codes(lengths);
    for (int symbol : message)
        bits += codes[static_cast<std::size_t>(symbol)];
    return bits;
}

}  // namespace

TEST(ChdHuffman, CodesLongerThanTheLookup)
{
    // The decoder looks up 11 bits at once; longer codes (up to 16) are found by their value.
    std::vector<int> chain(256, 0);  // 1 to 15 bits, and two of 16
    for (int s = 0; s < 15; ++s)
        chain[static_cast<std::size_t>(s)] = s + 1;
    chain[15] = chain[16] = 16;
    std::vector<int> bytes_and_chain(256, 0);  // 127 of 8 bits, 9 to 15 and two of 16, one of 1
    for (int s = 0; s < 127; ++s)
        bytes_and_chain[static_cast<std::size_t>(s)] = 8;
    for (int s = 127; s < 134; ++s)
        bytes_and_chain[static_cast<std::size_t>(s)] = s - 118;
    bytes_and_chain[134] = bytes_and_chain[135] = 16;
    bytes_and_chain[136] = 1;
    const struct {
        const char* name;
        const std::vector<int>& lengths;
        std::vector<int> used;  // symbols the message draws from
    } cases[] = {
        {"a chain of lengths 1 to 16", chain, {0, 1, 5, 10, 11, 12, 13, 14, 15, 16}},
        {"bytes of 8 bits, a chain to 16 and one of 1", bytes_and_chain, {0, 50, 126, 127, 130, 131, 133, 134, 135, 136}},
    };
    std::vector<std::uint16_t> lookup(chd_huff_lookup_entries);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Long and short codes in turn, some hundreds: past the decoder's last eight bytes too.
        std::vector<int> message;
        for (std::size_t i = 0; i < 600; ++i)
            message.push_back(c.used[(i * 7 + i / 3) % c.used.size()]);
        const bytes stream = bits_of(huff_hunk(c.lengths, message));
        std::vector<std::uint8_t> out(message.size());
        ASSERT_TRUE(chd_huff_decode(stream.data(), stream.size(), out.data(), out.size(), lookup.data()));
        for (std::size_t i = 0; i < message.size(); ++i)
            ASSERT_EQ(out[i], message[i]) << "symbol " << i;
        // Cut inside the last codes: refused, not read past.
        EXPECT_FALSE(chd_huff_decode(stream.data(), stream.size() - 3, out.data(), out.size(), lookup.data()));
    }
}
