// The raw deflate decoder on streams that zlib's deflate writes (the test support's writer of
// CSO blocks): whole blocks, padded ones, and every way a block can be wrong; and its memory,
// all of it the caller's allocator's.
#include "codec/deflate_block.h"
#include "tests/support/container_writer.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

using container_writer::bytes;

namespace {

// An allocator that counts what is held and can refuse its n-th request.
struct counting_allocator {
    static inline std::int64_t live = 0;
    static inline std::uint64_t calls = 0;
    static inline std::uint64_t fail_at = 0;

    static void* allocate(std::size_t size)
    {
        if (++calls == fail_at)
            return nullptr;
        ++live;
        return std::malloc(size ? size : 1);
    }
    static void release(void* block)
    {
        if (block)
            --live;
        std::free(block);
    }
};

bytes block_of(std::size_t size, unsigned seed)
{
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * seed) / 7 % 251);
    return b;
}

}  // namespace

TEST(DeflateBlock, DecodesExactlyItsSize)
{
    const bytes plain = block_of(2048, 13);
    const bytes stream = container_writer::deflate_raw(plain);
    bytes padded = stream;
    padded.resize(stream.size() + 64, 0xEE);
    bytes cut = stream;
    cut.resize(stream.size() / 2);
    bytes flipped = stream;
    flipped[0] |= 0x06;  // the first block's type bits: 11 is reserved
    const bytes wrapped = [&] {
        bytes w = {0x78, 0xDA};  // a zlib header, which a raw stream does not have
        w.insert(w.end(), stream.begin(), stream.end());
        return w;
    }();
    const struct {
        const char* name;
        const bytes& source;
        std::size_t dest_size;
        bool decodes;
    } cases[] = {
        {"the whole block", stream, plain.size(), true},
        {"padding after the stream", padded, plain.size(), true},
        {"room for one byte more", stream, plain.size() + 1, false},
        {"room for one byte less", stream, plain.size() - 1, false},
        {"the stream cut in half", cut, plain.size(), false},
        {"a reserved block type", flipped, plain.size(), false},
        {"a zlib header in front", wrapped, plain.size(), false},
    };
    deflate_decoder* decoder = deflate_decoder_new(counting_allocator::allocate, counting_allocator::release);
    ASSERT_NE(decoder, nullptr);
    for (const auto& c : cases) {
        bytes dest(c.dest_size + 1, 0x5A);
        EXPECT_EQ(deflate_block_decode(decoder, c.source.data(), c.source.size(), dest.data(), c.dest_size), c.decodes)
            << c.name;
        EXPECT_EQ(dest.back(), 0x5A) << c.name << ": wrote past the block";
        if (c.decodes) {
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin())) << c.name;
        }
    }
    // One decoder serves block after block, whatever failed before.
    for (unsigned seed : {3u, 5u, 11u}) {
        const bytes other = block_of(16384, seed);
        const bytes packed = container_writer::deflate_raw(other);
        bytes dest(other.size());
        ASSERT_TRUE(deflate_block_decode(decoder, packed.data(), packed.size(), dest.data(), dest.size())) << seed;
        EXPECT_EQ(dest, other) << seed;
    }
    EXPECT_FALSE(deflate_block_decode(nullptr, stream.data(), stream.size(), padded.data(), plain.size()));
    deflate_decoder_free(decoder);
    deflate_decoder_free(nullptr);
    EXPECT_EQ(counting_allocator::live, 0);
}

TEST(DeflateBlock, EveryRefusedAllocationGivesBackWhatWasTaken)
{
    bool made = false;
    for (std::uint64_t nth = 1; nth < 8 && !made; ++nth) {
        counting_allocator::calls = 0;
        counting_allocator::fail_at = nth;
        deflate_decoder* decoder = deflate_decoder_new(counting_allocator::allocate, counting_allocator::release);
        made = decoder != nullptr;
        deflate_decoder_free(decoder);
        EXPECT_EQ(counting_allocator::live, 0) << "allocation " << nth;
    }
    counting_allocator::fail_at = 0;
    EXPECT_TRUE(made);
    EXPECT_EQ(deflate_decoder_new(nullptr, counting_allocator::release), nullptr);
}
