// The ISO 9660 tree read and file reads, on volumes from the test builder.
#include "disc/iso_tree.h"
#include "platform/alloc_hook.h"
#include "platform/diagnostic.h"
#include "platform/host_file_stats.h"
#include "tests/support/iso_builder.h"
#include "tests/support/open_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#include <winioctl.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using iso_builder::bytes;
using iso_builder::dir_record;
using iso_builder::dir_spec;
using iso_builder::file_spec;
using iso_builder::format_for;
using iso_builder::volume;

namespace {

bytes pattern(std::size_t size, unsigned seed)
{
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 131 + seed * 17 + (i >> 9));
    return b;
}

using tree_ptr = std::unique_ptr<iso_dir, decltype(&iso_dir_free)>;

tree_ptr read_root(const open_image& img)
{
    return tree_ptr(iso_read_root(img.image), &iso_dir_free);
}

// The tree as text, one line per node and file, for whole-tree comparisons.
void describe(const iso_dir* dir, const std::string& indent, std::string& out)
{
    out += indent + "[" + dir->name + "]\n";
    for (std::uint32_t i = 0; i < dir->file_count; ++i)
        out += indent + "  " + dir->files[i].name + " " + std::to_string(dir->files[i].size) + "\n";
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        describe(dir->subdirs[i], indent + "  ", out);
}

std::string describe(const iso_dir* dir)
{
    std::string out;
    describe(dir, "", out);
    return out;
}

// A root at sector 18 whose records are exactly `records` (the first two included), with the
// root's own data length taken from `data_length`.
volume raw_root(const std::vector<bytes>& records, std::uint32_t data_length, std::uint32_t sectors = 40)
{
    volume v = iso_builder::volume_new(2048, sectors);
    iso_builder::put_directory(v, 18, records);
    iso_builder::volume_put_le32(v, 18, 10, data_length);
    iso_builder::put_descriptor(v, 18, data_length, 2048);
    return v;
}

bytes self_record(std::uint32_t extent, std::uint32_t size)
{
    return dir_record(extent, size, 2, std::string_view("\0", 1));
}

bytes parent_record(std::uint32_t extent, std::uint32_t size)
{
    return dir_record(extent, size, 2, std::string_view("\1", 1));
}

}  // namespace

TEST(IsoTree, NameRuleDropsOnlyAVersionSuffix)
{
    const struct {
        std::string identifier;
        const char* name;
    } cases[] = {
        {"SYSTEM.CNF;1", "SYSTEM.CNF"}, {"A;B;1", "A;B"},  {";1", ";1"},     {"SLUS_209.46", "SLUS_209.46"},
        {"X", "X"},                     {";", ";"},         {"AB;", "AB"},    {std::string("A\0B;1", 5), "A"},
        {"LONG_NAME_WITH_NO_DOT_AT_ALL;12", "LONG_NAME_WITH_NO_DOT_AT_ALL"},
    };
    dir_spec root;
    for (const auto& c : cases)
        root.files.push_back({c.identifier, bytes(1, 1)});
    volume v = iso_builder::build_tree(root, 2048);
    open_image img(v);
    tree_ptr tree = read_root(img);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->file_count, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(tree->files[i].name, cases[i].name) << "case " << i;
}

TEST(IsoTree, WholeTreeInRecordOrderInEveryBlockSize)
{
    dir_spec root{"",
                  {{"SYSTEM.CNF;1", bytes(60, 'x')}, {"SLUS_209.46;1", pattern(5000, 1)}},
                  {{"DATA;1", {{"MOVIE.PSS;1", pattern(9000, 2)}}, {{"EMPTY", {}, {}}, {"SUB", {{"A.BIN;1", bytes(3)}}, {}}}},
                   {"MODULES", {{"IOP.IRX;1", bytes(0)}}, {}}}};
    const std::string expected = "[/]\n"
                                 "  SYSTEM.CNF 60\n"
                                 "  SLUS_209.46 5000\n"
                                 "  [DATA;1]\n"
                                 "    MOVIE.PSS 9000\n"
                                 "    [EMPTY]\n"
                                 "    [SUB]\n"
                                 "      A.BIN 3\n"
                                 "  [MODULES]\n"
                                 "    IOP.IRX 0\n";
    for (std::uint32_t block : {2048u, 2336u, 2324u}) {
        volume v = iso_builder::build_tree(root, block);
        for (sector_format format : {format_for(block), block == 2048 ? SECTOR_FORMAT_MODE1 : format_for(block),
                                     block == 2048 ? SECTOR_FORMAT_MODE2_FORM1 : format_for(block)}) {
            open_image img(v, format);
            tree_ptr tree = read_root(img);
            ASSERT_NE(tree, nullptr) << "format " << format;
            EXPECT_EQ(describe(tree.get()), expected) << "format " << format;
            EXPECT_EQ(tree->files[1].extent, iso_builder::file_extent(v, "SLUS_209.46;1"));
            bytes got(5000);
            EXPECT_EQ(iso_read_file(img.image, &tree->files[1], got.data()), 1);
            EXPECT_EQ(got, pattern(5000, 1)) << "format " << format;
        }
    }
}

// Names of `count` files with identifiers of `width` characters, one per line as describe() lists them.
std::string listed(const std::vector<bytes>& records, std::size_t from, std::size_t count)
{
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) {
        const bytes& r = records[i];
        std::string name(reinterpret_cast<const char*>(r.data()) + 33, r[32]);
        name = name.substr(0, name.rfind(';'));
        out += "  " + name + " " + std::to_string(r[10] | r[11] << 8) + "\n";
    }
    return out;
}

std::vector<bytes> numbered_files(std::size_t count, std::size_t identifier_length)
{
    std::vector<bytes> records;
    for (std::size_t i = 0; i < count; ++i) {
        std::string id = "F" + std::to_string(1000 + i);
        id += std::string(identifier_length - id.size() - 2, 'X') + ";1";
        records.push_back(dir_record(40, static_cast<std::uint32_t>(i + 1), 0, id));
    }
    return records;
}

TEST(IsoTree, RecordWalkBoundaries)
{
    const bytes file_a = dir_record(30, 10, 0, "A.BIN;1");
    const bytes file_b = dir_record(31, 11, 0, "B.BIN;1");
    bytes nameless = file_b;
    nameless[32] = 0;

    // 2048 - 68 bytes after the first two records: 47 records of 42 bytes leave 6 bytes of
    // padding, 45 records of 44 bytes fill the sector exactly.
    std::vector<bytes> padded = numbered_files(60, 9);
    std::vector<bytes> exact = numbered_files(46, 11);
    auto with_dots = [](std::uint32_t size, std::vector<bytes> records) {
        records.insert(records.begin(), {self_record(18, size), parent_record(18, size)});
        return records;
    };

    // Seven records of 254 bytes from byte 68 end at 1846; an eighth claims 254 bytes more and
    // would cross the sector's end. The next sector holds two ordinary records.
    volume crossing = iso_builder::volume_new(2048, 40);
    iso_builder::volume_put(crossing, 18, 0, self_record(18, 4096));
    iso_builder::volume_put(crossing, 18, 34, parent_record(18, 4096));
    std::vector<bytes> wide = numbered_files(8, 221);
    for (std::size_t i = 0; i < wide.size(); ++i)
        iso_builder::volume_put(crossing, 18, 68 + i * 254, bytes(wide[i].begin(), wide[i].begin() + (i < 7 ? 254 : 202)));
    iso_builder::volume_put(crossing, 19, 0, file_a);
    iso_builder::volume_put(crossing, 19, file_a.size(), file_b);
    iso_builder::put_descriptor(crossing, 18, 4096, 2048);

    // Records too short for what they must hold, each followed in its sector by a record that
    // would be taken if the walk stepped over the short one by its length byte; the next
    // sector holds B.BIN. A record exactly as long as its fixed part and name is taken.
    auto short_then_b = [&](const bytes& short_record) {
        volume v = iso_builder::volume_new(2048, 40);
        iso_builder::volume_put(v, 18, 0, self_record(18, 4096));
        iso_builder::volume_put(v, 18, 34, parent_record(18, 4096));
        iso_builder::volume_put(v, 18, 68, file_a);
        iso_builder::volume_put(v, 18, 68 + file_a.size(), short_record);
        iso_builder::volume_put(v, 18, 68 + file_a.size() + short_record.size(), dir_record(32, 12, 0, "HIDDEN.BIN;1"));
        iso_builder::volume_put(v, 19, 0, file_b);
        iso_builder::put_descriptor(v, 18, 4096, 2048);
        return v;
    };
    auto with_length = [](bytes record, std::uint8_t length) {
        record[0] = length;
        return record;
    };
    const bytes tight = dir_record(33, 13, 0, "TIGHT.BIN;1");  // 33 + 11 bytes: even, no padding byte

    const struct {
        const char* name;
        volume image;
        std::string expected;
    } cases[] = {
        {"only the first two records", raw_root(with_dots(2048, {}), 2048), "[/]\n"},
        {"first two skipped whatever they are",
         raw_root({dir_record(30, 1, 0, "SKIP1.BIN;1"), dir_record(31, 1, 0, "SKIP2.BIN;1"), file_a}, 2048),
         "[/]\n  A.BIN 10\n"},
        {"own data length 0", raw_root(with_dots(0, {file_a}), 0), "[/]\n"},
        {"walk stops at its own data length", raw_root(with_dots(0, {file_a, file_b}), 68 + 40),
         "[/]\n  A.BIN 10\n"},
        {"zero identifier length ends the walk", raw_root(with_dots(2048, {file_a, nameless, file_b}), 2048),
         "[/]\n  A.BIN 10\n"},
        {"records go on after the first sector's padding", raw_root(with_dots(4096, padded), 4096),
         "[/]\n" + listed(padded, 0, 60)},
        {"the walk ends at the data length, in a later sector", raw_root(with_dots(2048 + 100, padded), 2048 + 100),
         "[/]\n" + listed(padded, 0, 50)},
        {"a sector filled exactly goes on into the next", raw_root(with_dots(4096, exact), 4096),
         "[/]\n" + listed(exact, 0, 46)},
        {"a record that would cross a sector's end leaves the rest of that sector", crossing,
         "[/]\n" + listed(wide, 0, 7) + "  A.BIN 10\n  B.BIN 11\n"},
        {"a length byte of 1 leaves the rest of the sector", short_then_b(bytes{1}), "[/]\n  A.BIN 10\n  B.BIN 11\n"},
        {"a length byte of 32, short of the fixed part", short_then_b(with_length(dir_record(40, 9, 0, "X;1"), 32)),
         "[/]\n  A.BIN 10\n  B.BIN 11\n"},
        {"a length byte one short of the name", short_then_b(with_length(tight, 43)), "[/]\n  A.BIN 10\n  B.BIN 11\n"},
        {"a length byte of exactly the fixed part and the name", short_then_b(tight),
         "[/]\n  A.BIN 10\n  TIGHT.BIN 13\n  HIDDEN.BIN 12\n  B.BIN 11\n"},
    };
    for (const auto& c : cases) {
        open_image img(c.image);
        tree_ptr tree = read_root(img);
        ASSERT_NE(tree, nullptr) << c.name;
        EXPECT_EQ(describe(tree.get()), c.expected) << c.name;
    }
}

TEST(IsoTree, ReadFileWholeAndPartialSectors)
{
    const struct {
        std::uint32_t block;
        std::size_t size;
    } cases[] = {
        {2048, 0}, {2048, 1}, {2048, 2047}, {2048, 2048}, {2048, 3 * 2048}, {2048, 3 * 2048 + 5},
        {2336, 5000},  // two whole sectors (4672 bytes) and 328 bytes of the third
        {2336, 2336}, {2324, 2325},
    };
    for (const auto& c : cases) {
        dir_spec root{"", {{"FILE.BIN;1", pattern(c.size, 3)}, {"NEXT.BIN;1", bytes(c.block, 0xCC)}}, {}};
        volume v = iso_builder::build_tree(root, c.block);
        open_image img(v);
        tree_ptr tree = read_root(img);
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->files[0].size, c.size);
        // Guard bytes behind the file catch a write past its size.
        bytes got(c.size + 64, 0x5A);
        stdout_capture_start();
        EXPECT_EQ(iso_read_file(img.image, &tree->files[0], got.data()), 1) << c.block << "/" << c.size;
        EXPECT_EQ(stdout_capture_stop(), "");
        EXPECT_EQ(bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.size)), pattern(c.size, 3))
            << c.block << "/" << c.size;
        EXPECT_EQ(bytes(got.end() - 64, got.end()), bytes(64, 0x5A)) << c.block << "/" << c.size;
    }
}

TEST(IsoTree, ReadFileFailurePrintsBothLines)
{
    dir_spec root{"", {{"FILE.BIN;1", pattern(5000, 4)}}, {}};
    volume v = iso_builder::build_tree(root, 2048);
    const std::uint32_t sectors = static_cast<std::uint32_t>(v.data.size() / 2048);
    // Files that reach past the end of the image fail at once, without a read.
    {
        open_image img(v);
        iso_file_entry cases[] = {
            {"whole sectors past the end", sectors - 1, 3 * 2048},  // the second whole sector is missing
            {"partial sector past the end", sectors, 100},
            {"last sector number past 32 bits", 0xFFFFFFFFu, 2048 + 1},
        };
        for (const iso_file_entry& entry : cases) {
            bytes got(entry.size, 0);
            stdout_capture_start();
            EXPECT_EQ(iso_read_file(img.image, &entry, got.data()), 0) << entry.name;
            EXPECT_EQ(stdout_capture_stop(), ">>failed reading sectors\n") << entry.name;
            EXPECT_EQ(got, bytes(entry.size, 0)) << entry.name << ": nothing is read";
        }
    }
#if !defined(_WIN32)
    // A file inside the image as it was opened, whose sectors are gone when it is read: the
    // sector reader's line, then the file reader's. (Windows lets nobody cut a file that the
    // image holds open without write sharing.)
    {
        open_image img(v);
        std::filesystem::resize_file(img.path, static_cast<std::uint64_t>(sectors - 1) * 2048);
        iso_file_entry entry{"cut", sectors - 2, 2 * 2048};
        bytes got(entry.size, 0);
        stdout_capture_start();
        EXPECT_EQ(iso_read_file(img.image, &entry, got.data()), 0);
        EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n>>failed reading sectors\n");
    }
#endif
}

TEST(IsoTree, UnreadableOrLoopingSubdirectoryFailsTheWholeRead)
{
    // Root -> A -> B -> C; C's record in B is then pointed somewhere bad.
    dir_spec root{"", {{"ROOT.BIN;1", bytes(10)}},
                  {{"A", {{"A.BIN;1", bytes(10)}}, {{"B", {}, {{"C", {{"C.BIN;1", bytes(10)}}, {}}}}}}, {"Z", {}, {}}}};
    const volume good = iso_builder::build_tree(root, 2048);
    const std::uint32_t b_extent = iso_builder::file_extent(good, "A/B/");
    const std::uint32_t sectors = static_cast<std::uint32_t>(good.data.size() / 2048);
    const struct {
        const char* name;
        std::uint32_t c_extent;
        bool reads;
    } cases[] = {
        {"C's own extent, as built (the control)", iso_builder::file_extent(good, "A/B/C/"), true},
        {"beyond the end of the image", sectors + 100, false},
        {"extent 0", 0, false},
        {"B, the directory holding the record: a self-loop", b_extent, false},
        {"the root", 18, false},
        {"A, B's parent", iso_builder::file_extent(good, "A/"), false},
        {"Z, a directory read elsewhere in the tree", iso_builder::file_extent(good, "Z/"), false},
    };
    std::string whole;
    {
        open_image img(good);
        tree_ptr tree = read_root(img);
        ASSERT_NE(tree, nullptr);
        whole = describe(tree.get());
    }
    for (const auto& c : cases) {
        volume v = good;
        // B's records: itself, parent, then C at byte 68.
        iso_builder::volume_put_le32(v, b_extent, 68 + 2, c.c_extent);
        open_image img(v);
        std::int64_t live = alloc_hook_live();
        stdout_capture_start();
        iso_dir* tree = iso_read_root(img.image);
        stdout_capture_stop();
        EXPECT_EQ(tree != nullptr, c.reads) << c.name;
        if (tree) {
            EXPECT_EQ(describe(tree), whole) << c.name;
        }
        iso_dir_free(tree);
        EXPECT_EQ(alloc_hook_live(), live) << c.name << ": memory left allocated";
    }
}

TEST(IsoTree, DirectoriesOfManySectorsAreReadWhole)
{
    // 1,000 files in one folder take some 20 sectors, far more than eight.
    dir_spec root{"", {{"SYSTEM.CNF;1", bytes(20, 'c')}}, {{"DATA", {}, {}}}};
    for (int i = 0; i < 1000; ++i)
        root.dirs[0].files.push_back({"F" + std::to_string(10000 + i) + ".DAT;1", bytes(static_cast<std::size_t>(1 + i % 7), 'd')});
    root.dirs[0].files.push_back({"ZZ_LAST.ELF;1", pattern(3000, 9)});
    for (std::uint32_t block : {2048u, 2336u, 2324u}) {
        volume v = iso_builder::build_tree(root, block);
        open_image img(v);
        tree_ptr tree = read_root(img);
        ASSERT_NE(tree, nullptr) << block;
        ASSERT_EQ(tree->subdir_count, 1u);
        const iso_dir* data = tree->subdirs[0];
        ASSERT_EQ(data->file_count, 1001u) << block;
        for (std::uint32_t i = 0; i < 1000; ++i)
            EXPECT_EQ(data->files[i].name, "F" + std::to_string(10000 + i) + ".DAT") << block;
        EXPECT_STREQ(data->files[1000].name, "ZZ_LAST.ELF");
        EXPECT_EQ(data->files[1000].extent, iso_builder::file_extent(v, "DATA/ZZ_LAST.ELF;1"));
    }
}

TEST(IsoTree, DirectoryLengthIsBoundedByTheLimitAndTheImage)
{
    dir_spec root{"", {{"A.BIN;1", bytes(10)}}, {{"SUB", {{"B.BIN;1", bytes(10)}}, {}}}};
    const volume good = iso_builder::build_tree(root, 2048);
    const std::uint32_t sub = iso_builder::file_extent(good, "SUB/");
    const std::uint32_t sectors = static_cast<std::uint32_t>(good.data.size() / 2048);
    const struct {
        const char* name;
        std::uint32_t length;  // SUB's own recorded data length
        bool readable;
    } cases[] = {
        {"as mastered", 2048, true},
        {"to the last sector of the image", (sectors - sub) * 2048, true},
        {"one sector past the image", (sectors - sub + 1) * 2048, false},
        {"longer than the limit", iso_max_dir_length + 1, false},
        {"4 GiB - 1", 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        volume v = good;
        iso_builder::volume_put_le32(v, sub, 10, c.length);
        open_image img(v);
        std::int64_t live = alloc_hook_live();
        iso_dir* tree = iso_read_root(img.image);
        EXPECT_EQ(tree != nullptr, c.readable) << c.name;
        iso_dir_free(tree);
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
    }
}

// A crafted image whose every level holds two records for the same next level: read naively,
// 40 levels are 2^40 directory reads. Each directory is read once, so the second record of the
// first level already fails the read.
TEST(IsoTree, OneDirectoryLinkedTwiceFailsAtOnce)
{
    const iso_builder::volume v = iso_builder::shared_directory_chain(40);
    open_image img(v);
    std::int64_t live = alloc_hook_live();
    const std::uint64_t calls = alloc_hook_calls();
    const std::uint64_t bytes_before = host_file_statistics().bytes_read;
    EXPECT_EQ(iso_read_root(img.image), nullptr);
    EXPECT_EQ(alloc_hook_live(), live);
    // The descriptor; a buffer, a node and the notes of its subdirectories for each of the 41
    // directories of the first descent (the deepest has none); the set of sectors read growing
    // to hold them (three blocks). The first "B" is refused before anything is read or
    // allocated for it.
    EXPECT_LE(alloc_hook_calls() - calls, 1u + 3u * 41u + 3u);
    EXPECT_EQ(host_file_statistics().bytes_read - bytes_before, (1u + 41u) * 2048u);
}

TEST(IsoTree, NestingIsBounded)
{
    // A chain of directories D, D/D, ... `levels` deep below the root.
    auto chain = [](std::uint32_t levels) {
        dir_spec root;
        dir_spec* at = &root;
        for (std::uint32_t i = 0; i < levels; ++i) {
            at->dirs.push_back({"D" + std::to_string(i), {{"F.BIN;1", bytes(1)}}, {}});
            at = &at->dirs.back();
        }
        return iso_builder::build_tree(root, 2048);
    };
    {
        open_image img(chain(iso_max_depth));
        tree_ptr tree = read_root(img);
        ASSERT_NE(tree, nullptr);
        const iso_dir* deepest = tree.get();
        for (std::uint32_t i = 0; i < iso_max_depth; ++i) {
            ASSERT_EQ(deepest->subdir_count, 1u);
            deepest = deepest->subdirs[0];
        }
        EXPECT_STREQ(deepest->name, ("D" + std::to_string(iso_max_depth - 1)).c_str());
    }
    {
        open_image img(chain(iso_max_depth + 1));
        std::int64_t live = alloc_hook_live();
        EXPECT_EQ(iso_read_root(img.image), nullptr);
        EXPECT_EQ(alloc_hook_live(), live);
    }
}

TEST(IsoTree, EveryAllocationFailureReleasesEverything)
{
    dir_spec root{"", {{"SYSTEM.CNF;1", bytes(20)}, {"MAIN.ELF;1", bytes(3000)}},
                  {{"A", {{"A.BIN;1", bytes(10)}}, {{"B", {}, {{"C", {{"C.BIN;1", bytes(10)}}, {}}}}}}, {"Z", {}, {}}}};
    open_image img(iso_builder::build_tree(root, 2048));
    tree_ptr reference = read_root(img);
    ASSERT_NE(reference, nullptr);
    const std::string expected = describe(reference.get());

    int failures = 0;
    for (std::uint64_t n = 1; n < 1000; ++n) {
        std::int64_t live = alloc_hook_live();
        const std::uint64_t calls_before = alloc_hook_calls();
        alloc_hook_fail_nth(n);
        iso_dir* tree = iso_read_root(img.image);
        // The read made at least n allocations exactly when the armed one was among them.
        const bool fired = alloc_hook_calls() - calls_before >= n;
        alloc_hook_fail_nth(0);
        if (tree) {
            // The n-th allocation lies beyond the whole read: every earlier one was tried.
            EXPECT_FALSE(fired) << "allocation " << n << " failed, yet the read succeeded";
            EXPECT_EQ(describe(tree), expected);
            iso_dir_free(tree);
            break;
        }
        ASSERT_TRUE(fired) << "the read failed at allocation " << n << " without it failing";
        ++failures;
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << n << " failed and left memory behind";
    }
    // The descriptor's buffer, the set of directory sectors read, one buffer and one node for
    // each of the five directories, and the notes of the subdirectories of the three that have
    // some (the root, A and B).
    EXPECT_EQ(failures, 15);
}

namespace {

// What one tree read cost: bytes and read calls from the image file, and the most heap held
// at once beyond what was held before.
struct read_cost {
    std::uint64_t bytes_read;
    std::uint64_t reads;
    std::uint64_t peak_heap;
};

// Reads the tree of `image` and describes it into `listing` ("" when the read fails).
read_cost measured_tree_read(disc_image image, std::string* listing)
{
    const host_file_stats before = host_file_statistics();
    const std::uint64_t held = alloc_hook_live_bytes();
    alloc_hook_reset_peak();
    iso_dir* tree = iso_read_root(image);
    const host_file_stats after = host_file_statistics();
    const read_cost cost{after.bytes_read - before.bytes_read, after.reads - before.reads,
                         alloc_hook_peak_bytes() - held};
    *listing = tree ? describe(tree) : "";
    iso_dir_free(tree);
    return cost;
}

std::string figures(const read_cost& cost)
{
    return std::to_string(cost.bytes_read) + " bytes in " + std::to_string(cost.reads) + " reads, peak heap " +
           std::to_string(cost.peak_heap) + " bytes";
}

// Makes the file `size` bytes long without writing the bytes: sparse, where the file system
// allows it. False when it refuses.
bool extend_sparse(const std::string& path, std::uint64_t size)
{
#if defined(_WIN32)
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // NTFS would otherwise reserve the whole length on the disk.
    DWORD ignored = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return extended;
#else
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

}  // namespace

// Each image is a few sectors of real records in a large file, made so that a reader trusting
// the wrong field pays for the file or more: records of length 1 filling a 4 MiB root, and a
// chain whose every parent record claims its child is 4 MiB long. The tree still reads, as the
// same listing as the image without the trap, reading the descriptor and each directory's own
// sectors once and holding no more than the longest directory.
TEST(IsoTree, HostileLengthsCostNoMoreThanTheImage)
{
    const dir_spec base{"",
                        {{"SYSTEM.CNF;1", bytes(30, 'c')}, {"MAIN.ELF;1", bytes(3000, 7)}},
                        {{"DATA", {{"A.BIN;1", bytes(10)}}, {}}}};
    const volume plain = iso_builder::build_tree(base, 2048);
    const volume chain = iso_builder::claimed_length_chain(iso_max_depth, 2048);
    auto listing_of = [](const volume& v) {
        open_image img(v);
        std::string listing;
        measured_tree_read(img.image, &listing);
        return listing;
    };
    const struct {
        const char* name;
        volume image;
        std::string listing;
        std::uint32_t directory_sectors;  // what the directories' own first records give
        std::uint64_t peak_limit;
    } cases[] = {
        {"a 4 MiB root of records of length 1", iso_builder::with_long_root(plain, iso_max_dir_length, 1),
         listing_of(plain), iso_max_dir_length / 2048 + 1, iso_max_dir_length + (64u << 10)},
        {"64 levels whose parent records claim 4 MiB", iso_builder::claimed_length_chain(iso_max_depth, iso_max_dir_length),
         listing_of(chain), iso_max_depth + 1, 64u << 10},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.listing, "") << c.name;
        open_image img(c.image);
        std::string listing;
        const read_cost cost = measured_tree_read(img.image, &listing);
        // A failed bound may list millions of entries: the message shows their start.
        EXPECT_TRUE(listing == c.listing) << c.name << ", listed:\n" << listing.substr(0, 300);
        EXPECT_EQ(cost.bytes_read, (1u + c.directory_sectors) * 2048ull) << c.name << ": " << figures(cost);
        EXPECT_LE(cost.bytes_read, c.image.data.size()) << c.name << ": " << figures(cost);
        EXPECT_LE(cost.peak_heap, c.peak_limit) << c.name << ": " << figures(cost);
    }
}

// A small disc padded to a sparse file of terabytes (past what 32-bit sector numbers reach, in
// the second case) lists and costs exactly what the disc alone does: nothing in a tree read
// grows with the image's length.
TEST(IsoTree, APaddedDiscCostsWhatTheDiscAloneDoes)
{
    dir_spec root{"", {{"SYSTEM.CNF;1", bytes(30, 'c')}}, {{"A", {{"A.BIN;1", bytes(10)}}, {{"B", {}, {}}}}, {"Z", {}, {}}}};
    const volume v = iso_builder::build_tree(root, 2048);
    std::string expected;
    read_cost alone{};
    {
        open_image img(v);
        alone = measured_tree_read(img.image, &expected);
    }
    ASSERT_NE(expected, "");
    for (const std::uint64_t size : {4ull << 40, 9ull << 40}) {
        const std::string path = temp_path("padded.iso");
        iso_builder::write_image(v, SECTOR_FORMAT_ISO, path);
        if (!extend_sparse(path, size)) {
            remove_file(path);
            GTEST_SKIP() << "the test folder's file system cannot hold a sparse file of " << (size >> 40) << " TiB";
        }
        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1);
        std::string listing;
        const read_cost padded = measured_tree_read(image, &listing);
        disc_image_close(image);
        remove_file(path);
        EXPECT_EQ(listing, expected) << (size >> 40) << " TiB";
        EXPECT_EQ(padded.peak_heap, alone.peak_heap) << (size >> 40) << " TiB: " << figures(padded);
        EXPECT_EQ(padded.bytes_read, alone.bytes_read) << (size >> 40) << " TiB: " << figures(padded);
    }
}

// --- the tree's bounds ----------------------------------------------------------------------

namespace {

// A volume whose root holds `folders` subdirectories of `length` bytes each, every sector of
// each one the same: records of files named `name_width` characters, as many as a sector
// takes (the first two of a folder's first sector are its own and its parent's by position).
// With `records_everywhere` false only a folder's first sector holds records and the rest
// are left out of the volume, for write_sparse to make holes of.
struct folders_shape {
    std::uint32_t folders;
    std::uint32_t length;
    std::uint32_t name_width;
    bool records_everywhere = true;
};

constexpr std::uint32_t folders_first = 20;

std::uint32_t folder_extent(const folders_shape& shape, std::uint32_t i)
{
    return folders_first + i * (shape.length / 2048);
}

bytes folder_sector(const folders_shape& shape)
{
    bytes sector;
    for (std::uint32_t k = 0;; ++k) {
        std::string name(shape.name_width, static_cast<char>('A' + k % 26));
        bytes r = dir_record(0, k == 0 ? shape.length : 0, 0, name);
        if (sector.size() + r.size() > 2048)
            break;
        sector.insert(sector.end(), r.begin(), r.end());
    }
    sector.resize(2048, 0);
    return sector;
}

volume folders_volume(const folders_shape& shape)
{
    std::vector<bytes> root = {self_record(18, 2048), parent_record(18, 2048)};
    for (std::uint32_t i = 0; i < shape.folders; ++i)
        root.push_back(dir_record(folder_extent(shape, i), shape.length, 2, "D" + std::to_string(i)));
    const std::uint32_t sectors = shape.records_everywhere ? folder_extent(shape, shape.folders) : folders_first;
    volume v = raw_root(root, 2048, sectors);
    if (shape.records_everywhere) {
        const bytes sector = folder_sector(shape);
        for (std::uint32_t s = folders_first; s < sectors; ++s)
            std::memcpy(v.data.data() + std::size_t{s} * 2048, sector.data(), 2048);
    }
    return v;
}

// The volume's bytes, then each folder's first sector at its place, the rest holes: a file
// that holds far more directory bytes than the disk it takes.
void write_sparse(const folders_shape& shape, const volume& head, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(head.data.data(), 1, head.data.size(), file), head.data.size());
    const bytes sector = folder_sector(shape);
    for (std::uint32_t i = 0; i < shape.folders; ++i) {
        ASSERT_EQ(std::fseek(file, static_cast<long>(std::uint64_t{folder_extent(shape, i)} * 2048), SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(sector.data(), 1, sector.size(), file), sector.size());
    }
    // The last folder's last byte, so that every folder lies inside the file.
    ASSERT_EQ(std::fseek(file, static_cast<long>(std::uint64_t{folder_extent(shape, shape.folders)} * 2048 - 1), SEEK_SET), 0);
    ASSERT_EQ(std::fputc(0, file), 0);
    ASSERT_EQ(std::fclose(file), 0);
}

// A chain of `levels` folders below the root, each named by `name_width` characters, the last
// holding a folder of `length` bytes of 34-byte file records: every file's path carries the
// whole chain.
volume chain_volume(std::uint32_t levels, std::uint32_t name_width, std::uint32_t length)
{
    const std::uint32_t bottom = 19 + levels;
    volume v = iso_builder::volume_new(2048, bottom + length / 2048);
    for (std::uint32_t level = 0; level <= levels; ++level) {
        const std::uint32_t at = 18 + level;
        const std::uint32_t child = at + 1;
        std::vector<bytes> records = {self_record(at, 2048), parent_record(level == 0 ? at : at - 1, 2048)};
        records.push_back(dir_record(child, child == bottom ? length : 2048, 2,
                                     child == bottom ? std::string("F") : std::string(name_width, 'N')));
        iso_builder::put_directory(v, at, records);
    }
    const bytes sector = folder_sector({1, length, 1});
    for (std::uint32_t s = bottom; s < bottom + length / 2048; ++s)
        std::memcpy(v.data.data() + std::size_t{s} * 2048, sector.data(), 2048);
    iso_builder::put_descriptor(v, 18, 2048, 2048);
    return v;
}

std::string diagnostics;
void diagnostics_keep(const char* line)
{
    diagnostics += line;
}

}  // namespace

// Each bound of a tree, one side of it and the other: four folders of 4 MiB of 34-byte records
// (122,878 files each) hold 491,516 entries, five pass the 500,000; four of names of 221 bytes
// hold 14.6 MB of names, five pass the 16 MiB; 31 folders of 4 MiB hold 124 MiB of directory
// bytes, 32 pass the 128 MiB. Past a bound the tree is refused whole, said as such; on either
// side the memory held is the compact entries' and one directory's sectors, never 256 bytes a
// name.
TEST(IsoTree, TreeBoundsHoldWhateverTheDirectoriesClaim)
{
    constexpr std::uint32_t four_mib = 4u << 20;
    const struct {
        const char* name;
        folders_shape shape;
        bool refused;
        std::uint64_t most_heap;
    } cases[] = {
        {"491,516 entries", {4, four_mib, 1}, false, 14u << 20},
        {"614,395 entries", {5, four_mib, 1}, true, 14u << 20},
        {"14.6 MB of names", {4, four_mib, 221}, false, 22u << 20},
        {"18.2 MB of names", {5, four_mib, 221}, true, 22u << 20},
        {"124 MiB of directories", {31, four_mib, 1, false}, false, 6u << 20},
        {"128 MiB and a sector of directories", {32, four_mib, 1, false}, true, 6u << 20},
    };
    // The paths of every file: 10 folders of 200-character names above 7,678 files make 15.4
    // MB of paths, above 122,878 files 247 MB.
    const struct {
        const char* name;
        std::uint32_t length;
        bool refused;
    } chains[] = {
        {"15.4 MB of paths", 256u << 10, false},
        {"247 MB of paths", four_mib, true},
    };
    diagnostic_sink previous = diagnostic_set_sink(diagnostics_keep);
    for (const auto& c : cases) {
        const std::string path = temp_path("bounds.iso");
        const volume v = folders_volume(c.shape);
        if (c.shape.records_everywhere)
            write_bytes(path, v.data);
        else
            write_sparse(c.shape, v, path);
        disc_image image{};
        ASSERT_EQ(disc_image_open(path.c_str(), &image), 1) << c.name;
        diagnostics.clear();
        const std::int64_t live = alloc_hook_live();
        const std::uint64_t before = alloc_hook_live_bytes();
        alloc_hook_reset_peak();
        iso_tree_outcome outcome{};
        iso_dir* tree = iso_read_root(image, &outcome);
        EXPECT_LE(alloc_hook_peak_bytes() - before, c.most_heap) << c.name;
        if (c.refused) {
            EXPECT_EQ(tree, nullptr) << c.name;
            EXPECT_EQ(outcome.failure, ISO_TREE_TOO_LARGE) << c.name;
            EXPECT_EQ(diagnostics, ">>directory tree too large\n") << c.name;
            EXPECT_EQ(alloc_hook_live(), live) << c.name;
        } else {
            ASSERT_NE(tree, nullptr) << c.name;
            EXPECT_EQ(tree->subdir_count, c.shape.folders) << c.name;
            EXPECT_EQ(std::strlen(tree->subdirs[0]->files[0].name), c.shape.name_width) << c.name;
            EXPECT_EQ(diagnostics, "") << c.name;
        }
        iso_dir_free(tree);
        disc_image_close(image);
        remove_file(path);
    }
    for (const auto& c : chains) {
        open_image img(chain_volume(10, 200, c.length));
        diagnostics.clear();
        iso_tree_outcome outcome{};
        iso_dir* tree = iso_read_root(img.image, &outcome);
        EXPECT_EQ(tree == nullptr, c.refused) << c.name;
        EXPECT_EQ(diagnostics, c.refused ? ">>directory tree too large\n" : "") << c.name;
        if (c.refused) {
            EXPECT_EQ(outcome.failure, ISO_TREE_TOO_LARGE) << c.name;
        }
        iso_dir_free(tree);
    }
    diagnostic_set_sink(previous);
}
