// The LZ4 block decoder: hand-made blocks for every rule of the format and for hostile input,
// and, natively, blocks made by the system's liblz4 from random data, from a mastered image and
// from data shaped to give every shortest and longest literal run and match.
#include "codec/lz4_block.h"
#include "tests/support/container_writer.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <random>

#if defined(QUORVANE_HAVE_LZ4)
#include <lz4.h>
#include <lz4hc.h>
#endif

using container_writer::bytes;

namespace {

struct block_case {
    const char* name;
    bytes block;
    std::size_t dest_size;
    bool decodes;
    bytes expected;  // when it decodes
};

bytes repeated(std::uint8_t value, std::size_t count)
{
    return bytes(count, value);
}

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// 15 in the nibble, then 255s and a final byte: a length of 15 + 255 * n + last.
bytes long_length(std::size_t n255, std::uint8_t last)
{
    bytes out(n255, 255);
    out.push_back(last);
    return out;
}

bytes literal_block(const bytes& literals)
{
    return container_writer::lz4_compress(literals);
}

}  // namespace

TEST(Lz4Block, HandMadeBlocksDecodeOrAreRefused)
{
    const bytes abcd = {'a', 'b', 'c', 'd'};
    const block_case cases[] = {
        {"literals only", {0x40, 'a', 'b', 'c', 'd'}, 4, true, abcd},
        {"empty block into no room", {}, 0, true, {}},
        {"shortest match, overlapping its own output", {0x10, 'x', 0x01, 0x00, 0x00}, 5, true, repeated('x', 5)},
        {"match then final literals", {0x44, 'a', 'b', 'c', 'd', 0x04, 0x00, 0x10, 'z'}, 13, true,
         concat({abcd, abcd, abcd, {'z'}})},
        {"literal run of 15 needs one zero extra byte", concat({{0xF0, 0x00}, repeated('q', 15)}), 15, true,
         repeated('q', 15)},
        {"literal run of 15 + 255 + 3", concat({{0xF0}, long_length(1, 3), repeated('q', 273)}), 273, true,
         repeated('q', 273)},
        {"match of 19 needs one zero extra byte", {0x1F, 'm', 0x01, 0x00, 0x00}, 20, true, repeated('m', 20)},
        {"match of 4 + 15 + 255 * 2 + 7", concat({{0x1F, 'm', 0x01, 0x00}, long_length(2, 7)}), 1 + 536, true,
         repeated('m', 537)},
        {"padding after a full block is ignored", {0x40, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x77, 0x13}, 4, true, abcd},
        {"a full block stops before the match that follows", {0x44, 'a', 'b', 'c', 'd', 0x04, 0x00}, 4, true, abcd},

        {"ends before the block is full", {0x40, 'a', 'b', 'c', 'd'}, 5, false, {}},
        {"no bytes for a block that has room", {}, 1, false, {}},
        {"literal run longer than the source", {0x50, 'a', 'b', 'c', 'd'}, 5, false, {}},
        {"literal run past the end of the block", {0x50, 'a', 'b', 'c', 'd', 'e'}, 4, false, {}},
        {"long literal length runs off the source", {0xF0, 255, 255}, 1000, false, {}},
        {"literal length past the block, in its extra bytes", concat({{0xF0}, long_length(4, 0)}), 100, false, {}},
        {"offset cut off", {0x40, 'a', 'b', 'c', 'd', 0x04}, 12, false, {}},
        {"offset zero", {0x40, 'a', 'b', 'c', 'd', 0x00, 0x00, 0x00}, 12, false, {}},
        {"offset one before the start", {0x40, 'a', 'b', 'c', 'd', 0x05, 0x00, 0x00}, 12, false, {}},
        {"offset far before the start", {0x40, 'a', 'b', 'c', 'd', 0xFF, 0xFF, 0x00}, 12, false, {}},
        {"match past the end of the block", {0x41, 'a', 'b', 'c', 'd', 0x04, 0x00}, 8, false, {}},
        {"match length past the block, in its extra bytes", concat({{0x1F, 'm', 0x01, 0x00}, long_length(3, 0)}), 200,
         false, {}},
        {"match length extra bytes cut off", {0x1F, 'm', 0x01, 0x00, 255}, 1000, false, {}},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes dest(c.dest_size + 8, 0xEE);
        const std::uint8_t dummy = 0;
        const std::uint8_t* source = c.block.empty() ? &dummy : c.block.data();
        EXPECT_EQ(lz4_block_decode(source, c.block.size(), dest.data(), c.dest_size), c.decodes);
        // Never a byte past the room it was given.
        for (std::size_t i = c.dest_size; i < dest.size(); ++i)
            ASSERT_EQ(dest[i], 0xEE) << i;
        if (c.decodes) {
            EXPECT_EQ(bytes(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(c.dest_size)), c.expected);
        }
    }
}

TEST(Lz4Block, NullBuffersAreRefused)
{
    std::uint8_t byte = 0x10;
    EXPECT_FALSE(lz4_block_decode(nullptr, 1, &byte, 1));
    EXPECT_FALSE(lz4_block_decode(&byte, 1, nullptr, 1));
}

TEST(Lz4Block, TheTestsCompressorRoundTrips)
{
    // Natively this is liblz4; on Windows the writer's own compressor, which the containers of
    // the Windows tests are made with.
    std::mt19937 random(7);
    for (std::size_t size : {1u, 5u, 12u, 13u, 2048u, 16384u}) {
        bytes plain(size);
        for (std::size_t i = 0; i < size; ++i)
            plain[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : i / 7);
        const bytes packed = literal_block(plain);
        bytes dest(size);
        EXPECT_TRUE(lz4_block_decode(packed.data(), packed.size(), dest.data(), size)) << size;
        EXPECT_EQ(dest, plain) << size;
    }
}

#if defined(QUORVANE_HAVE_LZ4)
namespace {

// Compressed by liblz4 at the fast and the high-compression settings, decoded by ours.
void expect_round_trip(const bytes& plain, const std::string& what)
{
    const int bound = LZ4_compressBound(static_cast<int>(plain.size()));
    for (int level : {0, 4, 12}) {
        bytes packed(static_cast<std::size_t>(bound));
        const char* in = reinterpret_cast<const char*>(plain.data());
        char* out = reinterpret_cast<char*>(packed.data());
        const int size = level == 0 ? LZ4_compress_default(in, out, static_cast<int>(plain.size()), bound)
                                    : LZ4_compress_HC(in, out, static_cast<int>(plain.size()), bound, level);
        ASSERT_GT(size, 0) << what;
        packed.resize(static_cast<std::size_t>(size));
        bytes dest(plain.size(), 0xEE);
        ASSERT_TRUE(lz4_block_decode(packed.data(), packed.size(), dest.data(), dest.size())) << what << " level " << level;
        ASSERT_EQ(dest, plain) << what << " level " << level;
        // The same block with a container's padding behind it.
        packed.insert(packed.end(), 7, 0);
        ASSERT_TRUE(lz4_block_decode(packed.data(), packed.size(), dest.data(), dest.size())) << what;
    }
}

}  // namespace

TEST(Lz4Block, LibraryBlocksOfRandomData)
{
    std::mt19937 random(2026);
    for (int round = 0; round < 200; ++round) {
        const std::size_t size = 1 + random() % 20000;
        const unsigned alphabet = 1 + random() % 256;
        bytes plain(size);
        for (std::uint8_t& b : plain)
            b = static_cast<std::uint8_t>(random() % alphabet);
        expect_round_trip(plain, "round " + std::to_string(round));
    }
}

TEST(Lz4Block, LibraryBlocksOfEveryLiteralRunAndMatchLength)
{
    // Fresh random bytes make a literal run of exactly `literals`; a copy of earlier bytes makes
    // a match of `match`. The lengths cross the nibble's 15 and the extra bytes' 255 steps.
    std::mt19937 random(99);
    auto noise = [&](std::size_t n) {
        bytes out(n);
        for (std::uint8_t& b : out)
            b = static_cast<std::uint8_t>(random());
        return out;
    };
    for (std::size_t literals : {0u, 1u, 14u, 15u, 16u, 269u, 270u, 271u, 525u, 1000u}) {
        for (std::size_t match : {4u, 5u, 18u, 19u, 20u, 273u, 274u, 275u, 529u, 5000u, 70000u}) {
            bytes seed = noise(match);
            bytes plain = concat({seed, noise(literals), seed, noise(16)});
            expect_round_trip(plain, "literals " + std::to_string(literals) + " match " + std::to_string(match));
        }
    }
    // A match at the farthest offset the format has, and one byte beyond it.
    for (std::size_t gap : {65535u - 64u, 65535u - 63u}) {
        bytes seed = noise(64);
        expect_round_trip(concat({seed, noise(gap), seed, noise(16)}), "gap " + std::to_string(gap));
    }
}

TEST(Lz4Block, LibraryBlocksOfARealImage)
{
    const bytes image = read_bytes("../fixtures/data_xorriso.iso");
    ASSERT_GT(image.size(), 1u << 20);
    for (std::size_t block : {2048u, 16384u, 1u << 20}) {
        for (std::size_t at = 0; at + block <= image.size(); at += block * 7 + 2048) {
            bytes plain(image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at + block));
            expect_round_trip(plain, "block " + std::to_string(block) + " at " + std::to_string(at));
        }
    }
}
#endif
