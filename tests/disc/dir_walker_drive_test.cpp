// The drive walker on a CD-ROM drive letter, the road the application takes with a game disc.
// The test setup maps a folder of the build tree as the letter (a CD-ROM drive of the Wine
// prefix); these tests fill that folder through its own path, never through the letter, and walk
// the letter. They run one at a time: they share the drive.
#include "disc/dir_walker.h"
#include "exec/boot_name.h"
#include "exec/elf.h"
#include "tests/disc/walk_check.h"
#include "tests/support/elf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>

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

namespace {

std::string text_of(const elf_builder::bytes& b)
{
    return std::string(b.begin(), b.end());
}

void file_put(const std::string& relative, const std::string& bytes)
{
    std::wstring path = long_path(drive_folder + relative);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << relative;
}

}  // namespace

// The workflow's road on a disc: walk the drive, probe every file, load those that pass.
TEST_F(DirWalkerCdrom, WalkedFilesAreProbedAndLoaded)
{
    struct disc_file {
        const char* path;
        std::string bytes;
        bool probe;  // passes elf_probe_file
        bool load;   // elf_load_file in mode 1 gives a record
    };
    const disc_file files[] = {
        {"SLUS_123.45", text_of(elf_builder::executable(4096, 1)), true, true},
        {"GAME\\MAIN.ELF", text_of(elf_builder::executable(70000, 2)), true, true},
        {"GAME\\DATA\\DEEP.ELF", text_of(elf_builder::executable(2048, 3)), true, true},
        // Too short for the probe, which the workflow asks first; whole, it is an executable.
        {"GAME\\SHORT.ELF", text_of(elf_builder::executable(0, 4)), false, true},
        {"MODULES\\IOP.IRX", text_of(elf_builder::module(4096, 5)), false, false},  // one PT_LOAD at address 0
        {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\n", false, false},
        {"GAME\\DATA\\MOVIE.PSS", std::string(5000, '\x5a'), false, false},
    };
    ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, {"GAME\\", "GAME\\DATA\\", "MODULES\\"}));
    for (const disc_file& f : files) {
        ASSERT_NO_FATAL_FAILURE(file_put(f.path, f.bytes));
    }

    dir_walker walker;
    ASSERT_EQ(dir_walker_open(&walker, drive_root.c_str()), DIR_WALKER_NONE);
    const char* path = nullptr;
    std::int32_t kind = -1;
    std::set<std::string> seen;
    while (dir_walker_next(&walker, -1, &path, &kind, nullptr) && seen.size() < 100) {
        if (kind != DIR_WALKER_FILE)
            continue;
        const std::string walked = path;
        seen.insert(walked);
        const disc_file* f = nullptr;
        for (const disc_file& candidate : files)
            if (drive_root + candidate.path == walked)
                f = &candidate;
        if (!f) {
            ADD_FAILURE() << "unexpected file " << walked;
            continue;
        }
        EXPECT_EQ(elf_probe_file(path), f->probe) << walked;
        elf_record* record = elf_load_file(path, 1);
        EXPECT_EQ(record != nullptr, f->load) << walked;
        if (record) {
            ASSERT_EQ(record->size, f->bytes.size()) << walked;
            EXPECT_EQ(std::memcmp(record->buffer, f->bytes.data(), f->bytes.size()), 0) << walked;
            elf_record_free(record);
        }
    }
    EXPECT_EQ(kind, DIR_WALKER_NONE);
    dir_walker_close(&walker);
    EXPECT_EQ(seen.size(), std::size(files));
}

// drive_find_boot_name reads SYSTEM.CNF from the root of the drive the walk started from.
TEST_F(DirWalkerCdrom, BootNameFromTheDrivesSystemCnf)
{
    struct boot_case {
        const char* name;
        std::optional<std::string> system_cnf;  // none: no SYSTEM.CNF on the disc
        int expected;
        const char* boot_name;
    };
    const boot_case cases[] = {
        {"present", "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n", 0, "SLUS_123.45"},
        {"missing", std::nullopt, -1, nullptr},
        {"empty", "", -3, nullptr},
        {"without a BOOT2 rule", "VER = 1.00\r\nVMODE = NTSC\r\n", -1, nullptr},
    };
    for (const boot_case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(tree_clear(drive_folder));
        ASSERT_NO_FATAL_FAILURE(tree_make(drive_folder, {"GAME\\"}));
        ASSERT_NO_FATAL_FAILURE(file_put("GAME\\MAIN.ELF", text_of(elf_builder::executable(4096, 1))));
        if (c.system_cnf) {
            ASSERT_NO_FATAL_FAILURE(file_put("SYSTEM.CNF", *c.system_cnf));
        }
        // The drive root as the workflow passes it, and a walked path on the same drive: only
        // its first three characters name the root.
        for (const std::string& where : {drive_root, drive_root + "GAME\\MAIN.ELF"}) {
            const char* name = nullptr;
            EXPECT_EQ(drive_find_boot_name(where.c_str(), &name), c.expected) << c.name << " via " << where;
            if (c.boot_name) {
                ASSERT_NE(name, nullptr) << c.name;
                EXPECT_EQ(name, boot_name_drive) << c.name;
                EXPECT_STREQ(name, c.boot_name) << c.name;
            } else {
                EXPECT_EQ(name, nullptr) << c.name << " via " << where;
            }
        }
    }
}
