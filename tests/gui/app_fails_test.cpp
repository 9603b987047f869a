// A failing app_main: the loop ends without the window being shown or destroyed, the process
// exits with 0 (the test's expected exit code), and the runtime has let go of its objects.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

namespace {

HWND main_window;

void at_exit()
{
    CHECK(main_window != nullptr && IsWindow(main_window), "the main window was destroyed");
    CHECK(!IsWindowVisible(main_window), "the main window was shown");
    CHECK(gui_controls == nullptr, "the registry was not freed");
    CHECK(gui_main_window == nullptr, "gui_main_window still set after the loop");
    // After the loop a request is refused at once instead of waiting for ever.
    CHECK(gui_control_create(GUI_LABEL, "late", 0, 2, 0, 0, 1, 1) == GUI_ERR_INIT, "a request after the loop");
}

gui_window_config config = {
    "Fails", 200, 100, 50, 50, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), 0, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

}  // namespace

int app_main(int, char**)
{
    check_begin("app_fails_test");
    check_at_exit(at_exit);
    gui_window_init(&config);
    main_window = gui_main_window;
    CHECK(gui_control_create(GUI_LABEL, "made before the failure", 0, 1, 0, 0, 100, 20) == GUI_SUCCESS, "control");
    check_finished();
    return 1;
}
