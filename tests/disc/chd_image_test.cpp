// CHD files made by chdman read back byte for byte (a DVD's logical bytes; a CD track's sectors,
// whose sync and ECC the reader restores), the parity against chdman's own, the cost of a
// sequential read, and what opening holds when memory runs out.
#include "disc/cd_ecc.h"
#include "disc/chd_image.h"
#include "platform/alloc_hook.h"
#include "tests/support/chd_writer.h"
#include "tests/support/iso_builder.h"
#include "tests/support/open_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using chd_writer::bytes;

namespace {

const std::string fixtures = "../fixtures/";

// An open CHD over its file's source, closed by the destructor.
struct opened {
    byte_source file{};
    byte_source image{};
    int result = -9;
    char refusal[byte_source_refusal_size] = "";

    explicit opened(const std::string& path)
    {
        std::uint8_t head[chd_header_size] = {};
        std::uint32_t got = 0;
        if (byte_source_open_file(path.c_str(), &file) != BYTE_SOURCE_OPENED)
            return;
        if (byte_source_read_at(file, 0, head, sizeof head, &got) != HOST_READ_DONE)
            return;
        result = chd_image_open(file, head, got, &image, refusal);
        if (result == BYTE_SOURCE_OPENED)
            file = byte_source{};  // the image's now
    }
    ~opened()
    {
        byte_source_close(&image);
        byte_source_close(&file);
    }
};

bool chd_read(const byte_source& image, std::uint64_t offset, void* dest, std::uint32_t size, std::uint32_t* got)
{
    return byte_source_read_at(image, offset, dest, size, got) == HOST_READ_DONE;
}

// Everything the image presents, read in pieces of `piece` bytes; empty when a read fails.
bytes read_all(const byte_source& image, std::uint32_t piece)
{
    bytes out(static_cast<std::size_t>(image.size));
    for (std::uint64_t at = 0; at < out.size(); at += piece) {
        std::uint32_t got = 0;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece, out.size() - at));
        if (!chd_read(image, at, out.data() + at, want, &got) || got != want)
            return {};
    }
    return out;
}

}  // namespace

TEST(ChdImage, ChdmansFilesPresentTheBytesTheyWereMadeFrom)
{
    // Each CD file's track as chdman itself extracts it (sync and ECC made again by chdman), or
    // the ISO the DVD files and the cooked CD files were made from.
    const std::string iso = fixtures + "boot_xorriso.iso";
    const std::string mode1 = fixtures + "boot_xorriso.bin-mode1.bin";
    const std::string mode2 = fixtures + "boot_xorriso.bin-mode2.bin";
    const struct {
        const char* variant;
        const std::string& expected;
    } cases[] = {
        {"dvd-none", iso},      {"dvd-default", iso},    {"dvd-zlib", iso},          {"dvd-lzma", iso},
        {"dvd-huff", iso},      {"dvd-flac", iso},       {"dvd-default-2048", iso},  {"dvd-zlib+huff-2048", iso},
        {"dvd-untagged", iso},  {"cd-mode1", mode1},     {"cd-mode1-cdzl", mode1},   {"cd-mode1-cdlz", mode1},
        {"cd-mode1-cdfl", mode1}, {"cd-mode2", mode2},   {"cd-mode2-cdzl", mode2},   {"cd-iso", iso},
        {"cd-iso-cdzl", iso},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const bytes expected = read_bytes(c.expected);
        ASSERT_FALSE(expected.empty());
        opened chd(fixtures + "boot_xorriso." + c.variant + ".chd");
        ASSERT_EQ(chd.result, BYTE_SOURCE_OPENED) << chd.refusal;
        ASSERT_EQ(chd.image.size, expected.size());
        // Pieces that do not divide a sector or a hunk, so that reads straddle both.
        EXPECT_TRUE(read_all(chd.image, 7000) == expected);
        std::uint32_t got = 1;
        std::uint8_t byte = 0;
        EXPECT_TRUE(chd_read(chd.image, expected.size(), &byte, 1, &got));
        EXPECT_EQ(got, 0u) << "a read at the end";
    }
}

TEST(ChdImage, EccOfEverySectorAsChdmanMakesIt)
{
    constexpr std::size_t p_at = 0x81C, parity_bytes = 172 + 104;
    for (const char* layout : {"mode1", "mode2"}) {
        SCOPED_TRACE(layout);
        const bytes track = read_bytes(fixtures + "boot_xorriso.bin-" + layout + ".bin");
        ASSERT_EQ(track.size() % cd_raw_sector_size, 0u);
        ASSERT_GT(track.size(), 0u);
        std::size_t with_parity = 0;
        for (std::size_t at = 0; at < track.size(); at += cd_raw_sector_size) {
            std::uint8_t sector[cd_raw_sector_size];
            std::memcpy(sector, track.data() + at, sizeof sector);
            with_parity += std::any_of(sector + p_at, sector + p_at + parity_bytes, [](std::uint8_t b) { return b != 0; });
            std::memset(sector + p_at, 0, parity_bytes);
            cd_ecc_generate(sector);
            ASSERT_EQ(std::memcmp(sector, track.data() + at, sizeof sector), 0) << "sector " << at / cd_raw_sector_size;
        }
        // The comparison means something only where chdman wrote parity.
        EXPECT_EQ(with_parity, track.size() / cd_raw_sector_size);
    }
}

TEST(ChdImage, ASequentialReadDecodesEachHunkOnceInFewReadCalls)
{
    for (const char* variant : {"dvd-zlib", "cd-mode1-cdzl"}) {
        SCOPED_TRACE(variant);
        const std::string path = fixtures + "boot_xorriso." + variant + ".chd";
        const std::uint64_t file_size = read_bytes(path).size();
        opened chd(path);
        ASSERT_EQ(chd.result, BYTE_SOURCE_OPENED);
        const byte_source_stats before = byte_source_statistics(chd.image);
        ASSERT_FALSE(read_all(chd.image, 2048 * 16).empty());
        const byte_source_stats after = byte_source_statistics(chd.image);
        // A copy decodes its source again once that has left the cache, and breaks the run of
        // compressed bytes; the hunks in between are fetched together.
        const std::uint64_t hunks = (std::uint64_t{chd.image.size} + 4095) / 4096;
        EXPECT_LE(after.blocks_decoded - before.blocks_decoded, hunks + hunks / 4);
        EXPECT_LE(after.bytes_read - before.bytes_read, file_size);
        EXPECT_LT(after.reads - before.reads, hunks / 4);
    }
}

TEST(ChdImage, EveryAllocationThatFailsAtOpeningIsGivenBack)
{
    const std::string path = fixtures + "boot_xorriso.dvd-default.chd";
    for (std::uint64_t nth = 1; nth < 12; ++nth) {
        SCOPED_TRACE(nth);
        const std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(nth);
        {
            opened chd(path);
            EXPECT_TRUE(chd.result == BYTE_SOURCE_NO_MEMORY || chd.result == BYTE_SOURCE_OPENED);
        }
        alloc_hook_fail_nth(0);
        EXPECT_EQ(alloc_hook_live(), live);
    }
}

TEST(ChdImage, AHunkThatFailsFailsTheReadAndTheOthersStillRead)
{
    const bytes data = [] {
        bytes d(64 * 1024);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<std::uint8_t>(i * 7 / 3);
        return d;
    }();
    chd_writer::options how;
    how.bad_crc = {3};
    const std::string path = temp_path("bad_hunk.chd");
    write_bytes(path, chd_writer::chd_bytes(data, how));
    opened chd(path);
    ASSERT_EQ(chd.result, BYTE_SOURCE_OPENED);
    std::uint8_t buffer[4096];
    std::uint32_t got = 0;
    for (std::uint32_t hunk = 0; hunk < 16; ++hunk) {
        const bool read = chd_read(chd.image, std::uint64_t{hunk} * 4096, buffer, 4096, &got);
        EXPECT_EQ(read, hunk != 3) << hunk;
        if (read) {
            EXPECT_EQ(std::memcmp(buffer, data.data() + std::size_t{hunk} * 4096, 4096), 0) << hunk;
        }
    }
    // A read that reaches into the bad hunk fails as a whole.
    EXPECT_FALSE(chd_read(chd.image, 3 * 4096 - 10, buffer, 20, &got));
    remove_file(path);
}

namespace {

// The value chdman's info gives after `label` ("Hunk Size:"), digits only for a number.
std::string chdman_field(const std::string& info, const std::string& label, bool number)
{
    const std::size_t at = info.find("\n" + label);
    if (at == std::string::npos)
        return "";
    std::size_t start = info.find_first_not_of(' ', at + 1 + label.size());
    const std::string value = info.substr(start, info.find('\n', start) - start);
    if (!number)
        return value.substr(0, value.find(' '));
    std::string digits;
    for (char c : value)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

}  // namespace

TEST(ChdImage, DescribesItselfAsChdmanReportsIt)
{
    for (const char* hunk : {"2048", "4096"}) {
        SCOPED_TRACE(hunk);
        const std::string path = fixtures + "lzma/image_1048576_hunk" + hunk + ".chd";
        const bytes info_bytes = read_bytes(path + ".info");
        const std::string info(info_bytes.begin(), info_bytes.end());
        ASSERT_FALSE(info.empty());
        opened chd(path);
        ASSERT_EQ(chd.result, BYTE_SOURCE_OPENED);
        const std::string expected = "kind=chd\nversion=" + chdman_field(info, "File Version:", true) +
                                     "\nmedia=dvd\ndvd_tag=" +
                                     (info.find("Tag='DVD '") != std::string::npos ? "yes" : "no") +
                                     "\ncodecs=" + chdman_field(info, "Compression:", false) +
                                     "\nhunk_bytes=" + chdman_field(info, "Hunk Size:", true) +
                                     "\nunit_bytes=" + chdman_field(info, "Unit Size:", true) +
                                     "\nsha1=" + chdman_field(info, "SHA1:", false) +
                                     "\nraw_sha1=" + chdman_field(info, "Data SHA1:", false) +
                                     "\nparent_sha1=" + std::string(40, '0') + "\n";
        EXPECT_EQ(source_description(chd.image), expected);
    }
    // A CD file names its media so; its codec slots in chdman's order.
    opened cd(fixtures + "boot_xorriso.cd-mode1-cdlz.chd");
    ASSERT_EQ(cd.result, BYTE_SOURCE_OPENED);
    const std::string text = source_description(cd.image);
    EXPECT_NE(text.find("\nmedia=cd\ndvd_tag=no\ncodecs=cdlz\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nunit_bytes=2448\n"), std::string::npos) << text;
}
