// An app_main that returns without handing over a configuration: the GUI thread, waiting for
// one, must notice that the application thread ended instead of waiting for ever, and the
// process exits with 0 without a window.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

namespace {

void at_exit()
{
    CHECK(gui_main_window == nullptr, "a main window was made");
    CHECK(check_find_window("main_window_class", nullptr, 0) == nullptr, "a window of the class exists");
}

}  // namespace

int app_main(int, char**)
{
    check_begin("no_window_test");
    check_at_exit(at_exit);
    check_finished();
    return 1;
}
