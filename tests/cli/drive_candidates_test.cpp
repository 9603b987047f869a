// The drive branch on a CD-ROM drive letter: candidates collected by the walk, SYSTEM.CNF's
// rules, and quorvane-cli over both. The test setup maps a folder of the build tree as the
// letter; the tests fill it through its own path and read it through the letter.
#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "disc/drive_candidates.h"
#include "tests/disc/walk_check.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lays out small discs as folders of files and checks what the drive code and the command line
// report about them. Two tests need no drive: they call drive_put_primary_first and
// drive_root_path on hand-made input. The others go through DriveBranch: put writes the files,
// then drive_collect_executables or cli_invoke reads them under the drive root. A collected table
// is reordered first and released last. The folder is shared state, so tests using it must not run
// at the same time.
const std::string drive_root = std::string(QUORVANE_CDROM_LETTER) + ":\\";
const std::string drive_folder = std::string(QUORVANE_CDROM_FOLDER) + "\\";

using bytes = std::vector<std::uint8_t>;

// The listings below reduce the boot line to SLUS_209.46: the device, the backslash after it and
// the ;1 all go. The serial SLUS-20946 comes from that name and the version from VER.
const std::string boot_cnf = "BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\n";


class DriveBranch : public testing::Test {
protected:
    // A fatal failure inside tree_clear returns only from tree_clear; the wrapper ends SetUp too,
    // and googletest then skips the test body, so no test runs over leftover files.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tree_clear(drive_folder)); }
    void TearDown() override { tree_clear(drive_folder); }

    // Files on the drive, written through the folder behind the letter.
    void put(const std::string& name, const bytes& data)
    {
        // Cuts at the last backslash: for DATA\DEEP\TOOL.ELF the folder is DATA\DEEP. One test
        // writes that file first, so folder_make has to create both levels.
        std::size_t slash = name.rfind('\\');
        if (slash != std::string::npos)
            folder_make(drive_folder + name.substr(0, slash));
        write_bytes(drive_folder + name, data);
    }
    void put(const std::string& name, const std::string& text) { put(name, bytes(text.begin(), text.end())); }
};

}  // namespace

TEST(DrivePrimaryFirst, LastMatchInWalkOrderEndsUpFirst)
{
    // Swapping each match with place 0, in walk order, gives these orders. In the first row P
    // stands at 0, 2 and 4: the swap at 2 gives 2 1 0 3 4, the one at 4 gives 4 1 0 3 2. The
    // lower-case p row shows that case counts.
    const struct {
        std::vector<const char*> names;
        std::vector<int> order;  // original indices after the reordering
        bool first_is_primary;
    } cases[] = {
        {{"P", "A", "P", "B", "P"}, {4, 1, 0, 3, 2}, true},
        {{"A", "P", "B"}, {1, 0, 2}, true},
        {{"P", "A"}, {0, 1}, true},
        {{"A", "B", "C"}, {0, 1, 2}, false},
        {{"p", "A"}, {0, 1}, false},
        {{}, {}, false},
    };
    for (const auto& c : cases) {
        // Only names and records are filled, and static storage starts zeroed, so the match here
        // has to come from the bare names and not from paths.
        static drive_candidates table;
        table.count = static_cast<std::uint32_t>(c.names.size());
        for (std::uint32_t i = 0; i < table.count; ++i) {
            std::strcpy(table.names[i], c.names[i]);
            table.records[i] = reinterpret_cast<elf_record*>(static_cast<std::uintptr_t>(0x1000 + i));
        }
        EXPECT_EQ(drive_put_primary_first(&table, "P"), c.first_is_primary) << c.names.size();
        for (std::uint32_t i = 0; i < table.count; ++i) {
            // order[i] is where the entry now in place i came from: in the first row place 0
            // expects name 4 and record 0x1004. Equal names cannot show which P arrived, only the
            // record can.
            const int from = c.order[i];
            EXPECT_STREQ(table.names[i], c.names[static_cast<std::size_t>(from)]) << "place " << i;
            EXPECT_EQ(table.records[i], reinterpret_cast<elf_record*>(static_cast<std::uintptr_t>(0x1000 + from)))
                << "record of place " << i << " left its name";
        }
        table.count = 0;  // the fake records are not to be freed
    }
}

TEST(DriveRootPath, OnlyALetterColonBackslash)
{
    const struct {
        const char* path;
        bool root;
    } cases[] = {{"D:\\", true},  {"q:\\", true},  {"D:", false},         {"D:\\GAME", false},
                 {"1:\\", false}, {"D:/", false},  {"\\\\srv\\x\\", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(drive_root_path(c.path), c.root) << c.path;
    EXPECT_FALSE(drive_root_path(nullptr));
}

TEST_F(DriveBranch, CollectsEveryExecutableOfTheWalkWithBareNames)
{
    const bytes primary = test_executable(5000, 0x00100008, 1), tool = test_executable(4000, 0x00100008, 2);
    put("SYSTEM.CNF", boot_cnf);
    put("DATA\\DEEP\\TOOL.ELF", tool);
    put("SLUS_209.46", primary);
    put("DATA\\SHORT.ELF", test_executable(2047, 0x00100008, 3));  // an executable below 2048 bytes never is one
    put("DATA\\MOVIE.PSS", bytes(9000, 0x11));

    drive_candidates table;
    ASSERT_EQ(drive_collect_executables(drive_root.c_str(), &table), DIR_WALKER_NONE);
    ASSERT_EQ(table.count, 2u);
    std::vector<std::string> names{table.names[0], table.names[1]};
    // Sorted so that the test does not depend on the order of the walk; the loop below picks its
    // expected bytes by name for the same reason.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SLUS_209.46", "TOOL.ELF"}));
    for (std::uint32_t i = 0; i < table.count; ++i) {
        const bytes& want = std::string(table.names[i]) == "TOOL.ELF" ? tool : primary;
        EXPECT_EQ(bytes(table.records[i]->buffer, table.records[i]->buffer + table.records[i]->size), want);
    }
    EXPECT_TRUE(drive_put_primary_first(&table, "SLUS_209.46"));
    EXPECT_STREQ(table.names[0], "SLUS_209.46");
    drive_candidates_release(&table);
    EXPECT_EQ(table.count, 0u);
}

TEST_F(DriveBranch, CliListsAndExtractsFromTheDrive)
{
    const bytes primary = test_executable(6000, 0x00100008, 4);
    // A.ELF comes before the primary both in writing order and by path, so the primary's first
    // place in the listing cannot come from either order.
    put("DATA\\A.ELF", test_executable(3000, 0x00100008, 5));
    put("SLUS_209.46", primary);
    put("SYSTEM.CNF", boot_cnf);

    cli_output listed = cli_invoke({"list", drive_root, "--json"});
    ASSERT_EQ(listed.code, CLI_DONE) << listed.err;
    char patch[64];
    std::snprintf(patch, sizeof patch, "SLUS-20946_%08X.pnach", checksum_of(primary));
    // rfind with position 0 is a prefix test: it can match only at the very start, so output ahead
    // of the object fails the check.
    EXPECT_EQ(listed.out.rfind("{\"source\": \"" + std::string(QUORVANE_CDROM_LETTER) +
                                   ":\\\\\", \"kind\": \"drive\", \"container\": null, \"boot_name\": \"SLUS_209.46\", \"serial\": \"SLUS-20946\", "
                                   "\"version\": \"1.00\", \"video_mode\": null, \"patch_file\": \"" + patch + "\", \"executables\": "
                                   "[{\"name\": \"SLUS_209.46\", \"path\": \"SLUS_209.46\", \"primary\": true, \"size\": 6000",
                               0),
              0u)
        << listed.out;
    EXPECT_NE(listed.out.find("{\"name\": \"A.ELF\", \"path\": \"DATA\\\\A.ELF\", \"primary\": false, \"size\": 3000"),
              std::string::npos);
    EXPECT_NE(listed.out.find("], \"left_out\": [], \"code\": 0}\n"), std::string::npos) << listed.out;

    std::string folder = temp_path("out");
    folder_make(folder);
    cli_output saved = cli_invoke({"extract", drive_root, "-o", folder});
    ASSERT_EQ(saved.code, CLI_DONE) << saved.err;
    EXPECT_EQ(read_bytes(folder + "\\SLUS_209.46"), primary);
}

TEST_F(DriveBranch, OneExecutableTakesItsIdentityFromTheRootsSystemCnf)
{
    // With a single executable the walk does not look up the boot name, as in the window; the
    // identity still comes from the root's SYSTEM.CNF, and without a primary there is no patch.
    put("SLUS_209.46", test_executable(3000, 0x00100008, 9));
    put("SYSTEM.CNF", bytes(boot_cnf.begin(), boot_cnf.end()));
    cli_output r = cli_invoke({"list", drive_root, "--json"});
    // A missing primary is no warning here: one executable gives CLI_DONE, while several without a
    // primary give CLI_PARTLY in SystemCnfRulesAndMessages.
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    EXPECT_NE(r.out.find("\"boot_name\": null, \"serial\": \"SLUS-20946\", \"version\": \"1.00\", "
                         "\"video_mode\": null, \"patch_file\": null"),
              std::string::npos)
        << r.out;
}

TEST_F(DriveBranch, BootPathIntoAFolderNamesThePrimaryByItsWalkedPath)
{
    // The root's MAIN.ELF has the same bare name; only the one in DATA is on the boot path.
    put("MAIN.ELF", test_executable(3000, 0x00100008, 9));
    put("DATA\\MAIN.ELF", test_executable(5000, 0x00100008, 10));
    put("SYSTEM.CNF", std::string("BOOT2 = cdrom0:\\DATA\\MAIN.ELF;1\r\nVER = 1.00\r\n"));

    drive_candidates table;
    ASSERT_EQ(drive_collect_executables(drive_root.c_str(), &table), DIR_WALKER_NONE);
    ASSERT_EQ(table.count, 2u);
    // The boot path is passed as the JSON shows it, without the device and the ;1. It has to be
    // matched against paths, since the name MAIN.ELF fits both entries.
    EXPECT_TRUE(drive_put_primary_first(&table, "DATA\\MAIN.ELF"));
    EXPECT_STREQ(table.paths[0], "DATA\\MAIN.ELF");
    EXPECT_EQ(table.records[0]->size, 5000u);
    EXPECT_STREQ(table.paths[1], "MAIN.ELF");
    drive_candidates_release(&table);

    cli_output listed = cli_invoke({"list", drive_root, "--json"});
    ASSERT_EQ(listed.code, CLI_DONE) << listed.err;
    // MAIN.ELF yields no serial, and without one there is no patch file even though a primary
    // exists; the version still comes from VER.
    EXPECT_NE(listed.out.find("\"boot_name\": \"DATA\\\\MAIN.ELF\", \"serial\": null, \"version\": \"1.00\", \"video_mode\": null, "
                              "\"patch_file\": null, \"executables\": [{\"name\": \"MAIN.ELF\", "
                              "\"path\": \"DATA\\\\MAIN.ELF\", \"primary\": true, \"size\": 5000"),
              std::string::npos)
        << listed.out;
}

TEST_F(DriveBranch, SystemCnfRulesAndMessages)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, bytes>> files;
        // CLI_PARTLY goes with a listing plus a warning, CLI_NOT_A_DISC with an error. An empty
        // SYSTEM.CNF ends in the error, one with text but no BOOT2 only in the warning.
        int code;
        const char* err;
        const char* boot_name;  // for a successful listing: what the JSON says
    } cases[] = {
        {"one executable needs no SYSTEM.CNF", {{"MAIN.ELF", test_executable(3000, 0x00100008, 6)}}, CLI_DONE, "", "null"},
        // Listed all the same, with no primary, as an image is.
        {"several without SYSTEM.CNF", {{"A.ELF", test_executable(3000, 0x00100008, 7)}, {"B.ELF", test_executable(3000, 0x00100008, 8)}}, CLI_PARTLY,
         "quorvane-cli: warning: no SYSTEM.CNF on the disc\n", "null"},
        {"several, SYSTEM.CNF without a BOOT2 name",
         {{"A.ELF", test_executable(3000, 0x00100008, 7)}, {"B.ELF", test_executable(3000, 0x00100008, 8)}, {"SYSTEM.CNF", bytes{'V', 'E', 'R', '=', '1'}}},
         CLI_PARTLY, "quorvane-cli: warning: SYSTEM.CNF has no BOOT2 line that names a file\n", "null"},
        {"several with an empty SYSTEM.CNF",
         {{"A.ELF", test_executable(3000, 0x00100008, 7)}, {"B.ELF", test_executable(3000, 0x00100008, 8)}, {"SYSTEM.CNF", {}}}, CLI_NOT_A_DISC,
         "quorvane-cli: Error reading disc\n", nullptr},
        {"several, boot name matching none: no primary",
         {{"A.ELF", test_executable(3000, 0x00100008, 7)}, {"B.ELF", test_executable(3000, 0x00100008, 8)}, {"SYSTEM.CNF", bytes(boot_cnf.begin(), boot_cnf.end())}},
         CLI_PARTLY, "quorvane-cli: warning: SYSTEM.CNF names SLUS_209.46, which is not on the disc\n", "\"SLUS_209.46\""},
        {"no executable at all", {{"SYSTEM.CNF", bytes(boot_cnf.begin(), boot_cnf.end())}, {"README.TXT", bytes(5000, 'r')}},
         CLI_NOT_A_DISC, "quorvane-cli: Not a valid PS2 disc\n", nullptr},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per row. Without this clearing the ELF files of earlier
        // rows would stay, and the last row would no longer be a disc without executables.
        tree_clear(drive_folder);
        for (const auto& [name, data] : c.files)
            put(name, data);
        cli_output r = cli_invoke({"list", drive_root, "--json"});
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.boot_name) {
            EXPECT_NE(r.out.find(std::string("\"boot_name\": ") + c.boot_name), std::string::npos) << c.name << r.out;
            EXPECT_EQ(r.out.find("\"primary\": true"), std::string::npos) << c.name << ": no file carries the boot name";
        }
    }

    // An empty drive root lists nothing at all: the walk cannot start.
    tree_clear(drive_folder);
    cli_output nothing = cli_invoke({"list", drive_root});
    EXPECT_EQ(nothing.code, CLI_NOT_A_DISC);
    EXPECT_EQ(nothing.err, "quorvane-cli: Failed to read directory\n");

    cli_output hard_disk = cli_invoke({"list", "C:\\"});
    EXPECT_EQ(hard_disk.code, CLI_NOT_A_DISC);
    EXPECT_EQ(hard_disk.err, "quorvane-cli: Not a valid CD/DVD drive\n");
}
