// A file's bytes passed on in pieces, and copied into a file being saved, in every layout: the
// same bytes as the file holds, from any starting byte, in pieces that never exceed the buffer.
#include "disc/iso_file_stream.h"
#include "tests/support/iso_builder.h"
#include "tests/support/open_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using iso_builder::bytes;

namespace {

// A file of 2.5 pieces, so that a full piece, a cut one and a last partial sector all occur.
bytes numbered(std::size_t size)
{
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + i / 2048) & 0xFF);
    return data;
}

struct collected {
    bytes data;
    std::uint32_t largest_piece = 0;
    std::uint32_t pieces = 0;
};

int collect(void* context, const std::uint8_t* piece, std::uint32_t size)
{
    auto* c = static_cast<collected*>(context);
    c->data.insert(c->data.end(), piece, piece + size);
    c->largest_piece = size > c->largest_piece ? size : c->largest_piece;
    ++c->pieces;
    return 0;
}

const struct {
    std::uint32_t block;
    sector_format format;
} layouts[] = {
    {2048, SECTOR_FORMAT_ISO},         {2048, SECTOR_FORMAT_MODE1}, {2048, SECTOR_FORMAT_MODE2_FORM1},
    {2336, SECTOR_FORMAT_MODE2},       {2324, SECTOR_FORMAT_MODE2_FORM2},
};

}  // namespace

TEST(IsoStreamFile, EveryLayoutEveryStartGivesTheFileInBoundedPieces)
{
    for (const auto& layout : layouts) {
        const std::size_t size = std::size_t{iso_stream_sectors} * layout.block * 5 / 2 + 777;
        const bytes data = numbered(size);
        const iso_builder::volume v = iso_builder::build_tree({"", {{"BIG.ELF;1", data}}, {}}, layout.block);
        open_image img(v, layout.format);
        ASSERT_EQ(img.image.format, layout.format);
        const iso_file_entry entry{"BIG.ELF", iso_builder::file_extent(v, "BIG.ELF;1"), static_cast<std::uint32_t>(size)};
        const std::uint32_t piece = iso_stream_sectors * layout.block;
        const std::uint32_t starts[] = {0, 1, layout.block - 1, layout.block, piece - 1, piece + 5,
                                        static_cast<std::uint32_t>(size - 1), static_cast<std::uint32_t>(size)};
        for (std::uint32_t from : starts) {
            collected c;
            ASSERT_EQ(iso_stream_file(img.image, &entry, from, collect, &c), 0) << layout.block << " from " << from;
            EXPECT_TRUE(c.data == bytes(data.begin() + from, data.end())) << layout.block << " from " << from;
            EXPECT_LE(c.largest_piece, piece) << layout.block << " from " << from;
            // One piece per buffer's worth: the first, cut by `from`, and the rest.
            const std::uint64_t expected_pieces =
                from == size ? 0 : (std::uint64_t{size} - from + from % layout.block + piece - 1) / piece;
            EXPECT_EQ(c.pieces, expected_pieces) << layout.block << " from " << from;
        }
    }
}

TEST(IsoStreamFile, ASinkThatStopsAndAFilePastTheEndStopTheStream)
{
    const bytes data = numbered(5000);
    const iso_builder::volume v = iso_builder::build_tree({"", {{"A.ELF;1", data}}, {}}, 2048);
    open_image img(v);
    const std::uint32_t extent = iso_builder::file_extent(v, "A.ELF;1");
    iso_file_entry entry{"A.ELF", extent, 5000};
    auto stop = [](void*, const std::uint8_t*, std::uint32_t) { return 7; };
    EXPECT_EQ(iso_stream_file(img.image, &entry, 0, stop, nullptr), 7);
    collected c;
    EXPECT_EQ(iso_stream_file(img.image, &entry, 5001, collect, &c), -2);  // past its own end

    // A size that reaches past the image is refused before anything is read or allocated.
    entry.size = static_cast<std::uint32_t>(img.image.size - std::uint64_t{extent} * 2048 + 1);
    EXPECT_EQ(iso_stream_file(img.image, &entry, 0, collect, &c), -2);
    EXPECT_EQ(c.pieces, 0u);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> target(std::tmpfile(), std::fclose);
    ASSERT_TRUE(target);
    EXPECT_EQ(iso_copy_file(img.image, &entry, target.get()), ISO_COPY_READ_FAILED);
}

// The copy into a file: from a plain image inside the kernel where the platform can, from the
// others through the buffer; the file holds exactly the bytes either way.
TEST(IsoCopyFile, EveryLayoutWritesExactlyTheFile)
{
    for (const auto& layout : layouts) {
        const std::size_t size = std::size_t{iso_stream_sectors} * layout.block + 4321;
        const bytes data = numbered(size);
        const iso_builder::volume v = iso_builder::build_tree({"", {{"BIG.ELF;1", data}}, {}}, layout.block);
        open_image img(v, layout.format);
        const iso_file_entry entry{"BIG.ELF", iso_builder::file_extent(v, "BIG.ELF;1"), static_cast<std::uint32_t>(size)};
        const std::string path = temp_path("copy.elf");
        std::FILE* target = std::fopen(path.c_str(), "wb");
        ASSERT_NE(target, nullptr);
        // Something before the copy: it lands after the stream's own buffered bytes.
        std::fputs("head", target);
        EXPECT_EQ(iso_copy_file(img.image, &entry, target), ISO_COPY_DONE) << layout.block;
        ASSERT_EQ(std::fclose(target), 0);
        bytes expected = {'h', 'e', 'a', 'd'};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_TRUE(read_bytes(path) == expected) << layout.block;
        remove_file(path);
    }
}
