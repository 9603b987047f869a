// The argument vector cannot be allocated: the runtime shows "Error Starting Application" and
// the process ends with 0 before app_main runs. The allocation is made to fail from a static
// initialiser, which runs before WinMain.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

#include <cstring>

namespace {

bool app_main_ran;

DWORD WINAPI box_checker(void*)
{
    HWND box = check_find_window("#32770", "Error", 20000);
    if (!CHECK(box != nullptr, "no \"Error\" box"))
        return 0;
    char text[128] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    CHECK(std::strcmp(text, "Error Starting Application") == 0, "box text \"%s\"", text);
    check_finished();
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}

void at_exit()
{
    CHECK(!app_main_ran, "app_main ran");
    CHECK(gui_main_window == nullptr, "a main window exists");
}

// The split of the command line is the runtime's first allocation.
int arm()
{
    check_begin("start_fails_test");
    check_at_exit(at_exit);
    gui_mem_fail_nth(1);
    HANDLE checker = CreateThread(nullptr, 0, box_checker, nullptr, 0, nullptr);
    if (checker)
        CloseHandle(checker);
    return 0;
}
int armed = arm();

}  // namespace

int app_main(int, char**)
{
    app_main_ran = true;
    return 1;
}
