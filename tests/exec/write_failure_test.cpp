// file_write_all when the disk refuses the bytes. The test runs under a file size limit
// (see CMakeLists.txt: prlimit, with SIGXFSZ ignored), so writes past the limit fail with a real
// error from the operating system, natively and under Wine alike.
#include "exec/whole_file.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Larger than the limit the test runs under.
constexpr std::size_t too_large = 40u << 20;

}  // namespace

TEST(FileWriteAllUnderSizeLimit, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    const std::string folder = temp_path("limit");
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string target = folder + "/SLUS_200.01";
    const std::vector<std::uint8_t> old_bytes = {'o', 'l', 'd', ' ', 'e', 'x', 'e', 'c'};
    write_bytes(target, old_bytes);

    std::vector<std::uint8_t> data(too_large);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    EXPECT_EQ(file_write_all(target.c_str(), data.data(), static_cast<std::uint32_t>(data.size())), -2);
    EXPECT_EQ(read_bytes(target), old_bytes) << "the old file survives a failed save";

    // Into a new name: no file at all is left.
    const std::string fresh = folder + "/NEW.ELF";
    EXPECT_EQ(file_write_all(fresh.c_str(), data.data(), static_cast<std::uint32_t>(data.size())), -2);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"SLUS_200.01"});

    // Below the limit the same call works.
    EXPECT_EQ(file_write_all(fresh.c_str(), data.data(), 1000), 0);
    fs::remove_all(folder);
}
