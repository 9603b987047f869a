// Not a test: walks quorvane.exe through the states worth looking at (the main window, the Open
// dialog showing the program's own icon, the choice dialog, an error box) for
// scripts/window-screenshots.sh. At each state it creates STATE.ready in the working directory
// and waits for the script to create STATE.done once the screenshot is taken.
#include "tests/app/window_driver.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void pause_for_screenshot(const char* state)
{
    Sleep(700);  // let the window paint
    std::ofstream(std::string(state) + ".ready").put('\n');
    for (int i = 0; i < 600 && !exists(std::string(state) + ".done"); ++i)
        Sleep(50);
}

}  // namespace

int main()
{
    quorvane_process app;
    if (!app.started())
        return 1;
    pause_for_screenshot("main_window");

    click(app.control(1));
    HWND open = app.wait_window("#32770", "Open");
    if (!open)
        return 1;
    // The program's own folder with every file listed: quorvane.exe shows its icon.
    file_dialog_choose(open, full_path("..\\..\\app\\*.*"));
    pause_for_screenshot("open_dialog");
    file_dialog_choose(open, full_path("..\\fixtures\\boot_xorriso.iso"));

    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File");
    if (!choice)
        return 1;
    // As the program opens it: only the primary ticked. The tick comes by a posted message.
    for (int i = 0; i < 200 && SendMessageA(choice_item(choice, 0), BM_GETCHECK, 0, 0) != BST_CHECKED; ++i)
        Sleep(25);
    pause_for_screenshot("choice_dialog");
    command(choice, IDCANCEL);
    app.wait_idle();

    click(app.control(1));
    open = app.wait_window("#32770", "Open");
    if (!open)
        return 1;
    file_dialog_choose(open, full_path("..\\fixtures\\nocnf_genisoimage.iso"));
    HWND box = app.wait_window("#32770", "Error");
    if (!box)
        return 1;
    pause_for_screenshot("error_box");
    command(box, IDOK);
    app.wait_idle();
    return 0;
}
