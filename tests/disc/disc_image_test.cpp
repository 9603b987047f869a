// Opening images, recognising their sector layout, and reading sectors.
#include "disc/disc_image.h"
#include "disc/iso_tree.h"
#include "platform/alloc_hook.h"
#include "platform/host_file.h"
#include "platform/host_file_stats.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#if !defined(_WIN32)
#include <dirent.h>
#endif

using iso_builder::bytes;

namespace {

struct signature_place {
    std::size_t offset;  // file offset of the descriptor's type byte
    std::uint16_t block_size;
    const char* identifier;  // the five standard identifier characters
};

bytes descriptor_file(std::size_t size, std::initializer_list<signature_place> places)
{
    bytes file(size, 0);
    for (const signature_place& p : places) {
        file[p.offset] = 1;
        std::memcpy(file.data() + p.offset + 1, p.identifier, 5);
        file[p.offset + 128] = static_cast<std::uint8_t>(p.block_size);
        file[p.offset + 129] = static_cast<std::uint8_t>(p.block_size >> 8);
    }
    return file;
}

struct detect_case {
    const char* name;
    bytes file;
    int expected;
};

#if !defined(_WIN32)
int count_open_descriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}
#endif

}  // namespace

namespace {

bytes with_sync(bytes file, std::size_t at)
{
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(file.data() + at, sync, sizeof sync);
    return file;
}

}  // namespace

TEST(DiscImageDetect, LayoutByDescriptorPlaceAndBlockSize)
{
    const std::size_t full = 38912;
    const std::size_t full_2448 = 16 * 2448 + 24 + 2048;
    const detect_case cases[] = {
        {"plain 2048", descriptor_file(full, {{32768, 2048, "CD001"}}), SECTOR_FORMAT_ISO},
        {"plain claiming 2336, raw place valid too",
         descriptor_file(full, {{32768, 2336, "CD001"}, {37648, 2048, "CD001"}}), SECTOR_FORMAT_NONE},
        {"raw at 16, 2048", descriptor_file(full, {{37648, 2048, "CD001"}}), SECTOR_FORMAT_MODE1},
        {"raw at 16, 2336", descriptor_file(full, {{37648, 2336, "CD001"}}), SECTOR_FORMAT_MODE2},
        {"raw at 16, 2324", descriptor_file(full, {{37648, 2324, "CD001"}}), SECTOR_FORMAT_NONE},
        {"raw at 16 wrong size hides a valid place at 24",
         descriptor_file(full, {{37648, 4096, "CD001"}, {37656, 2048, "CD001"}}), SECTOR_FORMAT_NONE},
        {"raw at 24, 2048", descriptor_file(full, {{37656, 2048, "CD001"}}), SECTOR_FORMAT_MODE2_FORM1},
        {"raw at 24, 2324", descriptor_file(full, {{37656, 2324, "CD001"}}), SECTOR_FORMAT_MODE2_FORM2},
        {"raw at 24, 2336", descriptor_file(full, {{37656, 2336, "CD001"}}), SECTOR_FORMAT_NONE},
        // 2448-byte sectors: the descriptor at 39184 or 39192, with sector 16's sync at 39168.
        {"2448 at 16, 2048", with_sync(descriptor_file(full_2448, {{39184, 2048, "CD001"}}), 39168), SECTOR_FORMAT_MODE1_SUB},
        {"2448 at 16, 2336", with_sync(descriptor_file(full_2448, {{39184, 2336, "CD001"}}), 39168), SECTOR_FORMAT_MODE2_SUB},
        {"2448 at 16, 2324", with_sync(descriptor_file(full_2448, {{39184, 2324, "CD001"}}), 39168), SECTOR_FORMAT_NONE},
        {"2448 at 24, 2048", with_sync(descriptor_file(full_2448, {{39192, 2048, "CD001"}}), 39168),
         SECTOR_FORMAT_MODE2_FORM1_SUB},
        {"2448 at 24, 2324", with_sync(descriptor_file(full_2448, {{39192, 2324, "CD001"}}), 39168),
         SECTOR_FORMAT_MODE2_FORM2_SUB},
        {"2448 at 24, 2336", with_sync(descriptor_file(full_2448, {{39192, 2336, "CD001"}}), 39168), SECTOR_FORMAT_NONE},
        {"2448 at 16 wrong size hides a valid place at 24",
         with_sync(descriptor_file(full_2448, {{39184, 4096, "CD001"}, {39192, 2048, "CD001"}}), 39168), SECTOR_FORMAT_NONE},
        {"2448 without sector 16's sync", descriptor_file(full_2448, {{39184, 2048, "CD001"}}), SECTOR_FORMAT_NONE},
        {"2448 sync one byte off", with_sync(descriptor_file(full_2448, {{39184, 2048, "CD001"}}), 39169), SECTOR_FORMAT_NONE},
        {"2448 user data one byte short", with_sync(descriptor_file(full_2448 - 1, {{39192, 2048, "CD001"}}), 39168),
         SECTOR_FORMAT_NONE},
        // A plain image's sector 19 and a 2352 image's sector 16 hold the 2448 places' bytes:
        // their own place decides first, even with a 2448 descriptor and sync planted there.
        {"plain before 2448", with_sync(descriptor_file(full_2448, {{32768, 2048, "CD001"}, {39184, 2336, "CD001"}}), 39168),
         SECTOR_FORMAT_ISO},
        {"2352 before 2448", with_sync(descriptor_file(full_2448, {{37656, 2324, "CD001"}, {39184, 2048, "CD001"}}), 39168),
         SECTOR_FORMAT_MODE2_FORM2},
        {"plain wrong size hides 2448", with_sync(descriptor_file(full_2448, {{32768, 2336, "CD001"}, {39184, 2048, "CD001"}}), 39168),
         SECTOR_FORMAT_NONE},
        {"plain image shorter than the 2448 area", descriptor_file(full + 100, {{32768, 2048, "CD001"}}), SECTOR_FORMAT_ISO},
        {"only four bytes compared", descriptor_file(full, {{32768, 2048, "CD0XY"}}), SECTOR_FORMAT_ISO},
        {"fifth byte wrong", descriptor_file(full, {{32768, 2048, "CDX01"}}), SECTOR_FORMAT_NONE},
        {"no descriptor", bytes(full, 0), SECTOR_FORMAT_NONE},
        {"one byte short", descriptor_file(full - 1, {{32768, 2048, "CD001"}}), SECTOR_FORMAT_NONE},
        {"shorter than the descriptor", bytes(32768, 0), SECTOR_FORMAT_NONE},
        {"empty", bytes(), SECTOR_FORMAT_NONE},
    };
    for (const detect_case& c : cases) {
        std::string path = temp_path("detect.img");
        write_bytes(path, c.file);
        // The detection on its own, reading the source for itself.
        byte_source source{};
        ASSERT_EQ(byte_source_open_file(path.c_str(), &source), BYTE_SOURCE_OPENED) << c.name;
        EXPECT_EQ(disc_image_detect(source), c.expected) << c.name;
        EXPECT_TRUE(byte_source_close(&source)) << c.name;

        // Opening takes the layout from the one read that looks for a container's magic.
        const host_file_stats before = host_file_statistics();
        disc_image image{};
        int opened = disc_image_open(path.c_str(), &image);
        EXPECT_EQ(host_file_statistics().reads - before.reads, 1u) << c.name;
        if (c.expected == SECTOR_FORMAT_NONE) {
            EXPECT_EQ(opened, 0) << c.name;
        } else {
            ASSERT_EQ(opened, 1) << c.name;
            EXPECT_EQ(image.format, c.expected) << c.name;
            EXPECT_EQ(image.size, c.file.size()) << c.name;
            EXPECT_EQ(disc_image_close(image), 0) << c.name;
        }
        remove_file(path);
    }
}

TEST(DiscImageOpen, FailuresLeaveNothingOpenAndImageUntouched)
{
    std::string unrecognised = temp_path("zeros.img");
    write_bytes(unrecognised, bytes(40000, 0));
    std::string folder = testing::TempDir();
    const char* paths[] = {"no-such-file.iso", folder.c_str(), unrecognised.c_str()};
    const int expected[] = {-1, -1, 0};

#if !defined(_WIN32)
    const int before = count_open_descriptors();
#endif
    for (int i = 0; i < 3; ++i) {
        disc_image image;
        std::memset(&image, 0xAB, sizeof image);
        EXPECT_EQ(disc_image_open(paths[i], &image), expected[i]) << paths[i];
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&image);
        for (std::size_t b = 0; b < sizeof image; ++b)
            ASSERT_EQ(raw[b], 0xAB) << paths[i] << ": image written at byte " << b;
    }
#if defined(_WIN32)
    // The reader shares the file for reading only: a writer gets in only if no handle was left.
    std::ofstream writer(unrecognised, std::ios::binary | std::ios::app);
    EXPECT_TRUE(writer.good()) << "a handle to the unrecognised image was left open";
    writer.close();
#else
    // POSIX lets a writer in whatever is open; the process's descriptors tell.
    EXPECT_EQ(count_open_descriptors(), before);
#endif
    remove_file(unrecognised);
}

TEST(DiscImageRead, EveryLayoutReadsUserDataOfConsecutiveSectors)
{
    const sector_format formats[] = {SECTOR_FORMAT_ISO,           SECTOR_FORMAT_MODE1,          SECTOR_FORMAT_MODE2,
                                     SECTOR_FORMAT_MODE2_FORM1,   SECTOR_FORMAT_MODE2_FORM2,    SECTOR_FORMAT_MODE1_SUB,
                                     SECTOR_FORMAT_MODE2_SUB,     SECTOR_FORMAT_MODE2_FORM1_SUB, SECTOR_FORMAT_MODE2_FORM2_SUB};
    const std::uint32_t block_of[] = {0, 2048, 2048, 2336, 2048, 2324, 2048, 2336, 2048, 2324};
    for (sector_format format : formats) {
        const std::uint32_t block = block_of[format];
        iso_builder::volume v = iso_builder::volume_new(block, 24);
        iso_builder::put_descriptor(v, 18, block, static_cast<std::uint16_t>(block));
        // Sectors 20..23 carry a pattern that tells every byte's sector and place apart.
        for (std::uint32_t s = 20; s < 24; ++s) {
            bytes data(block);
            for (std::uint32_t i = 0; i < block; ++i)
                data[i] = static_cast<std::uint8_t>(s * 7 + i * 13 + i / 256);
            iso_builder::volume_put(v, s, 0, data);
        }
        std::string path = temp_path("layout.img");
        iso_builder::write_image(v, format, path);

        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << format;
        EXPECT_EQ(image.format, format);
        EXPECT_EQ(disc_image_sector_size(image), block);
        bytes got(static_cast<std::size_t>(block) * 4 + 1, 0x5A);
        ASSERT_EQ(disc_image_read_sectors(image, 20, 4, got.data()), 1) << format;
        EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, v.data.begin() + static_cast<std::ptrdiff_t>(20 * block))) << format;
        EXPECT_EQ(got.back(), 0x5A) << format << ": wrote past count sectors";
        EXPECT_EQ(disc_image_close(image), 0);
        remove_file(path);
    }
}

TEST(DiscImageRead, CountZeroSucceedsWithoutTouchingTheFile)
{
    // No source at all: any read would fail on it.
    disc_image image{};
    image.format = SECTOR_FORMAT_ISO;
    stdout_capture_start();
    EXPECT_EQ(disc_image_read_sectors(image, 5, 0, nullptr), 1);
    EXPECT_EQ(stdout_capture_stop(), "");
}

TEST(DiscImageRead, FailuresPrintTheirDiagnosticLine)
{
    iso_builder::volume v = iso_builder::volume_new(2048, 20);
    iso_builder::put_descriptor(v, 18, 2048, 2048);
    iso_builder::volume_put(v, 19, 0, bytes(1000, 0x77));
    std::string path = temp_path("truncated.iso");
    bytes file = iso_builder::image_bytes(v, SECTOR_FORMAT_ISO);
    file.resize(19 * 2048 + 1000);  // sector 19 is cut short
    write_bytes(path, file);

    disc_image image{};
    ASSERT_EQ(disc_image_open(path.c_str(), &image), 1);
    bytes buffer(2048 * 3, 0);
    stdout_capture_start();
    EXPECT_EQ(disc_image_read_sectors(image, 18, 2, buffer.data()), 0);
    EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n");
    // The sector before the failing one is already in place.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2048, v.data.begin() + 18 * 2048));

    stdout_capture_start();
    EXPECT_EQ(disc_image_read_sectors(image, 400, 1, buffer.data()), 0);
    EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n");
    EXPECT_EQ(disc_image_close(image), 0);

    // A handle that is no longer open cannot even seek.
    stdout_capture_start();
    EXPECT_EQ(disc_image_read_sectors(image, 18, 1, buffer.data()), 0);
    EXPECT_EQ(stdout_capture_stop(), ">>failed seeking\n");
    remove_file(path);
}

// A raw image whose end was lost (an interrupted download or dump): the sector the end cuts,
// and every one after it, fails with the one designed line. Under Wine this is the Windows
// file layer, where a seek past the end succeeds and the read then delivers too little.
TEST(DiscImageRead, TruncatedRawImageFailsWithFailedReading)
{
    struct raw_layout {
        sector_format format;
        std::uint32_t data_offset;
        std::uint32_t block;
    };
    const raw_layout layouts[] = {
        {SECTOR_FORMAT_MODE1, 16, 2048},
        {SECTOR_FORMAT_MODE2, 16, 2336},
        {SECTOR_FORMAT_MODE2_FORM1, 24, 2048},
        {SECTOR_FORMAT_MODE2_FORM2, 24, 2324},
    };
    struct cut_case {
        const char* name;
        std::uint32_t (*cut_at)(const raw_layout&);  // bytes of the last sector left
        bool reads;
    };
    const cut_case cuts[] = {
        {"cut in the sync and header", [](const raw_layout&) { return 10u; }, false},
        {"cut inside the user data", [](const raw_layout& l) { return l.data_offset + l.block / 2; }, false},
        {"one byte of user data missing", [](const raw_layout& l) { return l.data_offset + l.block - 1; }, false},
        {"user data whole, the rest cut", [](const raw_layout& l) { return l.data_offset + l.block; }, true},
    };
    for (const raw_layout& layout : layouts) {
        iso_builder::volume v = iso_builder::volume_new(layout.block, 20);
        iso_builder::put_descriptor(v, 18, layout.block, static_cast<std::uint16_t>(layout.block));
        iso_builder::volume_put(v, 19, 0, bytes(layout.block, 0x77));
        const bytes whole = iso_builder::image_bytes(v, layout.format);
        for (const cut_case& cut : cuts) {
            const std::string label = std::string("format ") + std::to_string(layout.format) + ", " + cut.name;
            bytes file = whole;
            file.resize(19 * 2352 + cut.cut_at(layout));
            const std::string path = temp_path("truncated.bin");
            write_bytes(path, file);
            disc_image image{};
            ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << label;
            ASSERT_EQ(image.format, layout.format) << label;
            bytes buffer(static_cast<std::size_t>(layout.block) * 2, 0);
            const auto block = static_cast<std::ptrdiff_t>(layout.block);
            stdout_capture_start();
            const int read = disc_image_read_sectors(image, 18, 2, buffer.data());
            const std::string printed = stdout_capture_stop();
            EXPECT_EQ(read, cut.reads ? 1 : 0) << label;
            EXPECT_EQ(printed, cut.reads ? "" : ">>failed reading\n") << label;
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + block, v.data.begin() + 18 * block))
                << label << ": the sector before the cut";
            if (cut.reads) {
                EXPECT_EQ(bytes(buffer.begin() + block, buffer.end()), bytes(layout.block, 0x77)) << label;
            }
            // Wholly past the end: the seek succeeds, the read finds nothing.
            stdout_capture_start();
            const int read_past = disc_image_read_sectors(image, 25, 1, buffer.data());
            const std::string printed_past = stdout_capture_stop();
            EXPECT_EQ(read_past, 0) << label;
            EXPECT_EQ(printed_past, ">>failed reading\n") << label;
            EXPECT_EQ(disc_image_close(image), 0) << label;
            remove_file(path);
        }
    }
}

// A file that the end of a truncated raw image cuts is refused before any read, with the file
// reader's line alone; the files before it read as ever.
TEST(DiscImageRead, FileCutByTheEndOfARawImageFailsAtOnce)
{
    for (sector_format format : {SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1}) {
        // A first file keeps the root's sectors, which the tree read takes, inside the image.
        iso_builder::dir_spec root{"", {{"A.BIN;1", bytes(8 * 2048, 0x11)}, {"CUT.BIN;1", bytes(2048 + 1500, 0x22)}}, {}};
        const iso_builder::volume v = iso_builder::build_tree(root, 2048);
        const std::uint32_t cut_extent = iso_builder::file_extent(v, "CUT.BIN;1");
        bytes file = iso_builder::image_bytes(v, format);
        file.resize((cut_extent + 1) * std::size_t{2352} + 1000);  // 976 or 984 of the 1500 bytes left
        const std::string path = temp_path("cut_file.bin");
        write_bytes(path, file);
        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << "format " << format;
        stdout_capture_start();
        iso_dir* tree = iso_read_root(image);
        EXPECT_EQ(stdout_capture_stop(), "") << "format " << format;
        ASSERT_NE(tree, nullptr) << "format " << format;
        ASSERT_EQ(tree->file_count, 2u);
        ASSERT_STREQ(tree->files[1].name, "CUT.BIN");
        bytes got(2048 + 1500, 0);
        stdout_capture_start();
        const int read = iso_read_file(image, &tree->files[1], got.data());
        const std::string printed = stdout_capture_stop();
        EXPECT_EQ(read, 0) << "format " << format;
        EXPECT_EQ(printed, ">>failed reading sectors\n") << "format " << format;
        EXPECT_EQ(got, bytes(2048 + 1500, 0)) << "format " << format << ": nothing is read";
        bytes a(8 * 2048, 0);
        EXPECT_EQ(iso_read_file(image, &tree->files[0], a.data()), 1) << "format " << format;
        EXPECT_EQ(a, bytes(8 * 2048, 0x11)) << "format " << format;
        iso_dir_free(tree);
        EXPECT_EQ(disc_image_close(image), 0);
        remove_file(path);
    }
}

TEST(DiscImageRead, SectorsPastFourGibibytesAreReadAtTheirTruePosition)
{
    // A sparse image: a small tree at the start, and a file whose data lies past 4 GiB.
    struct big_case {
        sector_format format;
        std::uint32_t stride;
        std::uint32_t data_offset;
        std::uint32_t far_sector;
    };
    const big_case cases[] = {
        {SECTOR_FORMAT_ISO, 2048, 0, 2097152 + 3},           // first sector past 4 GiB is 2097152
        {SECTOR_FORMAT_MODE2_FORM1, 2352, 24, 1826200 + 50},  // 2352 * 1826250 > 2^32
    };
    for (const big_case& c : cases) {
        iso_builder::dir_spec root{"", {{"FAR.BIN;1", bytes(3000, 0)}}, {}};
        iso_builder::volume v = iso_builder::build_tree(root, 2048);
        // Point the file's record at the far sector.
        bytes root_sector(v.data.begin() + 18 * 2048, v.data.begin() + 19 * 2048);
        std::size_t at = root_sector[0];
        at += root_sector[at];
        iso_builder::volume_put_le32(v, 18, at + 2, c.far_sector);

        bytes head = iso_builder::image_bytes(v, c.format);
        bytes far(3000);
        for (std::size_t i = 0; i < far.size(); ++i)
            far[i] = static_cast<std::uint8_t>(i * 31 + 7);
        std::string path = temp_path("sparse.img");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
            std::uint64_t base = static_cast<std::uint64_t>(c.far_sector) * c.stride + c.data_offset;
            out.seekp(static_cast<std::streamoff>(base));
            out.write(reinterpret_cast<const char*>(far.data()), 2048);
            out.seekp(static_cast<std::streamoff>(base + c.stride));
            out.write(reinterpret_cast<const char*>(far.data() + 2048), 952);
            // Fill to the end of the last raw sector so the image looks complete.
            out.seekp(static_cast<std::streamoff>(base + 2 * c.stride - c.data_offset - 1));
            out.put(0);
            ASSERT_TRUE(out.good());
        }
        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1);
        EXPECT_GT(image.size, 0x100000000ull);
        iso_dir* tree = iso_read_root(image);
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->file_count, 1u);
        EXPECT_EQ(tree->files[0].extent, c.far_sector);
        bytes got(3000, 0);
        EXPECT_EQ(iso_read_file(image, &tree->files[0], got.data()), 1);
        EXPECT_EQ(got, far) << "format " << c.format;
        iso_dir_free(tree);
        EXPECT_EQ(disc_image_close(image), 0);
        remove_file(path);
    }
}

namespace {

// A volume of `sectors` sectors whose every user-data byte tells its sector and place apart.
iso_builder::volume patterned_volume(std::uint32_t block, std::uint32_t sectors)
{
    iso_builder::volume v = iso_builder::volume_new(block, sectors);
    iso_builder::put_descriptor(v, 18, block, static_cast<std::uint16_t>(block));
    for (std::uint32_t s = 20; s < sectors; ++s) {
        bytes data(block);
        for (std::uint32_t i = 0; i < block; ++i)
            data[i] = static_cast<std::uint8_t>(s * 7 + i * 13 + (i >> 8) + (s >> 8) * 3);
        iso_builder::volume_put(v, s, 0, data);
    }
    return v;
}

struct raw_layout {
    sector_format format;
    std::uint32_t block;
};

constexpr raw_layout raw_layouts[] = {
    {SECTOR_FORMAT_MODE1, 2048},
    {SECTOR_FORMAT_MODE2, 2336},
    {SECTOR_FORMAT_MODE2_FORM1, 2048},
    {SECTOR_FORMAT_MODE2_FORM2, 2324},
};

// Reads `count` sectors from `first` and compares them with the volume's user data; nothing
// past them may be written.
void expect_run(disc_image image, const iso_builder::volume& v, std::uint32_t first, std::uint32_t count,
                const std::string& label)
{
    const std::size_t length = std::size_t{count} * v.block;
    bytes got(length + 1, 0x5A);
    ASSERT_EQ(disc_image_read_sectors(image, first, count, got.data()), 1) << label;
    const auto from = v.data.begin() + static_cast<std::ptrdiff_t>(std::size_t{first} * v.block);
    for (std::uint32_t s = 0; s < count; ++s)
        ASSERT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(std::size_t{s} * v.block),
                               got.begin() + static_cast<std::ptrdiff_t>(std::size_t{s + 1} * v.block),
                               from + static_cast<std::ptrdiff_t>(std::size_t{s} * v.block)))
            << label << ": sector " << first + s;
    EXPECT_EQ(got.back(), 0x5A) << label << ": wrote past count sectors";
}

}  // namespace

TEST(DiscImageRead, RunsOfRawSectorsAcrossTheChunkEnd)
{
    const std::uint32_t chunk = disc_image_chunk_sectors;
    const std::uint32_t sectors = 20 + 3 * chunk + 7;
    // Runs that end just inside, exactly at and just past one chunk, span several chunks, and
    // start at an odd place; single sectors bypass the chunk.
    const struct {
        std::uint32_t first;
        std::uint32_t count;
    } runs[] = {
        {20, chunk - 1}, {20, chunk}, {20, chunk + 1}, {21, 2 * chunk + 2}, {20 + chunk - 1, 2},
        {23, 3 * chunk}, {sectors - 1, 1}, {20, 2}, {sectors - chunk - 1, chunk + 1},
    };
    for (const raw_layout& layout : raw_layouts) {
        const iso_builder::volume v = patterned_volume(layout.block, sectors);
        const std::string path = temp_path("chunked.bin");
        iso_builder::write_image(v, layout.format, path);
        // The same runs with the chunk, and without it (no memory at opening): the raw sectors
        // are then read one at a time, with the same results.
        for (bool without_chunk : {false, true}) {
            disc_image image{};
            if (without_chunk)
                alloc_hook_fail_nth(1);
            const int opened = disc_image_open(path.c_str(), &image);
            alloc_hook_fail_nth(0);
            ASSERT_EQ(opened, 1) << layout.format;
            EXPECT_EQ(image.chunk == nullptr, without_chunk) << layout.format;
            for (const auto& run : runs)
                expect_run(image, v, run.first, run.count,
                           "format " + std::to_string(layout.format) + (without_chunk ? " unchunked" : "") +
                               ", sectors " + std::to_string(run.first) + "+" + std::to_string(run.count));
            EXPECT_EQ(disc_image_close(image), 0);
        }
        remove_file(path);
    }
}

TEST(DiscImageRead, RawImageEndingInsideARun)
{
    const std::uint32_t chunk = disc_image_chunk_sectors;
    const std::uint32_t sectors = 20 + 2 * chunk + 10;
    for (const raw_layout& layout : raw_layouts) {
        const std::string label = "format " + std::to_string(layout.format);
        const iso_builder::volume v = patterned_volume(layout.block, sectors);
        const bytes whole = iso_builder::image_bytes(v, layout.format);
        const std::size_t stride = whole.size() / sectors;
        const std::size_t data_offset = layout.format <= SECTOR_FORMAT_MODE2 ? 16 : 24;
        const std::uint32_t last = sectors - 1;
        const std::string path = temp_path("cut.bin");

        // The last sector's bytes after its user data are gone: its user data is whole, so every
        // run that ends there still reads.
        bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(last * stride + data_offset + layout.block));
        write_bytes(path, cut);
        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << label;
        expect_run(image, v, 20, last - 19, label + ", trailer cut");
        expect_run(image, v, last, 1, label + ", trailer cut, last alone");
        EXPECT_EQ(disc_image_close(image), 0);

        // One byte of the last sector's user data is missing: a run through the second chunk up
        // to it fails with the diagnostic line, and the sectors before it are in place.
        cut.pop_back();
        write_bytes(path, cut);
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << label;
        const std::uint32_t first = last - chunk - 5;
        bytes got(std::size_t{chunk + 6} * layout.block, 0);
        stdout_capture_start();
        EXPECT_EQ(disc_image_read_sectors(image, first, chunk + 6, got.data()), 0) << label;
        EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n") << label;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::size_t{chunk + 5} * layout.block),
                               v.data.begin() + static_cast<std::ptrdiff_t>(std::size_t{first} * layout.block)))
            << label;
        stdout_capture_start();
        EXPECT_EQ(disc_image_read_sectors(image, last, 1, got.data()), 0) << label;
        EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n") << label;
        EXPECT_EQ(disc_image_close(image), 0);
        remove_file(path);
    }
}
