// The drive walker on plain folders of drive C: (the temporary folder of the prefix): the table of
// trees, path limits, arguments, the end of a walk and the listings it keeps open.
#include "disc/dir_walker.h"
#include "tests/disc/walk_check.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A new, empty folder on C: for one test, ending with a backslash; removed again at the end.
struct scratch_folder {
    std::string path;
    explicit scratch_folder(const std::string& stem) : path(temp_path(stem) + "\\")
    {
        folder_make(path);
        // Wine hands out the same small process ids again: a run that crashed may have left a
        // folder of this name behind.
        tree_clear(path);
    }
    ~scratch_folder()
    {
        tree_clear(path);
        RemoveDirectoryW(long_path(path).c_str());
    }
};

// A file or directory name of `length` characters.
std::string name_of_length(char c, std::size_t length)
{
    return std::string(length, c);
}

}  // namespace

TEST(DirWalkerPlain, TempFolderIsOnDriveC)
{
    scratch_folder folder("drive");
    // The table below runs on C:, as plain folders; the drive tests walk the CD-ROM letter.
    ASSERT_GE(folder.path.size(), 3u);
    EXPECT_EQ(folder.path.substr(0, 3), "C:\\") << folder.path;
    EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
}

TEST(DirWalkerPlain, TableOfTrees)
{
    for (std::size_t i = 0; i < tree_cases().size(); ++i) {
        const tree_case& c = tree_cases()[i];
        scratch_folder folder("tree" + std::to_string(i));
        SCOPED_TRACE("case " + std::to_string(i));
        run_tree_case(c, folder.path);
    }
}

TEST(DirWalkerPlain, SubdirectoryWithAndWithoutBackslashWalkTheSame)
{
    scratch_folder folder("same");
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"GAME\\", "GAME\\FILE.ELF", "GAME\\DATA\\", "GAME\\DATA\\A.BIN"}));
    walk_result without = walk_record((folder.path + "GAME").c_str(), -1);
    walk_result with = walk_record((folder.path + "GAME\\").c_str(), -1);
    ASSERT_EQ(without.open, DIR_WALKER_NONE);
    ASSERT_EQ(with.open, DIR_WALKER_NONE);
    ASSERT_EQ(without.entries.size(), 3u);
    ASSERT_EQ(with.entries.size(), without.entries.size());
    for (std::size_t i = 0; i < with.entries.size(); ++i) {
        EXPECT_EQ(with.entries[i].path, without.entries[i].path) << "entry " << i;
        EXPECT_EQ(with.entries[i].kind, without.entries[i].kind) << "entry " << i;
        EXPECT_EQ(with.entries[i].level, without.entries[i].level) << "entry " << i;
    }
    // Directories come back with the final backslash, files without.
    for (const walk_entry& e : with.entries)
        EXPECT_EQ(e.path.back() == '\\', e.kind == DIR_WALKER_DIRECTORY) << e.path;
}

TEST(DirWalkerPlain, OpenResults)
{
    scratch_folder folder("open");
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"EMPTY\\", "FILE.ELF"}));
    const std::string missing_parent = "C:\\quorvane no such folder\\below\\";
    struct open_case {
        const char* name;
        std::string path;
        std::int32_t expected;
    };
    const open_case cases[] = {
        {"missing folder", folder.path + "MISSING", DIR_WALKER_FAILED},
        {"missing folder, final backslash", folder.path + "MISSING\\", DIR_WALKER_FAILED},
        {"missing parent", missing_parent, DIR_WALKER_FAILED},
        {"a file, not a directory", folder.path + "FILE.ELF", DIR_WALKER_FAILED},
        // Below a drive root a directory always lists "." and "..": it starts, and ends at once.
        {"empty subdirectory", folder.path + "EMPTY", DIR_WALKER_NONE},
        {"a folder with entries", folder.path, DIR_WALKER_NONE},
    };
    for (const open_case& c : cases) {
        dir_walker walker;
        EXPECT_EQ(dir_walker_open(&walker, c.path.c_str()), c.expected) << c.name;
        if (c.expected == DIR_WALKER_NONE) {
            EXPECT_EQ(walker.depth, 0) << c.name;
            EXPECT_NE(walker.handles[0], INVALID_HANDLE_VALUE) << c.name;
        } else {
            // Nothing stays open, and a mistaken close or next does no harm.
            EXPECT_EQ(walker.handles[0], INVALID_HANDLE_VALUE) << c.name;
            const char* path = nullptr;
            std::int32_t kind = -1;
            EXPECT_EQ(dir_walker_next(&walker, -1, &path, &kind, nullptr), 0) << c.name;
            EXPECT_EQ(kind, DIR_WALKER_BAD_ARGUMENT) << c.name;
        }
        dir_walker_close(&walker);
        EXPECT_EQ(walker.depth, -1) << c.name;
    }

    walk_result empty = walk_record((folder.path + "EMPTY").c_str(), -1);
    EXPECT_EQ(empty.open, DIR_WALKER_NONE);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.end_kind, DIR_WALKER_NONE);
}

// The starting path may have 259 characters; the listing pattern appended to it must still be
// one that FindFirstFileA takes, which holds at most 260 characters (the platform's MAX_PATH
// with its terminating zero). So a 259-character path ending with a backslash lists; one without
// it passes the walker's length check, then the platform refuses the 261-character pattern.
TEST(DirWalkerPlain, StartingPathLengthLimit)
{
    scratch_folder folder("length");
    const std::size_t base = folder.path.size();
    ASSERT_LT(base, 200u);
    // FITS\ has 259 characters with the backslash; LONG has 259 without it.
    const std::string fits = folder.path + name_of_length('D', 258 - base);
    const std::string too_long = folder.path + name_of_length('L', 259 - base);
    ASSERT_EQ(fits.size() + 1, 259u);
    ASSERT_EQ(too_long.size(), 259u);
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {fits.substr(base) + "\\", too_long.substr(base) + "\\"}));
    // A file in each, so that neither root is empty; their paths are too long to hand out.
    ASSERT_NO_FATAL_FAILURE(tree_make(fits + "\\", {"F"}));
    ASSERT_NO_FATAL_FAILURE(tree_make(too_long + "\\", {"F"}));

    struct length_case {
        const char* name;
        std::string path;
        std::int32_t expected;
    };
    const std::string huge(100000, 'x');
    const length_case cases[] = {
        {"258 characters", fits, DIR_WALKER_NONE},
        {"259 characters with the backslash", fits + "\\", DIR_WALKER_NONE},
        {"259 characters, pattern too long for the platform", too_long, DIR_WALKER_FAILED},
        {"260 characters", too_long + "\\", DIR_WALKER_FAILED},
        {"100000 characters", huge, DIR_WALKER_FAILED},
    };
    for (const length_case& c : cases) {
        walk_result walk = walk_record(c.path.c_str(), -1);
        EXPECT_EQ(walk.open, c.expected) << c.name;
        // The file inside would have 260 characters or more: skipped, never handed out.
        EXPECT_TRUE(walk.entries.empty()) << c.name;
        if (c.expected == DIR_WALKER_NONE) {
            EXPECT_EQ(walk.end_kind, DIR_WALKER_NONE) << c.name;
        }
    }
}

// Entries whose full path would not fit the 259 characters of entry_path are skipped, with
// everything below them; the walk goes on with their siblings.
TEST(DirWalkerPlain, EntriesLongerThanThePathLimitAreSkipped)
{
    scratch_folder folder("entries");
    const std::size_t base = folder.path.size();
    ASSERT_LT(base, 200u);
    const std::string file_259 = name_of_length('F', 259 - base);
    const std::string file_260 = name_of_length('G', 260 - base);
    const std::string dir_259 = name_of_length('D', 258 - base);   // with its backslash: 259
    const std::string dir_260 = name_of_length('E', 259 - base);   // with its backslash: 260
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {file_259, file_260, dir_259 + "\\", dir_259 + "\\C",
                                                    dir_260 + "\\", dir_260 + "\\C", "SHORT.ELF"}));
    walk_result walk = walk_record(folder.path.c_str(), -1);
    expect_walk(walk, folder.path,
                {{file_259, DIR_WALKER_FILE, 0}, {dir_259 + "\\", DIR_WALKER_DIRECTORY, 0}, {"SHORT.ELF", DIR_WALKER_FILE, 0}},
                "long entries");
    for (const walk_entry& e : walk.entries)
        EXPECT_LE(e.path.size(), 259u) << e.path;
}

// A chain of directories far deeper than 259 characters reach: every directory and file whose
// path fits is handed out, the walk stops descending where the paths stop fitting, and nothing is
// written beyond the record.
TEST(DirWalkerPlain, DeepTreeEndsAtThePathLimit)
{
    scratch_folder folder("deep");
    const std::size_t base = folder.path.size();
    constexpr int levels = 140;
    std::string relative;
    std::vector<std::string> tree;
    for (int level = 0; level < levels; ++level) {
        tree.push_back(relative + "f");
        relative += "d\\";
        tree.push_back(relative);
    }
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, tree));

    // Expected from the lengths alone: at level L the file has base + 2L + 1 characters, the
    // directory base + 2L + 2.
    std::vector<walk_entry> expected;
    relative.clear();
    for (int level = 0; level < levels; ++level) {
        std::size_t at = base + 2 * static_cast<std::size_t>(level);
        if (at + 1 <= 259)
            expected.push_back({relative + "f", DIR_WALKER_FILE, level});
        relative += "d\\";
        if (at + 2 <= 259)
            expected.push_back({relative, DIR_WALKER_DIRECTORY, level});
    }
    ASSERT_LT(expected.size(), tree.size());

    struct guarded_walker {
        unsigned char before[64];
        dir_walker walker;
        unsigned char after[64];
    };
    static guarded_walker guarded;
    std::memset(&guarded, 0xA5, sizeof guarded);
    ASSERT_EQ(dir_walker_open(&guarded.walker, folder.path.c_str()), DIR_WALKER_NONE);
    walk_result walk{DIR_WALKER_NONE, {}, -1, true, true};
    const char* path = nullptr;
    std::int32_t kind = -1;
    std::int32_t level = -1;
    std::int32_t deepest = -1;
    while (dir_walker_next(&guarded.walker, -1, &path, &kind, &level) && walk.entries.size() < 1000) {
        ASSERT_TRUE(std::memchr(guarded.walker.entry_path, 0, sizeof guarded.walker.entry_path));
        walk.entries.push_back({path, kind, level});
        deepest = std::max(deepest, guarded.walker.depth);
    }
    walk.end_kind = kind;
    dir_walker_close(&guarded.walker);
    for (std::size_t i = 0; i < sizeof guarded.before; ++i) {
        ASSERT_EQ(guarded.before[i], 0xA5) << "byte " << i << " before the walker";
        ASSERT_EQ(guarded.after[i], 0xA5) << "byte " << i << " after the walker";
    }
    expect_walk(walk, folder.path, expected, "deep chain");
    // The deepest directory handed out was entered (its entries are all too long), and that is
    // as deep as 259 characters reach: short of the handle stack's last level.
    std::int32_t deepest_directory = -1;
    for (const walk_entry& e : expected)
        if (e.kind == DIR_WALKER_DIRECTORY)
            deepest_directory = std::max(deepest_directory, e.level);
    EXPECT_EQ(deepest, deepest_directory + 1);
    EXPECT_LT(deepest, dir_walker_levels - 1);
}

TEST(DirWalkerPlain, MissingArguments)
{
    scratch_folder folder("arguments");
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"A.ELF", "B\\", "B\\C.ELF"}));
    dir_walker walker;
    EXPECT_EQ(dir_walker_open(nullptr, folder.path.c_str()), DIR_WALKER_BAD_ARGUMENT);
    EXPECT_EQ(dir_walker_open(&walker, nullptr), DIR_WALKER_BAD_ARGUMENT);
    dir_walker_close(nullptr);

    ASSERT_EQ(dir_walker_open(&walker, folder.path.c_str()), DIR_WALKER_NONE);
    const char sentinel_text[] = "untouched";
    struct argument_case {
        const char* name;
        bool with_walker;
        bool with_path;
        bool with_kind;
        std::int32_t expected_kind;  // -1: kind must stay unwritten
    };
    const argument_case cases[] = {
        {"no walker", false, true, true, DIR_WALKER_BAD_ARGUMENT},
        {"no path output", true, false, true, DIR_WALKER_BAD_ARGUMENT},
        {"no walker and no path output", false, false, true, DIR_WALKER_BAD_ARGUMENT},
        {"no kind output", true, true, false, -1},
        {"no walker and no kind output", false, true, false, -1},
    };
    for (const argument_case& c : cases) {
        const char* path = sentinel_text;
        std::int32_t kind = -1;
        std::int32_t depth = -7;
        int result = dir_walker_next(c.with_walker ? &walker : nullptr, -1, c.with_path ? &path : nullptr,
                                     c.with_kind ? &kind : nullptr, &depth);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(kind, c.expected_kind) << c.name;
        EXPECT_EQ(path, sentinel_text) << c.name;
        EXPECT_EQ(depth, -7) << c.name;
    }

    // None of them took an entry: the walk still hands out all three, out depth being optional.
    const char* path = nullptr;
    std::int32_t kind = -1;
    int count = 0;
    while (dir_walker_next(&walker, -1, &path, &kind, nullptr) && count < 10)
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(kind, DIR_WALKER_NONE);
    dir_walker_close(&walker);
    dir_walker_close(&walker);  // a second close finds nothing open
    EXPECT_EQ(walker.depth, -1);
    // A closed walker has no level to go on from.
    kind = -1;
    EXPECT_EQ(dir_walker_next(&walker, -1, &path, &kind, nullptr), 0);
    EXPECT_EQ(kind, DIR_WALKER_BAD_ARGUMENT);
}

TEST(DirWalkerPlain, EndIsReportedAgainAfterTheEnd)
{
    scratch_folder folder("end");
    const std::string start = folder.path + "DISC\\";
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"DISC\\", "DISC\\A.ELF", "DISC\\B\\", "DISC\\B\\C.ELF"}));
    dir_walker walker;
    ASSERT_EQ(dir_walker_open(&walker, start.c_str()), DIR_WALKER_NONE);
    const char* path = nullptr;
    std::int32_t kind = -1;
    int count = 0;
    while (dir_walker_next(&walker, -1, &path, &kind, nullptr) && count < 10)
        ++count;
    ASSERT_EQ(count, 3);
    ASSERT_EQ(kind, DIR_WALKER_NONE);
    EXPECT_EQ(walker.handles[0], INVALID_HANDLE_VALUE);
    EXPECT_EQ(walker.depth, 0);
    EXPECT_STREQ(walker.dir_path, start.c_str());

    for (int again = 0; again < 3; ++again) {
        kind = -1;
        path = nullptr;
        EXPECT_EQ(dir_walker_next(&walker, -1, &path, &kind, nullptr), 0) << "call " << again;
        EXPECT_EQ(kind, DIR_WALKER_NONE) << "call " << again;
        EXPECT_EQ(path, walker.entry_path) << "call " << again;
        EXPECT_EQ(walker.handles[0], INVALID_HANDLE_VALUE) << "call " << again;
    }

    // Once the starting directory is gone, the ended walk cannot list it again.
    tree_clear(folder.path);
    kind = -1;
    EXPECT_EQ(dir_walker_next(&walker, -1, &path, &kind, nullptr), 0);
    EXPECT_EQ(kind, DIR_WALKER_FAILED);
    // And when it is back, the end is reported as before.
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"DISC\\", "DISC\\NEW.ELF"}));
    kind = -1;
    EXPECT_EQ(dir_walker_next(&walker, -1, &path, &kind, nullptr), 0);
    EXPECT_EQ(kind, DIR_WALKER_NONE);
    dir_walker_close(&walker);
}

namespace {

// True when nothing else holds the directory open: an open without sharing succeeds only then.
bool nobody_lists(const std::string& dir)
{
    HANDLE h = CreateFileA(dir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

}  // namespace

// Listings stay open along the path from the starting directory to the current one, and
// dir_walker_close closes them all when a walk is abandoned. The walk stops at the first of two
// files in C, so that C's listing has an entry left: Wine closes a find handle's directory as
// soon as FindNextFileA reports the end, where Windows keeps it open until FindClose.
TEST(DirWalkerPlain, ListingsOpenAlongThePathAndClosedByClose)
{
    scratch_folder folder("handles");
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"A\\", "A\\B\\", "A\\B\\C\\", "A\\B\\C\\D.ELF",
                                                    "A\\B\\C\\E.ELF", "S\\", "S\\T.ELF"}));
    ASSERT_TRUE(nobody_lists(folder.path + "A\\B\\C"));

    dir_walker walker;
    ASSERT_EQ(dir_walker_open(&walker, folder.path.c_str()), DIR_WALKER_NONE);
    const char* path = nullptr;
    std::int32_t kind = -1;
    std::int32_t level = -1;
    int count = 0;
    while (dir_walker_next(&walker, -1, &path, &kind, &level) && level < 3 && count < 10)
        ++count;
    ASSERT_EQ(level, 3);
    ASSERT_EQ(std::string(path).rfind(folder.path + "A\\B\\C\\", 0), 0u) << path;
    EXPECT_EQ(walker.depth, 3);
    EXPECT_FALSE(nobody_lists(folder.path)) << "the starting directory's listing";
    EXPECT_FALSE(nobody_lists(folder.path + "A")) << "level 1";
    EXPECT_FALSE(nobody_lists(folder.path + "A\\B")) << "level 2";
    EXPECT_FALSE(nobody_lists(folder.path + "A\\B\\C")) << "level 3";
    EXPECT_TRUE(nobody_lists(folder.path + "S")) << "a directory off the path";

    dir_walker_close(&walker);
    EXPECT_EQ(walker.depth, -1);
    EXPECT_TRUE(nobody_lists(folder.path));
    EXPECT_TRUE(nobody_lists(folder.path + "A"));
    EXPECT_TRUE(nobody_lists(folder.path + "A\\B"));
    EXPECT_TRUE(nobody_lists(folder.path + "A\\B\\C"));
}

TEST(DirWalkerPlain, HiddenAndSystemEntriesAreReturned)
{
    scratch_folder folder("attributes");
    ASSERT_NO_FATAL_FAILURE(tree_make(folder.path, {"H.ELF", "S\\", "S\\X.ELF", "R.ELF"}));
    ASSERT_TRUE(SetFileAttributesA((folder.path + "H.ELF").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesA((folder.path + "S").c_str(),
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesA((folder.path + "R.ELF").c_str(), FILE_ATTRIBUTE_READONLY));
    walk_result walk = walk_record(folder.path.c_str(), -1);
    expect_walk(walk, folder.path,
                {{"H.ELF", DIR_WALKER_FILE, 0}, {"S\\", DIR_WALKER_DIRECTORY, 0}, {"S\\X.ELF", DIR_WALKER_FILE, 1},
                 {"R.ELF", DIR_WALKER_FILE, 0}},
                "attributes");
}
