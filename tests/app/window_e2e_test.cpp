// quorvane.exe end to end, driven from this separate program as a person would use it: Browse,
// the Open dialog, the choice dialog, Save dialogs and message boxes, on images mastered by
// genisoimage and xorriso, with the expected bytes from 7-Zip's extraction.
#include "tests/app/window_driver.h"
#include "tests/support/iso_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string fixtures = "..\\fixtures\\";

std::vector<std::uint8_t> oracle(const std::string& image, const std::string& file)
{
    return read_bytes(fixtures + image + ".extracted\\" + file);
}

std::vector<std::uint8_t> text(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The disc with a single executable, from `file`: straight to its Save dialog, and saved.
void save_the_single_executable(const std::string& file)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, fixtures + file);
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr) << "no Save dialog";
    EXPECT_EQ(file_dialog_name(save), "SLUS_209.46");
    const std::string target = fresh_folder() + "\\saved.elf";
    file_dialog_choose(save, target);
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(target), oracle("single_genisoimage", "SLUS_209.46"));
}

}  // namespace

TEST(WindowImage, OneExecutableGoesStraightToItsSaveDialog)
{
    save_the_single_executable("single_genisoimage.iso");
}

TEST(WindowImage, ACompressedImageIsReadAsItsPlainImage)
{
    // Compressed by Python's zlib at build time; the bytes expected are 7-Zip's of the plain image.
    save_the_single_executable("single_genisoimage.cso");
}

TEST(WindowImage, ChdFilesOfADvdAndOfACdAreReadAsTheirPlainImage)
{
    // Packed by chdman at build time with its default codecs, and with zstd hunks of 2048 bytes
    // as guides recommend (written by tests/fixtures/make_chd_zstd.py; the CLI's tests read
    // the cdzs files under Wine too).
    save_the_single_executable("single_genisoimage.dvd-default.chd");
    save_the_single_executable("single_genisoimage.cd-mode1.chd");
    save_the_single_executable("single_genisoimage.dvd-zstd-2048.chd");
}

TEST(WindowImage, BackupsAndStreamsAreReadAsTheirPlainImage)
{
    // Written at build time: gzip's stream, the fixture encoder's ECM stream of a raw Mode 2
    // track, and the Alcohol (raw sectors, and with subchannel), CloneCD and Nero images of the
    // fixture writer (tests/fixtures/make_backups.py), which Debian's readers read back.
    for (const char* file : {"single_genisoimage.iso.gz", "single_genisoimage.mode2.bin.ecm", "single_genisoimage.mds",
                             "single_genisoimage-sub.mds", "single_genisoimage.ccd", "single_genisoimage.nrg",
                             "single_genisoimage-v1.nrg"}) {
        SCOPED_TRACE(file);
        save_the_single_executable(file);
    }
}

TEST(WindowImage, SeveralExecutablesOfferedPrimaryFirstAndSavedWhenTicked)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, fixtures + "boot_xorriso.iso");
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr) << "no choice dialog";
    EXPECT_EQ(window_text(GetDlgItem(choice, 3)), "This game contains multiple ELF files\nPlease select from the following");
    const char* labels[] = {"SLUS_123.45 (primary)", "ALPHA.ELF", "FAR.ELF", "LARGE.ELF", "STRIP.ELF"};
    // The dialog ticks its first item by a posted message, so the tick may come a moment after
    // the window.
    for (int i = 0; i < 200 && SendMessageA(GetDlgItem(choice, 4), BM_GETCHECK, 0, 0) != BST_CHECKED; ++i)
        Sleep(25);
    for (int i = 0; i < 5; ++i) {
        HWND item = GetDlgItem(choice, i + 4);
        ASSERT_NE(item, nullptr) << "item " << i;
        EXPECT_EQ(window_text(item), labels[i]);
        EXPECT_EQ(SendMessageA(item, BM_GETCHECK, 0, 0), i == 0 ? BST_CHECKED : BST_UNCHECKED) << labels[i];
    }
    EXPECT_EQ(GetDlgItem(choice, 9), nullptr) << "a sixth item";
    // Tick FAR.ELF and LARGE.ELF, then untick LARGE.ELF again.
    click(GetDlgItem(choice, 6));
    click(GetDlgItem(choice, 7));
    click(GetDlgItem(choice, 7));
    command(choice, IDOK);

    const std::string folder = fresh_folder();
    const struct {
        const char* initial;
        const char* file;
    } saves[] = {{"SLUS_123.45", "SLUS_123.45"}, {"FAR.ELF", "BIN\\FAR.ELF"}};
    for (const auto& s : saves) {
        HWND save = app.wait_window("#32770", "Save As");
        ASSERT_NE(save, nullptr) << "no Save dialog for " << s.initial << "; shown: " << app.describe_windows();
        EXPECT_EQ(file_dialog_name(save), s.initial);
        file_dialog_choose(save, folder + "\\" + s.initial);
        // The next dialog is a new window; wait for this one to go first.
        for (int i = 0; i < 200 && IsWindow(save); ++i)
            Sleep(25);
    }
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(folder + "\\SLUS_123.45"), oracle("boot_xorriso", "SLUS_123.45"));
    EXPECT_EQ(read_bytes(folder + "\\FAR.ELF"), oracle("boot_xorriso", "BIN\\FAR.ELF"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// A BOOT2 line naming a file that is not on the disc: the executables are offered in disc
// order, none labelled the primary, the first ticked, and the ticked ones saved.
TEST(WindowImage, BootNameNotOnTheDiscOffersEveryExecutableWithoutPrimary)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, fixtures + "modder\\missing.iso");
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr) << "no choice dialog";
    const char* labels[] = {"A.ELF", "C.ELF", "B.ELF"};
    for (int i = 0; i < 200 && SendMessageA(GetDlgItem(choice, 4), BM_GETCHECK, 0, 0) != BST_CHECKED; ++i)
        Sleep(25);
    for (int i = 0; i < 3; ++i) {
        HWND item = GetDlgItem(choice, i + 4);
        ASSERT_NE(item, nullptr) << "item " << i;
        EXPECT_EQ(window_text(item), labels[i]);
        EXPECT_EQ(SendMessageA(item, BM_GETCHECK, 0, 0), i == 0 ? BST_CHECKED : BST_UNCHECKED) << labels[i];
    }
    EXPECT_EQ(GetDlgItem(choice, 7), nullptr) << "a fourth item";
    click(GetDlgItem(choice, 6));  // B.ELF as well
    command(choice, IDOK);

    const std::string folder = fresh_folder();
    for (const char* name : {"A.ELF", "B.ELF"}) {
        HWND save = app.wait_window("#32770", "Save As");
        ASSERT_NE(save, nullptr) << "no Save dialog for " << name;
        EXPECT_EQ(file_dialog_name(save), name);
        file_dialog_choose(save, folder + "\\" + name);
        for (int i = 0; i < 200 && IsWindow(save); ++i)
            Sleep(25);
    }
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(folder + "\\A.ELF"), read_bytes(fixtures + "modder\\missing.tree\\A.ELF"));
    EXPECT_EQ(read_bytes(folder + "\\B.ELF"), read_bytes(fixtures + "modder\\missing.tree\\DATA\\B.ELF"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// Nothing here opens a file for writing: the Open dialog has no "Open as read-only" box.
TEST(WindowImage, OpenDialogOffersNoReadOnlyBox)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    click(app.control(1));
    HWND open = app.wait_window("#32770", "Open");
    ASSERT_NE(open, nullptr);
    // The box is the dialog's check box chx1 (1040), hidden when it is not wanted.
    HWND read_only = GetDlgItem(open, 1040);
    EXPECT_TRUE(read_only == nullptr || !IsWindowVisible(read_only));
    command(open, IDCANCEL);
    ASSERT_TRUE(app.wait_idle());
}

TEST(WindowImage, CancellingTheChoiceWritesAndShowsNothing)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, fixtures + "subdir_genisoimage.iso");
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr);
    // Another MAIN.ELF lies in a folder of its own: both show their paths.
    EXPECT_EQ(window_text(GetDlgItem(choice, 4)), "A\\MAIN.ELF (primary)");
    command(choice, IDCANCEL);
    ASSERT_TRUE(app.wait_idle());
    Sleep(300);
    EXPECT_EQ(app.find_window("#32770", nullptr), nullptr) << "something was shown after the cancel";
}

TEST(WindowImage, CancelledSaveSkipsOneAndAnUnwritableFolderShowsFailedToOpen)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, fixtures + "subdir_xorriso.iso");
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr);
    click(GetDlgItem(choice, 5));
    click(GetDlgItem(choice, 6));
    command(choice, IDOK);
    // First: cancelled. Second: into a folder nobody may write, not even root (the test setup
    // makes it immutable). Third: saved.
    HWND first = app.wait_window("#32770", "Save As");
    ASSERT_NE(first, nullptr);
    command(first, IDCANCEL);
    for (int i = 0; i < 200 && IsWindow(first); ++i)
        Sleep(25);
    HWND second = app.wait_window("#32770", "Save As");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(file_dialog_name(second), "OTHER.ELF");
    file_dialog_choose(second, full_path("readonly\\OTHER.ELF"));
    EXPECT_EQ(error_box(app), "Failed to open file\n" + full_path("readonly\\OTHER.ELF") + ": Permission denied");
    HWND third = app.wait_window("#32770", "Save As");
    ASSERT_NE(third, nullptr) << "the next candidate got no dialog";
    EXPECT_EQ(file_dialog_name(third), "MAIN.ELF");
    const std::string target = fresh_folder() + "\\third.elf";
    file_dialog_choose(third, target);
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(target), oracle("subdir_xorriso", "Z\\MAIN.ELF"));
}

TEST(WindowImage, EveryImageMessage)
{
    const std::string text_file = temp_path("notes.iso");
    write_bytes(text_file, std::vector<std::uint8_t>(50000, 'x'));
    const struct {
        std::string image;
        std::string message;
    } cases[] = {
        // The second line names the file; a file that opens has no reason of the system's.
        {text_file, "File is not a valid CD/DVD image\n" + full_path(text_file)},
        {fixtures + "nocnf_genisoimage.iso", "Not a valid PS2 ISO\n"},
        {fixtures + "data_genisoimage.iso", "Error reading ISO file system\n"},
        // Homebrew shapes keep the designed message; a PlayStation disc says why on a second line.
        {fixtures + "modder\\no_cnf.iso", "Not a valid PS2 ISO\n"},
        {fixtures + "modder\\no_version.iso", "Not a valid PS2 ISO\n"},
        {fixtures + "modder\\ps1.iso", "Not a valid PS2 ISO\na PlayStation disc: its executable SLUS_000.01 is a PS-X EXE"},
        // A file of a kind that is not read keeps the first line and is named on the second.
        {fixtures + "named\\disc.7z", "File is not a valid CD/DVD image\ndisc.7z is a 7z archive: extract the disc image from it first"},
        {fixtures + "bootpath_xorriso.sub", "File is not a valid CD/DVD image\nCloneCD subchannel data: open the .ccd or the .img"},
    };
    quorvane_process app;
    ASSERT_TRUE(app.started());
    for (const auto& c : cases) {
        open_image(app, c.image);
        EXPECT_EQ(error_box(app), c.message) << c.image;
        EXPECT_TRUE(app.wait_idle()) << c.image << ": controls not enabled again";
    }
}

namespace {

const std::string drive_root = std::string(QUORVANE_CDROM_LETTER) + ":\\";
const std::string drive_folder = std::string(QUORVANE_CDROM_FOLDER) + "\\";

void drive_clear()
{
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(drive_folder, ignored))
        fs::remove_all(item.path(), ignored);
}

void drive_put(const std::string& name, const std::vector<std::uint8_t>& data)
{
    fs::create_directories(fs::path(drive_folder + name).parent_path());
    write_bytes(drive_folder + name, data);
}

// Picks the drive in the drive list, as a selection by the user would.
void choose_drive(const quorvane_process& app)
{
    HWND list = app.control(3);
    LRESULT index = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(drive_root.c_str()));
    ASSERT_GE(index, 1) << drive_root << " is not in the drive list";
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageA(app.main(), WM_COMMAND, MAKEWPARAM(3, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

}  // namespace

// One program for all drive scenarios: they share the drive's folder.
TEST(WindowDrive, EveryDriveScenario)
{
    const std::vector<std::uint8_t> program = read_bytes(fixtures + "elf\\two_load.elf");
    const std::vector<std::uint8_t> other = read_bytes(fixtures + "elf\\far_table.elf");
    const std::string boot = "BOOT2 = cdrom0:\\SLUS_209.46;1\r\nVER = 1.00\r\n";
    quorvane_process app;
    ASSERT_TRUE(app.started());
    EXPECT_EQ(SendMessageA(app.control(3), CB_GETCOUNT, 0, 0), 2) << "the empty item and the one CD-ROM drive";

    // An empty drive cannot be listed.
    drive_clear();
    choose_drive(app);
    EXPECT_EQ(error_box(app), "Failed to read directory");
    ASSERT_TRUE(app.wait_idle());

    // One executable, no SYSTEM.CNF: straight to its Save dialog.
    drive_put("DATA\\MAIN.ELF", program);
    choose_drive(app);
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(file_dialog_name(save), "MAIN.ELF");
    const std::string folder = fresh_folder();
    file_dialog_choose(save, folder + "\\one.elf");
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(folder + "\\one.elf"), program);

    // Several without SYSTEM.CNF, and with an empty one.
    drive_put("OTHER.ELF", other);
    choose_drive(app);
    EXPECT_EQ(error_box(app), "Not a valid PS2 disc");
    ASSERT_TRUE(app.wait_idle());
    drive_put("SYSTEM.CNF", {});
    choose_drive(app);
    EXPECT_EQ(error_box(app), "Error reading disc");
    ASSERT_TRUE(app.wait_idle());

    // Several with the primary somewhere in the walk: it is offered first.
    drive_put("SYSTEM.CNF", text(boot));
    drive_put("BIN\\SLUS_209.46", program);
    choose_drive(app);
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(window_text(GetDlgItem(choice, 4)), "SLUS_209.46 (primary)");
    EXPECT_NE(GetDlgItem(choice, 6), nullptr);
    EXPECT_EQ(GetDlgItem(choice, 7), nullptr) << "three candidates";
    command(choice, IDOK);
    save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(file_dialog_name(save), "SLUS_209.46");
    file_dialog_choose(save, folder + "\\primary.elf");
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(folder + "\\primary.elf"), program);

    // The primary's name twice, in two folders: both listed under their paths, the one the walk
    // met last first (the drive's rule); the names of their own stay bare.
    drive_put("BACKUP\\SLUS_209.46", other);
    choose_drive(app);
    choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr);
    std::vector<std::string> labels;
    for (int i = 0; i < 4; ++i)
        labels.push_back(window_text(GetDlgItem(choice, i + 4)));
    EXPECT_EQ(GetDlgItem(choice, 8), nullptr) << "four candidates";
    const bool backup_first = labels[0] == "BACKUP\\SLUS_209.46 (primary)";
    EXPECT_TRUE(backup_first || labels[0] == "BIN\\SLUS_209.46 (primary)") << labels[0];
    std::vector<std::string> others(labels.begin() + 1, labels.end());
    std::vector<std::string> others_wanted = {backup_first ? "BIN\\SLUS_209.46" : "BACKUP\\SLUS_209.46", "MAIN.ELF",
                                              "OTHER.ELF"};
    std::sort(others.begin(), others.end());
    std::sort(others_wanted.begin(), others_wanted.end());
    EXPECT_EQ(others, others_wanted);
    command(choice, IDOK);
    save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(file_dialog_name(save), "SLUS_209.46");
    file_dialog_choose(save, folder + "\\twin.elf");
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(folder + "\\twin.elf"), backup_first ? other : program) << "the file of the first label";

    // Nothing on the disc is an executable.
    drive_clear();
    drive_put("SYSTEM.CNF", text(boot));
    drive_put("DATA\\MOVIE.PSS", std::vector<std::uint8_t>(5000, 0x33));
    choose_drive(app);
    EXPECT_EQ(error_box(app), "No ELF executable found on this disc");
    ASSERT_TRUE(app.wait_idle());
    drive_clear();
}

TEST(WindowImage, ANameFromTheDiscIsOfferedAsABareFileName)
{
    // A disc whose executable's recorded name would lead the Save dialog out of its folder.
    const std::vector<std::uint8_t> program = read_bytes(fixtures + "elf\\two_load.elf");
    const std::string boot = "BOOT2 = cdrom0:\\..\\EVIL.ELF;1\r\n";
    iso_builder::dir_spec root{"", {{"SYSTEM.CNF;1", text(boot)}, {"..\\EVIL.ELF;1", program}}, {}};
    const std::string image = temp_path("evil.iso");
    iso_builder::write_image(iso_builder::build_tree(root, 2048), SECTOR_FORMAT_ISO, image);
    quorvane_process app;
    ASSERT_TRUE(app.started());
    open_image(app, image);
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(file_dialog_name(save), ".._EVIL.ELF");
    command(save, IDCANCEL);
    ASSERT_TRUE(app.wait_idle());
}

// The discs in the shapes that once broke the directory walk, as genisoimage and xorriso master
// them: the window offers exactly what quorvane-cli lists for them, primary first.
TEST(WindowImage, RealDiscShapesOfferWhatTheListingHolds)
{
    const struct {
        const char* image;
        std::vector<std::string> labels;  // one: straight to its Save dialog
        const char* left_out = "";         // the prompt's line for what could not be read
    } cases[] = {
        {"root400_genisoimage.iso", {"SLUS_123.45"}},
        {"empty_genisoimage.iso", {"SLUS_123.45 (primary)", "ZZ.ELF"}},
        // BOOT2 names DATA\MAIN.ELF; the root holds a MAIN.ELF too.
        {"bootpath_xorriso.iso", {"DATA\\MAIN.ELF (primary)", "MAIN.ELF", "A.ELF"}},
        // The image ends inside ZZZ\LAST.ELF: it is left out, and the prompt says so.
        {"cut_genisoimage.cut.iso", {"SLUS_123.45 (primary)", "B.ELF"}, "\n1 executable could not be read: ZZZ\\LAST.ELF"},
        // A DVD-9 image: the second layer's A.ELF and M.ELF after the first layer's.
        // Both layers hold a DATA\\A.ELF: a name shared, so each shows its path.
        {"dual_layer\\dual.iso", {"SLUS_209.46 (primary)", "DATA\\A.ELF", "DATA\\A.ELF (layer 1)", "M.ELF"}},
    };
    for (const auto& c : cases) {
        quorvane_process app;
        ASSERT_TRUE(app.started());
        open_image(app, fixtures + c.image);
        if (c.labels.size() == 1) {
            HWND save = app.wait_window("#32770", "Save As");
            ASSERT_NE(save, nullptr) << c.image << ": no Save dialog";
            EXPECT_EQ(file_dialog_name(save), c.labels[0]) << c.image;
            command(save, IDCANCEL);
        } else {
            HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
            ASSERT_NE(choice, nullptr) << c.image << ": no choice dialog";
            EXPECT_EQ(window_text(GetDlgItem(choice, 3)),
                      std::string("This game contains multiple ELF files\nPlease select from the following") + c.left_out)
                << c.image;
            for (std::size_t i = 0; i < c.labels.size(); ++i) {
                HWND item = GetDlgItem(choice, static_cast<int>(i) + 4);
                ASSERT_NE(item, nullptr) << c.image << ", item " << i;
                EXPECT_EQ(window_text(item), c.labels[i]) << c.image;
            }
            EXPECT_EQ(GetDlgItem(choice, static_cast<int>(c.labels.size()) + 4), nullptr) << c.image << ": one too many";
            command(choice, IDCANCEL);
        }
        EXPECT_TRUE(app.wait_idle()) << c.image;
    }
}

// "About Quorvane..." of the system menu shows what the version resource says: the product,
// the build's version, the licence line.
TEST(WindowAbout, TheSystemMenuItemShowsProductVersionAndLicence)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    // Choosing the item sends its system command. The menu itself belongs to the other process
    // and cannot be read from here; app_window_test looks at it from inside.
    PostMessageA(app.main(), WM_SYSCOMMAND, 0x0100, 0);
    HWND box = app.wait_window("#32770", "About Quorvane");
    ASSERT_NE(box, nullptr) << "no About box";
    EXPECT_EQ(message_box_text(box),
              "Quorvane\nVersion " QUORVANE_VERSION_TEXT "\nCopyright (c) 2026 The Quorvane authors. MIT licence.");
    command(box, IDOK);
    ASSERT_TRUE(app.wait_idle());
    // The system's own commands still reach the system.
    PostMessageA(app.main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    for (int i = 0; i < 200 && !IsIconic(app.main()); ++i)
        Sleep(25);
    EXPECT_TRUE(IsIconic(app.main())) << "SC_MINIMIZE no longer reaches the system";
    ShowWindow(app.main(), SW_RESTORE);
}

// An image that ends inside one of its executables, as a copy not finished leaves it: the
// executable cut short cannot be saved whole. Another one is left out and named before the
// Save dialog of the one remaining; a primary cut short is the disc's error.
TEST(WindowImage, AnExecutableTheImageCutsShortIsLeftOutAndNamed)
{
    const std::vector<std::uint8_t> program = read_bytes(fixtures + "elf\\two_load.elf");
    std::vector<std::uint8_t> long_program = program;
    long_program.resize(64 * 1024, 0x5A);  // the header's table stays in the first sector
    const std::string boot = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\n";
    const struct {
        const char* name;
        std::vector<iso_builder::file_spec> files;  // the last file's data is cut
        const char* cut_file;
    } cases[] = {
        {"another executable cut",
         {{"SYSTEM.CNF;1", text(boot)}, {"SLUS_123.45;1", program}, {"ZZ.ELF;1", long_program}},
         "ZZ.ELF"},
        {"the primary cut",
         {{"SYSTEM.CNF;1", text(boot)}, {"A.ELF;1", program}, {"SLUS_123.45;1", long_program}},
         "SLUS_123.45"},
    };
    for (const auto& c : cases) {
        iso_builder::dir_spec root{"", c.files, {}};
        const iso_builder::volume v = iso_builder::build_tree(root, 2048);
        std::vector<std::uint8_t> bytes = iso_builder::image_bytes(v, SECTOR_FORMAT_ISO);
        // Two sectors of the file are left; the image ends there.
        bytes.resize((std::size_t{iso_builder::file_extent(v, std::string(c.cut_file) + ";1")} + 2) * 2048);
        const std::string image = full_path(temp_path("cut.iso"));
        write_bytes(image, bytes);
        quorvane_process app;
        ASSERT_TRUE(app.started()) << c.name;
        open_image(app, image);
        if (std::string(c.cut_file) == "ZZ.ELF") {
            EXPECT_EQ(error_box(app), "1 executable could not be read: ZZ.ELF") << c.name;
            HWND save = app.wait_window("#32770", "Save As");
            ASSERT_NE(save, nullptr) << c.name << ": no Save dialog for the primary";
            EXPECT_EQ(file_dialog_name(save), "SLUS_123.45") << c.name;
            const std::string target = fresh_folder() + "\\primary.elf";
            file_dialog_choose(save, target);
            ASSERT_TRUE(app.wait_idle()) << c.name;
            EXPECT_EQ(read_bytes(target), program) << c.name;
        } else {
            // The image ends before its volume does: the box says how long each is.
            EXPECT_EQ(error_box(app), "Error reading ISO file system\n" + image +
                                          ": the image ends at 0.00 GB but its volume is 0.01 GB long: it is cut "
                                          "short, or one part of a split image")
                << c.name;
            EXPECT_TRUE(app.wait_idle()) << c.name;
        }
    }
}
