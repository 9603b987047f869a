// Start-up and closing with the other half of the configuration: the system's default position
// (x -1, y 100), no drop acceptance without on_drop, the minimize box, on_paint, on_close keeping
// the window open, and the command line handed to app_main.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

#include <cstring>

namespace {

int close_answer = 1;
int close_questions;
int close_commands;
int paints;
HDC paint_dc;

int on_command(int id)
{
    if (check_runner_command(id))
        return 0;
    if (id == 0)
        ++close_commands;
    return 0;
}

int on_close()
{
    ++close_questions;
    if (close_answer == 0) {
        CHECK(close_commands == 0, "on_command(0) called although on_close is set");
        CHECK(close_questions == 2, "on_close asked %d times", close_questions);
        check_finished();
    }
    return close_answer;
}

int on_paint(HDC dc)
{
    ++paints;
    paint_dc = dc;
    return 0;
}

gui_window_config config = {
    "Start-up", 300, 200, -1, 100, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), 0, nullptr,
    on_command, nullptr, on_close, on_paint,
};

void check_window()
{
    DWORD exstyle = static_cast<DWORD>(GetWindowLongA(gui_main_window, GWL_EXSTYLE));
    CHECK(!(exstyle & WS_EX_ACCEPTFILES), "on_drop null, yet drops are accepted: 0x%08lx", exstyle);
    CHECK(!(exstyle & (WS_EX_DLGMODALFRAME | WS_EX_LAYERED)), "extended style 0x%08lx", exstyle);
    DWORD style = static_cast<DWORD>(GetWindowLongA(gui_main_window, GWL_STYLE));
    CHECK(style & WS_MINIMIZEBOX, "no minimize box without GUI_WINDOW_NO_MINIMIZE: 0x%08lx", style);
    CHECK(!(style & (WS_MAXIMIZEBOX | WS_THICKFRAME)), "style 0x%08lx", style);

    // Either coordinate -1 makes both the system's choice, so neither -1 nor 100 is where the
    // window ends up. (The rule itself is tabled in gui_unit_test; a CBT hook cannot show it
    // here, as Wine hands the hook coordinates already resolved.)
    RECT rect = {};
    GetWindowRect(gui_main_window, &rect);
    CHECK(rect.left != -1 && rect.top != 100, "window at (%ld, %ld)", rect.left, rect.top);
    CHECK(rect.right - rect.left == 300 && rect.bottom - rect.top == 200, "size %ld x %ld", rect.right - rect.left,
          rect.bottom - rect.top);
}

void check_paint()
{
    // The first paint after showing may still be on its way, so the count is at least one.
    paints = 0;
    paint_dc = nullptr;
    InvalidateRect(gui_main_window, nullptr, TRUE);
    UpdateWindow(gui_main_window);
    CHECK(paints >= 1 && paint_dc != nullptr, "on_paint called %d times", paints);
    // BeginPaint and EndPaint around on_paint validated the window.
    CHECK(!GetUpdateRect(gui_main_window, nullptr, FALSE), "the window still needs painting");
}

void check_close()
{
    // A non-zero answer keeps the window open, and on_command hears nothing.
    SendMessageA(gui_main_window, WM_CLOSE, 0, 0);
    CHECK(close_questions == 1 && IsWindow(gui_main_window), "the window closed although on_close said no");
    CHECK(close_commands == 0, "on_command(0) called although on_close is set");
    close_answer = 0;
    PostMessageA(gui_main_window, WM_CLOSE, 0, 0);
}

}  // namespace

int app_main(int count, char** arguments)
{
    check_begin("startup_test");
    CHECK(count == 3 && std::strcmp(arguments[1], "first") == 0 && std::strcmp(arguments[2], "second argument") == 0 &&
              arguments[3] == nullptr,
          "arguments: %d", count);
    gui_window_init(&config);
    CHECK(check_runner_create(), "runner buttons");
    gui_window_show();
    check_window();
    check_paint();
    check_close();
    return 0;
}
