// quorvane-cli over several sources and cue sheets: JSON Lines read back line by line with
// failing sources among them, one output folder per source, the highest exit code, the
// progress line, and the game's identity of realistic discs.
#include "cli/cli.h"
#include "cli/progress.h"
#include "cli/source_folder.h"
#include "cli/taken_names.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/json_lines.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using iso_builder::bytes;

namespace {

std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

void write_text(const std::string& path, const std::string& text)
{
    write_bytes(path, bytes(text.begin(), text.end()));
}

// A folder with a cue sheet "Game.cue" over a raw Mode 2 copy of the boot disc, and "Broken.cue"
// naming a file that is not there.
std::string cue_folder()
{
    const std::string folder = temp_folder("cue");
    iso_builder::write_image(iso_builder::volume_from_iso(read_bytes(fixture("boot_xorriso.iso"))),
                             SECTOR_FORMAT_MODE2_FORM1, folder + "/Game (Track 1).bin");
    write_text(folder + "/Game.cue", "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                                     "    INDEX 01 00:00:00\r\nFILE \"Game (Track 2).bin\" BINARY\r\n"
                                     "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    write_text(folder + "/Broken.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2048\n");
    return folder;
}

std::string member(const json_object& object, const std::string& name)
{
    auto it = object.find(name);
    return it == object.end() ? "<absent>" : it->second.value;
}

}  // namespace

TEST(CliSources, JsonLinesOneObjectPerSourceInOrderFailuresOnTheirOwnLine)
{
    const std::string cues = cue_folder();
    const std::string text_file = temp_path("notes.iso");
    write_text(text_file, "not a disc");
    const struct {
        std::string source;
        const char* serial;    // for a listed source
        const char* error;     // for a failing one
    } sources[] = {
        {fixture("boot_genisoimage.iso"), "SLUS-12345", nullptr},
        {temp_path("missing.iso"), nullptr, "No such file or directory"},
        {cues + "/Game.cue", "SLUS-12345", nullptr},
        {text_file, nullptr, "File is not a valid CD/DVD image"},
        {cues + "/Broken.cue", nullptr, "The cue sheet's data file is missing: gone.bin"},
        {fixture("subdir_xorriso.iso"), nullptr, nullptr},
    };
    std::vector<std::string> arguments = {"list"};
    for (const auto& s : sources)
        arguments.push_back(s.source);
    arguments.push_back("--json");
    cli_output r = cli_invoke(arguments);
    EXPECT_EQ(r.code, CLI_NOT_A_DISC);

    const std::vector<std::string> lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), std::size(sources)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
        const std::optional<json_object> object = json_parse_object(lines[i]);
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ(member(*object, "source"), sources[i].source);
        if (sources[i].error) {
            EXPECT_EQ(object->size(), 3u);
            EXPECT_EQ(member(*object, "error"), sources[i].error);
            EXPECT_EQ(member(*object, "code"), "2");
            // The same message, with the source, on standard error.
            EXPECT_NE(r.err.find("quorvane-cli: " + sources[i].source + ": " + sources[i].error + "\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(member(*object, "kind"), "image");
            EXPECT_EQ(member(*object, "serial"), sources[i].serial ? sources[i].serial : "null");
            EXPECT_EQ(object->count("error"), 0u);
            EXPECT_EQ(member(*object, "executables").front(), '[');
        }
    }
    // No progress line: standard error is no terminal here.
    EXPECT_EQ(r.err.find("[1/"), std::string::npos);
}

TEST(CliSources, ExitCodeIsTheMostSevereOfAnySource)
{
    const std::string good = fixture("single_genisoimage.iso");
    const std::string bad = temp_path("missing.iso");
    // A dump cut short: its primary is whole, another executable is not (code 4).
    const std::string partly = fixture("cut_genisoimage.cut.iso");
    const std::string blocker = temp_path("a file");
    write_text(blocker, "in the way");
    const struct {
        std::vector<std::string> arguments;
        int code;
    } cases[] = {
        {{"list", good, good}, CLI_DONE},
        {{"list", good, bad}, CLI_NOT_A_DISC},
        {{"list", bad, good}, CLI_NOT_A_DISC},
        {{"list", bad, good, "--json"}, CLI_NOT_A_DISC},
        {{"list", good, partly}, CLI_PARTLY},
        // A source that is no disc at all (2) outranks one with executables left out (4).
        {{"list", partly, bad}, CLI_NOT_A_DISC},
        {{"list", bad, partly, "--json"}, CLI_NOT_A_DISC},
        {{"extract", partly, bad, "--all", "-o", temp_folder("ranked")}, CLI_NOT_A_DISC},
        // A file that could not be written (3) outranks both.
        {{"extract", bad, good, "-o", blocker}, CLI_WRITE},
        {{"extract", partly, "--all", "-o", blocker}, CLI_WRITE},
        {{"extract", partly, bad, "--all", "-o", blocker}, CLI_WRITE},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += a + " ";
        cli_output r = cli_invoke(c.arguments);
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
    }
}

TEST(CliSources, PlainListingOfSeveralSourcesUnderTheirNames)
{
    const std::string boot = fixture("boot_genisoimage.iso");
    const std::string single = fixture("single_genisoimage.iso");
    cli_output r = cli_invoke({"list", boot, single});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    const std::vector<std::string> lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), 1u + 1 + 5 + 1 + 1 + 1 + 1) << r.out;
    EXPECT_EQ(lines[0], boot + ":");
    EXPECT_EQ(lines[1].rfind("serial SLUS-12345  patch file SLUS-12345_", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("SLUS_123.45 ", 0), 0u);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], single + ":");
    EXPECT_EQ(lines[9].rfind("serial SLUS-20946  patch file SLUS-20946_", 0), 0u) << lines[9];
}

TEST(CliSources, ExtractGivesEachSourceAFolderNumberedOnAClash)
{
    const std::string cues = cue_folder();
    const std::string other = temp_folder("other");
    // Same file name in another folder, in another case: a clash on Windows, so on every system.
    fs::copy_file(fixture("single_genisoimage.iso"), other + "/GAME.iso");
    const std::string out = temp_folder("out");
    cli_output r = cli_invoke({"extract", cues + "/Game.cue", temp_path("gone.iso"), other + "/GAME.iso",
                               fixture("subdir_xorriso.iso"), "--all", "-o", out});
    EXPECT_EQ(r.code, CLI_NOT_A_DISC) << r.err;

    const struct {
        const char* folder;
        std::vector<std::string> files;
    } expected[] = {
        {"Game", {"ALPHA.ELF", "FAR.ELF", "LARGE.ELF", "SLUS_123.45", "STRIP.ELF"}},
        {"GAME_2", {"SLUS_209.46"}},
        {"subdir_xorriso", {"MAIN.ELF", "MAIN.ELF_2", "OTHER.ELF"}},
    };
    std::vector<std::string> folders;
    for (const auto& item : fs::directory_iterator(out))
        folders.push_back(item.path().filename().string());
    std::sort(folders.begin(), folders.end());
    // The failing source made no folder of its own.
    EXPECT_EQ(folders, (std::vector<std::string>{"GAME_2", "Game", "subdir_xorriso"}));
    for (const auto& e : expected) {
        std::vector<std::string> files;
        for (const auto& item : fs::directory_iterator(fs::path(out) / e.folder))
            files.push_back(item.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, e.files) << e.folder;
    }
    // Byte for byte: the cue sheet's primary against 7-Zip's extraction of the plain image.
    EXPECT_EQ(read_bytes(out + "/Game/SLUS_123.45"), read_bytes(fixture("boot_xorriso.extracted/SLUS_123.45")));
    EXPECT_EQ(read_bytes(out + "/GAME_2/SLUS_209.46"),
              read_bytes(fixture("single_genisoimage.extracted/SLUS_209.46")));

    // Again into the same folders: nothing is replaced without --force.
    cli_output again = cli_invoke({"extract", cues + "/Game.cue", other + "/GAME.iso", "-o", out});
    EXPECT_EQ(again.code, CLI_WRITE);
    EXPECT_NE(again.err.find("exists (--force replaces it)"), std::string::npos) << again.err;
}

TEST(CliSources, ProgressLineIsClearedBeforeEveryMessage)
{
    cli_progress_forced = true;
    // Short names: the line is cut to fit a terminal's width.
    const std::string good = fixture("single_genisoimage.iso");
    const std::string bad = "missing.iso";
    cli_output r = cli_invoke({"list", good, bad, good, "--json"});
    cli_progress_forced = false;
    EXPECT_EQ(r.code, CLI_NOT_A_DISC);
    // Shown for each source in turn, blanked (spaces, then a return) before the message and at
    // the end, so that the message starts at the line's start.
    const std::size_t first = r.err.find("\r[1/3] " + good);
    const std::size_t second = r.err.find("\r[2/3] " + bad);
    const std::size_t message = r.err.find("quorvane-cli: " + bad + ": No such file or directory\n");
    const std::size_t third = r.err.find("\r[3/3] " + good);
    ASSERT_NE(first, std::string::npos) << r.err;
    ASSERT_NE(second, std::string::npos) << r.err;
    ASSERT_NE(message, std::string::npos) << r.err;
    ASSERT_NE(third, std::string::npos) << r.err;
    EXPECT_LT(first, second);
    EXPECT_LT(second, message);
    EXPECT_LT(message, third);
    EXPECT_EQ(r.err.substr(message - 1, 1), "\r");
    EXPECT_EQ(r.err.back(), '\r');
    // Standard output has none of it.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    // A single source shows none.
    cli_progress_forced = true;
    cli_output one = cli_invoke({"list", good});
    cli_progress_forced = false;
    EXPECT_EQ(one.err, "");
}

TEST(CliSources, IdentityOfRealisticDiscsInJson)
{
    const struct {
        const char* image;
        const char* serial;
        const char* version;
        const char* video_mode;
        const char* primary;  // extracted file whose checksum names the patch file
    } cases[] = {
        {"boot_genisoimage", "\"SLUS-12345\"", "\"1.00\"", "\"NTSC\"", "SLUS_123.45"},
        {"single_genisoimage", "\"SLUS-20946\"", "\"1.00\"", "null", "SLUS_209.46"},
        {"subdir_genisoimage_joliet_rr", "null", "\"1.01\"", "null", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        cli_output r = cli_invoke({"list", fixture(std::string(c.image) + ".iso"), "--json"});
        ASSERT_EQ(r.code, CLI_DONE) << r.err;
        const std::optional<json_object> object = json_parse_object(text_lines(r.out).at(0));
        ASSERT_TRUE(object.has_value()) << r.out;
        auto raw = [&](const char* name) {
            auto it = object->find(name);
            if (it == object->end())
                return std::string("<absent>");
            return it->second.is_string ? "\"" + it->second.value + "\"" : it->second.value;
        };
        EXPECT_EQ(raw("serial"), c.serial);
        EXPECT_EQ(raw("version"), c.version);
        EXPECT_EQ(raw("video_mode"), c.video_mode);
        if (c.primary) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "\"%s_%08X.pnach\"", std::string(c.serial).substr(1, 10).c_str(),
                          checksum_of(read_bytes(fixture(std::string(c.image) + ".extracted/" + c.primary))));
            EXPECT_EQ(raw("patch_file"), expected);
        } else {
            EXPECT_EQ(raw("patch_file"), "null");
        }
    }
}

TEST(SourceFolderName, StemMadeSafeAndNumbered)
{
    taken_names taken;
    const struct {
        const char* source;
        const char* folder;
    } cases[] = {
        {"discs/Game (USA).cue", "Game (USA)"},
        {"other/game (usa).iso", "game (usa)_2"},  // the same name in another case
        {"Game (USA).bin", "Game (USA)_3"},
        {"a.b.iso", "a.b"},
        {".iso", ".iso"},
        {"noext", "noext"},
        {"discs/", "_"},
        {"CON.iso", "_CON"},
        {"x/../..", "__2"},  // ".." loses its "extension" to "."; a lone dot becomes "_", which is taken
        {"/dev/sr0", "sr0"},
#if defined(_WIN32)
        {"D:\\", "__3"},
        {"C:\\games\\Disc.iso", "Disc"},
        {"C:disc2.iso", "disc2"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(source_folder_name(c.source, &taken), c.folder) << c.source;
}

// Names of one folder: numbered on a clash in any case, a name given back taken again by the
// next file of its kind, and a numbered name already there skipped.
TEST(TakenNames, NumberedOnAClashAndGivenBack)
{
    const struct {
        const char* name;
        std::vector<std::string> steps;  // a name to take, or "-" and a name to give back
        std::vector<std::string> chosen;
    } cases[] = {
        {"one name thrice", {"MAIN.ELF", "MAIN.ELF", "MAIN.ELF"}, {"MAIN.ELF", "MAIN.ELF_2", "MAIN.ELF_3"}},
        {"case does not tell them apart", {"Main.elf", "MAIN.ELF", "main.ELF_2"}, {"Main.elf", "MAIN.ELF_2", "main.ELF_2_2"}},
        {"a numbered name there first", {"A_2", "A", "A", "A"}, {"A_2", "A", "A_3", "A_4"}},
        {"given back, taken again", {"A", "A", "A", "-A_2", "A", "A"}, {"A", "A_2", "A_3", "A_2", "A_4"}},
        {"the first given back", {"A", "-A", "A", "A"}, {"A", "A", "A_2"}},
        {"two names apart", {"A", "B", "A", "B", "A"}, {"A", "B", "A_2", "B_2", "A_3"}},
    };
    for (const auto& c : cases) {
        taken_names taken;
        std::vector<std::string> got;
        for (const std::string& step : c.steps) {
            if (step[0] == '-')
                give_back_name(step.substr(1), &taken);
            else
                got.push_back(take_unique_name(step, &taken));
        }
        EXPECT_EQ(got, c.chosen) << c.name;
    }
}

// A disc of 16,000 or 100,000 executables of one name: each clash costs a lookup or two, not
// one for every name before it.
TEST(TakenNames, ClashesCostLinearly)
{
    for (std::uint32_t count : {16000u, 100000u}) {
        taken_names taken;
        std::set<std::string> distinct;
        for (std::uint32_t i = 0; i < count; ++i)
            distinct.insert(take_unique_name(i % 2 ? "main.elf" : "MAIN.ELF", &taken));
        EXPECT_EQ(distinct.size(), count) << count;
        EXPECT_LE(taken.lookups, 2u * count) << count << " names of one kind";
    }
}

TEST(ProgressLine, ShorterLineBlanksWhatALongerOneLeftAndLongNamesAreCut)
{
    const std::string path = temp_path("progress.txt");
    std::FILE* stream = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    cli_progress p = cli_progress_start(stream, 2, true);
    cli_progress_show(&p, 1, 2, "long-name.iso");
    cli_progress_show(&p, 2, 2, "b\x1b.iso");
    cli_progress_show(&p, 2, 2, std::string(200, 'n').c_str());
    cli_progress_clear(&p);
    cli_progress_clear(&p);  // a clear line stays as it is
    std::fclose(stream);
    const std::vector<std::uint8_t> bytes_written = read_bytes(path);
    const std::string text(bytes_written.begin(), bytes_written.end());
    const std::string first = "\r[1/2] long-name.iso";
    const std::string second = "\r[2/2] b?.iso" + std::string(first.size() - 13, ' ') + "\r[2/2] b?.iso";
    const std::string third = "\r[2/2] " + std::string(79 - 6, 'n');
    EXPECT_EQ(text, first + second + third + "\r" + std::string(79, ' ') + "\r");

    // Inactive for a single source, or on a stream that is no terminal.
    const std::string other = temp_path("quiet.txt");
    std::FILE* quiet = std::fopen(other.c_str(), "w+b");
    ASSERT_NE(quiet, nullptr);
    cli_progress one = cli_progress_start(quiet, 1, true);
    cli_progress not_terminal = cli_progress_start(quiet, 5, false);
    cli_progress_show(&one, 1, 1, "a.iso");
    cli_progress_show(&not_terminal, 1, 5, "a.iso");
    std::fclose(quiet);
    EXPECT_TRUE(read_bytes(other).empty());
}

// The cut at 79 bytes falls before a UTF-8 character it would split, never inside one.
TEST(ProgressLine, LongNamesAreCutBetweenUtf8Characters)
{
    const struct {
        const char* character;
        std::size_t at;     // its first byte's place on the line ("[1/2] " takes 6)
        std::size_t shown;  // bytes of the line shown
    } cases[] = {
        {"\xc3\xa9", 77, 79},          // é ends at the last byte: whole
        {"\xc3\xa9", 78, 78},          // é across the cut: left out
        {"\xe2\x82\xac", 76, 79},      // € ends at the last byte
        {"\xe2\x82\xac", 77, 77},      // € across the cut, two bytes in
        {"\xe2\x82\xac", 78, 78},      // one byte in
        {"\xf0\x9d\x84\x9e", 76, 76},  // a four-byte character, three bytes in
        {"\xf0\x9d\x84\x9e", 79, 79},  // starting right after the cut
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.at - 6, 'n') + c.character + std::string(20, 'z');
        const std::string path = temp_path("progress_utf8.txt");
        std::FILE* stream = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(stream, nullptr);
        cli_progress p = cli_progress_start(stream, 2, true);
        cli_progress_show(&p, 1, 2, name.c_str());
        std::fclose(stream);
        const std::vector<std::uint8_t> written = read_bytes(path);
        const std::string expected = "\r" + ("[1/2] " + name).substr(0, c.shown);
        EXPECT_EQ(std::string(written.begin(), written.end()), expected) << c.at << " " << c.shown;
    }
}
