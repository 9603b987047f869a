// quorvane.exe opening cue sheets end to end, driven from this separate program: chosen in the
// Open dialog (whose filter lists them) and dropped on the window, over raw copies of images
// mastered by genisoimage, with the expected bytes from 7-Zip's extraction.
#include "tests/app/window_driver.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <commdlg.h>
#include <dlgs.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string fixtures = "..\\fixtures\\";

// A folder with the single-executable disc as a raw Mode 2 track file, "Game.cue" naming it
// (with an audio track after it, as dumps come), and two sheets that fail.
std::string cue_folder()
{
    const std::string folder = full_path(temp_path("cue"));
    fs::create_directories(folder);
    iso_builder::write_image(iso_builder::volume_from_iso(read_bytes(fixtures + "single_genisoimage.iso")),
                             SECTOR_FORMAT_MODE2_FORM1, folder + "\\Game (Track 1).bin");
    const std::string sheets[][2] = {
        {"Game.cue", "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                     "FILE \"Game (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"},
        {"Gone.cue", "FILE \"Gone (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"},
        {"Wrong.cue", "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n"},
    };
    for (const auto& sheet : sheets)
        write_bytes(folder + "\\" + sheet[0], std::vector<std::uint8_t>(sheet[1].begin(), sheet[1].end()));
    return folder;
}

// The one executable of the sheet's disc saved through the Save dialog that follows.
void save_and_compare(const quorvane_process& app)
{
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr) << "no Save dialog";
    EXPECT_EQ(file_dialog_name(save), "SLUS_209.46");
    const std::string target = full_path(temp_path("saved.elf"));
    file_dialog_choose(save, target);
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(target), read_bytes(fixtures + "single_genisoimage.extracted\\SLUS_209.46"));
}

}  // namespace

TEST(WindowCueSheet, ChosenInTheOpenDialogWhoseFilterListsCueSheets)
{
    const std::string folder = cue_folder();
    quorvane_process app;
    ASSERT_TRUE(app.started());
    click(app.control(1));
    HWND open = app.wait_window("#32770", "Open");
    ASSERT_NE(open, nullptr) << "no Open dialog";
    // The file type list (cmb1) shows the image filter first, with cue sheets, compressed
    // images and the burning tools' images in it.
    // The dialog's controls are Unicode windows; their text is read as such.
    wchar_t type[256] = {};
    HWND types = GetDlgItem(open, cmb1);
    ASSERT_NE(types, nullptr);
    ASSERT_GE(SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(type)), 0);
    EXPECT_EQ(std::wstring(type), L"image (*.iso,*.bin,*.img,*.cue,*.cso,*.zso,*.chd,*.mds,*.mdf,*.ccd,*.nrg,*.ecm,*.gz)");
    file_dialog_choose(open, folder + "\\Game.cue");
    save_and_compare(app);

    const struct {
        const char* sheet;
        const char* message;
    } failures[] = {
        {"Gone.cue", "The cue sheet's data file is missing: Gone (Track 1).bin"},
        {"Wrong.cue", "The data track's mode does not match its file: MODE1/2048"},
    };
    for (const auto& f : failures) {
        click(app.control(1));
        open = app.wait_window("#32770", "Open");
        ASSERT_NE(open, nullptr) << "no Open dialog";
        file_dialog_choose(open, folder + "\\" + f.sheet);
        EXPECT_EQ(error_box(app), f.message) << f.sheet;
        EXPECT_TRUE(app.wait_idle()) << f.sheet;
    }
}

TEST(WindowCueSheet, DroppedOnTheWindowLikeAnImage)
{
    const std::string folder = cue_folder();
    quorvane_process app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(drop_files(app, {folder + "\\Game.cue"}));
    save_and_compare(app);

    ASSERT_TRUE(drop_files(app, {folder + "\\Gone.cue", folder + "\\Game.cue"}));
    EXPECT_EQ(error_box(app), "The cue sheet's data file is missing: Gone (Track 1).bin");
    EXPECT_TRUE(app.wait_idle());
}
