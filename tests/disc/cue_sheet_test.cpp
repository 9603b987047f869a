// Cue sheets: the data track found in sheets as dumping tools and people write them, and the
// sheet opened as an image beside realistic images (mastered by genisoimage and xorriso, and
// their raw conversions), with the primary read back through the usual candidate search.
#include "disc/cue_sheet.h"
#include "disc/image_candidates.h"
#include "disc/image_source.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/candidate_files.h"
#include "tests/support/container_writer.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using iso_builder::bytes;

namespace {

// Tests sheets at three depths: text parsed from memory, a sheet file resolved to its data file's
// path, and a disc image opened through a sheet. Most checks come from tables whose rows hold the
// sheet's text and the expected outcome, either a result code with the track or the exact message
// shown to the user. Output variables start with marker values, so a function that writes on
// failure, or reports nothing, is noticed. The opening tests build a folder with a generated image
// beside the sheet, because names in a sheet are resolved against the sheet's own folder.
struct parse_case {
    const char* name;
    // A std::string rather than a C string, so that a row can hold a zero byte and the parser gets
    // an explicit length.
    std::string text;
    cue_result result;
    const char* file;  // expected on CUE_OK
    // In rows that expect a failure, this and `number` are fillers and are not compared.
    cue_track_mode mode;
    std::uint32_t number;
};

// Two audio tracks in files of their own. Appended to a data track, they must not change the
// answer. It has to be defined before parse_cases, whose initialiser uses its value; within one
// file, initialisation follows the order of definition.
const std::string audio_tail = "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                               "    INDEX 01 00:02:00\nFILE \"Game (Track 3).bin\" BINARY\n  TRACK 03 AUDIO\n"
                               "    INDEX 01 00:00:00\n";

// The outcome is settled by the first data track with a known mode. Problems up to its INDEX line
// give an error, while the last row has a broken FILE line after the track and still succeeds. The
// row with a zero byte states its length, 37, because construction from the literal alone would
// stop at that byte. An INDEX 01 of 00:02:00 places the data two seconds into its file, which is
// refused.
const parse_case parse_cases[] = {
    {"single file", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", CUE_OK, "game.bin",
     CUE_MODE2_2352, 1},
    {"multi-file, audio after the data track",
     "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n" + audio_tail, CUE_OK,
     "Game (Track 1).bin", CUE_MODE2_2352, 1},
    {"audio before the data track, in a file of its own",
     "FILE \"intro.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE data.iso BINARY\n TRACK 02 MODE1/2048\n"
     "  INDEX 01 00:00:00\n",
     CUE_OK, "data.iso", CUE_MODE1_2048, 2},
    {"unquoted name", "FILE game.iso BINARY\nTRACK 1 MODE1/2048\nINDEX 1 00:00:00\n", CUE_OK, "game.iso",
     CUE_MODE1_2048, 1},
    {"unquoted name with spaces", "FILE My Game Disc.bin  BINARY  \nTRACK 01 MODE1/2352\n", CUE_OK,
     "My Game Disc.bin", CUE_MODE1_2352, 1},
    {"lower-case keywords and modes", "file \"a b.bin\" binary\n\ttrack 01 mode2/2336\n\t\tindex 01 00:00:00\n", CUE_OK,
     "a b.bin", CUE_MODE2_2336, 1},
    {"CRLF and a byte order mark", "\xEF\xBB\xBFREM DISCID 1234\r\nFILE \"x.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
     "    INDEX 01 00:00:00\r\n",
     CUE_OK, "x.bin", CUE_MODE1_2352, 1},
    {"CR only", "FILE \"x.bin\" BINARY\r  TRACK 01 MODE2/2352\r    INDEX 01 00:00:00\r", CUE_OK, "x.bin",
     CUE_MODE2_2352, 1},
    {"no line feed at the end", "FILE \"x.bin\" BINARY\nTRACK 01 MODE1/2048", CUE_OK, "x.bin", CUE_MODE1_2048, 1},
    {"pregap and flags ignored", "CATALOG 0000000000000\nFILE \"x.bin\" BINARY\n  TRACK 01 MODE2/2352\n  FLAGS DCP\n"
     "  PREGAP 00:02:00\n  INDEX 01 00:00:00\n",
     CUE_OK, "x.bin", CUE_MODE2_2352, 1},
    {"subfolder name", "FILE \"tracks\\x.bin\" BINARY\nTRACK 01 MODE1/2048\n", CUE_OK, "tracks\\x.bin", CUE_MODE1_2048,
     1},
    {"audio only", "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", CUE_NO_DATA_TRACK, nullptr,
     CUE_MODE1_2048, 0},
    {"empty sheet", "", CUE_NO_DATA_TRACK, nullptr, CUE_MODE1_2048, 0},
    {"unknown data modes are not data tracks", "FILE \"a.bin\" BINARY\n TRACK 01 CDI/2352\n TRACK 02 MODE2/2048\n",
     CUE_NO_DATA_TRACK, nullptr, CUE_MODE1_2048, 0},
    {"TRACK before any FILE", "TRACK 01 MODE1/2048\nFILE \"a.bin\" BINARY\n", CUE_INVALID, nullptr, CUE_MODE1_2048, 0},
    {"unterminated quote", "FILE \"a.bin BINARY\nTRACK 01 MODE1/2048\n", CUE_INVALID, nullptr, CUE_MODE1_2048, 0},
    {"FILE without a type", "FILE \"a.bin\"\nTRACK 01 MODE1/2048\n", CUE_INVALID, nullptr, CUE_MODE1_2048, 0},
    {"FILE with a word after the type", "FILE \"a.bin\" BINARY extra\nTRACK 01 MODE1/2048\n", CUE_INVALID, nullptr,
     CUE_MODE1_2048, 0},
    {"empty quoted name", "FILE \"\" BINARY\nTRACK 01 MODE1/2048\n", CUE_INVALID, nullptr, CUE_MODE1_2048, 0},
    {"name of 256 bytes", "FILE \"" + std::string(256, 'n') + "\" BINARY\nTRACK 01 MODE1/2048\n", CUE_INVALID, nullptr,
     CUE_MODE1_2048, 0},
    {"name with a control character", "FILE \"a\x01.bin\" BINARY\nTRACK 01 MODE1/2048\n", CUE_INVALID, nullptr,
     CUE_MODE1_2048, 0},
    {"name with a zero byte", std::string("FILE \"a\0b\" BINARY\nTRACK 01 MODE1/2048\n", 37), CUE_INVALID, nullptr,
     CUE_MODE1_2048, 0},
    {"track number not a number", "FILE \"a.bin\" BINARY\nTRACK one MODE1/2048\n", CUE_INVALID, nullptr,
     CUE_MODE1_2048, 0},
    {"data track in a WAVE file", "FILE \"a.wav\" WAVE\nTRACK 01 MODE1/2352\n", CUE_NOT_BINARY, nullptr,
     CUE_MODE1_2048, 0},
    {"data track starting inside its file", "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02:00\n",
     CUE_NOT_AT_START, nullptr, CUE_MODE1_2048, 0},
    {"bad index time", "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00\n", CUE_INVALID, nullptr,
     CUE_MODE1_2048, 0},
    {"a bad line after the data track is not read", "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\nFILE \"b\n", CUE_OK,
     "a.bin", CUE_MODE1_2048, 1},
};

}  // namespace

TEST(CueSheetParse, TableOfSheets)
{
    for (const parse_case& c : parse_cases) {
        // The text in a block of its own exact size, so a read past it is caught by the sanitizers.
        std::vector<char> text(c.text.begin(), c.text.end());
        cue_data_track track{};
        // A marker no sheet in the table contains; it must still be there after a failed parse.
        track.number = 777;
        cue_result r = cue_sheet_parse(text.data(), text.size(), &track);
        EXPECT_EQ(r, c.result) << c.name;
        // Details are compared only when success was both expected and returned. Any other
        // combination goes to the marker check, so an unexpected success is reported there too.
        if (c.result == CUE_OK && r == CUE_OK) {
            EXPECT_STREQ(track.file, c.file) << c.name;
            EXPECT_EQ(track.mode, c.mode) << c.name;
            EXPECT_EQ(track.number, c.number) << c.name;
        } else {
            EXPECT_EQ(track.number, 777u) << c.name << ": written on failure";
        }
    }
}

// The cut positions fall into four ranges. Sizes 0 to 54 must fail, 55 to 65 succeed with the mode
// complete, 66 to 77 end inside the INDEX arguments and may go either way, and 78 to 80 succeed
// again.
TEST(CueSheetParse, EveryCutOfASheetStaysInsideTheText)
{
    const std::string sheet = "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    for (std::size_t size = 0; size <= sheet.size(); ++size) {
        // A copy of exactly the cut length, so reading even one byte past it leaves the allocation
        // instead of landing in the rest of the sheet.
        std::vector<char> text(sheet.begin(), sheet.begin() + static_cast<std::ptrdiff_t>(size));
        cue_data_track track{};
        cue_result r = cue_sheet_parse(text.data(), text.size(), &track);
        // Cut inside the name or the type, the FILE line is bad; before the mode, there is no
        // data track; once the mode is whole the track is found, unless the cut leaves half an
        // INDEX line.
        const std::size_t mode_end = sheet.find("2352") + 4;
        // Cuts inside the word INDEX itself are left out of this range: "IND" is an unknown word,
        // which the parser ignores, so the track still counts.
        const std::size_t index_at = sheet.find("INDEX") + 5, index_end = sheet.rfind("00") + 2;
        if (size < mode_end)
            EXPECT_NE(r, CUE_OK) << size;
        else if (size >= index_at && size < index_end)
            EXPECT_TRUE(r == CUE_OK || r == CUE_INVALID) << size;
        else
            EXPECT_EQ(r, CUE_OK) << size;
    }
}

TEST(CueSheetPath, EndsInCueInAnyCase)
{
    // The dot is part of the ending: ".cue" alone qualifies, "cue" does not. The names shorter
    // than four characters check that nothing is compared from before their start.
    const struct {
        const char* path;
        bool cue;
    } cases[] = {{"a.cue", true}, {"A.CUE", true}, {"dir/x.Cue", true}, {".cue", true}, {"a.cue.bin", false},
                 {"acue", false},  {"cue", false},  {"a.cu", false},      {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(cue_sheet_path(c.path), c.cue) << c.path;
}

TEST(CueModeFits, EachModeAgainstEachLayout)
{
    // The order matters: column f of `fits` belongs to formats[f].
    const sector_format formats[] = {SECTOR_FORMAT_ISO, SECTOR_FORMAT_MODE1, SECTOR_FORMAT_MODE2,
                                     SECTOR_FORMAT_MODE2_FORM1, SECTOR_FORMAT_MODE2_FORM2};
    const struct {
        cue_track_mode mode;
        // MODE2/2352 fits three layouts because the sheet's mode does not say which form the
        // sectors have. MODE2/2336 fits none, so such a track is refused whatever its file looks
        // like.
        bool fits[5];
    } cases[] = {
        {CUE_MODE1_2048, {true, false, false, false, false}},
        {CUE_MODE1_2352, {false, true, false, false, false}},
        {CUE_MODE2_2352, {false, false, true, true, true}},
        {CUE_MODE2_2336, {false, false, false, false, false}},
    };
    for (const auto& c : cases)
        for (int f = 0; f < 5; ++f)
            EXPECT_EQ(cue_mode_fits(c.mode, formats[f]), c.fits[f]) << cue_mode_name(c.mode) << " on " << formats[f];
}

namespace {

// Relative to the working directory, so the tests must be started from a folder next to fixtures.
std::string fixture(const std::string& name)
{
    return "../fixtures/" + name;
}

// The plain fixture image in `format`, written to `path`.
void write_layout(const std::string& fixture_image, sector_format format, const std::string& path)
{
    const bytes plain = read_bytes(fixture(fixture_image));
    // The fixture already is a plain image and is copied as it stands. For the raw layouts it is
    // taken apart into a volume first, and its sectors are then wrapped in the wanted format.
    if (format == SECTOR_FORMAT_ISO)
        write_bytes(path, plain);
    else
        iso_builder::write_image(iso_builder::volume_from_iso(plain), format, path);
}

// With `image` null, no data file is created and `image_file` is not used. `layout` serves twice:
// it is the format the file is written in and the one that must be detected.
struct open_case {
    const char* name;
    const char* image;          // fixture to lay out beside the sheet, or null
    sector_format layout;       // its layout
    const char* image_file;     // its name in the case folder (may hold a subfolder)
    std::string sheet;
    const char* message;        // null: opens, with `layout` detected
    const char* primary;        // expected first candidate when it opens
};

const char* const boot_primary = "SLUS_123.45";
// Base of the two rows about size, which pad it with line feeds so that the content stays valid
// and the length alone decides.
const std::string short_sheet = "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\n";

const open_case open_cases[] = {
    {"single-file plain image", "boot_genisoimage.iso", SECTOR_FORMAT_ISO, "game.iso",
     "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", nullptr, boot_primary},
    {"multi-file raw Mode 2, audio tracks after", "boot_xorriso.iso", SECTOR_FORMAT_MODE2_FORM1,
     "Game (Track 1).bin",
     "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
     "FILE \"Game (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n",
     nullptr, boot_primary},
    {"raw Mode 1, lower-case keywords, unquoted name", "single_genisoimage.iso", SECTOR_FORMAT_MODE1, "disc.bin",
     "file disc.bin binary\ntrack 01 mode1/2352\nindex 01 00:00:00\n", nullptr, "SLUS_209.46"},
    {"name in a subfolder, written with a backslash", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "tracks/a b.iso",
     "FILE \"tracks\\a b.iso\" BINARY\nTRACK 01 MODE1/2048\n", nullptr, "SLUS_209.46"},
    {"the named file missing", nullptr, SECTOR_FORMAT_ISO, nullptr,
     "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\n",
     "The cue sheet's data file is missing: Game (Track 1).bin", nullptr},
    {"no data track", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\n",
     "The cue sheet has no data track", nullptr},
    {"a mode that disagrees", "single_genisoimage.iso", SECTOR_FORMAT_MODE2_FORM1, "a.bin",
     "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\n", "The data track's mode does not match its file: MODE1/2048",
     nullptr},
    {"2336-byte sectors are not read", "single_genisoimage.iso", SECTOR_FORMAT_MODE2_FORM1, "a.bin",
     "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2336\n", "The data track's mode does not match its file: MODE2/2336",
     nullptr},
    {"the named file is no image", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin",
     "FILE \"game.cue\" BINARY\nTRACK 01 MODE1/2048\n", "File is not a valid CD/DVD image: game.cue", nullptr},
    {"a name outside the folder", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin",
     "FILE \"../a.bin\" BINARY\nTRACK 01 MODE1/2048\n", "The cue sheet names a file outside its folder: ../a.bin",
     nullptr},
    // An absolute name is taken from beside the sheet where its file stands there, never from
    // where it points.
    {"an absolute name whose file is beside the sheet", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin",
     "FILE \"C:\\a.bin\" BINARY\nTRACK 01 MODE1/2048\n", nullptr, "SLUS_209.46"},
    {"an absolute name whose file is not beside the sheet", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin",
     "FILE \"C:\\Rips\\b.bin\" BINARY\nTRACK 01 MODE1/2048\n",
     "The cue sheet names a file outside its folder: C:\\Rips\\b.bin", nullptr},
    {"an oversized sheet", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin",
     short_sheet + std::string(cue_sheet_max_size + 1 - short_sheet.size(), '\n'),
     "The cue sheet is larger than 64 KiB", nullptr},
    {"a sheet of exactly 64 KiB", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin",
     short_sheet + std::string(cue_sheet_max_size - short_sheet.size(), '\n'), nullptr,
     "SLUS_209.46"},
    {"not a sheet", "single_genisoimage.iso", SECTOR_FORMAT_ISO, "a.bin", "TRACK 01 MODE1/2048\n",
     "Not a valid cue sheet", nullptr},
};

}  // namespace

TEST(ImageSourceOpen, CueSheetsBesideRealisticImages)
{
    for (const open_case& c : open_cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp_folder("cue") + "/";
        if (c.image) {
            fs::create_directories(fs::path(folder + c.image_file).parent_path());
            write_layout(c.image, c.layout, folder + c.image_file);
        }
        const std::string sheet = folder + "game.cue";
        write_bytes(sheet, bytes(c.sheet.begin(), c.sheet.end()));
        disc_image image{};
        char message[image_source_message_size] = "untouched";
        int rc = image_source_open(sheet.c_str(), &image, message);
        if (c.message) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(message, c.message);
            continue;
        }
        ASSERT_EQ(rc, 0) << message;
        EXPECT_EQ(image.format, c.layout);
        const candidate_files got = stream_candidates(image);
        ASSERT_EQ(got.code, 0);
        EXPECT_EQ(got.files[0].name, c.primary);
        EXPECT_EQ(disc_image_close(image), 0);
    }
}

TEST(ImageSourceOpen, UnreadableSheetsAndPlainImages)
{
    const std::string folder = temp_folder("cue") + "/";
    char message[image_source_message_size];
    disc_image image{};
    // A sheet that does not exist, and a folder named like one.
    EXPECT_EQ(image_source_open((folder + "none.cue").c_str(), &image, message), -1);
    EXPECT_STREQ(message, "Cannot read the cue sheet");
    // The upper-case ending still selects the cue sheet path, and the failure comes from reading a
    // folder as a file.
    fs::create_directories(folder + "dir.CUE");
    EXPECT_EQ(image_source_open((folder + "dir.CUE").c_str(), &image, message), -1);
    EXPECT_STREQ(message, "Cannot read the cue sheet");

    // Any other name is opened as an image, whatever its content.
    EXPECT_EQ(image_source_open((folder + "none.iso").c_str(), &image, message), -1);
    // No file name follows here, unlike the same message for a file named by a sheet, since the
    // user chose this path directly.
    EXPECT_STREQ(message, "File is not a valid CD/DVD image");
    ASSERT_EQ(image_source_open(fixture("single_genisoimage.iso").c_str(), &image, message), 0);
    EXPECT_EQ(image.format, SECTOR_FORMAT_ISO);
    EXPECT_EQ(disc_image_close(image), 0);
}

// A sheet naming a container that opens but cannot be held is no missing file: the user is
// told what happened, with the file's name, as opening the container alone would say.
TEST(ImageSourceOpen, ContainerWithoutMemoryThroughASheet)
{
    const std::string folder = temp_folder("cue") + "/";
    const std::string plain = folder + "game.iso";
    write_layout("single_genisoimage.iso", SECTOR_FORMAT_ISO, plain);
    container_writer::write_container(read_bytes(plain), {}, folder + "game.cso");
    const std::string sheet = folder + "game.cue";
    const std::string text = "FILE \"game.cso\" BINARY\nTRACK 01 MODE1/2048\n";
    write_bytes(sheet, bytes(text.begin(), text.end()));

    const struct {
        std::string path;
        std::string message;  // when the container's state cannot be had
    } sources[] = {
        {sheet, "Error allocating memory: game.cso"},
        {folder + "game.cso", "Error allocating memory"},
    };
    for (const auto& source : sources) {
        // Every allocation of the opening fails once, in turn, until one opening gets through.
        int memory_failures = 0;
        bool opened = false;
        for (std::uint64_t n = 1; n <= 20 && !opened; ++n) {
            disc_image image{};
            char message[image_source_message_size] = "untouched";
            const std::int64_t live = alloc_hook_live();
            alloc_hook_fail_nth(n);
            const int rc = image_source_open(source.path.c_str(), &image, message);
            alloc_hook_fail_nth(0);
            if (rc == 0) {
                opened = true;
                EXPECT_EQ(disc_image_close(image), 0);
                continue;
            }
            EXPECT_EQ(alloc_hook_live(), live) << source.path << ", allocation " << n;
            // The sheet's own text is the one allocation before the container's.
            if (source.path == sheet && n == 1) {
                EXPECT_STREQ(message, "Cannot read the cue sheet");
                continue;
            }
            EXPECT_EQ(message, source.message) << source.path << ", allocation " << n;
            ++memory_failures;
        }
        EXPECT_TRUE(opened) << source.path;
        EXPECT_GE(memory_failures, 2) << source.path << ": the container's state and its buffers";
    }
}

TEST(CueSheetRead, PathIsTheSheetFolderJoinedWithTheName)
{
    const std::string folder = temp_folder("cue") + "/";
    const std::string sheet = folder + "x.cue";
    const std::string text = "FILE \"sub/y z.bin\" BINARY\nTRACK 01 MODE1/2048\n";
    write_bytes(sheet, bytes(text.begin(), text.end()));
    cue_data_track track{};
    char path[cue_path_size];
    // Nothing named "y z.bin" exists: reading the sheet only works out the path and does not look
    // for the data file.
    ASSERT_EQ(cue_sheet_read(sheet.c_str(), &track, path), CUE_OK);
#if defined(_WIN32)
    // The separator inside the sheet's name is turned into the platform's own, while the folder
    // part stays as it was passed.
    std::string expected = folder + "sub\\y z.bin";
#else
    std::string expected = folder + "sub/y z.bin";
#endif
    EXPECT_EQ(std::string(path), expected);

    // A sheet named without a folder is read from the current one, and so is its file.
    const std::string here = "cue_sheet_test_here.cue";
    write_bytes(here, bytes(text.begin(), text.end()));
    ASSERT_EQ(cue_sheet_read(here.c_str(), &track, path), CUE_OK);
    // Cutting the folder off the expected path leaves "sub/y z.bin", or its backslash form: no
    // "./" or other prefix may be added.
    EXPECT_STREQ(path, expected.substr(folder.size()).c_str());
    remove_file(here);

#if !defined(_WIN32)
    // A folder so long that the joined path would not fit: refused, nothing written. (Windows
    // paths of that length do not open in the first place.)
    std::string deep = folder;
    // Each step adds 201 characters, so the folder alone reaches the buffer's size before the name
    // is joined. Parts of 200 characters stay below the usual limit of 255 for one name.
    while (deep.size() < cue_path_size)
        deep += std::string(200, 'd') + "/";
    fs::create_directories(deep);
    write_bytes(deep + "x.cue", bytes(text.begin(), text.end()));
    // Fills the whole buffer because an earlier result is still in it; the first byte then tells
    // whether the refused call wrote anything.
    std::memset(path, 'k', sizeof path);
    EXPECT_EQ(cue_sheet_read((deep + "x.cue").c_str(), &track, path), CUE_INVALID);
    EXPECT_EQ(path[0], 'k');
    // Only the joined path is refused. The track still names its file, as it does after the
    // earlier reads of the same text.
    EXPECT_STREQ(track.file, "sub/y z.bin");
#endif
}

// A real MODE2/2336 track file: raw Mode 2 sectors without their 16 bytes of sync and header.
// No layout of this tool reads it, and the sheet says so by its mode, not as "no image".
TEST(ImageSourceOpen, Mode2Of2336BytesIsRefusedByItsMode)
{
    const std::string folder = temp_folder("cue2336") + "/";
    write_layout("single_genisoimage.iso", SECTOR_FORMAT_MODE2_FORM1, folder + "raw.bin");
    const bytes raw = read_bytes(folder + "raw.bin");
    // A size that is no multiple of 2352 would make the last copy in the loop below run past the
    // end.
    ASSERT_EQ(raw.size() % 2352, 0u);
    bytes stripped;
    // Keeps bytes 16 to 2351 of each sector, 2336 in all; two raw sectors of 4704 bytes become
    // 4672.
    for (std::size_t at = 0; at < raw.size(); at += 2352)
        stripped.insert(stripped.end(), raw.begin() + static_cast<std::ptrdiff_t>(at + 16),
                        raw.begin() + static_cast<std::ptrdiff_t>(at + 2352));
    write_bytes(folder + "a.bin", stripped);
    const std::string text = "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n";
    write_bytes(folder + "game.cue", bytes(text.begin(), text.end()));
    disc_image image{};
    char message[image_source_message_size] = "untouched";
    // The table has a row with this mode over a readable raw image. Here the file is not
    // recognisable either, so two complaints are possible and the one about the mode has to win.
    EXPECT_EQ(image_source_open((folder + "game.cue").c_str(), &image, message), -1);
    EXPECT_STREQ(message, "The data track's mode does not match its file: MODE2/2336");
}

namespace {

bytes utf16(const std::string& ascii_and_e_acute, bool big_endian)
{
    // The sheet's text with "\xE9" standing for U+00E9, as UTF-16 after its byte-order mark.
    bytes out = big_endian ? bytes{0xFE, 0xFF} : bytes{0xFF, 0xFE};
    for (char byte : ascii_and_e_acute) {
        const auto c = static_cast<unsigned char>(byte);
        if (big_endian) {
            out.push_back(0);
            out.push_back(c);
        } else {
            out.push_back(c);
            out.push_back(0);
        }
    }
    return out;
}

bytes text_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

}  // namespace

// Sheets as Windows tools leave them, beside the file their library was moved with: saved in
// Windows-1252 or as UTF-16 with a byte-order mark, a name in another case, an absolute path.
TEST(CueSheetRead, SheetsAsWindowsToolsLeaveThem)
{
    const std::string utf8_name = "Pok\xC3\xA9mon.bin";  // as the file is named beside the sheet
    const struct {
        const char* name;
        std::string file;  // the data file beside the sheet
        bytes sheet;
        bool beside;       // taken from beside the sheet, with a warning
    } cases[] = {
        {"Windows-1252 name", utf8_name, text_bytes("FILE \"Pok\xE9mon.bin\" BINARY\nTRACK 01 MODE1/2048\n"), false},
        {"UTF-8 name", utf8_name, text_bytes("FILE \"" + utf8_name + "\" BINARY\nTRACK 01 MODE1/2048\n"), false},
        {"UTF-16 LE with BOM", utf8_name, utf16("FILE \"Pok\xE9mon.bin\" BINARY\r\nTRACK 01 MODE1/2048\r\n", false), false},
        {"UTF-16 BE with BOM", utf8_name, utf16("FILE \"Pok\xE9mon.bin\" BINARY\r\nTRACK 01 MODE1/2048\r\n", true), false},
        {"name in another case", "Game (USA).bin", text_bytes("FILE \"GAME (usa).BIN\" BINARY\nTRACK 01 MODE1/2048\n"), false},
        {"Windows absolute name", "Game.bin", text_bytes("FILE \"C:\\Rips\\Game.bin\" BINARY\nTRACK 01 MODE1/2048\n"), true},
        {"POSIX absolute name", "game.bin", text_bytes("FILE \"/mnt/rips/game.bin\" BINARY\nTRACK 01 MODE1/2048\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(_WIN32)
        // The program's code page is UTF-8 (its manifest says so); this test's need not be, and
        // a name beyond ASCII then means other characters to the file functions. The program
        // itself is checked with such names in unicode_names_test.
        if (GetACP() != CP_UTF8 && c.file != "Game (USA).bin" && c.file != "Game.bin" && c.file != "game.bin")
            continue;
#endif
        const std::string folder = temp_folder("cue") + "/";
        write_layout("single_genisoimage.iso", SECTOR_FORMAT_ISO, (fs::path(folder) / fs::u8path(c.file)).string());
        write_bytes(folder + "game.cue", c.sheet);
        disc_image image{};
        char message[image_source_message_size] = "untouched";
        char warning[image_source_message_size] = "untouched";
        ASSERT_EQ(image_source_open((folder + "game.cue").c_str(), &image, message, warning), 0) << message;
        EXPECT_EQ(warning[0] != '\0', c.beside) << warning;
        image_candidate_list list{};
        ASSERT_EQ(image_find_primary(image, &list), 0);
        EXPECT_STREQ(list.items[0].entry.name, "SLUS_209.46");
        image_candidate_list_free(&list);
        EXPECT_EQ(disc_image_close(image), 0);
    }

    // Two files that match a name case-blind: neither is guessed at.
    const std::string folder = temp_folder("cue") + "/";
    write_layout("single_genisoimage.iso", SECTOR_FORMAT_ISO, folder + "Game.bin");
    write_layout("single_genisoimage.iso", SECTOR_FORMAT_ISO, folder + "GAME.bin");
    write_bytes(folder + "game.cue", text_bytes("FILE \"game.BIN\" BINARY\nTRACK 01 MODE1/2048\n"));
    disc_image image{};
    char message[image_source_message_size] = "untouched";
    if (!fs::exists(folder + "game.BIN")) {  // a file system that folds case finds one anyway
        EXPECT_EQ(image_source_open((folder + "game.cue").c_str(), &image, message), -1);
        EXPECT_STREQ(message, "The cue sheet's data file is missing: game.BIN");
    }
}

#if !defined(_WIN32)
// A FILE that is no regular file gets its own message, before anything would wait on it; a
// link beside the sheet that points out of its folder is outside, whatever its name.
TEST(CueSheetRead, SpecialFilesAndLinksOutOfTheFolder)
{
    const std::string outside = temp_folder("elsewhere") + "/";
    write_layout("single_genisoimage.iso", SECTOR_FORMAT_ISO, outside + "real.bin");
    const struct {
        const char* name;
        void (*make)(const std::string& folder, const std::string& outside);
        const char* message;  // null: opens
    } cases[] = {
        {"a FIFO", [](const std::string& f, const std::string&) { ASSERT_EQ(mkfifo((f + "a.bin").c_str(), 0600), 0); },
         "The cue sheet's data file a.bin is not a regular file"},
        {"a folder", [](const std::string& f, const std::string&) { fs::create_directory(f + "a.bin"); },
         "The cue sheet's data file a.bin is not a regular file"},
        {"a device", [](const std::string& f, const std::string&) { fs::create_symlink("/dev/null", f + "a.bin"); },
         "The cue sheet's data file a.bin is not a regular file"},
        {"a link out of the folder", [](const std::string& f, const std::string& o) { fs::create_symlink(o + "real.bin", f + "a.bin"); },
         "The cue sheet names a file outside its folder: a.bin"},
        {"a link to a folder out of it", [](const std::string& f, const std::string& o) {
             fs::create_directory_symlink(o, f + "tracks");
         }, "The cue sheet names a file outside its folder: tracks/real.bin"},
        {"a link within the folder", [](const std::string& f, const std::string&) {
             write_layout("single_genisoimage.iso", SECTOR_FORMAT_ISO, f + "real.bin");
             fs::create_symlink("real.bin", f + "a.bin");
         }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp_folder("cue") + "/";
        c.make(folder, outside);
        const std::string named = std::string(c.name) == "a link to a folder out of it" ? "tracks/real.bin" : "a.bin";
        write_bytes(folder + "game.cue", text_bytes("FILE \"" + named + "\" BINARY\nTRACK 01 MODE1/2048\n"));
        disc_image image{};
        char message[image_source_message_size] = "untouched";
        const int rc = image_source_open((folder + "game.cue").c_str(), &image, message);
        if (c.message) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(message, c.message);
        } else {
            ASSERT_EQ(rc, 0) << message;
            EXPECT_EQ(disc_image_close(image), 0);
        }
    }
}
#endif
