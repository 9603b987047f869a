// file_read_all and file_write_all on real files in a folder of the test's own.
#include "exec/whole_file.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "platform/file_replace.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

bytes pattern(std::size_t size, unsigned seed)
{
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed * 13) ^ (i >> 8));
    return b;
}

// A fresh folder for one test, removed with everything in it at the end.
struct scratch_folder {
    std::string path;
    scratch_folder() : path(temp_path("folder"))
    {
        fs::remove_all(path);
        fs::create_directory(path);
    }
    ~scratch_folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Names of everything in the folder, to see that no temporary file is left behind.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(path))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

using names = std::vector<std::string>;

}  // namespace

TEST(FileReadAll, WholeFileWithAZeroByteBehind)
{
    scratch_folder folder;
    const struct {
        const char* name;
        bytes content;
    } cases[] = {
        {"one byte", {'x'}},
        {"text", {'B', 'O', 'O', 'T', '2'}},
        {"zero bytes inside", {'a', 0, 'b', 0}},
        {"larger than any stream buffer", pattern(300000, 3)},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file("in.bin");
        write_bytes(path, c.content);
        char* text = nullptr;
        ASSERT_EQ(file_read_all(path.c_str(), &text), 0) << c.name;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::memcmp(text, c.content.data(), c.content.size()), 0) << c.name;
        // The buffer is exactly size + 1 bytes: reading its last byte is in bounds, the
        // sanitizers would catch anything past it.
        EXPECT_EQ(text[c.content.size()], '\0') << c.name;
        mem_free(text);
    }
}

TEST(FileReadAll, FailureCodes)
{
    scratch_folder folder;
    char* const untouched = reinterpret_cast<char*>(&folder);
    char* text = untouched;
    std::int64_t live = alloc_hook_live();

    EXPECT_EQ(file_read_all(folder.file("missing").c_str(), &text), -1);
    write_bytes(folder.file("empty"), {});
    EXPECT_EQ(file_read_all(folder.file("empty").c_str(), &text), -3) << "reading nothing is no whole block";
    EXPECT_EQ(file_read_all(nullptr, &text), -1);

    // A folder: opening fails on Windows; on POSIX it opens but has no usable size or bytes.
    int r = file_read_all(folder.path.c_str(), &text);
    EXPECT_TRUE(r == -1 || r == -2 || r == -3) << r;

    write_bytes(folder.file("some"), pattern(100, 1));
    alloc_hook_fail_nth(1);
    EXPECT_EQ(file_read_all(folder.file("some").c_str(), &text), -2);
    alloc_hook_fail_nth(0);

    EXPECT_EQ(text, untouched) << "nothing is written on failure";
    EXPECT_EQ(alloc_hook_live(), live);
}

#if !defined(_WIN32)
// A length whose size + 1 does not fit 32 bits is refused before anything is allocated. Sparse
// files make such lengths cheap on POSIX; a 32-bit Windows program cannot even query them
// through the C library's long positions, which is the failed-query case above.
TEST(FileReadAll, LengthsBeyond32BitsAreNoMemory)
{
    scratch_folder folder;
    const std::uint64_t lengths[] = {0xFFFFFFFFull, 0x100000000ull, 0x140000000ull};
    for (std::uint64_t length : lengths) {
        const std::string path = folder.file("sparse");
        write_bytes(path, {});
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
        char* text = nullptr;
        std::uint64_t calls = alloc_hook_calls();
        EXPECT_EQ(file_read_all(path.c_str(), &text), -2) << length;
        EXPECT_EQ(alloc_hook_calls(), calls) << length;
        EXPECT_EQ(text, nullptr);
        remove_file(path);
    }
}
#endif

TEST(FileWriteAll, CreatesAndReplacesWholeFiles)
{
    scratch_folder folder;
    const std::string target = folder.file("SLUS_200.01");
    const bytes first = pattern(70000, 1);
    ASSERT_EQ(file_write_all(target.c_str(), first.data(), static_cast<std::uint32_t>(first.size())), 0);
    EXPECT_EQ(read_bytes(target), first);
    EXPECT_EQ(folder.listing(), names{"SLUS_200.01"});

    // A shorter file over a longer one leaves nothing of the old tail.
    const bytes second = pattern(100, 2);
    ASSERT_EQ(file_write_all(target.c_str(), second.data(), static_cast<std::uint32_t>(second.size())), 0);
    EXPECT_EQ(read_bytes(target), second);

    ASSERT_EQ(file_write_all(target.c_str(), nullptr, 0), 0);
    EXPECT_EQ(read_bytes(target), bytes{});
    EXPECT_EQ(folder.listing(), names{"SLUS_200.01"});
}

TEST(FileWriteAll, MissingFolderIsMinusOne)
{
    scratch_folder folder;
    const bytes data = pattern(10, 1);
    EXPECT_EQ(file_write_all(folder.file("no/such/folder/OUT.ELF").c_str(), data.data(), 10), -1);
    EXPECT_EQ(file_write_all(folder.file("nofolder/OUT.ELF").c_str(), data.data(), 10), -1);
    EXPECT_EQ(folder.listing(), names{});
    EXPECT_EQ(file_write_all(nullptr, data.data(), 10), -1);
}

TEST(FileWriteAll, TargetThatIsAFolderIsMinusOneAndLeavesNoTemporary)
{
    scratch_folder folder;
    const std::string target = folder.file("TAKEN");
    fs::create_directory(target);
    write_bytes(target + "/inside", {1, 2, 3});
    const bytes data = pattern(5000, 4);
    EXPECT_EQ(file_write_all(target.c_str(), data.data(), static_cast<std::uint32_t>(data.size())), -1);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(read_bytes(target + "/inside"), (bytes{1, 2, 3}));
    EXPECT_EQ(folder.listing(), names{"TAKEN"}) << "the temporary file is removed";
}

TEST(FileWriteNew, CreatesButNeverReplaces)
{
    scratch_folder folder;
    const std::string target = folder.file("SLUS_200.01");
    const bytes first = pattern(3000, 5), second = pattern(200, 6);
    ASSERT_EQ(file_write_new(target.c_str(), first.data(), static_cast<std::uint32_t>(first.size())), 0);
    EXPECT_EQ(read_bytes(target), first);
    EXPECT_EQ(file_write_new(target.c_str(), second.data(), static_cast<std::uint32_t>(second.size())), -1);
    EXPECT_EQ(read_bytes(target), first) << "an existing file is never replaced";
    EXPECT_EQ(folder.listing(), names{"SLUS_200.01"}) << "the temporary file is removed";
}

TEST(TemporaryPath, NeverLongerThanTheTarget)
{
    const char sep = path_separator('\\') ? '\\' : '/';
    const std::string folder = std::string("out") + sep + "sub" + sep;
    const struct {
        const char* leaf;
        std::uint32_t serial;
        const char* expected;  // the temporary file's name, or null when there is none
    } cases[] = {
        {"A_LONGER_NAME.ELF", 0x1234abcd, "~qv1234abcd.tmp"},  // 17 characters: room for the full form
        {"SLUS_2094.6.ELF", 0x1234abcd, "~qv1234abcd.tmp"},    // 15: exactly the full form's length
        {"SLUS_209.46", 0x1234abcd, "~1234abcd"},              // 11: the short form, at most 9
        {"MAIN.ELF", 0x1234abcd, "~234abcd"},
        {"AB", 0x1234abcd, "~d"},
        {"~234abcd", 0x1234abcd, nullptr},  // would be the target itself
        // One character: no room for the mark and a digit, so the serial picks the character.
        {"A", 0x1234abcd, "0"},  // 0x1234abcd % 20 == 1
        {"~", 0x1234abcd, "0"},
        {"A", 40, "~"},
        {"~", 40, nullptr},
        {"", 0x1234abcd, nullptr},  // a folder, not a file
    };
    for (const auto& c : cases) {
        const std::string target = folder + c.leaf;
        char out[64];
        std::memset(out, 0x7F, sizeof out);
        const bool made = temporary_path_for(target.c_str(), c.serial, out, sizeof out);
        ASSERT_EQ(made, c.expected != nullptr) << c.leaf;
        if (!made)
            continue;
        EXPECT_EQ(std::string(out), folder + c.expected) << c.leaf;
        EXPECT_LE(std::strlen(out), std::max(target.size(), folder.size() + 15)) << c.leaf;
    }
    // Attempts differ in the digits that the short form keeps.
    char one[64], two[64];
    ASSERT_TRUE(temporary_path_for("x/MAIN.ELF", 41, one, sizeof one));
    ASSERT_TRUE(temporary_path_for("x/MAIN.ELF", 42, two, sizeof two));
    EXPECT_STRNE(one, two);
    // A path that does not fit the buffer gives none, rather than a cut one.
    EXPECT_FALSE(temporary_path_for("folder/SLUS_209.46", 1, one, 16));
    EXPECT_TRUE(temporary_path_for("folder/SLUS_209.46", 1, one, 17));
}

// A Save path at the longest that the Windows ANSI calls take (MAX_PATH less its terminator):
// the temporary file beside it must fit as well. Only Windows has a limit this short; on POSIX
// the same saves run as a plain check of the long paths.
TEST(FileWriteAll, TargetPathAtTheLongestWindowsTakes)
{
    scratch_folder folder;
    constexpr std::size_t longest = 259;
    const std::string leaf = "SLUS_209.46";
    std::string deep = folder.path;
    // Folders of at most 100 characters until one more separator and the leaf reach the limit.
    while (deep.size() + 1 + leaf.size() < longest) {
        const std::size_t room = longest - (deep.size() + 1 + leaf.size());
        deep += "/" + std::string(std::min<std::size_t>(room > 1 ? room - 1 : 1, 100), 'd');
        if (deep.size() + 1 + leaf.size() > longest)
            deep.resize(deep.size() - 1);
    }
    ASSERT_EQ(deep.size() + 1 + leaf.size(), longest);
    fs::create_directories(deep);
    const std::string target = deep + "/" + leaf;
    auto listing = [&] {
        names found;
        for (const auto& item : fs::directory_iterator(deep))
            found.push_back(item.path().filename().string());
        return found;
    };

    const bytes first = pattern(9000, 7), second = pattern(5000, 8);
    ASSERT_EQ(file_write_new(target.c_str(), first.data(), static_cast<std::uint32_t>(first.size())), 0);
    EXPECT_EQ(read_bytes(target), first);
    ASSERT_EQ(file_write_all(target.c_str(), second.data(), static_cast<std::uint32_t>(second.size())), 0)
        << "replacing the file at the limit";
    EXPECT_EQ(read_bytes(target), second);
    EXPECT_EQ(listing(), names{leaf});
    fs::remove(target);
    ASSERT_EQ(file_write_all(target.c_str(), first.data(), static_cast<std::uint32_t>(first.size())), 0)
        << "a new file at the limit";
    EXPECT_EQ(read_bytes(target), first);
    EXPECT_EQ(listing(), names{leaf});
}

// A one-character name leaves the temporary file one character too: each attempt must pick
// another one, and none may be the target, whatever else the folder holds.
TEST(FileWriteNew, OneCharacterTargetsBesideFilesOfOneCharacter)
{
    const struct {
        names present;  // files already in the folder, one byte each
        const char* target;
    } cases[] = {
        {{}, "~"},
        {{"~"}, "A"},
        {{"~", "0", "1", "2"}, "B"},
        {{"0", "1", "2", "3", "4", "5"}, "~"},
    };
    for (const auto& c : cases) {
        scratch_folder folder;
        for (const std::string& name : c.present)
            write_bytes(folder.file(name), bytes(1, 'p'));
        const bytes data = pattern(3000, 4);
        EXPECT_EQ(file_write_new(folder.file(c.target).c_str(), data.data(), static_cast<std::uint32_t>(data.size())), 0)
            << c.target;
        EXPECT_EQ(read_bytes(folder.file(c.target)), data) << c.target;
        names expected = c.present;
        expected.push_back(c.target);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.listing(), expected) << c.target << ": the others are untouched, no temporary is left";
        for (const std::string& name : c.present)
            EXPECT_EQ(read_bytes(folder.file(name)), bytes(1, 'p')) << name;
    }
}

#if !defined(_WIN32)
// Linux takes paths of up to 4,095 bytes: a save deep below a long folder works as a short one.
TEST(FileWriteAll, FolderDeeperThanAThousandBytes)
{
    scratch_folder folder;
    std::string deep = folder.path;
    for (int level = 0; level < 14; ++level)
        deep += "/" + std::string(200, static_cast<char>('a' + level));
    ASSERT_GT(deep.size(), 2800u);
    fs::create_directories(deep);
    const std::string target = deep + "/SLUS_209.46";
    const bytes first = pattern(5000, 1), second = pattern(6000, 2);
    EXPECT_EQ(file_write_new(target.c_str(), first.data(), static_cast<std::uint32_t>(first.size())), 0);
    EXPECT_EQ(read_bytes(target), first);
    EXPECT_EQ(file_write_all(target.c_str(), second.data(), static_cast<std::uint32_t>(second.size())), 0);
    EXPECT_EQ(read_bytes(target), second);
    EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
}
#endif
