// The output folder's maker: roots are never taken apart into folders of their own.
#include "cli/output_folder.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks that making an output folder with its missing parents leaves the path's root alone. The
// table test pins folder_root_length, the count of leading characters that are root, for Windows
// or for other systems. The Windows tests run folder_make_with_parents, or the extract command,
// inside expect_nothing_made_here, which makes a new empty folder current: a drive, server or
// share name wrongly taken for a relative folder would turn up there. That helper changes the
// current directory of the whole process, so relative paths have to be made absolute before it is
// called.
struct root_case {
    const char* name;
    const char* path;
    std::size_t root;
};

#if defined(_WIN32)
constexpr root_case root_cases[] = {
    {"relative", "games\\out", 0},
    {"drive relative", "Z:games", 2},
    {"drive alone", "Z:", 2},
    {"drive root", "Z:\\games\\out", 3},
    {"drive root, slash", "c:/out", 3},
    {"root of the current drive", "\\games", 1},
    {"share", "\\\\server\\share\\dir", 15},
    {"share alone", "\\\\server\\share", 14},
    {"long drive", "\\\\?\\C:\\out\\deeper", 7},
    {"long share", "\\\\?\\UNC\\server\\share\\dir", 21},
    {"long volume", "\\\\?\\Volume{1234}\\dir", 17},
    {"device", "\\\\.\\C:\\out", 7},
};
#else
constexpr root_case root_cases[] = {
    {"relative", "games/out", 0},
    {"absolute", "/tmp/out", 1},
    {"a colon is a character", "Z:/games", 0},
};
#endif

TEST(OutputFolder, RootLengthOfEachKindOfPath)
{
    for (const root_case& c : root_cases)
        EXPECT_EQ(folder_root_length(c.path), c.root) << c.name << ": " << c.path;
}

#if defined(_WIN32)

// Runs `make` with a new empty folder as the current directory and expects that folder to stay
// empty: nothing named after a drive, a server or a share is made where the program runs.
template <typename Make>
void expect_nothing_made_here(const char* name, Make make)
{
    const std::filesystem::path here = std::filesystem::absolute(temp_folder("here"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(here);
    make();
    std::filesystem::current_path(before);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(here))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << name << ": the current folder got " << left.front();
}

TEST(OutputFolder, AbsoluteDriveAndLongPathsMakeOnlyTheirOwnFolders)
{
    const std::string target = std::filesystem::absolute(temp_path("out")).string();
    ASSERT_GE(target.size(), 3u);
    ASSERT_EQ(target[1], ':') << target;
    struct make_case {
        const char* name;
        std::string path;
    };
    // Each row has its own subfolder below the shared target. With the same one, a later row would
    // find nothing to make and made would stay empty.
    const make_case cases[] = {
        {"drive letter", target + "\\games\\out"},
        {"drive letter, slashes", target + "/slashed/out"},
        {"long form", "\\\\?\\" + target + "\\long\\out"},
    };
    for (const make_case& c : cases) {
        std::vector<std::string> made;
        expect_nothing_made_here(c.name, [&] { EXPECT_EQ(folder_make_with_parents(c.path, &made), 0) << c.name; });
        EXPECT_TRUE(std::filesystem::is_directory(c.path)) << c.name << ": " << c.path;
        // The size check below starts from the end of the drive root: find gives 0 for the plain
        // forms and 4 behind \\?\, so the bound is 3 or 7.
        ASSERT_FALSE(made.empty()) << c.name;
        // The first folder made is the first one missing below the drive, never the drive.
        EXPECT_GT(made.front().size(), c.path.find(target) + 3) << c.name << ": " << made.front();
        EXPECT_EQ(made.back(), c.path) << c.name;
    }
}

TEST(OutputFolder, AShareThatIsNotThereFailsAndMakesNothingHere)
{
    const char* const paths[] = {"\\\\quorvane-nowhere\\share\\games\\out", "\\\\?\\UNC\\quorvane-nowhere\\share\\out"};
    for (const char* path : paths) {
        std::vector<std::string> made;
        expect_nothing_made_here(path, [&] { EXPECT_NE(folder_make_with_parents(path, &made), 0) << path; });
        EXPECT_TRUE(made.empty()) << path << ": made " << made.front();
    }
}

TEST(OutputFolder, ExtractToADriveLetterFolderLeavesNoFolderWhereItRuns)
{
    const std::string image = std::filesystem::absolute("../fixtures/single_genisoimage.iso").string();
    const std::string out = std::filesystem::absolute(temp_path("cli")).string() + "\\games\\out";
    expect_nothing_made_here("extract", [&] {
        cli_output run = cli_invoke({"extract", image, "-o", out});
        EXPECT_EQ(run.code, 0) << run.err;
    });
    // The starting directory is current again by now, so the relative fixture path resolves here.
    EXPECT_EQ(read_bytes(out + "\\SLUS_209.46"),
              read_bytes("../fixtures/single_genisoimage.extracted/SLUS_209.46"));
}

#endif

}  // namespace
