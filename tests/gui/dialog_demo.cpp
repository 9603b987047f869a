// Not a test: a multiple-choice dialog with several items, then an error report, each left up
// for a while to be looked at (scripts/dialog-screenshots.sh). It prints "ready choice" and
// "ready report" once each is drawn, and closes each itself after the number of seconds given as
// its first argument (3 by default, at most 60).
#include "gui/internal.h"
#include "tests/gui/dialog_driver.h"
#include "trace/error_report.h"

#include <cstdio>
#include <cstdlib>

namespace {

void announce(const char* what)
{
    std::printf("ready %s\n", what);
    std::fflush(stdout);
}

}  // namespace

int main(int count, char** arguments)
{
    int seconds = count > 1 ? std::atoi(arguments[1]) : 3;
    seconds = seconds < 1 ? 1 : seconds > 60 ? 60 : seconds;
    DWORD hold = static_cast<DWORD>(seconds) * 1000;
    if (!driver_main_window_create(40, 40))
        return 1;

    const char* const items[] = {"SLUS_209.46 (primary)", "DATA/LOADER.ELF", "DATA/MOVIE.ELF", "IOP/UPDATE.ELF",
                                 "TOOLS/DEBUG.ELF"};
    std::int32_t flags[] = {1, 0, 0, 0, 0};
    std::int32_t answer = 0;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("GUI_SELECT_MULTIPLE", "Select ELF File");
            driver_gui_drain();
            driver_click(GetDlgItem(dialog, 6));  // tick the second item, as a user would
            driver_gui_drain();
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            driver_gui_drain();
            announce("choice");
            Sleep(hold);
            driver_click(GetDlgItem(dialog, IDOK));
        });
        gui_notification("This game contains multiple ELF files\nPlease select from the following", "Select ELF File",
                         GUI_SELECT_MULTIPLE, items, 5u, flags, &answer);
    }
    {
        driver_checker checker([&] {
            HWND box = driver_window_wait("#32770", "Error #387");
            driver_gui_drain();
            announce("report");
            Sleep(hold);
            driver_click(GetDlgItem(box, IDOK));
        });
        thread_trace = {GUI_ERR_SYSCALL, 387, &gui_module_table, "load_disk", "gui_notification", "CreateSemaphore"};
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        report_error("Error accessing control", "quorvane", 387);
    }
    driver_main_window_destroy();
    return 0;
}
