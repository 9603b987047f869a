// quorvane-cli over split images and a USB drive's ul.cfg: each set lists and extracts as the
// image it was cut from, from whichever part is named; a ul.cfg is one source per game, named
// in its JSON line; a broken set fails with the message that names its part.
#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/json_lines.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

struct set_case {
    const char* folder;
    std::vector<const char*> parts;
};

const set_case split_sets[] = {
    {"numbered-0", {"game.iso.0", "game.iso.2", "game.iso.3"}},
    {"numbered-001", {"game.iso.001", "game.iso.004"}},
    {"lettered", {"game.i00", "game.i03"}},
    {"lettered-first", {"game.iso", "game.i01"}},
};

// The files an extract --all wrote, by name, with their bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> written(const std::string& folder)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.emplace_back(entry.path().filename().string(), read_bytes(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(CliParts, EverySplitSetListsAndExtractsAsItsImageFromAnyPart)
{
    const std::string image = fixture("boot_genisoimage.iso");
    const cli_output plain = cli_invoke({"list", image});
    ASSERT_EQ(plain.code, CLI_DONE) << plain.err;
    const std::string plain_folder = temp_folder("plain");
    ASSERT_EQ(cli_invoke({"extract", image, "--all", "-o", plain_folder}).code, CLI_DONE);
    const auto expected = written(plain_folder);
    ASSERT_GE(expected.size(), 2u);
    for (const set_case& set : split_sets) {
        for (const char* part : set.parts) {
            const std::string source = fixture(std::string("boot_genisoimage.split/") + set.folder + "/" + part);
            SCOPED_TRACE(source);
            const cli_output listed = cli_invoke({"list", source});
            EXPECT_EQ(listed.code, CLI_DONE) << listed.err;
            EXPECT_EQ(listed.out, plain.out);
            const std::string out = temp_folder("out");
            const cli_output extracted = cli_invoke({"extract", source, "--all", "-o", out});
            EXPECT_EQ(extracted.code, CLI_DONE) << extracted.err;
            EXPECT_EQ(written(out), expected);
            fs::remove_all(out);
        }
    }
    fs::remove_all(plain_folder);
}

TEST(CliParts, UlCfgIsOneSourcePerGameNamedInItsJsonLine)
{
    const std::string cfg = fixture("ul_drive/ul.cfg");
    const cli_output r = cli_invoke({"list", cfg, "--json"});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    const std::vector<std::string> lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    const struct {
        const char* name;
        const char* id;
        const char* image;
    } games[] = {{"Quorvane Test Disc", "SLUS_209.46", "boot_genisoimage.iso"},
                 {"Split Game", "SLES_123.45", "boot_xorriso.iso"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(games[i].name);
        const auto line = json_parse_object(lines[i]);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->at("source").value, cfg);
        ASSERT_FALSE(line->at("game").is_string);
        const auto game = json_parse_object(line->at("game").value);
        ASSERT_TRUE(game);
        EXPECT_EQ(game->at("name").value, games[i].name);
        EXPECT_EQ(game->at("id").value, games[i].id);
        // The game's executables are its image's.
        const cli_output plain = cli_invoke({"list", fixture(games[i].image), "--json"});
        const auto plain_line = json_parse_object(text_lines(plain.out).at(0));
        ASSERT_TRUE(plain_line);
        EXPECT_EQ(line->at("executables").value, plain_line->at("executables").value);
        EXPECT_EQ(line->at("serial").value, plain_line->at("serial").value);
    }

    // Plain, each game under the cfg's name and its own.
    const cli_output plain = cli_invoke({"list", cfg});
    EXPECT_NE(plain.out.find(cfg + " (Quorvane Test Disc, SLUS_209.46):\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("\n" + cfg + " (Split Game, SLES_123.45):\n"), std::string::npos) << plain.out;

    // An extract of every game: a folder each, named after the game.
    const std::string out = temp_folder("games");
    const cli_output extracted = cli_invoke({"extract", cfg, "-o", out});
    EXPECT_EQ(extracted.code, CLI_DONE) << extracted.err;
    EXPECT_TRUE(file_exists(out + "/Quorvane Test Disc/SLUS_123.45"));
    EXPECT_TRUE(file_exists(out + "/Split Game/SLUS_123.45"));
    fs::remove_all(out);
}

TEST(CliParts, BrokenSetsAndDamagedGamesFailWithTheirOwnMessages)
{
    const std::string folder = temp_folder("broken");
    const std::vector<std::uint8_t> image = read_bytes(fixture("boot_genisoimage.iso"));
    const std::size_t part = 1 << 20;
    for (std::size_t i = 0; i * part < image.size(); ++i)
        if (i != 2)
            write_bytes(folder + "/game.iso." + std::to_string(i),
                        std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(i * part),
                                                  image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), (i + 1) * part))));
    // A drive's ul.cfg with a game whose ID names a folder above, and a second with no parts.
    std::vector<std::uint8_t> cfg(128, 0);
    const std::string names[2] = {"Escaping Game", "Absent Game"};
    const std::string ids[2] = {"../x", "SLUS_999.99"};
    for (int g = 0; g < 2; ++g) {
        std::copy(names[g].begin(), names[g].end(), cfg.begin() + g * 64);
        std::copy(ids[g].begin(), ids[g].end(), cfg.begin() + g * 64 + 35);
        cfg[static_cast<std::size_t>(g * 64 + 47)] = 2;
        cfg[static_cast<std::size_t>(g * 64 + 48)] = 0x14;
    }
    write_bytes(folder + "/ul.cfg", cfg);

    const cli_output one = cli_invoke({"list", folder + "/game.iso.3"});
    EXPECT_EQ(one.code, CLI_NOT_A_DISC);
    EXPECT_EQ(one.err, "quorvane-cli: part 3 of 4 is missing: game.iso.2\n");

    const cli_output games = cli_invoke({"list", folder + "/ul.cfg", "--json"});
    EXPECT_EQ(games.code, CLI_NOT_A_DISC);
    const std::vector<std::string> lines = text_lines(games.out);
    ASSERT_EQ(lines.size(), 2u);
    const char* errors[2] = {"ul.cfg's entry for Escaping Game is damaged",
                             "part 1 of 2 is missing: ul.4FD9B271.SLUS_999.99.00"};
    for (int g = 0; g < 2; ++g) {
        const auto line = json_parse_object(lines[static_cast<std::size_t>(g)]);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->at("error").value, errors[g]);
        EXPECT_EQ(json_parse_object(line->at("game").value)->at("name").value, names[g]);
    }
    fs::remove_all(folder);
}
