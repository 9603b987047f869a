// quorvane.exe started with files (Explorer's "Open with", a file dropped on the program's
// icon), several files dropped at once, the keyboard at start-up and F1, and the windows of a
// run coming forward over the program the drop came from.
#include "tests/app/window_driver.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string fixtures = "..\\fixtures\\";

std::vector<std::uint8_t> oracle(const std::string& image, const std::string& file)
{
    return read_bytes(fixtures + image + ".extracted\\" + file);
}

// The Save dialog of the single executable of single_genisoimage: its name offered, saved into
// `target`, and the dialog gone.
void save_single(const quorvane_process& app, const std::string& target)
{
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr) << "no Save dialog";
    EXPECT_EQ(file_dialog_name(save), "SLUS_209.46");
    file_dialog_choose(save, target);
    for (int i = 0; i < 400 && IsWindow(save); ++i)
        Sleep(25);
}

}  // namespace

TEST(WindowOpenWith, AnImageNamedOnTheCommandLineIsOpenedAsADropWouldBe)
{
    quorvane_process app({full_path(fixtures + "single_genisoimage.iso")});
    ASSERT_TRUE(app.started());
    const std::string target = fresh_folder() + "\\saved.elf";
    save_single(app, target);
    ASSERT_TRUE(app.wait_idle());
    EXPECT_EQ(read_bytes(target), oracle("single_genisoimage", "SLUS_209.46"));
}

// Each file is taken in turn, in the order given, the next once the run of the one before has
// ended; one that fails does not stop the others.
TEST(WindowOpenWith, SeveralFilesOnTheCommandLineOrDroppedAreTakenOneAfterAnother)
{
    const std::string notes = temp_path("notes.iso");
    write_bytes(notes, std::vector<std::uint8_t>(50000, 'x'));
    const std::vector<std::string> files = {full_path(fixtures + "single_genisoimage.iso"), full_path(notes),
                                            full_path(fixtures + "single_genisoimage.cso")};
    for (bool dropped : {false, true}) {
        const char* how = dropped ? "dropped" : "command line";
        quorvane_process app(dropped ? std::vector<std::string>{} : files);
        ASSERT_TRUE(app.started()) << how;
        if (dropped)
            ASSERT_TRUE(drop_files(app, files)) << how;
        const std::string folder = fresh_folder();
        save_single(app, folder + "\\first.elf");
        EXPECT_EQ(error_box(app), "File is not a valid CD/DVD image\n" + full_path(notes)) << how;
        save_single(app, folder + "\\third.elf");
        ASSERT_TRUE(app.wait_idle()) << how;
        EXPECT_EQ(read_bytes(folder + "\\first.elf"), oracle("single_genisoimage", "SLUS_209.46")) << how;
        EXPECT_EQ(read_bytes(folder + "\\third.elf"), oracle("single_genisoimage", "SLUS_209.46")) << how;
    }
}

// A file that another program still holds open for writing (a copy under way) is read as it
// is: the image is opened sharing reading and writing.
TEST(WindowOpenWith, AnImageAnotherProgramHoldsOpenForWritingIsRead)
{
    const std::string image = full_path(temp_path("copying.iso"));
    ASSERT_TRUE(CopyFileA((fixtures + "single_genisoimage.iso").c_str(), image.c_str(), FALSE));
    HANDLE writer = CreateFileA(image.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    {
        quorvane_process app;
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(drop_files(app, {image}));
        const std::string target = fresh_folder() + "\\saved.elf";
        save_single(app, target);
        ASSERT_TRUE(app.wait_idle());
        EXPECT_EQ(read_bytes(target), oracle("single_genisoimage", "SLUS_209.46"));
    }
    CloseHandle(writer);
}

TEST(WindowKeys, BrowseHasTheFocusWhenTheWindowOpensAndF1ShowsAbout)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    HWND focus = nullptr;
    for (int i = 0; i < 200 && (focus = app.focus()) != app.control(1); ++i)
        Sleep(25);
    EXPECT_EQ(focus, app.control(1)) << "the focus is on " << window_text(focus);
    // F1 wherever the focus is on the window: on Browse, on the drive list, on the window.
    for (HWND target : {app.control(1), app.control(3), app.main()}) {
        post_key(target, VK_F1);
        HWND box = app.wait_window("#32770", "About Quorvane", 10000);
        ASSERT_NE(box, nullptr) << "no About box for F1 on " << window_text(target);
        EXPECT_EQ(message_box_text(box).substr(0, 17), "Quorvane\nVersion ");
        command(box, IDOK);
        ASSERT_TRUE(app.wait_idle());
    }
}

// A window of this program stands for the file manager the file came from: it has the
// foreground when the file is dropped. The choice window then comes forward and takes Enter,
// and so does the Save dialog after it.
TEST(WindowKeysForeground, TheChoiceWindowAndTheSaveDialogComeForwardAfterADrop)
{
    quorvane_process app;
    ASSERT_TRUE(app.started());
    HWND other = CreateWindowExA(0, "STATIC", "file manager", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 300, 200,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    ASSERT_EQ(GetForegroundWindow(), other);
    ASSERT_TRUE(drop_files(app, {full_path(fixtures + "boot_xorriso.iso")}));
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    ASSERT_NE(choice, nullptr) << "no choice window";
    HWND foreground = nullptr;
    for (int i = 0; i < 200 && (foreground = GetForegroundWindow()) != choice; ++i)
        Sleep(25);
    EXPECT_EQ(foreground, choice) << "the foreground is " << window_text(foreground);
    // Enter as the keyboard types it: it goes to whatever window is active.
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
    HWND save = app.wait_window("#32770", "Save As");
    ASSERT_NE(save, nullptr) << "Enter did not confirm the choice";
    for (int i = 0; i < 200 && (foreground = GetForegroundWindow()) != save; ++i)
        Sleep(25);
    EXPECT_EQ(foreground, save) << "the foreground is " << window_text(foreground);
    command(save, IDCANCEL);
    EXPECT_TRUE(app.wait_idle());
    DestroyWindow(other);
}
