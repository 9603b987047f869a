// Replays the saved inputs of fuzz/regressions/TARGET/, one named test case per input.
// An input that breaks a property aborts the program, which fails its case.
#include "fuzz/targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One saved input: target is the name of the folder it lies in and picks the function in
// run_target, input is the path that the test opens and that gives the case its name.
struct regression {
    std::string target;
    fs::path input;
};

// gtest calls this while it registers the cases, before any test runs, so it must not rely on
// anything a test sets up.
std::vector<regression> saved_inputs()
{
    std::vector<regression> all;
    std::error_code error;
    // With the error_code overload a root folder that cannot be opened gives an end iterator, so
    // the list stays empty instead of an exception ending the program.
    for (const auto& folder : fs::directory_iterator(QUORVANE_REGRESSIONS, error)) {
        if (!folder.is_directory())
            continue;
        for (const auto& file : fs::directory_iterator(folder.path()))
            if (file.is_regular_file() && file.path().filename().string()[0] != '.')
                all.push_back({folder.path().filename().string(), file.path()});
    }
    // directory_iterator promises no order; sorting by path keeps the order of the cases the same
    // from run to run.
    std::sort(all.begin(), all.end(), [](const regression& a, const regression& b) { return a.input < b.input; });
    return all;
}

// Passes on what the target returns. A name without a branch here fails the case and returns -1,
// so a new target needs its branch before inputs are saved for it.
int run_target(const std::string& target, const std::vector<std::uint8_t>& bytes)
{
    if (target == "image")
        return fuzz_image(bytes.data(), bytes.size());
    if (target == "elf")
        return fuzz_elf(bytes.data(), bytes.size());
    if (target == "cnf")
        return fuzz_cnf(bytes.data(), bytes.size());
    if (target == "cue")
        return fuzz_cue(bytes.data(), bytes.size());
    if (target == "container")
        return fuzz_container(bytes.data(), bytes.size());
    if (target == "lz4")
        return fuzz_lz4(bytes.data(), bytes.size());
    if (target == "lzma")
        return fuzz_lzma(bytes.data(), bytes.size());
    if (target == "flac")
        return fuzz_flac(bytes.data(), bytes.size());
    if (target == "huffman")
        return fuzz_huffman(bytes.data(), bytes.size());
    if (target == "zstd")
        return fuzz_zstd(bytes.data(), bytes.size());
    if (target == "text")
        return fuzz_text(bytes.data(), bytes.size());
    if (target == "command_line")
        return fuzz_command_line(bytes.data(), bytes.size());
    if (target == "chd")
        return fuzz_chd(bytes.data(), bytes.size());
    if (target == "pointers")
        return fuzz_pointers(bytes.data(), bytes.size());
    if (target == "streams")
        return fuzz_streams(bytes.data(), bytes.size());
    ADD_FAILURE() << "no fuzz target called " << target;
    return -1;
}

class FuzzRegression : public testing::TestWithParam<regression> {};

}  // namespace

TEST_P(FuzzRegression, InputKeepsEveryProperty)
{
    std::ifstream in(GetParam().input, std::ios::binary);
    ASSERT_TRUE(in.good()) << GetParam().input;
    // The inner parentheses keep this from being parsed as a function declaration.
    // istreambuf_iterator reads raw bytes and skips no white space; an empty file gives an empty
    // vector.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(run_target(GetParam().target, bytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Saved, FuzzRegression, testing::ValuesIn(saved_inputs()),
                         [](const testing::TestParamInfo<regression>& param_info) {
                             // stem() drops the last extension, so bad-01.bin in folder elf
                             // becomes elf_bad_01. gtest wants unique names, so the stems in one
                             // folder must still differ after the replacement below.
                             std::string name = param_info.param.target + "_" + param_info.param.input.stem().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });
// Without this, gtest reports a failure when the list of saved inputs is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);
