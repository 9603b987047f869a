// CSO and ZSO containers of mastered images read back byte for byte, the block cache's cost,
// and damaged containers, each made by patching a good one at computed offsets.
#include "disc/compressed_image.h"
#include "disc/disc_image.h"
#include "platform/alloc_hook.h"
#include "tests/support/container_writer.h"
#include "tests/support/iso_builder.h"
#include "tests/support/open_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using container_writer::bytes;
namespace cw = container_writer;

namespace {

// Builds CSO and ZSO containers in memory from known plain bytes, writes them to temporary files,
// opens them and compares what comes back with those bytes. Most tests open through `opened`,
// which layers a container source over a file source and measures the allocations of that opening;
// the last test goes through disc_image_open instead. Damage is made either by patching a finished
// container or by replacing one block's payload while it is built. The allocation hook and the
// source statistics are running counters shared by the whole process or source, so the tests
// compare differences or reset the peak first.
const char* kind_name(compressed_kind kind)
{
    return kind == COMPRESSED_CSO ? "CSO" : "ZSO";
}

// An open container over its file's source, closed by the destructor, with what its opening
// alone allocated.
struct opened {
    // Exactly one of the two sources owns the open file: `file` until the container opens, `image`
    // from then on.
    byte_source file{};
    byte_source image{};
    // Stays at -9 when the file does not open or its head cannot be read, so a test can tell that
    // from an answer of compressed_image_open.
    int result = -9;
    std::uint64_t open_allocations = 0;
    // The highest number of bytes held during the opening above what was already held when it
    // began, not the hook's absolute peak.
    std::uint64_t open_peak = 0;

    explicit opened(const std::string& path)
    {
        std::uint8_t head[compressed_header_size] = {};
        std::uint32_t got = 0;
        if (byte_source_open_file(path.c_str(), &file) != BYTE_SOURCE_OPENED)
            return;
        // A file shorter than the header still gives HOST_READ_DONE with a smaller `got`. That
        // count goes on to compressed_image_open, so the zeros left in `head` are not taken for
        // bytes of the file.
        if (byte_source_read_at(file, 0, head, sizeof head, &got) != HOST_READ_DONE)
            return;
        // The counters are taken after the file source is open and its head read, so what those
        // two steps allocate is not charged to the container.
        const std::uint64_t calls = alloc_hook_calls();
        const std::uint64_t held = alloc_hook_live_bytes();
        alloc_hook_reset_peak();
        result = compressed_image_open(file, head, got, &image);
        open_allocations = alloc_hook_calls() - calls;
        open_peak = alloc_hook_peak_bytes() - held;
        // Emptying `file` keeps the destructor from closing the same file twice. After a refusal
        // it is left alone, because the file still belongs to the caller.
        if (result == BYTE_SOURCE_OPENED)
            file = byte_source{};  // the image's now
    }
    ~opened()
    {
        // Runs for early returns and refusals too, where one or both sources are still in their
        // empty initial state.
        byte_source_close(&image);
        byte_source_close(&file);
    }
};

// What opening `container` gave, and what that opening alone allocated.
struct open_outcome {
    int result;
    std::uint64_t allocations;
    std::uint64_t peak;
};

// Writes the container out, opens it once and keeps only numbers, so nothing in the outcome refers
// to the closed source or the deleted file.
open_outcome open_result(const bytes& container)
{
    const std::string path = temp_path("damaged.cso");
    write_bytes(path, container);
    open_outcome outcome{};
    {
        // The inner scope closes the container before its file is removed.
        const opened o(path);
        outcome = {o.result, o.open_allocations, o.open_peak};
    }
    remove_file(path);
    return outcome;
}

// Reads up to `size` bytes and trims `out` to the count delivered, so a short read at the end
// succeeds with fewer bytes. After false, `out` still has its full requested size and says nothing
// about the image.
bool read_range(const byte_source& image, std::uint64_t offset, std::uint32_t size, bytes* out)
{
    out->assign(size, 0);
    std::uint32_t got = 0;
    if (byte_source_read_at(image, offset, out->data(), size, &got) != HOST_READ_DONE)
        return false;
    out->resize(got);
    return true;
}

// Does no clamping: offset + size must lie within `from`. Tests that read near the end take the
// minimum with the bytes left before calling this.
bytes slice(const bytes& from, std::uint64_t offset, std::uint64_t size)
{
    return bytes(from.begin() + static_cast<std::ptrdiff_t>(offset),
                 from.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// One way of packing the same bytes. With store_every at 3 every third block is kept uncompressed;
// 0 means no block is stored on purpose.
struct variant {
    const char* name;
    std::uint32_t block_size;
    std::uint32_t align;
    std::uint32_t store_every;
};

// Both block sizes appear with and without alignment and with and without stored blocks, so that
// stored and compressed blocks are mixed within one container.
const variant variants[] = {
    {"2048, align 0", 2048, 0, 0},
    {"2048, align 2, every third block stored", 2048, 2, 3},
    {"16384, align 2", 16384, 2, 0},
    {"16384, align 0, every other block stored", 16384, 0, 2},
};

}  // namespace

TEST(CompressedImage, RecognisedByMagicOnly)
{
    // The short case holds the right first three letters but a size of 3, and the lower-case one
    // shows that the comparison is exact.
    const struct {
        const char* head;
        std::uint32_t size;
        compressed_kind kind;
    } cases[] = {{"CISO", 4, COMPRESSED_CSO}, {"ZISO", 4, COMPRESSED_ZSO}, {"CIS", 3, COMPRESSED_NONE},
                 {"ciso", 4, COMPRESSED_NONE}, {"DAX\0", 4, COMPRESSED_NONE}, {"\0\0\0\0", 4, COMPRESSED_NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(compressed_image_kind(reinterpret_cast<const std::uint8_t*>(c.head), c.size), c.kind) << c.head;
    // A null head is answered as no container even though the size claims four readable bytes.
    EXPECT_EQ(compressed_image_kind(nullptr, 4), COMPRESSED_NONE);
}

TEST(CompressedImage, MasteredImagesReadBackByteForByte)
{
    // The tail makes the last block a partial one in every block size.
    bytes plain = read_bytes("../fixtures/data_xorriso.iso");
    // The fixture path is relative, so the tests depend on their working directory. The size check
    // makes sure there are enough blocks to push early ones out of the cache.
    ASSERT_GT(plain.size(), 1u << 20);
    plain.insert(plain.end(), 1000, 0x5A);
    for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
        for (const variant& v : variants) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " " + v.name);
            cw::options how;
            how.kind = kind;
            how.block_size = v.block_size;
            how.align = v.align;
            how.store_every = v.store_every;
            const bytes container = cw::container_bytes(plain, how);
            // Proves that blocks really were compressed, even in the variant that stores every
            // other one; otherwise the decoders might hardly be exercised.
            ASSERT_LT(container.size(), plain.size());
            const std::string path = temp_path("image.cso");
            write_bytes(path, container);
            opened c(path);
            ASSERT_EQ(c.result, BYTE_SOURCE_OPENED);
            EXPECT_EQ(c.image.size, plain.size());

            // In order, in pieces that do not line up with blocks: each block decoded once.
            const std::uint32_t piece = 6151;
            for (std::uint64_t at = 0; at < plain.size(); at += piece) {
                bytes got;
                ASSERT_TRUE(read_range(c.image, at, piece, &got)) << at;
                // The last piece is usually cut short by the end of the image, and `got` has to be
                // exactly that much shorter.
                const std::uint64_t want = std::min<std::uint64_t>(piece, plain.size() - at);
                ASSERT_EQ(got, slice(plain, at, want)) << at;
            }
            // Rounds up to count the partial last block: 3048 bytes in 2048-byte blocks give (3048
            // + 2047) / 2048 = 2. Stored blocks count as decoded too, since the same total is
            // expected of the variants that have them.
            const std::uint64_t blocks = (plain.size() + v.block_size - 1) / v.block_size;
            EXPECT_EQ(byte_source_statistics(c.image).blocks_decoded, blocks);

            // All of it in one request: the blocks' stored bytes come in reads of 256 KiB or more,
            // beside the index's windows of 4,096 entries, not in a read per block.
            {
                // The reads above have already raised the counters, so this request is judged by
                // the difference.
                const byte_source_stats before = byte_source_statistics(c.image);
                bytes whole;
                ASSERT_TRUE(read_range(c.image, 0, static_cast<std::uint32_t>(plain.size()), &whole));
                ASSERT_EQ(whole, plain);
                const byte_source_stats after = byte_source_statistics(c.image);
                EXPECT_EQ(after.blocks_decoded - before.blocks_decoded, blocks);
                // A window of 4,096 entries serves 4,095 blocks, because a block's length needs
                // its own entry and the next one. 5,000 blocks therefore add 5000 / 4095 = 1, and
                // the 2 covers the rounding down of both divisions.
                EXPECT_LE(after.reads - before.reads, container.size() / (256 * 1024) + blocks / 4095 + 2);
                // Index and blocks together are no larger than the container, so a request that
                // fetched much of either twice would go over this.
                EXPECT_LE(after.bytes_read - before.bytes_read, container.size());
            }

            // Anywhere, in any order, which the cache must not confuse.
            std::mt19937 random(v.block_size + v.align);
            for (int i = 0; i < 300; ++i) {
                const std::uint64_t at = random() % plain.size();
                // Sizes run from 0 to one byte under three blocks. A read may thus be empty, stay
                // inside a block or touch four: 6143 bytes starting at the last byte of a
                // 2048-byte block do.
                const auto size = static_cast<std::uint32_t>(random() % (3 * v.block_size));
                bytes got;
                ASSERT_TRUE(read_range(c.image, at, size, &got)) << at;
                ASSERT_EQ(got, slice(plain, at, std::min<std::uint64_t>(size, plain.size() - at))) << at;
            }
            // At and past the end, reads come back short, as a file's do.
            bytes got;
            EXPECT_TRUE(read_range(c.image, plain.size(), 10, &got));
            EXPECT_TRUE(got.empty());
            // Adding the size to this offset wraps around to 9, so a bounds check made by plain
            // addition would take the read for one near the start.
            EXPECT_TRUE(read_range(c.image, UINT64_MAX, 10, &got));
            EXPECT_TRUE(got.empty());
            remove_file(path);
        }
    }
}

TEST(CompressedImage, DescribesItsKindVersionAndBlockSize)
{
    const bytes plain = read_bytes("../fixtures/data_genisoimage.iso");
    const struct {
        compressed_kind kind;
        std::uint8_t version;
        std::uint32_t block_size;
        const char* expected;
    } cases[] = {
        {COMPRESSED_CSO, 1, 2048, "kind=cso\nversion=1\nblock_bytes=2048\n"},
        {COMPRESSED_CSO, 0, 16384, "kind=cso\nversion=0\nblock_bytes=16384\n"},
        {COMPRESSED_ZSO, 1, 4096, "kind=zso\nversion=1\nblock_bytes=4096\n"},
    };
    for (const auto& c : cases) {
        cw::options how;
        how.kind = c.kind;
        how.block_size = c.block_size;
        bytes container = cw::container_bytes(plain, how);
        // The version is patched into a finished container, so nothing else differs between
        // versions. CSO is tried with both 0 and 1.
        container[cw::version_at] = c.version;
        const std::string path = temp_path("described.cso");
        write_bytes(path, container);
        {
            opened o(path);
            ASSERT_EQ(o.result, BYTE_SOURCE_OPENED) << c.expected;
            // The whole text is compared, so an extra line, such as one about the file underneath,
            // would fail as well.
            EXPECT_EQ(source_description(o.image), c.expected);
        }
        remove_file(path);
    }
}

TEST(CompressedImage, RawSectorRunsDecodeEachBlockOnceInBoundedMemory)
{
    // Raw 2352-byte sectors straddle 2048-byte blocks; reading a run of them one sector at a
    // time still decodes each block once, and memory stays that of the cache.
    bytes plain(2352 * 400);
    // The remainder by 251 starts each block at another phase: byte 0 is 0 and byte 2048 is 40.
    // The second term changes every 4096 bytes, so a block served in place of another shows up as
    // wrong data.
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i % 251 ^ i / 4096);
    for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
        SCOPED_TRACE(kind_name(kind));
        cw::options how;
        how.kind = kind;
        const std::string path = temp_path("raw.cso");
        cw::write_container(plain, how, path);
        alloc_hook_reset_peak();
        // Taken after `plain` is built, so the limit below covers only what opening and reading
        // add.
        const std::uint64_t held_before = alloc_hook_live_bytes();
        {
            opened c(path);
            ASSERT_EQ(c.result, BYTE_SOURCE_OPENED);
            for (std::uint32_t sector = 0; sector < 400; ++sector) {
                bytes got;
                // Skips 24 bytes at the front of each sector and 4 at its end. These gaps are far
                // smaller than a block, so every block is still touched.
                ASSERT_TRUE(read_range(c.image, sector * 2352ull + 24, 2324, &got));
                ASSERT_EQ(got, slice(plain, sector * 2352ull + 24, 2324)) << sector;
            }
            // 940,800 bytes are 459 whole blocks and a partial one, hence the 1 added. A sector
            // that ends inside a block must leave it cached for the next sector.
            EXPECT_EQ(byte_source_statistics(c.image).blocks_decoded, plain.size() / 2048 + 1);
        }
        // Four blocks, the run buffer, the record with its index window and zlib's state.
        EXPECT_LT(alloc_hook_peak_bytes() - held_before, 4u * 2048 + 256 * 1024 + 16384 + 64 * 1024);
        remove_file(path);
    }
}

namespace {

// One change to a good container and the answer expected of its opening. `header` also decides
// whether the test demands that nothing at all was allocated.
struct damage {
    const char* name;
    std::function<void(bytes&)> patch;
    byte_source_open_result expected;
    bool header = true;  // refused before the index is read
};

// Stores the value low byte first, as the container's fields are laid out: 0x12345678 becomes 78
// 56 34 12. The buffer must already reach to at + 4.
void put32(bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put64(bytes& b, std::size_t at, std::uint64_t v)
{
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

TEST(CompressedImage, DamagedHeadersAndIndexesAreRefusedAtOpening)
{
    const bytes plain = read_bytes("../fixtures/data_genisoimage.iso");
    // The index has one entry more than this, and entry `blocks` marks the end of the last block.
    const std::uint32_t blocks = static_cast<std::uint32_t>(plain.size() / 2048);
    // The undamaged case is the control. Cases marked false have plausible header fields and fail
    // only against the index. A size of 1 TiB needs 2^29 blocks of 2048 bytes and so 2 GiB of
    // 4-byte entries, which the file's size alone rules out. Rounding 2^64 - 1 up to whole blocks
    // by adding 2047 would wrap to 2046 and give no blocks at all.
    const damage damages[] = {
        {"undamaged", [](bytes&) {}, BYTE_SOURCE_OPENED, false},
        {"magic only", [](bytes& b) { b.resize(4); }, BYTE_SOURCE_DAMAGED},
        {"header one byte short", [](bytes& b) { b.resize(23); }, BYTE_SOURCE_DAMAGED},
        {"header size 32", [](bytes& b) { put32(b, cw::header_size_at, 32); }, BYTE_SOURCE_DAMAGED},
        {"header size 0", [](bytes& b) { put32(b, cw::header_size_at, 0); }, BYTE_SOURCE_DAMAGED},
        {"block size 1024", [](bytes& b) { put32(b, cw::block_size_at, 1024); }, BYTE_SOURCE_DAMAGED},
        {"block size 3072, no power of two", [](bytes& b) { put32(b, cw::block_size_at, 3072); }, BYTE_SOURCE_DAMAGED},
        {"block size 2 MiB", [](bytes& b) { put32(b, cw::block_size_at, 2u << 20); }, BYTE_SOURCE_DAMAGED},
        {"block size 1 MiB, which the index does not fit", [](bytes& b) { put32(b, cw::block_size_at, 1u << 20); }, BYTE_SOURCE_DAMAGED, false},
        {"block size 0", [](bytes& b) { put32(b, cw::block_size_at, 0); }, BYTE_SOURCE_DAMAGED},
        {"version 2", [](bytes& b) { b[cw::version_at] = 2; }, BYTE_SOURCE_DAMAGED},
        {"align 32", [](bytes& b) { b[cw::align_at] = 32; }, BYTE_SOURCE_DAMAGED},
        {"uncompressed size 0", [](bytes& b) { put64(b, cw::total_at, 0); }, BYTE_SOURCE_DAMAGED},
        {"uncompressed size a block more than the index", [&](bytes& b) { put64(b, cw::total_at, plain.size() + 2048); }, BYTE_SOURCE_DAMAGED, false},
        {"uncompressed size a byte more than the index", [&](bytes& b) { put64(b, cw::total_at, plain.size() + 1); }, BYTE_SOURCE_DAMAGED, false},
        {"uncompressed size a block less than the index", [&](bytes& b) { put64(b, cw::total_at, plain.size() - 2048); }, BYTE_SOURCE_DAMAGED, false},
        {"uncompressed size of 1 TiB, an index larger than the file", [](bytes& b) { put64(b, cw::total_at, 1ull << 40); }, BYTE_SOURCE_DAMAGED},
        {"uncompressed size 2^64 - 1", [](bytes& b) { put64(b, cw::total_at, UINT64_MAX); }, BYTE_SOURCE_DAMAGED},
        {"index cut short", [&](bytes& b) { b.resize(cw::index_at + blocks * 2); }, BYTE_SOURCE_DAMAGED},
        {"first block not where the index ends", [](bytes& b) { cw::set_index_entry(b, 0, cw::index_entry(b, 0) + 1); }, BYTE_SOURCE_DAMAGED, false},
        {"last entry beyond the file",
         [&](bytes& b) { cw::set_index_entry(b, blocks, static_cast<std::uint32_t>(b.size() + 1)); }, BYTE_SOURCE_DAMAGED, false},
        {"bytes after the last block", [](bytes& b) { b.push_back(0); }, BYTE_SOURCE_DAMAGED, false},
        {"entries going backwards",
         [](bytes& b) { cw::set_index_entry(b, 10, cw::index_entry(b, 12)); }, BYTE_SOURCE_DAMAGED, false},
        {"entry going backwards to before the index", [](bytes& b) { cw::set_index_entry(b, 5, 0); }, BYTE_SOURCE_DAMAGED, false},
        {"stored length longer than a block can be",
         [&](bytes& b) {
             // Adds 2048 + 16 + 64 + 1 = 2129 bytes to whatever the last block already held.
             b.resize(b.size() + 2048 + 2048 / 128 + 64 + 1, 0);
             // Moving the end entry to the new end of the file leaves no bytes after the last
             // block, so the length is the only thing wrong.
             cw::set_index_entry(b, blocks, static_cast<std::uint32_t>(b.size()));
         },
         BYTE_SOURCE_DAMAGED, false},
    };
    for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
        cw::options how;
        how.kind = kind;
        const bytes good = cw::container_bytes(plain, how);
        for (const damage& d : damages) {
            // Each patch works on a fresh copy, so damage does not pile up from case to case.
            bytes patched = good;
            d.patch(patched);
            const open_outcome outcome = open_result(patched);
            EXPECT_EQ(outcome.result, d.expected) << kind_name(kind) << ": " << d.name;
            // A header refused from its fields and the file's size alone: nothing was allocated.
            if (d.header) {
                EXPECT_EQ(outcome.allocations, 0u) << d.name;
            }
            // An index refused: nothing was allocated for the blocks it describes, only the
            // container's record with its window of the index.
            if (d.expected == BYTE_SOURCE_DAMAGED) {
                // The limit is 17,408 bytes: a window of 4,096 four-byte entries and 1 KiB for the
                // record.
                EXPECT_LE(outcome.peak, sizeof(std::uint32_t) * 4096 + 1024) << kind_name(kind) << ": " << d.name;
            }
        }
    }
    // The versions each format knows.
    for (const auto& [kind, version, expected] :
         {std::tuple{COMPRESSED_CSO, 0, BYTE_SOURCE_OPENED}, std::tuple{COMPRESSED_CSO, 1, BYTE_SOURCE_OPENED},
          std::tuple{COMPRESSED_ZSO, 0, BYTE_SOURCE_DAMAGED}, std::tuple{COMPRESSED_ZSO, 1, BYTE_SOURCE_OPENED},
          std::tuple{COMPRESSED_ZSO, 2, BYTE_SOURCE_DAMAGED}}) {
        cw::options how;
        how.kind = kind;
        bytes container = cw::container_bytes(plain, how);
        container[cw::version_at] = static_cast<std::uint8_t>(version);
        EXPECT_EQ(open_result(container).result, expected) << kind_name(kind) << " version " << version;
    }
}

TEST(CompressedImage, DamagedBlocksFailTheirReadsOnly)
{
    const bytes plain = read_bytes("../fixtures/data_genisoimage.iso");
    // The volume descriptor's block: one that compresses, so that its stored length is short.
    const std::uint32_t bad = 16;
    const bytes bad_block = slice(plain, bad * 2048ull, 2048);
    // A repeating pattern longer than a block: its one long match runs across the block's end.
    bytes longer(3000);
    // 3000 bytes decode to 952 more than the block may hold, so a decoder that trusted the stream
    // would write past its buffer.
    for (std::size_t i = 0; i < longer.size(); ++i)
        longer[i] = static_cast<std::uint8_t>(i % 7);
    const bytes half = slice(bad_block, 0, 1024);
    for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
        auto pack = [&](const bytes& b) { return kind == COMPRESSED_CSO ? cw::deflate_raw(b) : cw::lz4_compress(b); };
        bytes cut = pack(bad_block);
        cut.resize(cut.size() / 2);
        // The garbage fails at once in each format. In deflate the low bits of 0xFF announce the
        // reserved block type. In LZ4 the token 0x0F has no literals and starts a match, whose
        // offset of 65,535 points before the beginning of the output.
        const struct {
            const char* name;
            bytes payload;  // empty: the block's entry is patched instead
        } cases[] = {
            {"decodes to more than its size", pack(longer)},
            {"decodes to half its size", pack(half)},
            {"stream cut in half", cut},
            {"garbage", kind == COMPRESSED_CSO ? bytes{0xFF, 0xFF, 0xFF, 0xFF} : bytes{0x0F, 0xFF, 0xFF, 0x10}},
            {"marked stored but shorter than a block", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ": " + c.name);
            cw::options how;
            how.kind = kind;
            if (!c.payload.empty())
                how.payloads[bad] = c.payload;
            // The index is built around the replaced payload, so offsets and lengths agree and
            // only the block's content is bad.
            bytes container = cw::container_bytes(plain, how);
            // The top bit of an entry marks its block as stored. The bytes stay compressed and so
            // are fewer than the 2048 a stored block must have.
            if (c.payload.empty())
                cw::set_index_entry(container, bad, cw::index_entry(container, bad) | 0x80000000u);
            const std::string path = temp_path("bad_block.cso");
            write_bytes(path, container);
            opened o(path);
            // Opening does not decode blocks, so the damage has to go unnoticed until the block is
            // read.
            ASSERT_EQ(o.result, BYTE_SOURCE_OPENED);
            bytes got;
            // The ten bytes lie within the first half of the block, which the half-size stream
            // does decode, yet the read must fail because the block as a whole is wrong.
            EXPECT_FALSE(read_range(o.image, bad * 2048ull + 100, 10, &got));
            // Starts in the good block before the bad one. The read must fail outright and not
            // come back short with the good half.
            EXPECT_FALSE(read_range(o.image, (bad - 1) * 2048ull, 4096, &got));
            // The blocks beside it read as ever, before and after the failure.
            ASSERT_TRUE(read_range(o.image, (bad - 1) * 2048ull, 2048, &got));
            EXPECT_EQ(got, slice(plain, (bad - 1) * 2048ull, 2048));
            ASSERT_TRUE(read_range(o.image, (bad + 1) * 2048ull, 2048, &got));
            EXPECT_EQ(got, slice(plain, (bad + 1) * 2048ull, 2048));
            // Asked again after the neighbours were read, to show that the failed block was not
            // left in the cache as if it were good.
            EXPECT_FALSE(read_range(o.image, bad * 2048ull, 1, &got));
            remove_file(path);
        }
    }
}

TEST(CompressedImage, EveryAllocationFailureIsReportedAndNothingLeaks)
{
    const bytes plain = read_bytes("../fixtures/data_genisoimage.iso");
    for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
        cw::options how;
        how.kind = kind;
        const std::string path = temp_path("alloc.cso");
        cw::write_container(plain, how, path);
        bool opened_once = false;
        // Fails the first allocation, then the second and so on, until an opening needs fewer than
        // `nth` and succeeds.
        for (std::uint64_t nth = 1; nth < 20 && !opened_once; ++nth) {
            const std::int64_t live = alloc_hook_live();
            // Armed before the file is opened, so allocations made there count too; a failure
            // there would leave the result at -9 and miss the expected answer.
            alloc_hook_fail_nth(nth);
            {
                opened o(path);
                opened_once = o.result == BYTE_SOURCE_OPENED;
                if (!opened_once) {
                    EXPECT_EQ(o.result, BYTE_SOURCE_NO_MEMORY) << kind_name(kind) << " allocation " << nth;
                }
            }
            // Disarmed only after `o` is destroyed, so closing also runs with the hook set and the
            // live count below is taken with everything released.
            alloc_hook_fail_nth(0);
            EXPECT_EQ(alloc_hook_live(), live) << kind_name(kind) << " allocation " << nth;
        }
        // Without this, a loop that reached its limit without ever opening the container would
        // pass.
        EXPECT_TRUE(opened_once) << kind_name(kind);
        remove_file(path);
    }
}

TEST(CompressedImage, DiscImageFindsEveryLayoutInside)
{
    // `block` is the user data each sector of that format carries; the volume is built with it as
    // its block size.
    const struct {
        std::uint32_t block;
        sector_format format;
    } layouts[] = {{2048, SECTOR_FORMAT_ISO},         {2048, SECTOR_FORMAT_MODE1},         {2336, SECTOR_FORMAT_MODE2},
                   {2048, SECTOR_FORMAT_MODE2_FORM1}, {2324, SECTOR_FORMAT_MODE2_FORM2},   {2048, SECTOR_FORMAT_MODE1_SUB},
                   {2336, SECTOR_FORMAT_MODE2_SUB},   {2048, SECTOR_FORMAT_MODE2_FORM1_SUB}, {2324, SECTOR_FORMAT_MODE2_FORM2_SUB}};
    // The 70,000-byte file takes 35 sectors of 2048 bytes, so the images extend over several
    // container blocks.
    const iso_builder::dir_spec root{"", {{"SYSTEM.CNF;1", bytes(40, 'c')}, {"DATA.BIN;1", bytes(70000, 'd')}}, {}};
    for (const auto& layout : layouts) {
        const iso_builder::volume v = iso_builder::build_tree(root, layout.block);
        const bytes image = iso_builder::image_bytes(v, layout.format);
        for (compressed_kind kind : {COMPRESSED_CSO, COMPRESSED_ZSO}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + " layout " + std::to_string(layout.format));
            cw::options how;
            how.kind = kind;
            // Raw sectors of 2352 bytes do not divide 16384 evenly, so some of them lie across two
            // container blocks.
            how.block_size = 16384;
            // The name does not hint at a container, so it has to be recognised by its content.
            const std::string path = temp_path("layout.bin");
            cw::write_container(image, how, path);
            disc_image opened_image{};
            ASSERT_EQ(disc_image_open(path.c_str(), &opened_image), 1);
            EXPECT_EQ(opened_image.format, layout.format);
            // Offsets in the image do not correspond to offsets in the file, so the source must
            // not offer a file range to read directly.
            EXPECT_EQ(opened_image.source.ops->file_range, nullptr) << "read through the container";
            // The size is that of the unpacked image, from which the sector count follows.
            EXPECT_EQ(opened_image.size, image.size());
            const std::uint64_t sectors = disc_image_sector_count(opened_image);
            EXPECT_EQ(sectors, v.data.size() / layout.block);
            bytes got(static_cast<std::size_t>(sectors) * layout.block);
            ASSERT_EQ(disc_image_read_sectors(opened_image, 0, static_cast<std::uint32_t>(sectors), got.data()), 1);
            EXPECT_EQ(got, v.data);
            // Past the end of the data, as past the end of a file.
            stdout_capture_start();
            // The failure is also reported on standard output, which is captured here so that the
            // exact message can be compared.
            EXPECT_EQ(disc_image_read_sectors(opened_image, static_cast<std::uint32_t>(sectors), 1, got.data()), 0);
            EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n");
            EXPECT_EQ(disc_image_close(opened_image), 0);
            remove_file(path);
        }
    }
    // A plain image has no container; a container of no disc is no image.
    const std::string plain_path = temp_path("plain.iso");
    write_bytes(plain_path, iso_builder::image_bytes(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO));
    disc_image plain{};
    ASSERT_EQ(disc_image_open(plain_path.c_str(), &plain), 1);
    EXPECT_NE(plain.source.ops->file_range, nullptr) << "the file itself";
    disc_image_close(plain);
    const std::string zeros = temp_path("zeros.cso");
    // The container itself is well formed, but its 64 KiB of zeros match no sector layout, so the
    // answer is 0 and there is nothing to close.
    cw::write_container(bytes(64 * 1024, 0), cw::options{}, zeros);
    disc_image none{};
    EXPECT_EQ(disc_image_open(zeros.c_str(), &none), 0);
}
