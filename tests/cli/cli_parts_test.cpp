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

// The path is relative, so the fixtures are found only when the tests run from a directory that
// sits beside the fixtures folder.
std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

// One way of splitting the image: its folder under boot_genisoimage.split, and the parts to name
// on the command line. The list may be shorter than the set, as each name must lead to the whole
// of it.
struct set_case {
    const char* folder;
    std::vector<const char*> parts;
};

// The sets differ in where counting starts: at 0, at 001, at i00, and last with a first part that
// keeps the plain .iso name and is followed by i01.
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
    // Does not descend into subfolders, so it suits an extract whose files all land directly in
    // the folder.
    for (const auto& entry : fs::directory_iterator(folder))
        files.emplace_back(entry.path().filename().string(), read_bytes(entry.path().string()));
    // The directory iterator gives no fixed order; sorting by name lets the vectors of two folders
    // be compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// The uncut image is listed and extracted once as the reference; then each named part goes through
// the same two commands and must give the same text and the same files.
TEST(CliParts, EverySplitSetListsAndExtractsAsItsImageFromAnyPart)
{
    const std::string image = fixture("boot_genisoimage.iso");
    const cli_output plain = cli_invoke({"list", image});
    ASSERT_EQ(plain.code, CLI_DONE) << plain.err;
    const std::string plain_folder = temp_folder("plain");
    ASSERT_EQ(cli_invoke({"extract", image, "--all", "-o", plain_folder}).code, CLI_DONE);
    const auto expected = written(plain_folder);
    // Without this, a reference extract that wrote nothing would equal a split extract that wrote
    // nothing, and the test would pass on two empty folders.
    ASSERT_GE(expected.size(), 2u);
    for (const set_case& set : split_sets) {
        for (const char* part : set.parts) {
            const std::string source = fixture(std::string("boot_genisoimage.split/") + set.folder + "/" + part);
            SCOPED_TRACE(source);
            const cli_output listed = cli_invoke({"list", source});
            EXPECT_EQ(listed.code, CLI_DONE) << listed.err;
            // The whole output is compared although the two paths differ, so the plain listing of
            // a single source must not mention the path it was given.
            EXPECT_EQ(listed.out, plain.out);
            const std::string out = temp_folder("out");
            const cli_output extracted = cli_invoke({"extract", source, "--all", "-o", out});
            EXPECT_EQ(extracted.code, CLI_DONE) << extracted.err;
            EXPECT_EQ(written(out), expected);
            // Removed inside the loop, so no files of this part remain when the next round asks
            // for a folder of the same name.
            fs::remove_all(out);
        }
    }
    fs::remove_all(plain_folder);
}

// Checks a two-game ul.cfg three ways: the JSON lines against those of the images the games were
// cut from, the headers of the plain listing, and the folders an extract makes.
TEST(CliParts, UlCfgIsOneSourcePerGameNamedInItsJsonLine)
{
    const std::string cfg = fixture("ul_drive/ul.cfg");
    const cli_output r = cli_invoke({"list", cfg, "--json"});
    ASSERT_EQ(r.code, CLI_DONE) << r.err;
    const std::vector<std::string> lines = text_lines(r.out);
    // Must stop the test on a mismatch: the loop below runs over the lines but indexes the
    // two-element games table, which a third line would overrun.
    ASSERT_EQ(lines.size(), 2u);
    // In the order of the cfg's entries, since line i is checked against row i; image is the uncut
    // disc the game must match.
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
        // Both lines carry the cfg's path as their source, so it is the game member that tells
        // them apart.
        EXPECT_EQ(line->at("source").value, cfg);
        // The member is a nested object, not a quoted text; its value is then raw JSON, which has
        // to be parsed a second time to reach the name and ID.
        ASSERT_FALSE(line->at("game").is_string);
        const auto game = json_parse_object(line->at("game").value);
        ASSERT_TRUE(game);
        EXPECT_EQ(game->at("name").value, games[i].name);
        EXPECT_EQ(game->at("id").value, games[i].id);
        // The game's executables are its image's.
        const cli_output plain = cli_invoke({"list", fixture(games[i].image), "--json"});
        const auto plain_line = json_parse_object(text_lines(plain.out).at(0));
        ASSERT_TRUE(plain_line);
        // Compares the raw JSON of the whole array, so each executable's fields and their order
        // must agree with the image's own listing.
        EXPECT_EQ(line->at("executables").value, plain_line->at("executables").value);
        EXPECT_EQ(line->at("serial").value, plain_line->at("serial").value);
    }

    // Plain, each game under the cfg's name and its own.
    const cli_output plain = cli_invoke({"list", cfg});
    EXPECT_NE(plain.out.find(cfg + " (Quorvane Test Disc, SLUS_209.46):\n"), std::string::npos) << plain.out;
    // The newline in front of the path requires the second game's header to start a line of its
    // own.
    EXPECT_NE(plain.out.find("\n" + cfg + " (Split Game, SLES_123.45):\n"), std::string::npos) << plain.out;

    // An extract of every game: a folder each, named after the game.
    const std::string out = temp_folder("games");
    const cli_output extracted = cli_invoke({"extract", cfg, "-o", out});
    EXPECT_EQ(extracted.code, CLI_DONE) << extracted.err;
    // The file keeps its name from the disc, SLUS_123.45 in both games, whatever ID the cfg's
    // entry gives (SLUS_209.46 and SLES_123.45); only the folder comes from the entry.
    EXPECT_TRUE(file_exists(out + "/Quorvane Test Disc/SLUS_123.45"));
    EXPECT_TRUE(file_exists(out + "/Split Game/SLUS_123.45"));
    fs::remove_all(out);
}

// Builds its own broken inputs in one folder: an image cut into parts with one left out, and a
// ul.cfg whose two games fail for different reasons.
TEST(CliParts, BrokenSetsAndDamagedGamesFailWithTheirOwnMessages)
{
    const std::string folder = temp_folder("broken");
    const std::vector<std::uint8_t> image = read_bytes(fixture("boot_genisoimage.iso"));
    const std::size_t part = 1 << 20;
    // Parts start at 0, 1048576, 2097152 and 3145728. The message expected below counts four, so
    // the image ends inside the fourth, where min() clips the copy. Number 2 is the one not
    // written.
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
        // Each entry takes 64 bytes, so the 128 zeroed bytes hold two. The name starts the entry
        // and the ID sits 35 bytes in: the second game's are at 64 and 99. The zeros left over end
        // both texts.
        std::copy(names[g].begin(), names[g].end(), cfg.begin() + g * 64);
        std::copy(ids[g].begin(), ids[g].end(), cfg.begin() + g * 64 + 35);
        // The number of parts, which comes back in the second game's message as "of 2".
        cfg[static_cast<std::size_t>(g * 64 + 47)] = 2;
        cfg[static_cast<std::size_t>(g * 64 + 48)] = 0x14;
    }
    write_bytes(folder + "/ul.cfg", cfg);

    // The part named here exists; the gap is found in the set around it.
    const cli_output one = cli_invoke({"list", folder + "/game.iso.3"});
    EXPECT_EQ(one.code, CLI_NOT_A_DISC);
    // The message counts parts from 1 while these suffixes count from 0, so game.iso.2 is part 3.
    EXPECT_EQ(one.err, "quorvane-cli: part 3 of 4 is missing: game.iso.2\n");

    // A failing game does not end the run: the second still gets its own JSON line after the first
    // has failed.
    const cli_output games = cli_invoke({"list", folder + "/ul.cfg", "--json"});
    EXPECT_EQ(games.code, CLI_NOT_A_DISC);
    const std::vector<std::string> lines = text_lines(games.out);
    ASSERT_EQ(lines.size(), 2u);
    // In the order of the entries. The ID with "../" is reported as a damaged entry instead of
    // being looked up as a part's file name.
    const char* errors[2] = {"ul.cfg's entry for Escaping Game is damaged",
                             "part 1 of 2 is missing: ul.4FD9B271.SLUS_999.99.00"};
    for (int g = 0; g < 2; ++g) {
        const auto line = json_parse_object(lines[static_cast<std::size_t>(g)]);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->at("error").value, errors[g]);
        // The name is still reported for the damaged entry, so a script can tell which game
        // failed.
        EXPECT_EQ(json_parse_object(line->at("game").value)->at("name").value, names[g]);
    }
    fs::remove_all(folder);
}

namespace {

// A text without a newline comes back whole, because find then gives npos and substr takes
// everything.
std::string first_line(const std::string& path)
{
    const std::vector<std::uint8_t> b = read_bytes(path);
    std::string s(b.begin(), b.end());
    return s.substr(0, s.find('\n'));
}

}  // namespace

// Each child CHD must list and extract as the plain image it stands for, with its parent found
// unaided; then one child is taken away from its parent to check the error and the option that
// mends it.
TEST(CliChdChildren, ChildrenListAndExtractAsTheirImagesAndNameAMissingParent)
{
    const std::string children = fixture("chd_children/");
    // The DVD and the CD children stand for the same two images, so both are held to the same
    // references.
    const std::pair<const char*, const char*> cases[] = {
        {"dvd/mod.chd", "mod.iso"}, {"dvd/mod2.chd", "mod2.iso"}, {"cd/mod.chd", "mod.iso"}, {"cd/mod2.chd", "mod2.iso"}};
    for (const auto& [child, image] : cases) {
        SCOPED_TRACE(child);
        const cli_output plain = cli_invoke({"list", children + image});
        const cli_output listed = cli_invoke({"list", children + child});
        EXPECT_EQ(listed.code, CLI_DONE) << listed.err;
        EXPECT_EQ(listed.out, plain.out);
        const std::string want = temp_folder("want");
        const std::string got = temp_folder("got");
        ASSERT_EQ(cli_invoke({"extract", children + image, "--all", "-o", want}).code, CLI_DONE);
        const cli_output extracted = cli_invoke({"extract", children + child, "--all", "-o", got});
        EXPECT_EQ(extracted.code, CLI_DONE) << extracted.err;
        EXPECT_EQ(written(got), written(want));
        fs::remove_all(want);
        fs::remove_all(got);
    }

    // Alone, the child names the parent it needs by the SHA-1 chdman prints; --parent supplies it.
    const std::string folder = temp_folder("alone");
    // Copied to a folder of its own, where the search beside the child finds no parent.
    fs::copy_file(children + "cd/mod.chd", folder + "/mod.chd");
    const cli_output alone = cli_invoke({"list", folder + "/mod.chd", "--json"});
    EXPECT_EQ(alone.code, CLI_NOT_A_DISC);
    // The hash is read from the fixture's .sha1 file. The same sentence is expected on the error
    // stream, with the program's name before it, and bare in the JSON line.
    const std::string message =
        "This CHD needs its parent file (SHA-1 " + first_line(children + "cd/mod.sha1") + "), which is not in its folder";
    EXPECT_EQ(alone.err, "quorvane-cli: " + message + "\n");
    const auto line = json_parse_object(text_lines(alone.out).at(0));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->at("error").value, message);
    // The option may be repeated. The DVD original comes first, so the CD child has to be matched
    // with the right parent, not simply given the first file named.
    const cli_output given = cli_invoke({"list", folder + "/mod.chd", "--parent", children + "dvd/original.chd",
                                         "--parent", children + "cd/original.chd"});
    EXPECT_EQ(given.code, CLI_DONE) << given.err;
    EXPECT_EQ(given.out, cli_invoke({"list", children + "mod.iso"}).out);
    fs::remove_all(folder);
}

namespace {

// A field of `chdman info`'s text: the value after `label`, up to the line's end.
std::string info_field(const std::string& info, const std::string& label)
{
    // The newline ties the label to the start of a line; otherwise "SHA1:" would also match inside
    // "Data SHA1:" or "Parent SHA1:". A label on the very first line is therefore not found.
    const std::size_t at = info.find("\n" + label);
    if (at == std::string::npos)
        return "";
    // Steps over the newline and the label, then over the spaces that pad the column.
    const std::size_t start = info.find_first_not_of(' ', at + 1 + label.size());
    return info.substr(start, info.find('\n', start) - start);
}

// Takes the first word and drops its thousands separators: "2,448 bytes" gives "2448". An empty
// text gives an empty result.
std::string digits_of(const std::string& text)
{
    std::string digits;
    for (char c : text.substr(0, text.find(' ')))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// "cdlz (CD LZMA), cdzl (CD Deflate)" gives "cdlz,cdzl".
std::string codecs_of(const std::string& compression)
{
    std::string codecs;
    // Each round takes the four-letter tag at `at` and jumps past the next ", ". In the example
    // above the comma is at 14, so the second tag is read from 16; with no comma left, `at`
    // becomes the size and ends the loop.
    for (std::size_t at = 0; at < compression.size();) {
        codecs += (codecs.empty() ? "" : ",") + compression.substr(at, 4);
        const std::size_t next = compression.find(", ", at);
        at = next == std::string::npos ? compression.size() : next + 2;
    }
    return codecs;
}

// The container object of the first JSON line of `list --json SOURCE`.
json_object container_of(const std::string& source)
{
    const cli_output r = cli_invoke({"list", source, "--json"});
    EXPECT_EQ(r.code, CLI_DONE) << r.err;
    const auto line = json_parse_object(text_lines(r.out).at(0));
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; the empty
    // object returned instead lets the caller's comparison fail in the ordinary way.
    EXPECT_TRUE(line);
    if (!line)
        return {};
    const auto container = json_parse_object(line->at("container").value);
    EXPECT_TRUE(container) << line->at("container").value;
    return container ? *container : json_object{};
}

// The object's members as "key=value" lines, texts and raw JSON alike, in key order.
std::string members(const json_object& o)
{
    std::string text;
    for (const auto& [key, member] : o)
        text += key + "=" + member.value + "\n";
    return text;
}

}  // namespace

// Compares the container member with a text built from another source for each kind: recorded
// chdman output, header bytes read here, or a fixed string. Both sides are in key order, so the
// pieces of an expected text must stay sorted by key.
TEST(CliContainer, EachKindReportsWhatItsOwnToolsSay)
{
    // CHD files against chdman info; media by the unit chdman names (2448: CD frames).
    const std::pair<const char*, const char*> chds[] = {
        {"boot_xorriso.dvd-zlib.chd", "2048"},        {"boot_xorriso.dvd-untagged.chd", "2048"},
        {"boot_xorriso.cd-mode1-cdlz.chd", "mode1/2352"}, {"boot_xorriso.cd-mode2.chd", "mode2_form1/2352"},
        {"chd_children/cd/mod2.chd", "mode1/2352"},    {"chd_children/dvd-copy/mod.chd", "2048"},
    };
    for (const auto& [name, layout] : chds) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> info_bytes = read_bytes(fixture(name) + ".info");
        const std::string info(info_bytes.begin(), info_bytes.end());
        // A missing record would otherwise turn the expected fields into empty texts and give a
        // confusing mismatch.
        ASSERT_FALSE(info.empty());
        const json_object c = container_of(fixture(name));
        const std::string parent = info_field(info, "Parent SHA1:");
        std::string got = members(c);
        // The parent files are the fixture's own, nearest first.
        if (!parent.empty()) {
            const auto files = json_parse_string_array(c.at("parent").value);
            ASSERT_TRUE(files);
            ASSERT_FALSE(files->empty());
            EXPECT_TRUE(file_exists(files->at(0))) << files->at(0);
            // Cuts the whole "parent=" line with its newline, as its paths are checked just above
            // and are not in chdman's text. "parent_sha1=" is not hit, since there no equals sign
            // follows "parent".
            got.erase(got.find("parent="), got.find('\n', got.find("parent=")) - got.find("parent=") + 1);
        }
        // A CHD without a parent has no such line in chdman's text but is expected to report forty
        // zeros. A unit of 2448 bytes means CD, any other DVD.
        const std::string expected = "codecs=" + codecs_of(info_field(info, "Compression:")) + "\n" +
                   std::string("dvd_tag=") + (info.find("Tag='DVD '") != std::string::npos ? "true" : "false") + "\n" +
                   "hunk_bytes=" + digits_of(info_field(info, "Hunk Size:")) + "\n" + "kind=chd\nlayout=" + layout +
                   "\n" + "media=" + (digits_of(info_field(info, "Unit Size:")) == "2448" ? "cd" : "dvd") + "\n" +
                   "parent_sha1=" + (parent.empty() ? std::string(40, '0') : parent) + "\n" +
                   "raw_sha1=" + info_field(info, "Data SHA1:") + "\n" + "sha1=" + info_field(info, "SHA1:") + "\n" +
                   "unit_bytes=" + digits_of(info_field(info, "Unit Size:")) + "\n" +
                   "version=" + info_field(info, "File Version:") + "\n";
        EXPECT_EQ(got, expected);
    }

    // CSO and ZSO files against their headers: the version at 20, the block size at 16.
    for (const char* name : {"boot_xorriso.cso", "boot_xorriso.zso"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> file = read_bytes(fixture(name));
        ASSERT_GE(file.size(), 24u);
        // Little-endian: the bytes 00 08 00 00 give 2048.
        const std::uint32_t block = std::uint32_t{file[16]} | std::uint32_t{file[17]} << 8 | std::uint32_t{file[18]} << 16 | std::uint32_t{file[19]} << 24;
        // "boot_xorriso." is 13 characters long, so what remains is the extension, cso or zso,
        // which is also the kind.
        EXPECT_EQ(members(container_of(fixture(name))),
                  "block_bytes=" + std::to_string(block) + "\nkind=" + std::string(name).substr(13) +
                      "\nlayout=2048\nversion=" + std::to_string(file[20]) + "\n");
    }

    // Plain files by their layout, a split set by its parts, a USB drive's game by its entry.
    EXPECT_EQ(members(container_of(fixture("boot_xorriso.iso"))), "kind=iso\nlayout=2048\n");
    EXPECT_EQ(members(container_of(fixture("boot_xorriso.bin-mode2.bin"))), "kind=raw\nlayout=mode2_form1/2352\n");
    // The third part is named, yet the container must describe the set from its first part on.
    const json_object split = container_of(fixture("boot_genisoimage.split/numbered-001/game.iso.003"));
    EXPECT_EQ(members(split), "kind=parts\nlayout=2048\npart=[\"game.iso.001\", \"game.iso.002\", \"game.iso.003\", "
                              "\"game.iso.004\"]\npart_bytes=1048576\nparts=4\nscheme=numbered\n");
    // container_of reads the first line only, so this is the cfg's first game.
    const json_object game = container_of(fixture("ul_drive/ul.cfg"));
    EXPECT_EQ(game.at("game").value, "Quorvane Test Disc");
    EXPECT_EQ(game.at("id").value, "SLUS_209.46");
    EXPECT_EQ(game.at("media").value, "dvd");
    EXPECT_EQ(game.at("parts").value, "4");
    // Part names end in a two-digit number from 00, so the fourth and last ends in 03.
    EXPECT_EQ(json_parse_string_array(game.at("part").value)->at(3), "ul.308C7248.SLUS_209.46.03");

    // list --verbose: the same in one line under the serial's.
    const cli_output verbose = cli_invoke({"list", fixture("boot_genisoimage.split/lettered/game.i02"), "--verbose"});
    // The newlines at both ends make the search match one complete line, not a piece of a longer
    // one.
    EXPECT_NE(verbose.out.find("\ncontainer parts  layout 2048  scheme lettered  parts 4  part_bytes 1048576  part "
                               "game.i00, game.i01, game.i02, game.i03\n"),
              std::string::npos)
        << verbose.out;
    // And the extract line carries it too.
    const std::string out = temp_folder("out");
    const cli_output extracted = cli_invoke({"extract", fixture("boot_xorriso.iso"), "-o", out, "--json"});
    const auto line = json_parse_object(text_lines(extracted.out).at(0));
    ASSERT_TRUE(line);
    EXPECT_EQ(members(*json_parse_object(line->at("container").value)), "kind=iso\nlayout=2048\n");
    fs::remove_all(out);
}

// Runs each image format through container_of and compares all its members as one text, so an
// added or a lost member fails as well as a wrong value.
TEST(CliContainer, TheBurningToolsImagesAndStreamsReportWhatHoldsTheDisc)
{
    // The Nero offsets follow from the pregap: 150 x 2048 = 307200 and 150 x 2352 = 352800.
    const struct {
        const char* file;
        const char* expected;  // the container's members, in key order
    } cases[] = {
        // gzip: how many checkpoints depends on where the tool ended its blocks (at most one a
        // MiB of a 3.6 MB image, the first at the start); that count is checked apart.
        {"boot_xorriso.iso.gz", "kind=gzip\nlayout=2048\nmembers=1\nspacing=1048576\n"},
        {"boot_xorriso.members.iso.gz", "kind=gzip\nlayout=2048\nmembers=3\nspacing=1048576\n"},
        {"bootpath_xorriso.mode1.bin.ecm", "index_entries=2\nkind=ecm\nlayout=mode1/2352\nrecords=1\n"},
        {"bootpath_xorriso.mds", "kind=mds\nlayout=mode1/2352\ntrack_offset=0\n"},
        {"bootpath_xorriso-sub.mds", "kind=mds\nlayout=mode1/2448\ntrack_offset=0\n"},
        {"bootpath_xorriso.ccd", "kind=ccd\nlayout=mode1/2352\ntrack_offset=0\n"},
        // Nero images: the track after its pregap of 150 sectors, of 2048 or 2352 bytes.
        {"bootpath_xorriso.nrg", "kind=nrg\nlayout=2048\ntrack_offset=307200\n"},
        {"bootpath_xorriso-v1.nrg", "kind=nrg\nlayout=mode2_form1/2352\ntrack_offset=352800\n"},
        // A DVD's Nero image is read from its first byte, its footer unread.
        {"bootpath_xorriso-dvd.nrg", "kind=iso\nlayout=2048\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        json_object container = container_of(fixture(c.file));
        if (container.count("checkpoints")) {
            const std::string count = container.at("checkpoints").value;
            // These are text comparisons, under which "10" also lies between "1" and "4"; the
            // length check limits the count to one digit.
            EXPECT_TRUE(count >= "1" && count <= "4" && count.size() == 1) << count;
            // Taken out once checked, so the members with fixed values can be compared exactly.
            container.erase("checkpoints");
        }
        EXPECT_EQ(members(container), c.expected);
    }
}
