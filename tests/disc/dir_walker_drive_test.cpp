// The drive walker on a CD-ROM drive letter, the road the application takes with a game disc.
// The test setup maps a folder of the build tree as the letter (a CD-ROM drive of the Wine
// prefix); these tests fill that folder through its own path, never through the letter, and walk
// the letter. They run one at a time: they share the drive.
#include "disc/dir_walker.h"
#include "tests/disc/walk_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

const std::string drive_root = std::string(QUORVANE_CDROM_LETTER) + ":\\";
const std::string drive_folder = std::string(QUORVANE_CDROM_FOLDER) + "\\";

// Empties the drive's folder before and after each test.
class DirWalkerCdrom : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(GetFileAttributesA(drive_folder.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the drive's folder " << drive_folder << " is missing; the test setup maps it";
        ASSERT_NO_FATAL_FAILURE(tree_clear(drive_folder));
    }
    void TearDown() override
    {
        tree_clear(drive_folder);
    }
};

}  // namespace

TEST_F(DirWalkerCdrom, LetterIsACdromDrive)
{
    EXPECT_EQ(GetDriveTypeA(drive_root.c_str()), static_cast<UINT>(DRIVE_CDROM)) << drive_root;
    char drives[512];
    DWORD length = GetLogicalDriveStringsA(sizeof drives, drives);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof drives);
    bool listed = false;
    for (const char* d = drives; *d && d < drives + length; d += std::strlen(d) + 1)
        listed = listed || drive_root == d;
    EXPECT_TRUE(listed) << drive_root << " not among the logical drives";

    // The letter shows the folder: what is written there is seen through the drive.
    ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, {"MARK.BIN"}));
    EXPECT_NE(GetFileAttributesA((drive_root + "MARK.BIN").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A drive root has no "." and ".." entries: an empty one lists nothing at all.
TEST_F(DirWalkerCdrom, EmptyRootIsNotFound)
{
    dir_walker walker;
    EXPECT_EQ(dir_walker_open(&walker, drive_root.c_str()), DIR_WALKER_NOT_FOUND);
    EXPECT_EQ(walker.handles[0], INVALID_HANDLE_VALUE);
    dir_walker_close(&walker);

    // "Q:" names the same root once the walker has added the backslash.
    EXPECT_EQ(dir_walker_open(&walker, drive_root.substr(0, 2).c_str()), DIR_WALKER_NOT_FOUND);
    dir_walker_close(&walker);
}

TEST_F(DirWalkerCdrom, TableOfTrees)
{
    for (std::size_t i = 0; i < tree_cases().size(); ++i) {
        const tree_case& c = tree_cases()[i];
        SCOPED_TRACE("case " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(tree_clear(drive_folder));
        // The tree is made through the folder and walked through the letter.
        ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, c.tree));
        tree_case on_drive = c;
        on_drive.tree.clear();
        run_tree_case(on_drive, drive_root);
    }
}

TEST_F(DirWalkerCdrom, RootHasNoDotEntriesAndSubdirectoriesHideThem)
{
    ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, {"SLUS_209.46", "SYSTEM.CNF", "MODULES\\", "MODULES\\IOP.IRX"}));
    // The platform's own listing: none at the root, both in a subdirectory.
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((drive_root + "*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    int dots = 0;
    do
        dots += std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0;
    while (FindNextFileA(find, &data));
    FindClose(find);
    EXPECT_EQ(dots, 0);

    walk_result walk = walk_record(drive_root.c_str(), -1);
    expect_walk(walk, drive_root,
                {{"SLUS_209.46", DIR_WALKER_FILE, 0}, {"SYSTEM.CNF", DIR_WALKER_FILE, 0},
                 {"MODULES\\", DIR_WALKER_DIRECTORY, 0}, {"MODULES\\IOP.IRX", DIR_WALKER_FILE, 1}},
                "disc root");
}

TEST_F(DirWalkerCdrom, SubdirectoryWithAndWithoutBackslashWalkTheSame)
{
    ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, {"GAME\\", "GAME\\FILE.ELF", "GAME\\DATA\\", "GAME\\DATA\\A.BIN"}));
    walk_result without = walk_record((drive_root + "GAME").c_str(), -1);
    walk_result with = walk_record((drive_root + "GAME\\").c_str(), -1);
    ASSERT_EQ(without.open, DIR_WALKER_NONE);
    ASSERT_EQ(with.open, DIR_WALKER_NONE);
    ASSERT_EQ(with.entries.size(), 3u);
    ASSERT_EQ(without.entries.size(), with.entries.size());
    for (std::size_t i = 0; i < with.entries.size(); ++i) {
        EXPECT_EQ(with.entries[i].path, without.entries[i].path) << "entry " << i;
        EXPECT_EQ(with.entries[i].kind, without.entries[i].kind) << "entry " << i;
        EXPECT_EQ(with.entries[i].level, without.entries[i].level) << "entry " << i;
    }
    expect_walk(with, drive_root,
                {{"GAME\\FILE.ELF", DIR_WALKER_FILE, 0}, {"GAME\\DATA\\", DIR_WALKER_DIRECTORY, 0},
                 {"GAME\\DATA\\A.BIN", DIR_WALKER_FILE, 1}},
                "GAME");
}

// From a drive root, 259 characters reach 127 levels of one-character directories: the deepest
// listing the walk opens is at level 128, one short of the handle stack's last one (129), so the
// path limit, not the stack, ends the descent.
TEST_F(DirWalkerCdrom, DeepTreeFromTheRoot)
{
    constexpr int levels = 135;
    std::vector<std::string> tree;
    std::string relative;
    for (int level = 0; level < levels; ++level) {
        relative += "d\\";
        tree.push_back(relative);
    }
    ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, tree));

    std::vector<walk_entry> expected;
    relative.clear();
    for (int level = 0; level < levels; ++level) {
        relative += "d\\";
        if (drive_root.size() + relative.size() <= 259)
            expected.push_back({relative, DIR_WALKER_DIRECTORY, level});
    }
    ASSERT_EQ(expected.back().level, 127);

    dir_walker walker;
    ASSERT_EQ(dir_walker_open(&walker, drive_root.c_str()), DIR_WALKER_NONE);
    walk_result walk{DIR_WALKER_NONE, {}, -1, true, true};
    const char* path = nullptr;
    std::int32_t kind = -1;
    std::int32_t level = -1;
    std::int32_t deepest = -1;
    while (dir_walker_next(&walker, -1, &path, &kind, &level) && walk.entries.size() < 1000) {
        walk.entries.push_back({path, kind, level});
        deepest = std::max(deepest, walker.depth);
    }
    walk.end_kind = kind;
    dir_walker_close(&walker);
    expect_walk(walk, drive_root, expected, "deep chain from the root");
    EXPECT_EQ(deepest, 128);
}
