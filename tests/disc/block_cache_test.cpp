// The block cache under a container of its own: which requests decode which blocks, how many
// reads of the inner source fetch their stored bytes, and that a block that fails is failed
// once and for all. Then a CHD whose many files all lie in one damaged hunk, through the whole
// candidate search.
#include "disc/block_cache.h"
#include "disc/chd_image.h"
#include "disc/image_candidates.h"
#include "tests/support/chd_writer.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t block_size = 2048;
constexpr std::uint32_t block_count = 16;

// Block i's stored bytes are its decoded bytes, each XORed with 0x5A, at offsets[i] of the
// inner file: the fake container's whole format.
std::uint8_t decoded_byte(std::uint32_t block, std::uint32_t at)
{
    return static_cast<std::uint8_t>(block * 31 + at * 7 + at / 256);
}

struct fake_container {
    block_cache cache;
    std::uint64_t offsets[block_count];
    std::set<std::uint32_t> undecodable;  // decode fails
    std::set<std::uint32_t> damaged;      // the index contradicts the file
    std::set<std::uint32_t> unreadable;   // the index cannot be read
    std::uint32_t copy_of[block_count];   // the block each one presents
    std::uint32_t decodes[block_count];
    std::uint32_t locates[block_count];
};

block_place fake_locate(void* owner, std::uint32_t block)
{
    auto* c = static_cast<fake_container*>(owner);
    c->locates[block] += 1;
    if (c->damaged.count(block))
        return {BLOCK_DAMAGED, 0, 0, 0};
    if (c->unreadable.count(block))
        return {BLOCK_UNREADABLE, 0, 0, 0};
    return {BLOCK_AT, c->offsets[block], block_size, 0};
}

bool fake_decode(void* owner, std::uint32_t block, const block_place& place, const std::uint8_t* stored,
                 std::uint8_t* dest)
{
    auto* c = static_cast<fake_container*>(owner);
    c->decodes[block] += 1;
    if (c->undecodable.count(block) || place.length != block_size)
        return false;
    for (std::uint32_t i = 0; i < block_size; ++i)
        dest[i] = static_cast<std::uint8_t>(stored[i] ^ 0x5A);
    return true;
}

std::uint32_t fake_source_of(const void* owner, std::uint32_t block)
{
    return static_cast<const fake_container*>(owner)->copy_of[block];
}

constexpr block_cache_ops plain_ops = {fake_locate, fake_decode, nullptr};
constexpr block_cache_ops copying_ops = {fake_locate, fake_decode, fake_source_of};

// One request and what it must cost: decodes and reads of the inner source it adds.
struct request {
    std::uint32_t first_block;
    std::uint32_t blocks;
    bool reads;
    std::uint64_t decodes;
    std::uint64_t inner_reads;
};

struct cache_case {
    const char* name;
    // Where each block lies, in block-sized slots of the file; the blocks after these (all of
    // them, by default) lie consecutively from slot 32.
    std::vector<std::uint32_t> slot_of;
    std::set<std::uint32_t> undecodable, damaged, unreadable;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;  // {copy, source}
    std::vector<request> requests;
};

const cache_case cases[] = {
    {"a run of blocks is one read, each block one decode", {}, {}, {}, {}, {},
     {{0, 8, true, 8, 1}}},
    {"the four blocks last used stay decoded", {}, {}, {}, {}, {},
     {{0, 4, true, 4, 1}, {0, 4, true, 0, 0}, {2, 1, true, 0, 0}, {4, 1, true, 1, 1}, {1, 1, true, 0, 0},
      {0, 1, true, 1, 1}}},
    // The run from block 0 ends before block 2, which lies before it; block 2's run, with the
    // gap after it, reaches block 3.
    {"a block before the run's end starts a read of its own", {5, 6, 0, 7}, {}, {}, {}, {},
     {{0, 4, true, 4, 2}}},
    {"a gap between blocks is read along within the run", {0, 2, 4, 6}, {}, {}, {}, {},
     {{0, 4, true, 4, 1}}},
    {"a block that fails to decode is decoded once", {}, {2}, {}, {}, {},
     {{2, 1, false, 1, 1}, {2, 1, false, 0, 0}, {0, 4, false, 2, 1}, {2, 1, false, 0, 0}, {3, 1, true, 1, 0}}},
    {"a damaged block is never decoded, and stays failed", {}, {}, {5}, {}, {},
     {{5, 1, false, 0, 0}, {5, 1, false, 0, 0}, {4, 2, false, 1, 1}}},
    {"an unreadable index fails only this time", {}, {}, {}, {6}, {},
     {{6, 1, false, 0, 0}, {6, 1, false, 0, 0}}},
    {"a copy presents its source's decoded bytes", {}, {}, {}, {}, {{9, 1}},
     {{0, 3, true, 3, 1}, {9, 1, true, 0, 0}}},
    {"a copy's source is read aside, and the run stays", {}, {}, {}, {}, {{11, 2}},
     {{8, 6, true, 6, 2}, {12, 1, true, 0, 0}}},
    {"a copy of a failed block fails without a decode", {}, {3}, {}, {}, {{10, 3}},
     {{3, 1, false, 1, 1}, {10, 1, false, 0, 0}}},
};

}  // namespace

TEST(BlockCache, SlotsRunsAndFailedBlocks)
{
    for (const cache_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_container container{};
        std::uint32_t slots = 0;
        for (std::uint32_t b = 0; b < block_count; ++b) {
            const std::uint32_t slot = b < c.slot_of.size() ? c.slot_of[b] : 32 + b;
            container.offsets[b] = std::uint64_t{slot} * block_size;
            slots = std::max(slots, slot + 1);
            container.copy_of[b] = b;
        }
        for (const auto& [copy, source] : c.copies)
            container.copy_of[copy] = source;
        container.undecodable = c.undecodable;
        container.damaged = c.damaged;
        container.unreadable = c.unreadable;
        bytes file(std::size_t{slots} * block_size, 0);
        for (std::uint32_t b = 0; b < block_count; ++b)
            for (std::uint32_t i = 0; i < block_size; ++i)
                file[container.offsets[b] + i] = static_cast<std::uint8_t>(decoded_byte(b, i) ^ 0x5A);
        const std::string path = temp_path("blocks.bin");
        write_bytes(path, file);
        byte_source inner{};
        ASSERT_EQ(byte_source_open_file(path.c_str(), &inner), BYTE_SOURCE_OPENED);

        block_cache_init(&container.cache, inner, c.copies.empty() ? &plain_ops : &copying_ops, &container, 24);
        EXPECT_EQ(container.cache.stats.reads, 1u) << "the header handed over";
        ASSERT_TRUE(block_cache_allocate(&container.cache, block_size, block_count,
                                         std::uint64_t{block_size} * block_count, block_size));
        for (std::size_t r = 0; r < c.requests.size(); ++r) {
            const request& q = c.requests[r];
            const byte_source_stats before = container.cache.stats;
            bytes got(std::size_t{q.blocks} * block_size, 0);
            const std::uint32_t last = q.first_block + q.blocks - 1;
            EXPECT_EQ(block_cache_read(&container.cache, std::uint64_t{q.first_block} * block_size, got.data(),
                                       static_cast<std::uint32_t>(got.size()), last),
                      q.reads)
                << "request " << r;
            EXPECT_EQ(container.cache.stats.blocks_decoded - before.blocks_decoded, q.decodes) << "request " << r;
            EXPECT_EQ(container.cache.stats.reads - before.reads, q.inner_reads) << "request " << r;
            if (!q.reads)
                continue;
            for (std::uint32_t b = 0; b < q.blocks; ++b) {
                const std::uint32_t presented = container.copy_of[q.first_block + b];
                for (std::uint32_t i = 0; i < block_size; i += 97)
                    ASSERT_EQ(got[std::size_t{b} * block_size + i], decoded_byte(presented, i))
                        << "request " << r << " block " << q.first_block + b << " byte " << i;
            }
        }
        // Each decode the cache counted reached the container, and no failed block twice.
        std::uint64_t decodes = 0;
        for (std::uint32_t b = 0; b < block_count; ++b) {
            decodes += container.decodes[b];
            if (c.undecodable.count(b)) {
                EXPECT_LE(container.decodes[b], 1u) << "block " << b;
            }
            if (c.damaged.count(b)) {
                EXPECT_EQ(container.decodes[b], 0u) << "block " << b;
            }
        }
        EXPECT_EQ(decodes, container.cache.stats.blocks_decoded);
        for (std::uint32_t b : c.unreadable)
            EXPECT_EQ(container.locates[b], 2u) << "an unreadable index is asked again";
        block_cache_free(&container.cache);
        EXPECT_TRUE(byte_source_close(&inner));
        remove_file(path);
    }
}

// Two thousand files, each probed by the candidate search, all in one hunk whose CRC fails: the
// hunk is inflated and checked once, however many probes hit it, and every file beside it and
// every result stays what it was.
TEST(BlockCache, ADamagedHunkIsDecodedOnceForEveryFileInIt)
{
    constexpr std::uint32_t hunk_bytes = 64 * 1024;
    constexpr std::uint32_t sectors_per_hunk = hunk_bytes / 2048;
    constexpr std::uint32_t files = 2000;
    constexpr std::uint32_t damaged_hunk = 8;
    constexpr std::uint32_t config_sector = 9 * sectors_per_hunk;  // in the hunk after it
    const iso_builder::volume v = iso_builder::files_sharing_sectors(
        files, damaged_hunk * sectors_per_hunk, sectors_per_hunk, config_sector, 10 * sectors_per_hunk);
    ASSERT_FALSE(v.data.empty()) << "the root lies before the damaged hunk";

    chd_writer::options how;
    how.hunk_bytes = hunk_bytes;
    how.bad_crc = {damaged_hunk};
    const std::string path = temp_path("one_damaged_hunk.chd");
    write_bytes(path, chd_writer::chd_bytes(v.data, how));

    disc_image image{};
    ASSERT_EQ(disc_image_open(path.c_str(), &image), DISC_IMAGE_OPENED);
    const byte_source_stats before = byte_source_statistics(image.source);
    image_candidate_list found{};
    const int code = image_find_candidates(image, &found);
    const byte_source_stats after = byte_source_statistics(image.source);
    // No file could be probed, so none carries the boot name.
    EXPECT_EQ(code, -2);
    // The root's hunks, the damaged one once, the configuration's.
    EXPECT_LE(after.blocks_decoded - before.blocks_decoded, 1u + 2u + 1u + 1u);
    EXPECT_GE(after.blocks_decoded - before.blocks_decoded, 1u);
    image_candidate_list_free(&found);
    EXPECT_EQ(disc_image_close(image), 0);
    remove_file(path);
}
