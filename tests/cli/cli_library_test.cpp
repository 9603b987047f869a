// Library runs through quorvane-cli: a layout that does not depend on how the sources were split
// between runs (--per-source, --flat), re-runs over a grown library (--skip-existing), and folder
// names taken only by sources that save.
#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/json_lines.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using iso_builder::bytes;

namespace {

bytes cnf(const std::string& name)
{
    const std::string text = "BOOT2 = cdrom0:\\" + name + ";1\r\n";
    return bytes(text.begin(), text.end());
}

// Disc `k` of a library: its primary SLUS_200.0k and a second executable of its own name, or
// with `shared` one named MAIN.ELF on every disc.
std::string library_disc(const std::string& folder, unsigned k, bool shared = false)
{
    const std::string primary = "SLUS_200.0" + std::to_string(k);
    iso_builder::dir_spec root{"",
                               {{"SYSTEM.CNF;1", cnf(primary)},
                                {primary + ";1", test_executable(3000 + 100 * k, 0x00100008, k)},
                                {(shared ? std::string("MAIN.ELF") : "TOOL" + std::to_string(k) + ".ELF") + ";1",
                                 test_executable(2500 + 10 * k, 0x00100008, 50 + k)}},
                               {}};
    const std::string path = folder + "/Game " + std::to_string(k) + ".iso";
    iso_builder::write_image(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO, path);
    return path;
}

// Every file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, bytes> tree_of(const std::string& folder)
{
    std::map<std::string, bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).generic_string()] = read_bytes(e.path().string());
    return files;
}

std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

}  // namespace

TEST(CliLibraryLayout, RunsSplitAsXargsDoesGiveTheFilesOfOneRun)
{
    const std::string discs = temp_folder("discs");
    std::vector<std::string> sources;
    for (unsigned k = 1; k <= 5; ++k)
        sources.push_back(library_disc(discs, k));
    const struct {
        const char* option;
        std::size_t files;
        const char* one_file;  // a file the layout puts where it says
    } cases[] = {
        {"--per-source", 10, "Game 3/TOOL3.ELF"},
        {"--flat", 10, "TOOL3.ELF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string whole = temp_folder("whole"), split = temp_folder("split");
        const cli_output one = cli_invoke(with({"extract", "--all", c.option, "-o", whole}, sources));
        ASSERT_EQ(one.code, CLI_DONE) << one.err;
        // xargs -n 2: runs of two, two and one source.
        for (std::size_t at = 0; at < sources.size(); at += 2) {
            std::vector<std::string> part(sources.begin() + static_cast<std::ptrdiff_t>(at),
                                          sources.begin() + static_cast<std::ptrdiff_t>(std::min(at + 2, sources.size())));
            const cli_output run = cli_invoke(with({"extract", "--all", c.option, "-o", split}, part));
            ASSERT_EQ(run.code, CLI_DONE) << run.err;
        }
        const std::map<std::string, bytes> a = tree_of(whole), b = tree_of(split);
        EXPECT_EQ(a.size(), c.files);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.count(c.one_file), 1u);
    }

    // Without either, the layout follows the number of sources each run got.
    const std::string by_count = temp_folder("by_count");
    ASSERT_EQ(cli_invoke({"extract", "--all", "-o", by_count, sources[0], sources[1]}).code, CLI_DONE);
    ASSERT_EQ(cli_invoke({"extract", "--all", "-o", by_count, sources[2]}).code, CLI_DONE);
    EXPECT_EQ(tree_of(by_count).count("Game 1/TOOL1.ELF"), 1u);
    EXPECT_EQ(tree_of(by_count).count("TOOL3.ELF"), 1u);
}

TEST(CliLibraryLayout, FlatNumbersNamesThatClashAcrossTheRunsSources)
{
    const std::string discs = temp_folder("discs");
    const std::string a = library_disc(discs, 1, true), b = library_disc(discs, 2, true);
    const std::string out = temp_folder("flat");
    const cli_output r = cli_invoke({"extract", "--all", "--flat", "-o", out, a, b});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    const std::map<std::string, bytes> files = tree_of(out);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at("MAIN.ELF"), test_executable(2510, 0x00100008, 51));
    EXPECT_EQ(files.at("MAIN.ELF_2").size(), 0u + 2520) << "the second source's MAIN.ELF";

    // A later run finds them as existing files: refused, as always.
    const cli_output again = cli_invoke({"extract", "--all", "--flat", "-o", out, b});
    EXPECT_EQ(again.code, CLI_WRITE);
}

TEST(CliSkipExisting, ARerunOverAGrownLibrarySavesWhatIsNewAndSucceeds)
{
    const std::string discs = temp_folder("discs");
    std::vector<std::string> sources = {library_disc(discs, 1), library_disc(discs, 2)};
    const std::string out = temp_folder("library");
    ASSERT_EQ(cli_invoke(with({"extract", "--all", "--per-source", "-o", out}, sources)).code, CLI_DONE);
    const std::map<std::string, bytes> first = tree_of(out);
    // One file changed by hand since: --skip-existing must leave it as it is.
    write_bytes(out + "/Game 1/TOOL1.ELF", bytes(10, 'x'));
    sources.push_back(library_disc(discs, 3));

    const struct {
        std::vector<std::string> options;
        int code;
    } cases[] = {
        {{}, CLI_WRITE},                  // existing files refused
        {{"--skip-existing"}, CLI_DONE},  // skipped, and the run succeeds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0]);
        const cli_output r = cli_invoke(with(with({"extract", "--all", "--per-source", "--json", "-o", out}, c.options), sources));
        EXPECT_EQ(r.code, c.code) << r.err;
        const std::vector<std::string> lines = text_lines(r.out);
        ASSERT_EQ(lines.size(), 3u) << r.out;
        for (std::size_t i = 0; i < 2; ++i) {
            auto line = json_parse_object(lines[i]);
            ASSERT_TRUE(line.has_value()) << lines[i];
            const auto skipped = json_parse_object_array((*line)["skipped"].value);
            const auto refused = json_parse_object_array((*line)["refused"].value);
            ASSERT_TRUE(skipped && refused) << lines[i];
            EXPECT_EQ(skipped->size(), c.code == CLI_DONE ? 2u : 0u) << lines[i];
            EXPECT_EQ(refused->size(), c.code == CLI_DONE ? 0u : 2u) << lines[i];
            EXPECT_EQ((*line)["code"].value, c.code == CLI_DONE ? "0" : "3") << lines[i];
        }
    }
    const std::map<std::string, bytes> now = tree_of(out);
    EXPECT_EQ(now.size(), first.size() + 2);
    EXPECT_EQ(now.at("Game 1/TOOL1.ELF"), bytes(10, 'x'));
    EXPECT_EQ(now.at("Game 2/TOOL2.ELF"), first.at("Game 2/TOOL2.ELF"));
    EXPECT_EQ(now.count("Game 3/SLUS_200.03"), 1u);

    // In plain output each skipped file is named on standard error.
    const cli_output plain = cli_invoke({"extract", "--all", "--skip-existing", "-o", out + "/Game 3", sources[2]});
    EXPECT_EQ(plain.code, CLI_DONE);
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("TOOL3.ELF exists, skipped\n"), std::string::npos) << plain.err;

    const cli_output both = cli_invoke({"extract", "--force", "--skip-existing", sources[0]});
    EXPECT_EQ(both.code, CLI_USAGE);
    EXPECT_EQ(both.err.rfind("quorvane-cli: --force and --skip-existing exclude each other\n", 0), 0u) << both.err;
    const cli_output layouts = cli_invoke({"extract", "--flat", "--per-source", sources[0]});
    EXPECT_EQ(layouts.code, CLI_USAGE);
    EXPECT_EQ(layouts.err.rfind("quorvane-cli: --per-source and --flat exclude each other\n", 0), 0u) << layouts.err;
}

TEST(CliSourceFolders, OnlyASourceThatOpensTakesAFolderName)
{
    // Game.ccd and Game.sub beside the image are no discs; whichever order they come in, the
    // image saves into Game/.
    const std::string discs = temp_folder("discs");
    const std::string image = library_disc(discs, 1);
    const std::string img = discs + "/Game.img";
    fs::rename(image, img);
    write_bytes(discs + "/Game.ccd", bytes{'[', 'C', 'l', 'o', 'n', 'e', 'C', 'D', ']', '\n'});
    write_bytes(discs + "/Game.sub", bytes(96 * 40, 0));
    const std::vector<std::vector<std::string>> orders = {
        {discs + "/Game.ccd", img, discs + "/Game.sub"},
        {discs + "/Game.sub", discs + "/Game.ccd", img},
        {img, discs + "/Game.ccd", discs + "/Game.sub"},
    };
    for (const auto& order : orders) {
        const std::string out = temp_folder("out");
        const cli_output r = cli_invoke(with({"extract", "-o", out}, order));
        EXPECT_EQ(r.code, CLI_NOT_A_DISC) << r.err;
        const std::map<std::string, bytes> files = tree_of(out);
        ASSERT_EQ(files.size(), 1u) << r.err;
        EXPECT_EQ(files.begin()->first, "Game/SLUS_200.01");
    }
}
