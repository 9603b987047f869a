// quorvane-cli on damaged discs: an executable that cannot be read is left out with a warning
// and code 4 unless it is the one the disc boots, and the readers' own diagnostic lines show
// only with --verbose, on standard error.
#include "cli/cli.h"
#include "disc/iso_tree.h"
#include "platform/alloc_hook.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using iso_builder::bytes;
using iso_builder::dir_spec;

namespace {

bytes text(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

const bytes primary = test_executable(9000, 0x00100010, 2);
const bytes other = test_executable(7000, 0x00100008, 1);

// SYSTEM.CNF names `boot`; the primary is SLUS_209.46 in the root, DATA/X.ELF (or X.ELF in
// the folder `data`) lies last on the disc. `cut_other` drops the image's end from X.ELF's
// second sector on, the volume's recorded length shortened with it: X.ELF's record then runs
// past its volume, a damaged directory rather than a dump cut short.
std::string disc(const std::string& boot, bool cut_other, const std::string& data = "DATA")
{
    dir_spec root{"", {{"SLUS_209.46;1", primary}, {"SYSTEM.CNF;1", text("BOOT2 = cdrom0:\\" + boot + ";1\r\n")}},
                  {{data, {{"X.ELF;1", other}}, {}}}};
    iso_builder::volume v = iso_builder::build_tree(root, 2048);
    if (cut_other) {
        const std::uint32_t blocks = iso_builder::file_extent(v, data + "/X.ELF;1") + 1;
        v.data.resize(std::size_t{blocks} * 2048);
        iso_builder::volume_put_le32(v, 16, 80, blocks);
        iso_builder::volume_put(v, 16, 84,
                                {static_cast<std::uint8_t>(blocks >> 24), static_cast<std::uint8_t>(blocks >> 16),
                                 static_cast<std::uint8_t>(blocks >> 8), static_cast<std::uint8_t>(blocks)});
    }
    const std::string path = temp_path("damaged.iso");
    iso_builder::write_image(v, SECTOR_FORMAT_ISO, path);
    return path;
}

std::string folder()
{
    const std::string path = temp_path("out");
    fs::create_directories(path);
    return path;
}

const char warning[] = "quorvane-cli: warning: DATA\\X.ELF: cannot be read, left out\n";

}  // namespace

TEST(CliDamagedDisc, AnUnreadableExecutableIsLeftOutWithAWarning)
{
    const std::string image = disc("SLUS_209.46", true);
    cli_output listed = cli_invoke({"list", image, "--json"});
    EXPECT_EQ(listed.code, CLI_PARTLY);
    EXPECT_EQ(listed.err, warning);
    // Listed without it, but named among what was left out, with the code of the line.
    EXPECT_NE(listed.out.find("\"executables\": [{\"name\": \"SLUS_209.46\", \"path\": \"SLUS_209.46\", \"primary\": true"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.out.find("\"name\": \"X.ELF\""), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("}], \"left_out\": [\"DATA\\\\X.ELF\"], \"code\": 4}\n"), std::string::npos) << listed.out;

    // The primary alone is intact: extracting it is a plain success, the rest is never read.
    const std::string one = folder();
    cli_output primary_only = cli_invoke({"extract", image, "-o", one});
    EXPECT_EQ(primary_only.code, CLI_DONE) << primary_only.err;
    EXPECT_EQ(primary_only.err, "");
    EXPECT_EQ(read_bytes(one + "/SLUS_209.46"), primary);

    // Every readable one is written, then code 4 says that one was not.
    const std::string all = folder();
    cli_output every = cli_invoke({"extract", image, "--all", "-o", all});
    EXPECT_EQ(every.code, CLI_PARTLY);
    EXPECT_EQ(every.err, warning);
    EXPECT_EQ(read_bytes(all + "/SLUS_209.46"), primary);
    EXPECT_FALSE(file_exists(all + "/X.ELF"));
}

TEST(CliDamagedDisc, WarningsShowPathsFromTheDiscAsTheListingDoes)
{
    // A folder named to clear the screen and ring the bell: the warning carries '?' instead.
    const std::string image = disc("SLUS_209.46", true, "\x1b[2J\x07\x7f");
    for (const char* command : {"list", "extract"}) {
        const std::string out = folder();
        cli_output r = command == std::string("list") ? cli_invoke({"list", image})
                                                      : cli_invoke({"extract", image, "--all", "-o", out});
        EXPECT_EQ(r.code, CLI_PARTLY) << command;
        EXPECT_EQ(r.err, "quorvane-cli: warning: ?[2J??\\X.ELF: cannot be read, left out\n") << command;
    }
}

TEST(CliDamagedDisc, AnUnreadablePrimarySinksTheDisc)
{
    // The boot name points into DATA, at the file that is cut.
    const std::string image = disc("DATA\\X.ELF", true);
    for (const char* command : {"list", "extract"}) {
        const std::string out = folder();
        cli_output r = std::string(command) == "list" ? cli_invoke({"list", image}) : cli_invoke({"extract", image, "--all", "-o", out});
        EXPECT_EQ(r.code, CLI_NOT_A_DISC) << command;
        EXPECT_EQ(r.err, "quorvane-cli: Error reading ISO file system\n") << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_TRUE(fs::is_empty(out)) << command;
    }
}

// A folder that the primary's search never reaches, its extent past the image's end: the tree
// as a whole is unreadable, so `list` and `extract --all` fail the disc, while `extract`, which
// reads only the folders that can hold the primary, saves it.
TEST(CliDamagedDisc, AFolderOffThePrimarysWayFailsOnlyTheWholeTree)
{
    for (const char* boot : {"SLUS_209.46", "DATA\\X.ELF"}) {
        dir_spec root{"", {{"SLUS_209.46;1", primary}, {"SYSTEM.CNF;1", text(std::string("BOOT2 = cdrom0:\\") + boot + ";1\r\n")}},
                      {{"DATA", {{"X.ELF;1", other}}, {}}, {"ZZZ", {{"Z.ELF;1", other}}, {}}}};
        iso_builder::volume v = iso_builder::build_tree(root, 2048);
        const std::size_t record = iso_builder::record_offset(v, iso_builder::file_extent(v, ""), "ZZZ");
        iso_builder::volume_put_le32(v, static_cast<std::uint32_t>(record / 2048), record % 2048 + 2, 0x00FFFFF0u);
        const std::string image = temp_path("damaged_folder.iso");
        iso_builder::write_image(v, SECTOR_FORMAT_ISO, image);

        cli_output listed = cli_invoke({"list", image});
        EXPECT_EQ(listed.code, CLI_NOT_A_DISC) << boot;
        EXPECT_EQ(listed.err, "quorvane-cli: Error reading ISO file system\n") << boot;
        const std::string all = folder();
        EXPECT_EQ(cli_invoke({"extract", image, "--all", "-o", all}).code, CLI_NOT_A_DISC) << boot;
        EXPECT_TRUE(fs::is_empty(all)) << boot;

        const std::string one = folder();
        cli_output saved = cli_invoke({"extract", image, "-o", one});
        EXPECT_EQ(saved.code, CLI_DONE) << boot << saved.err;
        EXPECT_EQ(saved.err, "") << boot;
        const bool in_root = std::string(boot) == "SLUS_209.46";
        EXPECT_EQ(read_bytes(one + (in_root ? "/SLUS_209.46" : "/X.ELF")), in_root ? primary : other) << boot;
        EXPECT_EQ(std::distance(fs::directory_iterator(one), fs::directory_iterator()), 1) << boot;
    }
}

TEST(CliDamagedDisc, DiagnosticLinesOnlyWithVerboseAndOnlyOnStandardError)
{
    const std::string image = disc("SLUS_209.46", true);
    cli_output quiet = cli_invoke({"list", image, "--json"});
    cli_output verbose = cli_invoke({"list", image, "--json", "--verbose"});
    EXPECT_EQ(quiet.err, warning);
    EXPECT_EQ(verbose.err, std::string(">>failed reading sectors\n") + warning);
    EXPECT_EQ(verbose.out, quiet.out);
    EXPECT_EQ(verbose.code, CLI_PARTLY);
}

TEST(CliDamagedDisc, BootPathIntoAFolderNamesThePrimary)
{
    const std::string image = disc("DATA\\X.ELF", false);
    cli_output r = cli_invoke({"list", image, "--json"});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    // A path from the root is no catalogue serial, so there is no patch file name either.
    EXPECT_NE(r.out.find("\"boot_name\": \"DATA\\\\X.ELF\", \"serial\": null, \"version\": null, \"video_mode\": null, "
                         "\"patch_file\": null, \"executables\": [{\"name\": \"X.ELF\", \"path\": \"DATA\\\\X.ELF\", \"primary\": true"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"name\": \"SLUS_209.46\", \"path\": \"SLUS_209.46\", \"primary\": false"), std::string::npos) << r.out;
}

// Dumps that genisoimage and xorriso mastered, cut short half way into ZZZ/LAST.ELF, the last
// file on the disc: what 7-Zip still extracts from them, quorvane-cli does too, saying first
// that the image ends before its volume does.
TEST(CliDamagedDisc, MasteredDumpsCutShort)
{
    for (const char* tool : {"genisoimage", "genisoimage_joliet_rr", "xorriso"}) {
        const std::string image = std::string("../fixtures/cut_") + tool + ".cut.iso";
        const std::string extracted = std::string("../fixtures/cut_") + tool + ".extracted/";
        const char* cut_warning =
            "quorvane-cli: warning: the image ends at 0.00 GB but its volume is 0.01 GB long: it is cut short, or one "
            "part of a split image\n"
            "quorvane-cli: warning: ZZZ\\LAST.ELF: cannot be read, left out\n";
        cli_output listed = cli_invoke({"list", image});
        EXPECT_EQ(listed.code, CLI_PARTLY) << tool;
        EXPECT_EQ(listed.err, cut_warning) << tool;

        const std::string all = folder();
        cli_output every = cli_invoke({"extract", image, "--all", "-o", all});
        EXPECT_EQ(every.code, CLI_PARTLY) << tool;
        EXPECT_EQ(every.err, cut_warning) << tool;
        EXPECT_EQ(read_bytes(all + "/SLUS_123.45"), read_bytes(extracted + "SLUS_123.45")) << tool;
        EXPECT_EQ(read_bytes(all + "/B.ELF"), read_bytes(extracted + "B.ELF")) << tool;
        EXPECT_EQ(std::distance(fs::directory_iterator(all), fs::directory_iterator()), 2) << tool;

        const std::string one = folder();
        cli_output primary_only = cli_invoke({"extract", image, "-o", one});
        EXPECT_EQ(primary_only.code, CLI_DONE) << tool << primary_only.err;
        EXPECT_EQ(read_bytes(one + "/SLUS_123.45"), read_bytes(extracted + "SLUS_123.45")) << tool;
    }
}

// The root of a good disc recorded as 4 MiB long, every byte after its first sector a record of
// length 1: the disc lists and extracts as the good one does, holding little more than the
// root's sectors (a 32-bit process once ran out of memory on some four million entries).
TEST(CliDamagedDisc, ARootPaddedWithShortRecordsStillGivesItsPrimary)
{
    dir_spec root{"", {{"SLUS_209.46;1", primary}, {"SYSTEM.CNF;1", text("BOOT2 = cdrom0:\\SLUS_209.46;1\r\n")}},
                  {{"DATA", {{"X.ELF;1", other}}, {}}}};
    const iso_builder::volume v =
        iso_builder::with_long_root(iso_builder::build_tree(root, 2048), iso_max_dir_length, 1);
    const std::string image = temp_path("short_records.iso");
    iso_builder::write_image(v, SECTOR_FORMAT_ISO, image);

    const std::uint64_t held = alloc_hook_live_bytes();
    alloc_hook_reset_peak();
    cli_output listed = cli_invoke({"list", image});
    EXPECT_LE(alloc_hook_peak_bytes() - held, iso_max_dir_length + (1u << 20));
    EXPECT_EQ(listed.code, CLI_DONE) << listed.err;
    EXPECT_NE(listed.out.find("SLUS_209.46            9000  0x00100010"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("X.ELF"), std::string::npos) << listed.out;

    const std::string out = folder();
    cli_output saved = cli_invoke({"extract", image, "--all", "-o", out});
    EXPECT_EQ(saved.code, CLI_DONE) << saved.err;
    EXPECT_EQ(read_bytes(out + "/SLUS_209.46"), primary);
    EXPECT_EQ(read_bytes(out + "/X.ELF"), other);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

namespace {

// `image` copied with its primary volume descriptor's length set to `volume_blocks` (both byte
// orders) and the copy ended after `image_sectors` sectors (the file grows sparse where that is
// past its end), as a long dump cut short leaves it.
std::string with_lengths(const std::string& image, std::uint32_t volume_blocks, std::uint64_t image_sectors)
{
    bytes data = read_bytes(image);
    const std::size_t field = 16 * 2048 + 80;
    for (int i = 0; i < 4; ++i) {
        data[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(volume_blocks >> (8 * i));
        data[field + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(volume_blocks >> (8 * i));
    }
    const std::string path = temp_path("lengths.iso");
    write_bytes(path, data);
    fs::resize_file(path, image_sectors * 2048);
    return path;
}

std::string sentence(const char* image_gb, const char* volume_gb)
{
    return std::string("the image ends at ") + image_gb + " GB but its volume is " + volume_gb +
           " GB long: it is cut short, or one part of a split image";
}

}  // namespace

// Where the image ends decides what becomes of the disc: a cut inside an executable other than
// the primary leaves that one out (named, code 4), one inside the primary refuses the disc, one
// after every executable only warns; each time the user hears how long the image and its volume
// are. Mastered dumps, cut as an interrupted copy leaves them.
TEST(CliDamagedDisc, AnImageThatEndsBeforeItsVolumeSaysSo)
{
    const std::string fixtures = "../fixtures/";
    const std::string whole = fixtures + "cut_genisoimage.iso";
    const std::uint64_t whole_bytes = fs::file_size(whole);
    // The small fixtures end well under a hundredth of a GB: their volume rounds up to 0.01.
    const std::string small = sentence("0.00", "0.01");
    // A volume of 2,246,093 blocks is 4,599,998,464 bytes (4.60 rounded up); one more block
    // passes 4.60 GB by 512 bytes (4.61). 522,461 sectors are 1,070,000,128 bytes (1.07
    // rounded down); one fewer, 1,069,998,080 (1.06).
    const std::string designed = with_lengths(whole, 2246093, 522461);
    const std::string past = with_lengths(whole, 2246094, 522460);
    const std::string lone_part = temp_path("alone") + "/game.iso";
    fs::create_directories(fs::path(lone_part).parent_path());
    fs::copy_file(fixtures + "boot_genisoimage.split/lettered-first/game.iso", lone_part);
    const std::uint64_t part_bytes = fs::file_size(lone_part);

    const char* left_out = "quorvane-cli: warning: ZZZ\\LAST.ELF: cannot be read, left out\n";
    const struct {
        const char* name;
        std::string image;
        std::string said;       // the cut-short sentence, or empty when the image is whole
        int code;               // of list and of extract --all
        const char* also;       // a line after the sentence on standard error
        std::uint32_t saved;    // files extract --all writes
        const char* disc;       // the fixture's name, whose extracted files they are
    } rows[] = {
        {"inside another executable", fixtures + "cut_genisoimage.cut.iso", small, CLI_PARTLY, left_out, 2, "cut"},
        {"inside the primary", fixtures + "cut_genisoimage.primary.iso", small, CLI_NOT_A_DISC, "", 0, "cut"},
        {"after every executable", fixtures + "cut_genisoimage.after.iso", small, CLI_DONE, "", 3, "cut"},
        {"not cut", whole, "", CLI_DONE, "", 3, "cut"},
        {"the designed figures", designed, sentence("1.07", "4.60"), CLI_DONE, "", 3, "cut"},
        {"figures rounded apart", past, sentence("1.06", "4.61"), CLI_DONE, "", 3, "cut"},
        // Its first MiB holds the primary and two more; BIN/LARGE.ELF lies past it.
        {"the first part of a split set alone", lone_part, small, CLI_PARTLY,
         "quorvane-cli: warning: BIN\\LARGE.ELF: cannot be read, left out\n", 3, "boot"},
    };
    ASSERT_GT(whole_bytes, part_bytes) << "the split set has one part only";
    for (const auto& row : rows) {
        const bool refused = row.code == CLI_NOT_A_DISC;
        const std::string warned = row.said.empty() ? "" : "quorvane-cli: warning: " + row.said + "\n";
        const std::string stderr_text = refused ? "quorvane-cli: " + row.said + "\n" : warned + row.also;

        cli_output listed = cli_invoke({"list", row.image, "--json"});
        EXPECT_EQ(listed.code, row.code) << row.name;
        EXPECT_EQ(listed.err, stderr_text) << row.name;
        if (refused) {
            EXPECT_NE(listed.out.find("\"error\": \"" + row.said + "\", \"code\": 2}\n"), std::string::npos)
                << row.name << listed.out;
        } else if (row.said.empty()) {
            EXPECT_EQ(listed.out.find("\"warnings\""), std::string::npos) << row.name << listed.out;
        } else {
            EXPECT_NE(listed.out.find("], \"warnings\": [\"" + row.said + "\"], \"code\": " + std::to_string(row.code) +
                                      "}\n"),
                      std::string::npos)
                << row.name << listed.out;
        }

        const std::string all = folder();
        cli_output every = cli_invoke({"extract", row.image, "--all", "-o", all, "--json"});
        EXPECT_EQ(every.code, row.code) << row.name;
        EXPECT_EQ(every.err, stderr_text) << row.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(all), fs::directory_iterator()), row.saved) << row.name;
        if (row.saved > 0) {
            EXPECT_EQ(read_bytes(all + "/SLUS_123.45"),
                      read_bytes(fixtures + row.disc + "_genisoimage.extracted/SLUS_123.45"))
                << row.name;
        }
        if (row.saved == 3 && row.disc == std::string("cut")) {
            EXPECT_EQ(read_bytes(all + "/LAST.ELF"), read_bytes(fixtures + "cut_genisoimage.extracted/ZZZ/LAST.ELF"))
                << row.name;
        }
        if (!refused && !row.said.empty()) {
            EXPECT_NE(every.out.find("], \"warnings\": [\"" + row.said + "\"], \"code\": "), std::string::npos)
                << row.name << every.out;
        }
    }
    // A gigabyte each, though sparse: not left for the next run to find.
    fs::remove(designed);
    fs::remove(past);
}
