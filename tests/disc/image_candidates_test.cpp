// The boot candidates of an image, on exact volumes from the test builder: the SYSTEM.CNF
// lookup, the probe, the tree search and the whole operation, its order and its result codes,
// and every allocation failing once.
#include "disc/image_boot_name.h"
#include "disc/image_candidates.h"
#include "disc/image_executable.h"
#include "disc/iso_tree_search.h"
#include "exec/boot_name.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "platform/host_file_stats.h"
#include "tests/support/boot_name_cases.h"
#include "tests/support/candidate_files.h"
#include "tests/support/elf_builder.h"
#include "tests/support/iso_builder.h"
#include "tests/support/open_image.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>

using elf_builder::far_table_executable;
using iso_builder::bytes;
using iso_builder::dir_spec;
using iso_builder::file_spec;
using iso_builder::volume;

namespace {

// Copies through iterators, so zero bytes inside the string survive and the result has the
// string's length, with no terminator added.
bytes text(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

// Builds an ordinary SYSTEM.CNF with `boot` pasted in as it stands, so a backslash in it makes a
// path: cnf("DIR\\MAIN.ELF") gives the line BOOT2 = cdrom0:\DIR\MAIN.ELF;1.
bytes cnf(const std::string& boot)
{
    return text("BOOT2 = cdrom0:\\" + boot + ";1\r\nVER = 1.00\r\nVMODE = NTSC\r\n");
}

// Rewrites the recorded data length of `identifier` in the directory at `dir_extent`.
// Rewrites a both-endian field (the extent at 2, the data length at 10) of `identifier`'s record
// in the directory at `dir_extent`.
void patch_record_field(volume& v, std::uint32_t dir_extent, const std::string& identifier, std::size_t field,
                        std::uint32_t value)
{
    // The extent is a block number, and volumes are built with blocks of 2048, 2336 or 2324 bytes,
    // so the byte offset must come from the volume's own block size.
    const std::size_t start = static_cast<std::size_t>(dir_extent) * v.block;
    // The walk covers at most eight blocks of the directory, and the bound keeps the 33 fixed
    // bytes and the identifier inside that window. A record further in than the eighth block is
    // reported as not found.
    for (std::size_t at = start; at + 33 + identifier.size() <= start + 8u * v.block;) {
        std::uint8_t length = v.data[at];
        // A record does not cross a block end, so a length of zero means that the rest of the
        // block is filler. Going on needs the next block's start: with blocks of 2048, a zero at
        // 20,400 moves to 20,480. Adding the zero length instead would loop for ever.
        if (length == 0) {
            at = (at / v.block + 1) * v.block;
            continue;
        }
        // Byte 32 is the identifier's length and the identifier starts at 33. Comparing the length
        // first keeps "SYSTEM.CNF" from matching "SYSTEM.CNF;1". The version is part of what the
        // caller must give.
        if (v.data[at + 32] == identifier.size() && std::memcmp(&v.data[at + 33], identifier.data(), identifier.size()) == 0) {
            // The field holds the value twice, little-endian in its first four bytes and
            // big-endian in the next four. For 0x1234 the first half becomes 34 12 00 00 and the
            // second 00 00 12 34. Both are written so that the record agrees with itself whichever
            // half is read.
            for (int i = 0; i < 4; ++i) {
                v.data[at + field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
                v.data[at + field + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            return;
        }
        at += length;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
    // unpatched volume.
    ADD_FAILURE() << identifier << " not found";
}

// Changes what the record claims and nothing else: the file's sectors and the size of the image
// stay as built. That is how tests get a file that claims to be shorter than its data or to run
// past the image.
void patch_recorded_size(volume& v, std::uint32_t dir_extent, const std::string& identifier, std::uint32_t size)
{
    patch_record_field(v, dir_extent, identifier, 10, size);
}

// The bytes of the file at `path` ("DIR/NAME;1") in a tree.
const bytes* file_in(const dir_spec& dir, const std::string& path)
{
    // Peels off one folder per call and recurses, splitting at '/' alone, so a folder whose name
    // holds a backslash stays one level. The pointer returned points into the tree and is good
    // only while the tree lives unchanged.
    std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        for (const file_spec& f : dir.files)
            if (f.identifier == path)
                return &f.data;
        // Null means that the expected path names no file in the tree, which is a mistake in the
        // test's own table. expect_candidates asserts on it before using the data.
        return nullptr;
    }
    for (const dir_spec& d : dir.dirs)
        if (d.identifier == path.substr(0, slash))
            return file_in(d, path.substr(slash + 1));
    return nullptr;
}

std::string leaf_name(const std::string& path)
{
    // A path without a slash is its own leaf, so npos has to be turned into 0 rather than used in
    // the sum.
    std::string leaf = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // Without a version rfind gives npos and substr keeps the whole leaf: "GAME/MAIN.ELF;1" and
    // "MAIN.ELF" both come out as "MAIN.ELF".
    return leaf.substr(0, leaf.rfind(';'));
}

// The outputs of one run: every candidate streamed as a save streams it.
struct collected {
    std::vector<candidate_file> files;
    // Starts at 1, a value no test here expects as a result, so a run that never set the code
    // cannot pass for a success or for a known failure.
    int code = 1;

    // Runs the whole operation: the candidates are found, then each is streamed. The code and the
    // files are both replaced, so nothing of an earlier run stays behind.
    void run(disc_image image)
    {
        candidate_files got = stream_candidates(image);
        code = got.code;
        files = std::move(got.files);
    }
    // Drops the files before the tests take their last count of live allocations. Without this the
    // count would be compared while the results are still held.
    void release()
    {
        files.clear();
        code = 1;
    }
};

// Checks a successful result against the tree it came from: order, names, extents, sizes and bytes.
void expect_candidates(const collected& got, const volume& v, const dir_spec& root, const std::vector<std::string>& order,
                       const std::string& label)
{
    // An ASSERT in a helper leaves the helper only, and the calling test runs on. The code and the
    // count come first because the loop below indexes got.files by the expected order.
    ASSERT_EQ(got.code, 0) << label;
    ASSERT_EQ(got.files.size(), order.size()) << label;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bytes* data = file_in(root, order[i]);
        ASSERT_NE(data, nullptr) << order[i];
        const candidate_file& file = got.files[i];
        EXPECT_EQ(file.name, leaf_name(order[i])) << label << ", candidate " << i;
        // Its path from the root as the window shows it: folders joined by '\\', no version.
        std::string path = order[i].substr(0, order[i].find(';'));
        // Only '/' is replaced, so a backslash that belongs to a folder's name stays:
        // "A\\B/C.ELF;1" is expected as A\B\C.ELF, the same text that folders A and B would give.
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(file.path, path) << label << ", candidate " << i;
        // The extent tells apart files that share a name in different folders, which the leaf name
        // alone cannot do.
        EXPECT_EQ(file.extent, iso_builder::file_extent(v, order[i])) << label << ", candidate " << i;
        EXPECT_EQ(file.size, data->size()) << label << ", candidate " << i;
        // Asserted, not just expected, because the memcmp below reads data->size() bytes from both
        // sides.
        ASSERT_EQ(file.bytes.size(), data->size()) << label << ", candidate " << i;
        EXPECT_EQ(std::memcmp(file.bytes.data(), data->data(), data->size()), 0) << label << ", candidate " << i;
    }
}

// A filter for iso_tree_search, where a result other than zero keeps the entry. This one shows the
// search's order and count with nothing dropped.
int keep_all(disc_image, const iso_file_entry*)
{
    return 1;
}

// Keeps entries by their first letter, so a tree can mix kept files (K1, K2) with others (X, Y)
// that must leave no gap in the result.
int keep_k(disc_image, const iso_file_entry* entry)
{
    return entry->name[0] == 'K';
}

}  // namespace

// --- image_find_boot_name -------------------------------------------------------------------

TEST(ImageFindBootName, EachCaseFromAnImage)
{
    // The cases are the table in boot_name_cases.h, each written to an image as its SYSTEM.CNF, so
    // the rule for the name is checked here through a real directory lookup and file read.
    for (std::size_t i = 0; i < std::size(boot_name_cases); ++i) {
        const boot_name_case& c = boot_name_cases[i];
        dir_spec root{"", {{"SYSTEM.CNF;1", text(c.text)}}, {}};
        open_image img(iso_builder::build_tree(root, 2048));
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        const char* name = nullptr;
        // Counted after the tree is read, because the tree stays allocated across the call. A
        // difference afterwards belongs to the lookup alone.
        std::int64_t live = alloc_hook_live();
        int r = image_find_boot_name(img.image, tree, &name);
        EXPECT_EQ(alloc_hook_live(), live) << "case " << i << ": the text is released";
        // A case with an expected image must succeed. One without must give -1 and leave `name` as
        // the null it was.
        if (c.image) {
            EXPECT_EQ(r, 0) << "case " << i << " (" << c.name << ")";
            // The name comes back as a pointer to the shared buffer boot_name_image, not as memory
            // of its own. It must not be freed, and the next successful lookup replaces its text.
            EXPECT_EQ(name, boot_name_image) << "case " << i;
            std::string expected = *c.image;
            // The expected name is filled with zeros to the buffer's full size and the whole
            // buffer is compared. A shorter name after a longer one would otherwise pass with the
            // old tail still behind its terminator.
            expected.resize(boot_name_size, '\0');
            EXPECT_EQ(std::string(boot_name_image, boot_name_size), expected) << "case " << i << " (" << c.name << ")";
        } else {
            EXPECT_EQ(r, -1) << "case " << i << " (" << c.name << ")";
            EXPECT_EQ(name, nullptr) << "case " << i;
        }
        iso_dir_free(tree);
    }
}

// The lookup takes the exact upper-case name from the root's files, with or without a version.
// Folders and files in subfolders do not count, and with two versions the first record wins. Every
// miss, an empty file included, gives the same -1.
TEST(ImageFindBootName, WhereAndHowTheFileIsLookedFor)
{
    const bytes good = cnf("SLUS_200.01");
    const struct {
        const char* name;
        dir_spec root;
        int expected;
        const char* boot_name = nullptr;  // what a 0 gives
    } cases[] = {
        {"in the root", {"", {{"SYSTEM.CNF;1", good}}, {}}, 0, "SLUS_200.01"},
        {"recorded without a version", {"", {{"SYSTEM.CNF", good}}, {}}, 0, "SLUS_200.01"},
        {"only in a subfolder", {"", {{"A.ELF;1", good}}, {{"SUB", {{"SYSTEM.CNF;1", good}}, {}}}}, -1},
        {"lower case", {"", {{"system.cnf;1", good}}, {}}, -1},
        {"mixed case", {"", {{"System.Cnf;1", good}}, {}}, -1},
        {"a folder named SYSTEM.CNF", {"", {}, {{"SYSTEM.CNF", {{"SYSTEM.CNF;1", good}}, {}}}}, -1},
        {"empty file", {"", {{"SYSTEM.CNF;1", {}}}, {}}, -1},
        {"the first of two is read", {"", {{"SYSTEM.CNF;1", cnf("FIRST")}, {"SYSTEM.CNF;2", cnf("SECOND")}}, {}}, 0,
         "FIRST"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        open_image img(iso_builder::build_tree(cases[i].root, 2048));
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        const char* name = nullptr;
        EXPECT_EQ(image_find_boot_name(img.image, tree, &name), cases[i].expected) << "case " << i << ": " << cases[i].name;
        // EXPECT_STREQ takes two null pointers as equal, so the rows without a boot name also
        // check that a failed lookup left `name` null.
        EXPECT_STREQ(name, cases[i].boot_name) << "case " << i << ": " << cases[i].name;
        iso_dir_free(tree);
    }
}

// The caller that keeps SYSTEM.CNF (for the game's identity) gets the very bytes the name came
// from; a lookup that fails hands nothing out and keeps nothing.
TEST(ImageFindBootName, HandsBackTheTextItRead)
{
    // The length is given because the constructor from a literal alone would stop at the zero
    // byte. 41 counts 10 characters, the zero, a line end and the 28 bytes of the BOOT2 line.
    const std::string zero_inside = std::string("VER = 1.00\0\r\nBOOT2 = cdrom0:\\MAIN.ELF;1\r\n", 41);
    // A zero byte before the BOOT2 line makes the lookup fail, while one between the name and its
    // ';' does not. In the second case the text handed back must still hold everything behind the
    // zero.
    const struct {
        const char* name;
        std::string cnf;
        int expected;
    } cases[] = {
        {"ordinary", "BOOT2 = cdrom0:\\SLUS_200.01;1\r\nVER = 1.00\r\n", 0},
        {"a zero byte before the BOOT2 line", zero_inside, -1},
        {"a zero byte inside, the ';' behind it", std::string("BOOT2 = cdrom0:\\AB\0;1", 21), 0},
        {"no name", "VER = 1.00\r\n", -1},
    };
    for (const auto& c : cases) {
        open_image img(iso_builder::build_tree({"", {{"SYSTEM.CNF;1", text(c.cnf)}}, {}}, 2048));
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        const std::int64_t live = alloc_hook_live();
        const char* name = nullptr;
        // The address of `untouched` and the size 7 are marks: a failing lookup must return with
        // both still in `config`, so the caller may rely on the structure not being written.
        char untouched = 'u';
        image_config_text config{&untouched, 7};
        EXPECT_EQ(image_find_boot_name(img.image, tree, &name, &config), c.expected) << c.name;
        if (c.expected == 0) {
            // The size is the file's own length and does not count the terminator, so it cannot be
            // had from strlen when the text holds a zero byte.
            ASSERT_EQ(config.size, c.cnf.size()) << c.name;
            EXPECT_EQ(std::string(config.text, config.size), c.cnf) << c.name;
            // One byte more than the file is allocated and set to zero, so the text can also be
            // read as a C string.
            EXPECT_EQ(config.text[config.size], '\0') << c.name;
            // Exactly one allocation outlives the call and passes to the caller, who releases it
            // with mem_free. Without the fourth argument the lookup releases the text itself, as
            // the tests above check.
            EXPECT_EQ(alloc_hook_live(), live + 1) << c.name << ": the text is the caller's";
            mem_free(config.text);
        } else {
            EXPECT_EQ(config.text, &untouched) << c.name;
            EXPECT_EQ(config.size, 7u) << c.name;
        }
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
        iso_dir_free(tree);
    }
}

// Real SYSTEM.CNF files are under 1 KiB: a longer one is read to 64 KiB and the rule applied to
// those bytes alone, whatever size it records, so a claim of megabytes costs 64 KiB.
TEST(ImageFindBootName, ReadsAtMostTheFirst64KiB)
{
    const std::uint32_t bound = 64u << 10;
    const std::string line = "BOOT2 = cdrom0:\\SLUS_200.01;1\r\n";
    // Pads `head` with spaces so that `tail` ends exactly at `size`. With 65,536 and the 25
    // characters of "BOOT2 = cdrom0:\MAIN.ELF;" the head fills 65,511 bytes and the ';' falls on
    // offset 65,535, the last byte read. With one byte more it falls on 65,536 and is lost. The
    // tail must not be longer than `size`.
    const auto padded = [](std::string head, std::size_t size, std::string tail) {
        head.resize(size - tail.size(), ' ');
        return head + tail;
    };
    const struct {
        const char* name;
        std::string cnf;
        int expected;
    } cases[] = {
        {"3 MiB with the line first", padded(line, 3u << 20, ""), 0},
        {"the ';' as the last byte read", padded("VER = 1.00\r\n", bound, "BOOT2 = cdrom0:\\MAIN.ELF;") + "1\r\n", 0},
        {"the ';' one byte past what is read", padded("VER = 1.00\r\n", bound + 1, "BOOT2 = cdrom0:\\MAIN.ELF;"), -1},
        {"the line past what is read", padded("VER = 1.00\r\n", bound + 100, line), -1},
    };
    for (const auto& c : cases) {
        open_image img(iso_builder::build_tree({"", {{"SYSTEM.CNF;1", text(c.cnf)}}, {}}, 2048));
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        const std::int64_t live = alloc_hook_live();
        // The peak is measured against what was live before the call. The reset has to come after
        // the tree is read, or the tree's own peak could hide what the lookup needs.
        const std::uint64_t before = alloc_hook_live_bytes();
        alloc_hook_reset_peak();
        const host_file_stats reads_before = host_file_statistics();
        const char* name = nullptr;
        image_config_text config{};
        EXPECT_EQ(image_find_boot_name(img.image, tree, &name, &config), c.expected) << c.name;
        // 64 KiB of text and its terminating zero are all the memory the lookup may hold at once,
        // even for the 3 MiB file.
        EXPECT_LE(alloc_hook_peak_bytes() - before, bound + 1) << c.name;
        // 64 KiB fill 32 sectors of 2048 bytes, and the limit leaves room for one more sector.
        EXPECT_LE(host_file_statistics().bytes_read - reads_before.bytes_read, bound + 2048) << c.name;
        if (c.expected == 0) {
            // Both successful rows are longer than the bound, so both must report 65,536: the size
            // handed back is what was read, not what the directory records.
            EXPECT_EQ(config.size, std::min<std::size_t>(c.cnf.size(), bound)) << c.name;
            EXPECT_EQ(std::string(config.text, config.size), c.cnf.substr(0, config.size)) << c.name;
            mem_free(config.text);
        }
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
        iso_dir_free(tree);
    }
}

// Here -2 means no memory and -3 a failed read. The whole operation uses these two the other way
// round: there a failed allocation for the text gives -3 and an unreadable SYSTEM.CNF gives -2.
// The numbers must not be passed on unchanged.
TEST(ImageFindBootName, MemoryAndReadFailures)
{
    dir_spec root{"", {{"SYSTEM.CNF;1", cnf("SLUS_200.01")}}, {}};
    volume v = iso_builder::build_tree(root, 2048);
    {
        open_image img(v);
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        const char* name = nullptr;
        // The hook is armed after the tree is read, so allocation 1 is the lookup's first, the
        // text buffer. Passing 0 disarms it again before anything else allocates.
        std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(1);
        EXPECT_EQ(image_find_boot_name(img.image, tree, &name), -2);
        alloc_hook_fail_nth(0);
        EXPECT_EQ(alloc_hook_live(), live);
        EXPECT_EQ(name, nullptr);
        iso_dir_free(tree);
    }
    // A recorded size that runs past the end of the image, up to sizes near 2^32: a damaged
    // disc, refused as a failed read before anything is allocated for it.
    const std::uint32_t root_extent = iso_builder::file_extent(v, "");
    // The sizes near 2^32 catch sums that wrap. Rounding 0xFFFFFFFF up to sectors in 32 bits would
    // add 2047, leave 2046 and give 0 sectors, which would look like a small read.
    for (std::uint32_t size : {4u << 20, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        volume past = v;
        patch_recorded_size(past, root_extent, "SYSTEM.CNF;1", size);
        open_image img(past);
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        const char* name = nullptr;
        std::int64_t live = alloc_hook_live();
        // The number of calls is compared as well as the live count, because a buffer allocated
        // and released again would leave the live count unchanged.
        const std::uint64_t calls = alloc_hook_calls();
        // The capture surrounds just the lookup, so the text compared below is exactly what it
        // printed: one line for the refused read, not one for each sector.
        stdout_capture_start();
        const int r = image_find_boot_name(img.image, tree, &name);
        const std::string printed = stdout_capture_stop();
        EXPECT_EQ(r, -3) << size;
        EXPECT_EQ(printed, ">>failed reading sectors\n") << size;
        EXPECT_EQ(alloc_hook_calls(), calls) << size << ": nothing is allocated for it";
        EXPECT_EQ(alloc_hook_live(), live);
        iso_dir_free(tree);
    }
}

// --- image_probe_executable -----------------------------------------------------------------

TEST(ImageProbeExecutable, FirstSectorAndFurtherSectors)
{
    // The far tables are placed relative to the block size, so they cross the same boundaries in
    // each format. With 2048 the table at block * 2 + 10 starts at 4106, in the third sector. The
    // one at block * 2 - 64 fills 4032 to 4095 with its two 32-byte entries and needs nothing from
    // the sector after it.
    for (std::uint32_t block : {2048u, 2336u, 2324u}) {
        const struct {
            const char* name;
            bytes data;
            int expected;
        } cases[] = {
            {"executable", elf_builder::executable(0, 1), 1},
            {"executable of several sectors", elf_builder::executable(9000, 2), 1},
            {"module: one PT_LOAD at 0", elf_builder::module(3000, 3), 0},
            {"text file", text("BOOT2 = cdrom0:\\X;1\n"), 0},
            {"empty file (its sector is zeros)", {}, 0},
            {"table beyond the first sector", far_table_executable(5000, 6000, 4), 1},
            {"table beyond the second sector", far_table_executable(block * 2 + 10, block * 3, 5), 1},
            {"table ending exactly at a sector end", far_table_executable(block * 2 - 64, block * 2, 6), 1},
        };
        dir_spec root{"", {}, {}};
        for (std::size_t i = 0; i < std::size(cases); ++i)
            root.files.push_back({"F" + std::to_string(i) + ";1", cases[i].data});
        open_image img(iso_builder::build_tree(root, block));
        iso_dir* tree = iso_read_root(img.image);
        ASSERT_NE(tree, nullptr);
        // The files are named F0, F1 and so on and read back by index, so tree->files[i] has to
        // stand for cases[i]. A record lost from the tree would shift the pairs.
        ASSERT_EQ(tree->file_count, std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            std::int64_t live = alloc_hook_live();
            EXPECT_EQ(image_probe_executable(img.image, &tree->files[i]), cases[i].expected)
                << "block " << block << ", case " << i << ": " << cases[i].name;
            // A table beyond the first sector needs a longer buffer, and that buffer must be gone
            // again whatever the answer was.
            EXPECT_EQ(alloc_hook_live(), live);
        }
        iso_dir_free(tree);
    }
}

// The probe reads a program header table beyond the first sector only where the header's own
// fields allow one (entries of 32 bytes, at most 8 KiB of them), and then only the table's own
// sectors: a table 1 MiB into a file costs a sector or two, not the MiB before it.
TEST(ImageProbeExecutable, ReadsOnlyATableTheHeaderAllows)
{
    // Writes a 16-bit little-endian field into a copy of the file. In a 32-bit ELF header 0x2A is
    // the size of a program header entry and 0x2C the number of entries.
    const auto with_u16 = [](bytes b, std::size_t at, std::uint16_t value) {
        b[at] = static_cast<std::uint8_t>(value);
        b[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return b;
    };
    const std::uint32_t mib = 1u << 20;
    // The refused rows break one limit or both. 300 entries of 32 bytes make 9,600 bytes, over the
    // 8,192 allowed, though the file is long enough to hold them. The accepted table at 1 MiB +
    // 2008 has 40 bytes in one sector and 24 in the next, hence room for two sectors.
    const struct {
        const char* name;
        bytes data;
        int expected;
        std::uint64_t most_bytes;  // the probe's peak of memory
    } cases[] = {
        {"table 1 MiB into the file", far_table_executable(mib, mib + 4096, 1), 1, 2 * 2048},
        {"table across a sector end 1 MiB in", far_table_executable(mib + 2048 - 40, mib + 4096, 2), 1, 2 * 2048},
        {"entries of 40 bytes, table beyond the first sector", with_u16(far_table_executable(5000, 6000, 3), 0x2A, 40), 0, 0},
        {"entries of 16 bytes", with_u16(far_table_executable(5000, 6000, 4), 0x2A, 16), 0, 0},
        {"300 entries: more than 8 KiB of table", with_u16(far_table_executable(5000, 20000, 5), 0x2C, 300), 0, 0},
        {"65,535 entries of 65,535 bytes", with_u16(with_u16(far_table_executable(5000, 6000, 6), 0x2C, 0xFFFF), 0x2A, 0xFFFF), 0, 0},
    };
    dir_spec root{"", {}, {}};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        root.files.push_back({"F" + std::to_string(i) + ";1", cases[i].data});
    open_image img(iso_builder::build_tree(root, 2048));
    iso_dir* tree = iso_read_root(img.image);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->file_count, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::int64_t live = alloc_hook_live();
        const std::uint64_t before = alloc_hook_live_bytes();
        alloc_hook_reset_peak();
        const host_file_stats reads_before = host_file_statistics();
        EXPECT_EQ(image_probe_executable(img.image, &tree->files[i]), cases[i].expected) << cases[i].name;
        // A limit of 0 means that a refused header must not lead to any allocation at all, not
        // even a short one.
        EXPECT_LE(alloc_hook_peak_bytes() - before, cases[i].most_bytes) << cases[i].name;
        // Three sectors are the file's first and the two a table of 64 bytes can touch. Reading
        // all that lies before a table 1 MiB in would take 512.
        EXPECT_LE(host_file_statistics().bytes_read - reads_before.bytes_read, 3u * 2048) << cases[i].name;
        EXPECT_EQ(alloc_hook_live(), live) << cases[i].name;
    }
    iso_dir_free(tree);
}

TEST(ImageProbeExecutable, RecordedSizeMustHoldTheHeaderAndTheTable)
{
    const bytes far = far_table_executable(5000, 6000, 1);
    dir_spec root{"", {{"SHORT.ELF;1", elf_builder::executable(3000, 2)}, {"FAR.ELF;1", far}}, {}};
    open_image img(iso_builder::build_tree(root, 2048));
    iso_dir* tree = iso_read_root(img.image);
    ASSERT_NE(tree, nullptr);
    // The near table directly follows the 52-byte header, so it ends at 52 + 64 = 116. A recorded
    // size of 115 is refused and 116 accepted. For the far table the same edge lies between 5,063
    // and 5,064.
    const std::uint32_t table_end = 52 + 2 * 32;  // the builder's two program headers

    // The same sectors under other recorded sizes: an empty file that tools give the next
    // file's extent, one too short for the header, one that ends inside the program headers.
    const struct {
        const char* name;
        std::size_t file;
        std::uint32_t size;
        int expected;
    } cases[] = {
        {"recorded size 0", 0, 0, 0},
        {"one byte short of the header", 0, 51, 0},
        {"header but not the whole table", 0, table_end - 1, 0},
        {"header and the whole table", 0, table_end, 1},
        {"far table, size short of its end", 1, 5000 + 64 - 1, 0},
        {"far table, size exactly at its end", 1, 5000 + 64, 1},
    };
    for (const auto& c : cases) {
        // Works on a copy of the entry, so the tree keeps its true sizes. The extent stays the
        // same, so the bytes on the disc are identical in the rows for one file and the recorded
        // size alone decides.
        iso_file_entry entry = tree->files[c.file];
        entry.size = c.size;
        EXPECT_EQ(image_probe_executable(img.image, &entry), c.expected) << c.name;
    }
    iso_dir_free(tree);
}

TEST(ImageProbeExecutable, FailedReadsAreNoCandidate)
{
    const bytes far = far_table_executable(5000, 6000, 1);
    dir_spec root{"", {{"SHORT.ELF;1", elf_builder::executable(3000, 2)}, {"FAR.ELF;1", far}}, {}};
    volume v = iso_builder::build_tree(root, 2048);
    // The number of the last whole sector. Every sector number above it is outside the image.
    const std::uint32_t last = static_cast<std::uint32_t>(v.data.size() / 2048) - 1;
    // An executable header in the image's last sector whose table lies past the image's end.
    bytes header = far_table_executable(5000, 6000, 3);
    // Only the first sector of the file is kept. Its header still places the table at 5,000, two
    // sectors further on, where this image has already ended.
    header.resize(2048);
    iso_builder::volume_put(v, last, 0, header);
    open_image img(v);
    iso_dir* tree = iso_read_root(img.image);
    ASSERT_NE(tree, nullptr);

    // Takes FAR.ELF's entry for its recorded 6,000 bytes. The size is then enough for header and
    // table, so what fails below is the reading and not the size check.
    iso_file_entry entry = tree->files[1];
    int results[3];
    stdout_capture_start();
    entry.extent = last;
    // Counts allocation calls and not live memory, since a buffer that was allocated, failed to
    // fill and was released would not show in the live count.
    const std::uint64_t calls = alloc_hook_calls();
    results[0] = image_probe_executable(img.image, &entry);
    const std::uint64_t calls_past_end = alloc_hook_calls() - calls;
    entry.extent = last + 1;
    results[1] = image_probe_executable(img.image, &entry);
    // The largest sector number there is. Adding the table's two sectors to it in 32 bits would
    // wrap round to sector 1, inside the image.
    entry.extent = UINT32_MAX;
    results[2] = image_probe_executable(img.image, &entry);
    const std::string printed = stdout_capture_stop();
    EXPECT_EQ(results[0], 0) << "further sectors past the image";
    EXPECT_EQ(calls_past_end, 0u) << "nothing is allocated for a table past the image";
    EXPECT_EQ(results[1], 0) << "first sector past the image";
    EXPECT_EQ(results[2], 0) << "the last sector number there is";
    // Searches for the line rather than comparing the whole text, because several failing probes
    // print within this one capture.
    EXPECT_NE(printed.find(">>failed reading\n"), std::string::npos);
    // A null entry is answered with 0, like a file that is not an executable.
    EXPECT_EQ(image_probe_executable(img.image, nullptr), 0);

    // Without memory for the longer buffer, the file is simply not a candidate.
    std::int64_t live = alloc_hook_live();
    // The probe has no code for lack of memory: it answers 0 here too. The same call with memory
    // available gives 1 below, which shows that the failed allocation made the difference.
    alloc_hook_fail_nth(1);
    EXPECT_EQ(image_probe_executable(img.image, &tree->files[1]), 0);
    alloc_hook_fail_nth(0);
    EXPECT_EQ(alloc_hook_live(), live);
    EXPECT_EQ(image_probe_executable(img.image, &tree->files[1]), 1);
    iso_dir_free(tree);
}

// --- iso_tree_search ------------------------------------------------------------------------

TEST(IsoTreeSearch, DepthFirstFilesBeforeSubfolders)
{
    // Matches and misses are mixed on several levels. K2 must come before anything in A, and K4
    // and K5, two levels down, before K6 in the root's next folder.
    const bytes b(10, 1);
    dir_spec root{"",
                  {{"K1;1", b}, {"X;1", b}, {"K2;1", b}},
                  {{"A", {{"K3;1", b}}, {{"AA", {{"K4;1", b}, {"K5;1", b}}, {}}, {"AB", {{"Y;1", b}}, {}}}},
                   {"B", {{"K6;1", b}}, {{"BA", {{"K7;1", b}}, {}}}},
                   {"C", {}, {}}}};
    open_image img(iso_builder::build_tree(root, 2048));
    iso_dir* tree = iso_read_root(img.image);
    ASSERT_NE(tree, nullptr);
    // 99 is no possible result for this tree, so a count that was never written shows.
    std::uint32_t count = 99;
    const iso_file_entry** found = iso_tree_search(img.image, tree, keep_k, &count);
    ASSERT_NE(found, nullptr);
    std::string order;
    for (std::uint32_t i = 0; i < count; ++i)
        order += std::string(found[i]->name) + " ";
    EXPECT_EQ(order, "K1 K2 K3 K4 K5 K6 K7 ");
    // The references point into the tree.
    EXPECT_EQ(found[0], &tree->files[0]);
    // K7 is the last match, reached through the root's second folder B and its first subfolder BA.
    EXPECT_EQ(found[6], &tree->subdirs[1]->subdirs[0]->files[0]);
    mem_free(found);

    // Nothing kept: an empty array, not null.
    found = iso_tree_search(img.image, tree->subdirs[2], keep_all, &count);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(count, 0u);
    mem_free(found);
    iso_dir_free(tree);
}

// The candidates of the window and the CLI come in the search's order, whatever order their
// sectors lie in: the builder lays folders out breadth first, so B's files lie before AA's.
TEST(IsoTreeSearch, CandidatesComeInTheSearchOrder)
{
    auto exe_k = [](unsigned seed) { return elf_builder::executable(3000, seed); };
    const bytes data(3000, 0x5A);
    // The trees differ in the BOOT2 line alone, so a change in the candidates' order comes from
    // the choice of the primary.
    const auto tree_with = [&](const std::string& boot) {
        return dir_spec{"",
                        {{"SYSTEM.CNF;1", text("BOOT2 = cdrom0:\\" + boot + ";1\n")}, {"K1;1", exe_k(1)}, {"X;1", data},
                         {"K2;1", exe_k(2)}},
                        {{"A", {{"K3;1", exe_k(3)}}, {{"AA", {{"K4;1", exe_k(4)}, {"K5;1", exe_k(5)}}, {}}, {"AB", {{"Y;1", data}}, {}}}},
                         {"B", {{"K6;1", exe_k(6)}}, {{"BA", {{"K7;1", exe_k(7)}}, {}}}},
                         {"C", {}, {}}}};
    };
    // Without a swap the order is K1 K2 K3 K4 K5 K6 K7. For "K5", a bare name the root does not
    // hold, the match is at index 4: it goes to index 0 and K1 takes index 4. Nothing between them
    // moves, so K2, K3 and K4 stay where they were.
    const struct {
        const char* boot;
        const char* order;  // the candidates' paths, primary first
    } cases[] = {
        {"K1", "K1 K2 A\\K3 A\\AA\\K4 A\\AA\\K5 B\\K6 B\\BA\\K7"},
        // The primary trades places with the first; the others keep the search's order.
        {"B\\BA\\K7", "B\\BA\\K7 K2 A\\K3 A\\AA\\K4 A\\AA\\K5 B\\K6 K1"},
        {"K5", "A\\AA\\K5 K2 A\\K3 A\\AA\\K4 K1 B\\K6 B\\BA\\K7"},
    };
    for (const auto& c : cases) {
        const dir_spec root = tree_with(c.boot);
        const volume v = iso_builder::build_tree(root, 2048);
        // Checks the premise: K6 lies before K4 on the disc but comes after it in the search. If
        // the builder laid files out in search order, a list sorted by sector would pass
        // unnoticed.
        ASSERT_LT(iso_builder::file_extent(v, "B/K6;1"), iso_builder::file_extent(v, "A/AA/K4;1"));
        open_image img(v);
        image_candidate_list list{};
        ASSERT_EQ(image_find_candidates(img.image, &list), 0) << c.boot;
        std::string order;
        std::vector<std::string> leaves;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            const std::string path = list.items[i].path;
            order += (i ? " " : "") + path;
            // The leaf is what stands behind the last backslash, or the whole path for a file in
            // the root. It is compared below with the name of the streamed file.
            leaves.push_back(path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1));
        }
        EXPECT_EQ(order, c.order) << c.boot;
        image_candidate_list_free(&list);

        // The window's operation: the same files, read whole, in the same order.
        collected got;
        got.run(img.image);
        ASSERT_EQ(got.code, 0) << c.boot;
        ASSERT_EQ(got.files.size(), leaves.size()) << c.boot;
        for (std::size_t i = 0; i < got.files.size(); ++i) {
            EXPECT_EQ(got.files[i].name, leaves[i]) << c.boot << ", candidate " << i;
            // Every executable of this tree is built with 3,000 bytes, so one size serves for all
            // seven.
            EXPECT_EQ(got.files[i].bytes.size(), 3000u) << c.boot << ", candidate " << i;
        }
    }
}

TEST(IsoTreeSearch, RunningOutOfMemoryAnywhereFailsTheWhole)
{
    const bytes b(10, 1);
    dir_spec root{"", {{"R1;1", b}}, {{"A", {{"A1;1", b}}, {{"AA", {{"AA1;1", b}, {"AA2;1", b}}, {}}}}, {"B", {{"B1;1", b}}, {}}}};
    open_image img(iso_builder::build_tree(root, 2048));
    iso_dir* tree = iso_read_root(img.image);
    ASSERT_NE(tree, nullptr);
    int failures = 0;
    // Fails allocation 1, then 2 and so on until a search gets through. A number past the last
    // allocation never fires, which ends the loop. The limit of 20 keeps a search that never
    // succeeds from looping without end.
    for (std::uint64_t n = 1; n < 20; ++n) {
        std::int64_t live = alloc_hook_live();
        // A failed search must leave the caller's count alone, so 77 has to survive it. The
        // successful one replaces it with 5, the number of files in the tree.
        std::uint32_t count = 77;
        alloc_hook_fail_nth(n);
        const iso_file_entry** found = iso_tree_search(img.image, tree, keep_all, &count);
        alloc_hook_fail_nth(0);
        if (found) {
            EXPECT_EQ(count, 5u);
            mem_free(found);
            break;
        }
        ++failures;
        EXPECT_EQ(count, 77u) << "allocation " << n;
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << n << " failed and left memory behind";
    }
    EXPECT_EQ(failures, 1);  // the array alone: nothing is allocated per match
    iso_dir_free(tree);
}

// Many records may name one executable's sectors: the probe reads them once for all, its far
// program header table too, not once a record.
TEST(ImageFindCandidates, RecordsSharingSectorsAreProbedWithOneRead)
{
    dir_spec root{"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", elf_builder::executable(3000, 1)}, {"FAR.ELF;1", far_table_executable(5000, 6000, 2)}}, {}};
    const std::uint32_t sharing = 300;
    // Numbers from 1000 to 1299 keep the names equally long. The files are built with one byte
    // each and get their shared extent and size below, when the builder has placed FAR.ELF.
    for (std::uint32_t i = 0; i < sharing; ++i)
        root.files.push_back({"C" + std::to_string(1000 + i) + ".ELF;1", bytes(1, 0)});
    volume v = iso_builder::build_tree(root, 2048);
    const std::uint32_t root_extent = iso_builder::file_extent(v, "");
    // Each record now names FAR.ELF's first sector and its full 6,000 bytes, so each passes the
    // probe with its table at 5,000. With the old size of 1 they would be refused before the table
    // mattered.
    for (std::uint32_t i = 0; i < sharing; ++i) {
        const std::string name = "C" + std::to_string(1000 + i) + ".ELF;1";
        patch_record_field(v, root_extent, name, 2, iso_builder::file_extent(v, "FAR.ELF;1"));
        patch_recorded_size(v, root_extent, name, 6000);
    }
    open_image img(v);
    const host_file_stats before = host_file_statistics();
    image_candidate_list list{};
    ASSERT_EQ(image_find_candidates(img.image, &list), 0);
    const std::uint64_t read = host_file_statistics().bytes_read - before.bytes_read;
    // MAIN.ELF, FAR.ELF and the 300 records that share its sectors: reading once must not merge
    // the records themselves into one candidate.
    EXPECT_EQ(list.count, 2 + sharing);
    // The descriptors, the root's sectors, SYSTEM.CNF, MAIN.ELF's first sector, FAR.ELF's three.
    EXPECT_LE(read, 20u * 2048) << "bytes read by the search";
    image_candidate_list_free(&list);
}

// --- every candidate found and streamed, as a save streams it --------------------------------

namespace {

// The tree serves twice: it is built into the image, and expect_candidates takes the expected
// bytes from it again. `order` uses the tree's own notation, with '/' between folders and the
// version kept.
struct collect_case {
    const char* name;
    dir_spec root;
    int expected;
    std::vector<std::string> order;  // paths of the candidates, primary first, when 0
};

// Takes the seed first and the size second, the reverse of elf_builder::executable. The default of
// 3,000 bytes reaches into a second sector in each block size used here.
bytes exe(unsigned seed, std::uint32_t size = 3000)
{
    return elf_builder::executable(size, seed);
}

std::vector<collect_case> collect_cases()
{
    const bytes module = elf_builder::module(3000, 90);
    // An ELF file whose segments are notes alone. It is not an executable and not the usual kind
    // of module either, so the probe must turn it down for having nothing to load.
    elf_builder::layout notes_only;
    notes_only.segments = {{4, 0x00100000, 0, 64}, {4, 0x00200000, 0, 64}};  // PT_NOTE, no PT_LOAD
    notes_only.min_size = 2500;
    const bytes no_load = elf_builder::build(notes_only).file;
    // The primary is swapped with the first candidate, not moved to the front. V W X P Y has P at
    // index 3, so P and V trade places and P W X V Y comes out. In the row where the root's
    // MAIN.ELF is a module the candidates are OTHER, A\X and B\BA\MAIN. The last and the first
    // trade places and A\X stays in the middle.
    return {
        {"SYSTEM.CNF only in a subfolder",
         {"", {{"MAIN.ELF;1", exe(1)}}, {{"SUB", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}}, {}}}}, -1, {}},
        {"system.cnf in lower case", {"", {{"system.cnf;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}}, {}}, -1, {}},
        {"no valid BOOT2 line, executables present",
         {"", {{"SYSTEM.CNF;1", text("BOOT2 = cdrom0:MAIN.ELF;1\n")}, {"MAIN.ELF;1", exe(1)}}, {}}, -1, {}},
        {"empty SYSTEM.CNF", {"", {{"SYSTEM.CNF;1", {}}, {"MAIN.ELF;1", exe(1)}}, {}}, -1, {}},
        {"valid BOOT2, no executable at all",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"DATA.BIN;1", bytes(5000, 3)}, {"IOP.IRX;1", module}}, {}}, -2, {}},
        {"BOOT2 names a subfolder path",
         {"", {{"SYSTEM.CNF;1", cnf("DIR\\MAIN.ELF")}}, {{"DIR", {{"MAIN.ELF;1", exe(1)}}, {}}}}, 0, {"DIR/MAIN.ELF;1"}},
        {"BOOT2 path longer than 12 characters",
         {"", {{"SYSTEM.CNF;1", cnf("GAME\\MAIN.ELF")}}, {{"GAME", {{"MAIN.ELF;1", exe(1)}}, {}}}}, 0,
         {"GAME/MAIN.ELF;1"}},
        {"no candidate carries the boot name",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"OTHER.ELF;1", exe(1)}}, {{"A", {{"MAIN.EL;1", exe(2)}}, {}}}}, -2, {}},
        {"boot name in another case", {"", {{"SYSTEM.CNF;1", cnf("main.elf")}, {"MAIN.ELF;1", exe(1)}}, {}}, -2, {}},
        {"the boot name is a module, no candidate",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", module}, {"B.ELF;1", exe(1)}}, {}}, -2, {}},
        {"single candidate", {"", {{"SYSTEM.CNF;1", cnf("SLUS_200.01")}, {"SLUS_200.01;1", exe(1)}}, {}}, 0,
         {"SLUS_200.01;1"}},
        {"primary in a subfolder",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"OTHER.ELF;1", exe(1)}}, {{"GAME", {{"MAIN.ELF;1", exe(2)}}, {}}}}, 0,
         {"GAME/MAIN.ELF;1", "OTHER.ELF;1"}},
        {"V W X P Y comes out P W X V Y",
         {"",
          {{"SYSTEM.CNF;1", cnf("P.ELF")}, {"V.ELF;1", exe(1)}, {"W.ELF;1", exe(2)}},
          {{"D1", {{"X.ELF;1", exe(3)}, {"P.ELF;1", exe(4)}}, {}}, {"D2", {{"Y.ELF;1", exe(5)}}, {}}}},
         0,
         {"D1/P.ELF;1", "W.ELF;1", "D1/X.ELF;1", "V.ELF;1", "D2/Y.ELF;1"}},
        {"primary already first keeps the order",
         {"", {{"SYSTEM.CNF;1", cnf("P.ELF")}, {"P.ELF;1", exe(1)}, {"W.ELF;1", exe(2)}}, {{"D", {{"X.ELF;1", exe(3)}}, {}}}},
         0,
         {"P.ELF;1", "W.ELF;1", "D/X.ELF;1"}},
        {"two carry the boot name: the root's wins",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"A.ELF;1", exe(1)}, {"MAIN.ELF;1", exe(2)}},
          {{"B", {{"MAIN.ELF;1", exe(3)}}, {}}}},
         0,
         {"MAIN.ELF;1", "A.ELF;1", "B/MAIN.ELF;1"}},
        {"two carry the boot name in subfolders: the first in search order wins",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"OTHER.ELF;1", exe(1)}},
          {{"A", {}, {{"AA", {{"MAIN.ELF;1", exe(2)}}, {}}}}, {"B", {{"MAIN.ELF;1", exe(3)}}, {}}}},
         0,
         {"A/AA/MAIN.ELF;1", "OTHER.ELF;1", "B/MAIN.ELF;1"}},
        {"table beyond the first sector is found",
         {"", {{"SYSTEM.CNF;1", cnf("FAR.ELF")}, {"NEAR.ELF;1", exe(1)}, {"FAR.ELF;1", far_table_executable(6000, 7000, 2)}}, {}},
         0,
         {"FAR.ELF;1", "NEAR.ELF;1"}},
        {"modules and data are no candidates",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"IOP.IRX;1", module}, {"MAIN.ELF;1", exe(1)}, {"X.DAT;1", bytes(3000, 0x7F)}},
          {{"M", {{"PAD.IRX;1", elf_builder::module(2500, 91)}, {"NOTES.ELF;1", no_load}}, {}}}},
         0,
         {"MAIN.ELF;1"}},
        {"primary recorded without a version",
         {"", {{"SYSTEM.CNF", cnf("MAIN.ELF")}, {"MAIN.ELF", exe(1)}}, {}}, 0, {"MAIN.ELF"}},
        {"large candidate", {"", {{"SYSTEM.CNF;1", cnf("BIG.ELF")}, {"BIG.ELF;1", exe(1, 3u << 20)}}, {}}, 0,
         {"BIG.ELF;1"}},
        // A boot name with a backslash names a path from the root, compared whole and exactly.
        {"a path picks its folder's file over the root's of the same name",
         {"", {{"SYSTEM.CNF;1", cnf("DATA\\MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}},
          {{"A", {{"MAIN.ELF;1", exe(2)}}, {}}, {"DATA", {{"MAIN.ELF;1", exe(3)}}, {}}}},
         0,
         {"DATA/MAIN.ELF;1", "A/MAIN.ELF;1", "MAIN.ELF;1"}},
        {"a path of three levels",
         {"", {{"SYSTEM.CNF;1", cnf("A\\B\\C.ELF")}, {"C.ELF;1", exe(1)}},
          {{"A", {}, {{"B", {{"C.ELF;1", exe(2)}}, {}}}}}},
         0,
         {"A/B/C.ELF;1", "C.ELF;1"}},
        {"a path in another case matches nothing",
         {"", {{"SYSTEM.CNF;1", cnf("data\\MAIN.ELF")}}, {{"DATA", {{"MAIN.ELF;1", exe(1)}}, {}}}}, -2, {}},
        {"a path missing a level matches nothing",
         {"", {{"SYSTEM.CNF;1", cnf("B\\C.ELF")}}, {{"A", {}, {{"B", {{"C.ELF;1", exe(1)}}, {}}}}}}, -2, {}},
        {"the root's file fails the probe: a subfolder's is the primary",
         {"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", module}, {"OTHER.ELF;1", exe(1)}},
          {{"A", {{"X.ELF;1", exe(2)}}, {}}, {"B", {}, {{"BA", {{"MAIN.ELF;1", exe(3)}}, {}}}}}},
         0,
         {"B/BA/MAIN.ELF;1", "A/X.ELF;1", "OTHER.ELF;1"}},
        // Folder names are compared as part of the whole path, backslashes in them included.
        {"a folder whose name holds a backslash",
         {"", {{"SYSTEM.CNF;1", cnf("A\\B\\C.ELF")}},
          {{"A", {}, {{"B", {{"X.ELF;1", exe(1)}}, {}}}}, {"A\\B", {{"C.ELF;1", exe(2)}}, {}}}},
         0,
         {"A\\B/C.ELF;1", "A/B/X.ELF;1"}},
        {"a path whose first folder is a prefix of a folder's name matches nothing",
         {"", {{"SYSTEM.CNF;1", cnf("DAT\\MAIN.ELF")}}, {{"DATA", {{"MAIN.ELF;1", exe(1)}}, {}}}}, -2, {}},
    };
}

// A row of collect_cases by its name, so that a test built on one row keeps it when the table
// changes.
collect_case collect_case_named(const std::string& name)
{
    // The table is a temporary that lives as long as the loop, so the row is returned as a copy. A
    // reference to it would dangle.
    for (const collect_case& c : collect_cases())
        if (c.name == name)
            return c;
    // The failure is recorded but the caller carries on with an empty row, so the test is marked
    // failed even if that row should happen to pass.
    ADD_FAILURE() << "no collect case named " << name;
    return {};
}

}  // namespace

// Runs the whole table in three block sizes. An offset worked out with a fixed 2048 would hold in
// the first round and go wrong in the other two.
TEST(ImageCandidatesStreamed, CasesInEveryBlockSize)
{
    const std::vector<collect_case> cases = collect_cases();
    for (std::uint32_t block : {2048u, 2336u, 2324u}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const collect_case& c = cases[i];
            const std::string label = "block " + std::to_string(block) + ", case " + std::to_string(i) + ": " + c.name;
            volume v = iso_builder::build_tree(c.root, block);
            open_image img(v);
            // Taken with the image open and before the run, so the comparisons below see the run's
            // allocations and not the image's own.
            std::int64_t live = alloc_hook_live();
            collected got;
            got.run(img.image);
            if (c.expected == 0) {
                expect_candidates(got, v, c.root, c.order, label);
            } else {
                EXPECT_EQ(got.code, c.expected) << label;
                EXPECT_TRUE(got.files.empty()) << label;
                // Checked before release(), because a failed run has to clean up by itself. For a
                // successful run the count is compared after the files are dropped.
                EXPECT_EQ(alloc_hook_live(), live) << label;
            }
            got.release();
            EXPECT_EQ(alloc_hook_live(), live) << label;
        }
    }
}

TEST(ImageCandidatesStreamed, RawLayoutsOfThePlainVolume)
{
    // The row has five candidates, two subfolders and a swap, so the directory walk and the
    // streaming both go through each sector layout.
    const collect_case c = collect_case_named("V W X P Y comes out P W X V Y");
    volume v = iso_builder::build_tree(c.root, 2048);
    // The expected extents come from the plain volume in all three rounds: a candidate's extent is
    // a logical sector number and does not change with the layout around the sectors.
    for (sector_format format : {SECTOR_FORMAT_ISO, SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2_FORM1}) {
        open_image img(v, format);
        collected got;
        got.run(img.image);
        expect_candidates(got, v, c.root, c.order, "format " + std::to_string(format));
    }
}

TEST(ImageCandidatesStreamed, AnUnreadableCandidateIsLeftOutUnlessItIsThePrimary)
{
    dir_spec root{"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}, {"OTHER.ELF;1", exe(2)}}, {}};
    const volume good = iso_builder::build_tree(root, 2048);
    const std::uint32_t root_extent = iso_builder::file_extent(good, "");
    const std::vector<std::string> both = {"MAIN.ELF;1", "OTHER.ELF;1"};
    const std::vector<std::string> primary_only = {"MAIN.ELF;1"};
    // The program headers end at byte 116, so files recorded with 60 or 100 bytes fail the probe.
    // A file recorded with 64 MiB passes it, since its first sector is sound, and is dropped when
    // its extent is checked against the image. Losing OTHER.ELF leaves a success with one
    // candidate, while losing MAIN.ELF or SYSTEM.CNF gives -2.
    const struct {
        const char* name;
        const char* identifier;
        std::uint32_t size;
        int expected;
        std::vector<std::string> order;
    } cases[] = {
        {"as mastered", nullptr, 0, 0, both},
        // The first sector passes, but the file as recorded cannot hold its program headers.
        {"the primary recorded as 60 bytes is no candidate", "MAIN.ELF;1", 60, -2, {}},
        {"another recorded as 100 bytes is no candidate", "OTHER.ELF;1", 100, 0, primary_only},
        // Candidates whose bytes cannot be read: refused without a read or an allocation.
        {"another reaching past the image's end", "OTHER.ELF;1", 64u << 20, 0, primary_only},
        {"another of 4 GiB - 1", "OTHER.ELF;1", 0xFFFFFFFFu, 0, primary_only},
        {"the primary reaching past the image's end", "MAIN.ELF;1", 64u << 20, -2, {}},
        {"the primary of 4 GiB - 1", "MAIN.ELF;1", 0xFFFFFFFFu, -2, {}},
        {"SYSTEM.CNF reaching past the image's end", "SYSTEM.CNF;1", 64u << 20, -2, {}},
        {"SYSTEM.CNF of 4 GiB - 1", "SYSTEM.CNF;1", 0xFFFFFFFFu, -2, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string label = "case " + std::to_string(i) + ": " + cases[i].name;
        // Patches a copy, so the damage of one row does not carry over into the next.
        volume v = good;
        if (cases[i].identifier)
            patch_recorded_size(v, root_extent, cases[i].identifier, cases[i].size);
        open_image img(v);
        std::int64_t live = alloc_hook_live();
        collected got;
        stdout_capture_start();
        got.run(img.image);
        const std::string printed = stdout_capture_stop();
        if (cases[i].expected == 0) {
            expect_candidates(got, v, root, cases[i].order, label);
        } else {
            EXPECT_EQ(got.code, cases[i].expected) << label;
        }
        // The patched sizes above 1 MiB are those that reach past the image, and each prints the
        // line once. The files recorded too short are refused silently, so their output must be
        // empty.
        const bool cut = cases[i].size > (1u << 20);
        EXPECT_EQ(printed, cut ? ">>failed reading sectors\n" : "") << label;
        got.release();
        EXPECT_EQ(alloc_hook_live(), live) << label;
    }
}

TEST(ImageCandidatesStreamed, UnreadableTreeIsMinusTwo)
{
    // The tree is sound, and the damage is a single field. Sector 16 holds the primary volume
    // descriptor, whose root directory record starts at byte 156. The extent is at byte 2 of that
    // record, hence the offset 158 below.
    dir_spec root{"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}}, {}};
    volume v = iso_builder::build_tree(root, 2048);
    // The root directory's extent pointing past the image.
    iso_builder::volume_put_le32(v, 16, 158, 0x00FFFFF0);
    open_image img(v);
    collected got;
    // The failed read prints a line. It is captured to keep it out of the test's output and is not
    // checked here.
    stdout_capture_start();
    got.run(img.image);
    stdout_capture_stop();
    // A directory that cannot be read gives -2. The test below shows the same stage giving -3 when
    // it is memory that is missing.
    EXPECT_EQ(got.code, -2);
}

// Every allocation of a run fails once, in order. The code each gives is known from what is
// being allocated; nothing is left behind by any of them.
TEST(ImageCandidatesStreamed, EveryAllocationFailureReleasesEverything)
{
    // FAR.ELF is here because its table forces the probe to allocate, and A so that the tree read
    // and the path list have a folder to deal with.
    dir_spec root{"",
                  {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"FAR.ELF;1", far_table_executable(5000, 6000, 1)}, {"MAIN.ELF;1", exe(2)}},
                  {{"A", {{"X.ELF;1", exe(3)}}, {}}}};
    volume v = iso_builder::build_tree(root, 2048);
    open_image img(v);
    const std::vector<std::string> all = {"MAIN.ELF;1", "FAR.ELF;1", "A/X.ELF;1"};
    // Without memory for the probe's longer buffer FAR.ELF is no candidate; the run still succeeds.
    const std::vector<std::string> without_far = {"MAIN.ELF;1", "A/X.ELF;1"};
    // The rows stand in the order in which a run allocates, so a new, dropped or moved allocation
    // shifts every row after it and the table must change with it. Failing a stream buffer fails
    // the run even for FAR.ELF or X.ELF, although an unreadable file in their place would just be
    // left out.
    const struct {
        const char* what;
        int code;
    } expected[] = {
        // Memory the tree's read cannot have is said as such, not as a damaged disc.
        {"descriptor buffer", -3}, {"set of sectors read", -3},
        {"root directory buffer", -3}, {"root node", -3}, {"root's subdirectory notes", -3},
        {"A's buffer", -3}, {"A's node", -3},
        {"SYSTEM.CNF text", -3},
        // The search keeps every file, in its order, in one array; the folders name them.
        {"search result", -1}, {"folders", -1}, {"folders holding files", -1},
        {"probe results", -1}, {"probe order", -1},
        {"probe of FAR.ELF", 0},
        {"candidates", -3}, {"candidate paths", -3},
        // Each save's stream: one buffer, whatever the file's size.
        {"MAIN.ELF's stream buffer", -3}, {"FAR.ELF's stream buffer", -3}, {"X.ELF's stream buffer", -3},
    };
    // Goes one step past the table: with 19 rows, n = 20 hits no allocation and the run must
    // succeed. An allocation missing from the table would be failed by that step and give itself
    // away.
    for (std::size_t n = 1; n <= std::size(expected) + 1; ++n) {
        const std::string label = n <= std::size(expected) ? std::string("allocation ") + std::to_string(n) + " (" +
                                                                  expected[n - 1].what + ")"
                                                            : "no failure";
        std::int64_t live = alloc_hook_live();
        collected got;
        alloc_hook_fail_nth(n);
        got.run(img.image);
        // Disarmed at once, so that a count not yet reached cannot hit an allocation made by the
        // checks or by the next round.
        alloc_hook_fail_nth(0);
        const int want = n <= std::size(expected) ? expected[n - 1].code : 0;
        // Stops the test at the first wrong code, because the rows behind it would most likely be
        // out of step as well.
        ASSERT_EQ(got.code, want) << label;
        // The one failure a run survives is the probe's: FAR.ELF is then no candidate.
        if (got.code == 0)
            expect_candidates(got, v, root, n <= std::size(expected) ? without_far : all, label);
        else
            EXPECT_EQ(alloc_hook_live(), live) << label << " failed and left memory behind";
        // Returns the files of a successful run before the last count. After a failed one there is
        // nothing left to drop.
        got.release();
        EXPECT_EQ(alloc_hook_live(), live) << label;
    }
}

// The search for the primary alone finds the primary the whole search puts first, or fails the
// same way, and never touches a file the boot name does not name.
TEST(ImageFindPrimary, SamePrimaryAsTheWholeSearchWithoutReadingTheOthers)
{
    for (std::uint32_t block : {2048u, 2336u, 2324u})
    for (const collect_case& c : collect_cases()) {
        open_image img(iso_builder::build_tree(c.root, block));
        // Both lists start zeroed, so they can be passed to image_candidate_list_free even after a
        // search that failed and wrote nothing.
        image_candidate_list all{}, primary{};
        const int whole = image_find_candidates(img.image, &all);
        // Taken after the whole search, whose list is still held in `all`, so the difference later
        // is what the primary's search left behind.
        std::int64_t live = alloc_hook_live();
        const std::string label = "block " + std::to_string(block) + ": " + c.name;
        EXPECT_EQ(image_find_primary(img.image, &primary), whole) << label;
        if (whole == 0) {
            // The list holds the primary alone, and the count is asserted because items[0] is read
            // in the lines that follow.
            ASSERT_EQ(primary.count, 1u) << label;
            EXPECT_STREQ(primary.items[0].path, all.items[0].path) << label;
            EXPECT_STREQ(primary.items[0].entry.name, all.items[0].entry.name) << label;
            EXPECT_EQ(primary.items[0].entry.extent, all.items[0].entry.extent) << label;
            EXPECT_EQ(primary.items[0].entry.size, all.items[0].entry.size) << label;
            EXPECT_EQ(primary.items[0].layer, 0u) << label;
            EXPECT_EQ(primary.boot_name, all.boot_name) << label;
            ASSERT_EQ(primary.config_size, all.config_size) << label;
            // One byte more than the size, so the terminating zero is compared as well.
            EXPECT_EQ(std::memcmp(primary.config_text, all.config_text, all.config_size + 1), 0) << label;
        } else {
            EXPECT_EQ(primary.items, nullptr) << label;
        }
        image_candidate_list_free(&primary);
        EXPECT_EQ(alloc_hook_live(), live) << label;
        image_candidate_list_free(&all);
    }

    // Another file whose first sector lies past the image: the whole search reads there and
    // fails (its line), the primary's search never goes near it.
    dir_spec root{"", {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}, {"OTHER.ELF;1", exe(2)}}, {}};
    volume v = iso_builder::build_tree(root, 2048);
    // Only the record of OTHER.ELF is changed. The directory itself stays readable, so both
    // searches get as far as choosing what to probe.
    patch_record_field(v, iso_builder::file_extent(v, ""), "OTHER.ELF;1", 2, 0x00FFFFF0u);
    open_image img(v);
    image_candidate_list found{};
    stdout_capture_start();
    // The failed probe drops OTHER.ELF as no candidate and the search still returns 0. The printed
    // line is what shows that it tried to read there.
    ASSERT_EQ(image_find_candidates(img.image, &found), 0);
    EXPECT_EQ(stdout_capture_stop(), ">>failed reading\n");
    image_candidate_list_free(&found);
    stdout_capture_start();
    ASSERT_EQ(image_find_primary(img.image, &found), 0);
    EXPECT_EQ(stdout_capture_stop(), "");
    EXPECT_STREQ(found.items[0].path, "MAIN.ELF");
    image_candidate_list_free(&found);
}

namespace {

// What one search read from the image file: bytes and read calls.
struct search_cost {
    int code;
    std::string path;  // the primary's, "" on failure
    std::uint64_t bytes_read;
    std::uint64_t reads;
};

// The counters belong to the process and keep running, so the cost is the difference around the
// one call. Nothing else may read host files in between.
search_cost primary_search_cost(disc_image image)
{
    image_candidate_list found{};
    const host_file_stats before = host_file_statistics();
    const int code = image_find_primary(image, &found);
    const host_file_stats after = host_file_statistics();
    // The path is copied into a string here because the list that owns it is freed before the
    // function returns. A failed search has no items, so the path must not be looked at then.
    search_cost cost{code, code == 0 ? found.items[0].path : "", after.bytes_read - before.bytes_read,
                     after.reads - before.reads};
    image_candidate_list_free(&found);
    return cost;
}

}  // namespace

// The primary's search reads the directories that can hold the file and no other. Every
// directory of these trees, SYSTEM.CNF and each file the probe looks at fit one sector, read in
// one call, so the reads count them: the descriptor, the directories, SYSTEM.CNF, the probes.
TEST(ImageFindPrimary, ReadsOnlyTheDirectoriesItNeeds)
{
    const bytes module = elf_builder::module(3000, 90);
    // The three states of MAIN.ELF in the root: not there, fit to be the primary, or present with
    // the right name but refused by the probe, which sends the search on into the folders.
    enum root_main { absent, executable, not_executable };
    const auto tree_with = [&](const std::string& boot, root_main in_root, bool in_aa) {
        // Ten directories with the root: A, B and C with two subfolders each. BB holds a MAIN.ELF
        // in every tree, and OTHER.ELF and AB.ELF are executables that a search for another name
        // has no reason to probe.
        dir_spec root{"", {{"SYSTEM.CNF;1", cnf(boot)}, {"OTHER.ELF;1", exe(1)}},
                      {{"A", {}, {{"AA", {}, {}}, {"AB", {{"AB.ELF;1", exe(2)}}, {}}}},
                       {"B", {}, {{"BA", {}, {}}, {"BB", {{"MAIN.ELF;1", exe(3)}}, {}}}},
                       {"C", {}, {{"CA", {}, {}}, {"CB", {}, {}}}}}};
        // Added behind OTHER.ELF, so the root's MAIN.ELF is not simply the first executable the
        // search meets.
        if (in_root != absent)
            root.files.push_back({"MAIN.ELF;1", in_root == executable ? exe(4) : module});
        if (in_aa)
            root.dirs[0].dirs[0].files.push_back({"MAIN.ELF;1", exe(5)});
        return root;
    };
    // For the bare name found in BB the search reads the root, A, AA, AB, B, BA and BB, seven
    // directories, and C and its subfolders stay unread. The path B\BB\MAIN.ELF needs the root, B
    // and BB. A refused MAIN.ELF in the root costs a probe of its own before the one in AA is
    // tried.
    const struct {
        const char* name;
        dir_spec root;
        int code;
        const char* path;
        std::uint32_t directories;  // read, the root's included
        std::uint32_t probes;
    } cases[] = {
        {"a bare name found in the root", tree_with("MAIN.ELF", executable, true), 0, "MAIN.ELF", 1, 1},
        {"a path: only its folders", tree_with("B\\BB\\MAIN.ELF", executable, true), 0, "B\\BB\\MAIN.ELF", 3, 1},
        {"a path to a folder that is not there", tree_with("D\\MAIN.ELF", executable, true), -2, "", 1, 0},
        // The rest of the tree in search order, up to the folder that holds the primary.
        {"the root's fails the probe", tree_with("MAIN.ELF", not_executable, true), 0, "A\\AA\\MAIN.ELF", 3, 2},
        {"none in the root", tree_with("MAIN.ELF", absent, false), 0, "B\\BB\\MAIN.ELF", 7, 1},
        {"none anywhere: every directory", tree_with("NONE.ELF", executable, true), -2, "", 10, 0},
    };
    for (const auto& c : cases) {
        open_image img(iso_builder::build_tree(c.root, 2048));
        // The unit the counts rest on: the whole tree costs the descriptor and one read per directory.
        {
            const host_file_stats before = host_file_statistics();
            iso_dir* tree = iso_read_root(img.image);
            const host_file_stats after = host_file_statistics();
            ASSERT_NE(tree, nullptr) << c.name;
            iso_dir_free(tree);
            // One descriptor and ten directories. If a directory outgrew its sector or a read were
            // split, the counts below would mean nothing, so the test stops here first.
            ASSERT_EQ(after.reads - before.reads, 11u) << c.name;
            ASSERT_EQ(after.bytes_read - before.bytes_read, 11u * 2048u) << c.name;
        }
        std::int64_t live = alloc_hook_live();
        const search_cost cost = primary_search_cost(img.image);
        EXPECT_EQ(cost.code, c.code) << c.name;
        EXPECT_EQ(cost.path, c.path) << c.name;
        // The descriptor, the directories, SYSTEM.CNF and the probes. For the bare name in BB that
        // is 1 + 7 + 1 + 1 = 10 reads, or 20,480 bytes.
        const std::uint64_t reads = 1u + c.directories + 1u + c.probes;
        EXPECT_EQ(cost.reads, reads) << c.name;
        EXPECT_EQ(cost.bytes_read, reads * 2048u) << c.name;
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
    }
}

// A folder the primary's search never reads cannot fail it, while the whole search (the
// window, `list`) fails on the same image; a damaged folder that it does read fails it as the
// whole search fails.
TEST(ImageFindPrimary, OnlyTheFoldersItReadsCanFailIt)
{
    const dir_spec root{"",
                        {{"SYSTEM.CNF;1", cnf("MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}},
                        {{"A", {}, {{"AA", {{"DEEP.ELF;1", exe(2)}}, {}}}},
                         {"DATA", {{"MAIN.ELF;1", exe(3)}}, {}},
                         {"Z", {{"LAST.ELF;1", exe(4)}}, {}}}};
    const volume good = iso_builder::build_tree(root, 2048);
    const std::uint32_t root_extent = iso_builder::file_extent(good, "");
    // A sector number far beyond the end of these small images, so reading a folder there fails.
    constexpr std::uint32_t past_the_end = 0x00FFFFF0u;
    // The outcome depends on whether the search gets to the damaged folder. DEEP.ELF is found in
    // A\AA before Z is reached, so damage in Z does not matter. LAST.ELF is in Z, so the search
    // must pass through A and DATA and fails on either. A folder linked to the root would have the
    // root's sectors read a second time, which counts as damage.
    const struct {
        const char* name;
        const char* boot;
        const char* damaged;  // a folder of the root
        std::uint32_t extent;  // its record's new extent: past the image, or the root's (read twice)
        int code;
        const char* path;
    } cases[] = {
        {"bare name in the root, a folder past the image", "MAIN.ELF", "Z", past_the_end, 0, "MAIN.ELF"},
        {"bare name in the root, a folder linked to the root", "MAIN.ELF", "A", root_extent, 0, "MAIN.ELF"},
        {"a path, another folder past the image", "DATA\\MAIN.ELF", "A", past_the_end, 0, "DATA\\MAIN.ELF"},
        {"a path, another folder linked to the root", "DATA\\MAIN.ELF", "Z", root_extent, 0, "DATA\\MAIN.ELF"},
        {"a path, its folder past the image", "DATA\\MAIN.ELF", "DATA", past_the_end, -2, ""},
        {"a path, its folder linked to the root", "DATA\\MAIN.ELF", "DATA", root_extent, -2, ""},
        {"search order, the damage after the primary's folder", "DEEP.ELF", "Z", past_the_end, 0, "A\\AA\\DEEP.ELF"},
        {"search order, the damage before the primary's folder", "LAST.ELF", "A", past_the_end, -2, ""},
        {"search order, a loop before the primary's folder", "LAST.ELF", "DATA", root_extent, -2, ""},
    };
    for (const auto& c : cases) {
        dir_spec booting = root;
        // files[0] is SYSTEM.CNF, so it has to stay first in the tree above. Its text alone
        // changes from row to row.
        booting.files[0].data = cnf(c.boot);
        volume v = iso_builder::build_tree(booting, 2048);
        // The rows that link a folder to the root hold the extent worked out from the first
        // volume. A new boot name must not have moved the root directory, or the link would point
        // elsewhere.
        ASSERT_EQ(iso_builder::file_extent(v, ""), root_extent) << c.name;
        patch_record_field(v, root_extent, c.damaged, 2, c.extent);
        open_image img(v);
        image_candidate_list all{};
        // The whole search reads every folder, so it fails whichever one is damaged. That shows
        // the damage is real in the rows where the primary's search succeeds. `all` needs no
        // release, as a failed search does not write it.
        EXPECT_EQ(image_find_candidates(img.image, &all), -2) << c.name << ": the whole tree is unreadable";
        std::int64_t live = alloc_hook_live();
        const search_cost cost = primary_search_cost(img.image);
        EXPECT_EQ(cost.code, c.code) << c.name;
        EXPECT_EQ(cost.path, c.path) << c.name;
        EXPECT_EQ(alloc_hook_live(), live) << c.name;
    }
}

// Every allocation of the primary's search fails once, in order: each gives the code of what
// it was for, and nothing is left behind.
TEST(ImageFindPrimary, EveryAllocationFailureReleasesEverything)
{
    // The root's MAIN.ELF and the folder B are there to be passed over: the path leads through A
    // and AA, and neither a probe of the first nor a read of the second may show up in the list of
    // allocations.
    const dir_spec root{"", {{"SYSTEM.CNF;1", cnf("A\\AA\\MAIN.ELF")}, {"MAIN.ELF;1", exe(1)}},
                        {{"A", {}, {{"AA", {{"MAIN.ELF;1", exe(2)}}, {}}}}, {"B", {}, {}}}};
    open_image img(iso_builder::build_tree(root, 2048));
    // SYSTEM.CNF is read straight after the root, and the folders follow one by one as the path
    // needs them. AA has no subfolders and so no notes. Every failure gives -3, since this search
    // does without the arrays whose failure gives -1 in the whole search.
    const struct {
        const char* what;
        int code;
    } expected[] = {
        {"descriptor buffer", -3}, {"set of sectors read", -3},
        {"root buffer", -3}, {"root node", -3}, {"root's subdirectory notes", -3},
        {"SYSTEM.CNF text", -3},
        {"A's buffer", -3}, {"A's node", -3}, {"A's subdirectory notes", -3},
        {"AA's buffer", -3}, {"AA's node", -3},
        {"the primary's path", -3}, {"the candidate", -3},
    };
    // The step after the 13 rows fails nothing and must succeed, which shows that the table names
    // every allocation of the search.
    for (std::size_t n = 1; n <= std::size(expected) + 1; ++n) {
        const std::string label = n <= std::size(expected) ? std::string("allocation ") + std::to_string(n) + " (" +
                                                                  expected[n - 1].what + ")"
                                                            : "no failure";
        std::int64_t live = alloc_hook_live();
        image_candidate_list found{};
        alloc_hook_fail_nth(n);
        const int code = image_find_primary(img.image, &found);
        alloc_hook_fail_nth(0);
        ASSERT_EQ(code, n <= std::size(expected) ? expected[n - 1].code : 0) << label;
        if (code == 0) {
            EXPECT_STREQ(found.items[0].path, "A\\AA\\MAIN.ELF") << label;
        } else {
            // The list is still the zeroed one it was given, so freeing it below does nothing for
            // a failed search.
            EXPECT_EQ(found.items, nullptr) << label;
            EXPECT_EQ(alloc_hook_live(), live) << label << " failed and left memory behind";
        }
        image_candidate_list_free(&found);
        EXPECT_EQ(alloc_hook_live(), live) << label;
    }
}

TEST(ImageFindCandidates, TheListIsWrittenOnlyOnSuccess)
{
    // SYSTEM.CNF gives a valid name that no file carries. The search therefore gets through the
    // tree and the probes and fails late, when it already has results it could have written.
    dir_spec root{"", {{"SYSTEM.CNF;1", cnf("NONE.ELF")}, {"MAIN.ELF;1", exe(1)}}, {}};
    open_image img(iso_builder::build_tree(root, 2048));
    image_candidate marker{};
    char text[] = "untouched";
    // Each field gets a value that a search would not leave by chance. The pointers lead to local
    // variables and not to allocated memory, so this list must never be passed to
    // image_candidate_list_free.
    image_candidate_list list{&marker, 12345, text, text, 77, text, true, true, 99, image_boot::playstation};
    // A caller may therefore keep an earlier list in the same variable: after any failure it is
    // still whole and still the caller's to free.
    EXPECT_EQ(image_find_candidates(img.image, &list), -2);
    EXPECT_EQ(list.items, &marker);
    EXPECT_EQ(list.count, 12345u);
    EXPECT_EQ(list.boot_name, text);
    EXPECT_EQ(list.config_text, text);
    EXPECT_EQ(list.config_size, 77u);
    EXPECT_EQ(list.paths, text);
    EXPECT_TRUE(list.second_layer && list.second_layer_lost);
    EXPECT_EQ(list.second_layer_start, 99u);
    EXPECT_EQ(list.boot, image_boot::playstation);
}
