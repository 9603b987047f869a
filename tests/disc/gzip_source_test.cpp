// gzip streams made by gzip and pigz read back as the image they hold, in order and at random;
// checkpoints kept within their bound on a long stream; the damaged streams' table; and what a
// read costs after opening.
#include "disc/gzip_source.h"
#include "platform/alloc_hook.h"
#include "tests/support/memory_source.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

namespace {

// Opens gzip streams over a memory source and checks that reads at any offset give the bytes of
// the image inside. Opening decodes the stream to its end, so damage is refused there and not by a
// later read. Reads then start from a checkpoint, and the statistics and described fields show how
// many checkpoints are kept and how much decoding a read took.
const std::string fixtures = "../fixtures/";

// Owns the compressed bytes and the source reading them. inner has to outlive the source, and a
// test can move its failure window while the source is open. Only a successful open leaves
// something to close.
struct gz_opened {
    memory_source_state inner;
    byte_source source{};
    gzip_open_result result = GZIP_READ_FAILED;
    const char* reason = nullptr;

    explicit gz_opened(bytes stream)
    {
        inner.bytes = std::move(stream);
        result = gzip_source_open(memory_source(&inner), &source, &reason);
    }
    ~gz_opened()
    {
        if (result == GZIP_OPENED)
            source.ops->close(source.state);
    }
    host_read_result read(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* got)
    {
        return source.ops->read_at(source.state, offset, buffer, size, got);
    }
    // Finds one number by letting describe report its fields and keeping the value whose key
    // matches. A key that is never reported gives UINT64_MAX, which no equality or upper bound in
    // these tests accepts.
    std::uint64_t field(const char* key)
    {
        struct wanted {
            const char* key;
            std::uint64_t value;
        } w{key, UINT64_MAX};
        byte_source_fields fields{&w, [](void*, const char*, const char*) {},
                                  [](void* context, const char* k, std::uint64_t value) {
                                      auto* x = static_cast<wanted*>(context);
                                      if (std::strcmp(k, x->key) == 0)
                                          x->value = value;
                                  }};
        source.ops->describe(source.state, &fields);
        return w.value;
    }
};

bytes read_all(gz_opened& g, std::uint32_t piece)
{
    bytes out(static_cast<std::size_t>(g.source.size));
    for (std::uint64_t at = 0; at < out.size(); at += piece) {
        std::uint32_t got = 0;
        // The last piece is cut to fit, so a count below want is a failure and not the end of the
        // image.
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece, out.size() - at));
        if (g.read(at, out.data() + at, want, &got) != HOST_READ_DONE || got != want)
            return {};
    }
    return out;
}

}  // namespace

TEST(GzipSource, StreamsOfGzipAndPigzHoldTheirImage)
{
    const bytes iso = read_bytes(fixtures + "boot_xorriso.iso");
    // A gzip stream may be several members end to end, whose data joins into one image. The third
    // fixture has three and must still read as one.
    const struct {
        const char* file;
        std::uint64_t members;
    } cases[] = {{"boot_xorriso.iso.gz", 1}, {"boot_xorriso.pigz.iso.gz", 1}, {"boot_xorriso.members.iso.gz", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        gz_opened g(read_bytes(fixtures + c.file));
        ASSERT_EQ(g.result, GZIP_OPENED) << (g.reason ? g.reason : "");
        EXPECT_EQ(g.source.size, iso.size());
        EXPECT_EQ(g.field("members"), c.members);
        for (std::uint32_t piece : {65536u, 9973u, 2048u * 128})
            EXPECT_TRUE(read_all(g, piece) == iso) << "piece " << piece;
        // Backwards, each read from the checkpoint before it.
        bytes back(iso.size());
        // min() cuts the last piece to what is left, so end comes down to exactly 0 and the
        // unsigned subtraction does not wrap.
        for (std::uint64_t end = iso.size(); end > 0;) {
            const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 300000));
            std::uint32_t got = 0;
            ASSERT_EQ(g.read(end - piece, back.data() + (end - piece), piece, &got), HOST_READ_DONE);
            ASSERT_EQ(got, piece);
            end -= piece;
        }
        EXPECT_TRUE(back == iso);
    }
}

TEST(GzipSource, LongStreamKeepsItsCheckpointsWithinTheirBound)
{
    // 340 MiB of numbered 256-byte lines (make_gzip.sh): more than 160 checkpoints 1 MiB apart.
    gz_opened g(read_bytes(fixtures + "boot_xorriso.pattern.gz"));
    ASSERT_EQ(g.result, GZIP_OPENED) << (g.reason ? g.reason : "");
    ASSERT_EQ(g.source.size, std::uint64_t{340} << 20);
    // Thinning drops every other checkpoint and doubles the spacing, so the number kept stays
    // between about half the bound and the bound.
    EXPECT_LE(g.field("checkpoints"), gzip_checkpoints_max);
    EXPECT_GE(g.field("checkpoints"), gzip_checkpoints_max / 2 - 1);
    // 340 checkpoints 1 MiB apart are thinned twice: 4 MiB apart, 85 of them.
    const std::uint64_t spacing = 4 * gzip_first_spacing;
    EXPECT_EQ(g.field("spacing"), spacing);
    std::uint64_t seed = 99;
    std::vector<std::uint8_t> buffer(100000);
    for (int i = 0; i < 40; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t offset = (seed >> 16) % g.source.size;
        std::uint32_t got = 0;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), g.source.size - offset));
        ASSERT_EQ(g.read(offset, buffer.data(), want, &got), HOST_READ_DONE) << offset;
        ASSERT_EQ(got, want);
        // An odd step reaches each of the 256 places in a line in turn; a full buffer of 100000
        // bytes is checked at 1031 places.
        for (std::uint32_t k = 0; k < got; k += 97) {
            const std::uint64_t at = offset + k;
            const std::uint8_t expected = at % 256 < 4 ? static_cast<std::uint8_t>((at / 256) >> (8 * (at % 256)))
                                                       : static_cast<std::uint8_t>(at >> 20);
            ASSERT_EQ(buffer[k], expected) << "offset " << at;
        }
        // A read decodes from the checkpoint before it: at most the spacing, the block that
        // crosses it (256 KiB here), and the read itself.
        const std::uint64_t decoded_before = g.source.ops->statistics(g.source.state).blocks_decoded;
        ASSERT_EQ(g.read(offset, buffer.data(), want, &got), HOST_READ_DONE);
        const std::uint64_t windows = g.source.ops->statistics(g.source.state).blocks_decoded - decoded_before;
        // With a spacing of 4 MiB and a read of 100000 bytes the sum is 4556448, which is 139
        // whole windows of 32 KiB; the 4 to spare make the limit 143.
        EXPECT_LE(windows, (spacing + 256 * 1024 + want) / 32768 + 4) << offset;
    }
}

TEST(GzipSource, DamagedStreamsAreRefusedWithTheirReason)
{
    const bytes good = read_bytes(fixtures + "boot_xorriso.iso.gz");
    ASSERT_GT(good.size(), 100u);
    // The sum wraps within the byte, so 0xFF plus 1 becomes 0 and still differs from the good
    // stream.
    auto changed = [&good](std::size_t at, int delta) {
        bytes b = good;
        b[at] = static_cast<std::uint8_t>(b[at] + delta);
        return b;
    };
    bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // A member ends in eight bytes, its CRC-32 at size - 8 and its length at size - 4. The two
    // rows that are off by one change the low byte of each.
    bytes no_trailer(good.begin(), good.end() - 8);
    bytes garbage = good;
    garbage.insert(garbage.end(), {'P', 'K', 3, 4});
    // Zero padding after the last member is accepted and must not add to the image's size; other
    // bytes that do not begin a member are refused.
    bytes zeros_after = good;
    zeros_after.insert(zeros_after.end(), 4096, 0);
    // 40 bytes reach past the ten-byte fixed header, so this counts as a member begun and not
    // finished, not as foreign data.
    bytes second_cut = good;
    second_cut.insert(second_cut.end(), good.begin(), good.begin() + 40);
    bytes broken_data = good;
    for (std::size_t i = 200; i < 260; ++i)
        broken_data[i] = 0xFF;
    // Method 7 in the second row is not deflate, which is 8, so the magic alone does not make a
    // stream gzip. A null reason means that the text is not compared.
    const struct {
        const char* name;
        bytes stream;
        gzip_open_result result;
        const char* reason;
    } cases[] = {
        {"not gzip", {'B', 'Z', 'h', '9'}, GZIP_NOT_GZIP, nullptr},
        {"gzip magic, another method", {0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3}, GZIP_NOT_GZIP, nullptr},
        {"cut in the middle", cut, GZIP_DAMAGED, "The gzip stream ends in the middle"},
        {"without its trailer", no_trailer, GZIP_DAMAGED, "The gzip stream ends in the middle"},
        {"CRC-32 off by one", changed(good.size() - 8, 1), GZIP_DAMAGED,
         "A gzip member's CRC-32 or length does not match its data"},
        {"length off by one", changed(good.size() - 4, 1), GZIP_DAMAGED,
         "A gzip member's CRC-32 or length does not match its data"},
        {"deflate data damaged", broken_data, GZIP_DAMAGED, nullptr},
        {"another file after it", garbage, GZIP_DAMAGED, "Data that is not gzip follows the gzip stream"},
        {"a second member cut short", second_cut, GZIP_DAMAGED, "The gzip stream ends in the middle"},
        {"header alone", bytes(good.begin(), good.begin() + 10), GZIP_DAMAGED, "The gzip stream ends in the middle"},
        {"zeros after it", zeros_after, GZIP_OPENED, nullptr},
    };
    for (const auto& c : cases) {
        memory_source_state inner;
        inner.bytes = c.stream;
        byte_source out{};
        std::memset(&out, 0xAB, sizeof out);
        const char* reason = nullptr;
        // Counted once inner holds its copy of the stream, so coming back to this number means
        // that a refused open freed all it took.
        const std::int64_t live = alloc_hook_live();
        const gzip_open_result r = gzip_source_open(memory_source(&inner), &out, &reason);
        EXPECT_EQ(r, c.result) << c.name;
        if (c.reason) {
            EXPECT_STREQ(reason ? reason : "", c.reason) << c.name;
        }
        if (r == GZIP_OPENED) {
            EXPECT_EQ(out.size, read_bytes(fixtures + "boot_xorriso.iso").size()) << c.name;
            out.ops->close(out.state);
            // A successful open takes over inner, so closing the source has to close inner too;
            // after a refusal it stays with the caller.
            EXPECT_TRUE(inner.closed) << c.name;
            continue;
        }
        EXPECT_FALSE(inner.closed) << c.name << ": the caller's inner source was closed";
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&out);
        for (std::size_t b = 0; b < sizeof out; ++b)
            ASSERT_EQ(raw[b], 0xAB) << c.name << ": out written at byte " << b;
    }
}

TEST(GzipSource, AReadNearTheStartDecodesLittleAfterOpening)
{
    gz_opened g(read_bytes(fixtures + "boot_xorriso.pattern.gz"));
    ASSERT_EQ(g.result, GZIP_OPENED);
    // Opening has already decoded the whole stream, so only the difference between two snapshots
    // tells what one read costs.
    const byte_source_stats before = g.source.ops->statistics(g.source.state);
    std::uint8_t sector[2048];
    std::uint32_t got = 0;
    ASSERT_EQ(g.read(16 * 2048, sector, sizeof sector, &got), HOST_READ_DONE);
    const byte_source_stats after = g.source.ops->statistics(g.source.state);
    // Up to the sector's end, in windows of 32 KiB: two of them.
    EXPECT_LE(after.blocks_decoded - before.blocks_decoded, 3u);
    EXPECT_LE(after.bytes_read - before.bytes_read, 64 * 1024u);
}

TEST(GzipSource, ReadFailuresBelowAreReadFailures)
{
    const bytes stream = read_bytes(fixtures + "boot_xorriso.pigz.iso.gz");
    {
        memory_source_state inner;
        inner.bytes = stream;
        // One failing byte in the middle is enough, since opening decodes through to the end.
        inner.fail_from = stream.size() / 2;
        inner.fail_to = stream.size() / 2 + 1;
        byte_source out{};
        EXPECT_EQ(gzip_source_open(memory_source(&inner), &out, nullptr), GZIP_READ_FAILED);
        EXPECT_FALSE(inner.closed);
    }
    gz_opened g(stream);
    ASSERT_EQ(g.result, GZIP_OPENED);
    g.inner.fail_from = 0;
    g.inner.fail_to = stream.size();
    std::vector<std::uint8_t> buffer(4096);
    std::uint32_t got = 0;
    EXPECT_EQ(g.read(0, buffer.data(), 4096, &got), HOST_READ_FAILED);
    // An empty window turns the failures off. The same read must then give the right bytes, so a
    // failed read may not leave the source unusable.
    g.inner.fail_to = 0;
    EXPECT_EQ(g.read(0, buffer.data(), 4096, &got), HOST_READ_DONE);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), read_bytes(fixtures + "boot_xorriso.iso").begin()));
}

TEST(GzipSource, EveryAllocationFailureLeavesNothingHeld)
{
    const bytes stream = read_bytes(fixtures + "boot_xorriso.members.iso.gz");
    // Each round fails a later allocation than the one before. The first open that succeeds has
    // outrun the allocations it makes, and closing it must bring the live count back to where it
    // was.
    for (int fail_at = 1;; ++fail_at) {
        memory_source_state inner;
        inner.bytes = stream;
        byte_source out{};
        const std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(static_cast<std::uint64_t>(fail_at));
        const gzip_open_result r = gzip_source_open(memory_source(&inner), &out, nullptr);
        alloc_hook_fail_nth(0);
        if (r == GZIP_OPENED) {
            out.ops->close(out.state);
            EXPECT_EQ(alloc_hook_live(), live);
            break;
        }
        ASSERT_EQ(r, GZIP_NO_MEMORY) << "allocation " << fail_at;
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << fail_at;
        ASSERT_LT(fail_at, 100);
    }
}
