// Files dropped on the Quorvane window: a real WM_DROPFILES with an HDROP made in this process
// reaches dnd_handler and load_disk. The program is quorvane.exe's own start-up with a checker
// thread beside it, started before WinMain runs.
#include "tests/app/window_inside.h"
#include "tests/gui/gui_check.h"

#include <string>
#include <vector>

namespace {

DWORD WINAPI checker(void*)
{
    HWND main = check_find_window("main_window_class", "Quorvane", 20000);
    if (!CHECK(main != nullptr && check_wait_until(window_ready, main, 20000), "the main window, shown")) {
        check_finished();
        return 0;
    }
    char folder[MAX_PATH];
    GetCurrentDirectoryA(sizeof folder, folder);
    const struct {
        std::vector<std::string> paths;
        std::vector<std::string> messages;  // one per path, in the drop's order
    } cases[] = {
        {{folder}, {std::string("File is not a valid CD/DVD image\n") + folder + ": this is a folder"}},
        // A compressed image is opened and read inside: this disc has no SYSTEM.CNF.
        {{"..\\fixtures\\nocnf_genisoimage.zso"}, {"Not a valid PS2 ISO\n"}},
        {{"..\\fixtures\\nocnf_genisoimage.cd-mode1.chd"}, {"Not a valid PS2 ISO\n"}},
        // A part of a split set opens the whole set, from its first part.
        {{"..\\fixtures\\nocnf_genisoimage.split\\numbered-0\\game.iso.1"}, {"Not a valid PS2 ISO\n"}},
        {{"..\\fixtures\\nocnf_genisoimage.split\\lettered-first\\game.i00"}, {"Not a valid PS2 ISO\n"}},
        {{"..\\fixtures\\ul_drive\\ul.cfg"}, {"ul.cfg lists 2 games: open the first part of one"}},
        {{"..\\fixtures\\ul_drive_one\\ul.cfg"}, {"Not a valid PS2 ISO\n"}},
        // A CHD child opens with its parent, found beside it.
        {{"..\\fixtures\\nocnf_chd_children\\dvd\\mod.chd"}, {"Not a valid PS2 ISO\n"}},
        {{"..\\fixtures\\nocnf_genisoimage.pigz.iso.gz"}, {"Not a valid PS2 ISO\n"}},
        {{"..\\fixtures\\nocnf_genisoimage.mode2.bin.ecm"}, {"Not a valid PS2 ISO\n"}},
        {{"..\\fixtures\\named\\disc.zip"},
         {"File is not a valid CD/DVD image\ndisc.zip is a zip archive: extract the disc image from it first"}},
        {{"C:\\"}, {"Not a valid CD/DVD drive"}},
        // Several paths are taken one after another, each run ended before the next begins.
        {{"C:\\", folder, "..\\fixtures\\nocnf_genisoimage.zso"},
         {"Not a valid CD/DVD drive", std::string("File is not a valid CD/DVD image\n") + folder + ": this is a folder",
          "Not a valid PS2 ISO\n"}},
    };
    for (const auto& c : cases) {
        PostMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of(c.paths)), 0);
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            HWND box = check_find_window("#32770", "Error", 20000);
            if (!CHECK(box != nullptr, "a message box for %s", c.paths[i].c_str()))
                break;
            CHECK(box_text(box) == c.messages[i], "%s: got \"%s\"", c.paths[i].c_str(), box_text(box).c_str());
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            check_wait_until(window_gone, box, 10000);
        }
        // One run per path: no further box follows.
        Sleep(300);
        CHECK(check_find_window("#32770", "Error", 0) == nullptr, "a message more than the drop's paths");
        CHECK(IsWindowEnabled(GetDlgItem(main, 1)) && IsWindowEnabled(GetDlgItem(main, 3)),
              "the controls are enabled again");
    }
    check_finished();
    PostMessageA(main, WM_CLOSE, 0, 0);
    return 0;
}

struct checker_start {
    checker_start()
    {
        check_begin("drop_test");
        CloseHandle(CreateThread(nullptr, 0, checker, nullptr, 0, nullptr));
    }
} start;

}  // namespace
