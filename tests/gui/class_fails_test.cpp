// The main window's class cannot be registered: the GUI thread shows "Window Creation Failed"
// and the process ends with 0 while the application thread still waits in gui_window_init.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

#include <cstring>

namespace {

DWORD WINAPI box_checker(void*)
{
    HWND box = check_find_window("#32770", "Error", 20000);
    if (!CHECK(box != nullptr, "no \"Error\" box"))
        return 0;
    char text[128] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    CHECK(std::strcmp(text, "Window Creation Failed") == 0, "box text \"%s\"", text);
    CHECK(GetWindow(box, GW_OWNER) == nullptr, "the box has an owner");
    // The summary is made when WinMain returns, which it does as soon as the box is closed.
    check_finished();
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}

void at_exit()
{
    CHECK(gui_main_window == nullptr, "a main window exists");
}

gui_window_config config = {
    "Never", 200, 100, 50, 50, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), 0, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

}  // namespace

int app_main(int, char**)
{
    check_begin("class_fails_test");
    check_at_exit(at_exit);
    // The class name taken first, in the same module: the runtime's registration fails.
    WNDCLASSEXA taken = {};
    taken.cbSize = sizeof taken;
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = "main_window_class";
    CHECK(RegisterClassExA(&taken) != 0, "class taken");
    HANDLE checker = CreateThread(nullptr, 0, box_checker, nullptr, 0, nullptr);
    CHECK(checker != nullptr, "checker thread");
    gui_window_init(&config);
    CHECK(false, "gui_window_init returned without a window");
    return 1;
}
