// Discs as people who patch and collect games meet them, through quorvane-cli: a SYSTEM.CNF
// that leads to no file of the disc, a PlayStation disc, and each executable's identity (its
// own patch file, the primary's achievements hash against hashlib). The discs are mastered by
// genisoimage at build time (tests/fixtures/make_modder_discs.py), their files beside them.
#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/json_lines.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string discs = "../fixtures/modder/";

std::string iso(const char* name)
{
    return discs + name + ".iso";
}

std::vector<std::uint8_t> tree_file(const char* disc, const std::string& path)
{
    return read_bytes(discs + disc + ".tree/" + path);
}

std::string md5_of(const char* disc)
{
    std::ifstream in(discs + disc + ".md5");
    std::string hex;
    in >> hex;
    return hex;
}

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The listing's one line, parsed, with its executables.
struct listing {
    json_object line;
    std::vector<json_object> executables;
};

listing parsed(const cli_output& r)
{
    const std::vector<std::string> lines = text_lines(r.out);
    EXPECT_EQ(lines.size(), 1u) << r.out;
    listing l;
    if (lines.empty())
        return l;
    const auto line = json_parse_object(lines[0]);
    EXPECT_TRUE(line.has_value()) << lines[0];
    if (!line)
        return l;
    l.line = *line;
    const auto executables = json_parse_object_array(l.line["executables"].value);
    EXPECT_TRUE(executables.has_value()) << lines[0];
    if (executables)
        l.executables = *executables;
    return l;
}

// The three executables of the discs that name no file of theirs, in disc order (the root's
// files in record order, then the folder's), as their trees hold them.
const std::vector<std::pair<std::string, std::string>> disc_order = {
    {"A.ELF", "A.ELF"}, {"C.ELF", "C.ELF"}, {"B.ELF", "DATA/B.ELF"}};

}  // namespace

TEST(CliSystemCnfLeadsNowhere, ListedWithoutPrimaryWarnedAndExtractedOnlyWithAll)
{
    const struct {
        const char* disc;
        const char* why;
        const char* boot_name;  // the JSON's, decoded (null: none)
        bool has_primary_named; // SLUS_209.46 is on the disc though not named as it stands
    } cases[] = {
        {"missing", "SYSTEM.CNF names SLUS_999.99, which is not on the disc", "SLUS_999.99", false},
        {"lowercase", "SYSTEM.CNF names slus_209.46, which is not on the disc", "slus_209.46", true},
        {"doubled", "SYSTEM.CNF names \\SLUS_209.46, which is not on the disc", "\\SLUS_209.46", true},
        {"no_version", "SYSTEM.CNF has no BOOT2 line that names a file", "null", true},
        {"no_cnf", "no SYSTEM.CNF on the disc", "null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        std::vector<std::pair<std::string, std::string>> expected = disc_order;
        if (c.has_primary_named)
            expected.insert(expected.begin() + 2, {"SLUS_209.46", "SLUS_209.46"});

        const cli_output listed = cli_invoke({"list", iso(c.disc), "--json"});
        EXPECT_EQ(listed.code, CLI_PARTLY);
        EXPECT_EQ(listed.err, std::string("quorvane-cli: warning: ") + c.why + "\n");
        listing l = parsed(listed);
        EXPECT_EQ(l.line["boot_name"].value, c.boot_name);
        EXPECT_EQ(l.line["patch_file"].value, "null");
        EXPECT_EQ(l.line["code"].value, "4");
        ASSERT_EQ(l.executables.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            std::string path = expected[i].second;
            std::replace(path.begin(), path.end(), '/', '\\');
            EXPECT_EQ(l.executables[i]["name"].value, expected[i].first) << i;
            EXPECT_EQ(l.executables[i]["path"].value, path) << i;
            EXPECT_EQ(l.executables[i]["primary"].value, "false") << i;
            EXPECT_EQ(l.executables[i]["achievements_hash"].value, "null") << i;
        }

        // The primary alone cannot be had: nothing is written, and --all is named.
        const std::string none = temp_folder("none");
        const cli_output one = cli_invoke({"extract", iso(c.disc), "-o", none});
        EXPECT_EQ(one.code, CLI_NOT_A_DISC);
        EXPECT_EQ(one.err, std::string("quorvane-cli: ") + c.why + "; extract --all saves its executables\n");
        EXPECT_EQ(one.out, "");
        EXPECT_TRUE(!fs::exists(none) || fs::is_empty(none));

        const std::string all = temp_folder("all");
        const cli_output every = cli_invoke({"extract", iso(c.disc), "--all", "-o", all});
        EXPECT_EQ(every.code, CLI_PARTLY) << every.err;
        EXPECT_EQ(every.err, std::string("quorvane-cli: warning: ") + c.why + "\n");
        std::vector<std::string> names;
        for (const auto& [name, path] : expected) {
            names.push_back(name);
            EXPECT_EQ(read_bytes(all + "/" + name), tree_file(c.disc, path)) << name;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(files_in(all), names);
    }
}

TEST(CliPlayStationDisc, ItsPsxExeListedWithItsHeadersSizeAndSaved)
{
    const cli_output listed = cli_invoke({"list", iso("ps1"), "--json"});
    EXPECT_EQ(listed.code, CLI_DONE);
    EXPECT_EQ(listed.err, "quorvane-cli: warning: a PlayStation disc: its executable SLUS_000.01 is a PS-X EXE\n");
    listing l = parsed(listed);
    ASSERT_EQ(l.executables.size(), 1u);
    json_object& x = l.executables[0];
    EXPECT_EQ(x["name"].value, "SLUS_000.01");
    EXPECT_EQ(x["format"].value, "ps-x exe");
    EXPECT_EQ(x["primary"].value, "true");
    // 2048 bytes of header and the 6144 of text it claims, not the record's 10240.
    EXPECT_EQ(x["size"].value, "8192");
    EXPECT_EQ(x["entry"].value, "0x80010000");
    EXPECT_EQ(x["patch_file"].value, "null");
    EXPECT_EQ(x["achievements_hash"].value, md5_of("ps1"));

    const std::string folder = temp_folder("ps1");
    const cli_output saved = cli_invoke({"extract", iso("ps1"), "-o", folder});
    EXPECT_EQ(saved.code, CLI_DONE) << saved.err;
    std::vector<std::uint8_t> want = tree_file("ps1", "SLUS_000.01");
    want.resize(8192);
    EXPECT_EQ(read_bytes(folder + "/SLUS_000.01"), want);
}

TEST(CliIdentity, EachExecutablesPatchFileAndThePrimarysAchievementsHash)
{
    const struct {
        const char* disc;
        const char* serial;
        std::vector<std::pair<std::string, std::string>> files;  // in listing order
    } cases[] = {
        // The primary trades places with the first in disc order.
        {"three", "SLUS-20946", {{"SLUS_209.46", "SLUS_209.46"}, {"C.ELF", "C.ELF"}, {"A.ELF", "A.ELF"},
                                 {"B.ELF", "DATA/B.ELF"}}},
        // Past 64 MiB the hash stops: hashlib's was taken over the first 64 MiB only.
        {"big", "SLUS-20947", {{"SLUS_209.47", "SLUS_209.47"}, {"A.ELF", "A.ELF"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        const cli_output listed = cli_invoke({"list", iso(c.disc), "--json"});
        EXPECT_EQ(listed.code, CLI_DONE) << listed.err;
        listing l = parsed(listed);
        ASSERT_EQ(l.executables.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const std::string patch = patch_name(c.serial, tree_file(c.disc, c.files[i].second));
            EXPECT_EQ(l.executables[i]["name"].value, c.files[i].first);
            EXPECT_EQ(l.executables[i]["patch_file"].value, patch) << i;
            EXPECT_EQ(l.executables[i]["achievements_hash"].value, i == 0 ? md5_of(c.disc) : "null") << i;
        }
        EXPECT_EQ(l.line["patch_file"].value, patch_name(c.serial, tree_file(c.disc, c.files[0].second)));

        // The plain lines carry the same names, after the checksums.
        const cli_output plain = cli_invoke({"list", iso(c.disc)});
        EXPECT_EQ(plain.code, CLI_DONE);
        for (const auto& [name, path] : c.files) {
            const std::string patch = patch_name(c.serial, tree_file(c.disc, path));
            const std::size_t line = plain.out.find("\n" + name + " ");
            ASSERT_NE(line, std::string::npos) << name << "\n" << plain.out;
            const std::size_t end = plain.out.find('\n', line + 1);
            EXPECT_NE(plain.out.substr(line, end - line).find("  " + patch), std::string::npos) << plain.out;
        }
    }
}
