// window_bench IMAGE [SAVES]: quorvane.exe started with IMAGE (as "Open with" starts it), as a
// user would take it: the time from the start to the choice window, then the primary and the
// next SAVES - 1 executables ticked and saved, and the process's peak working set through it
// all. Prints figures; it is no test and never fails on a number.
#include "tests/app/window_driver.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench IMAGE [SAVES]\n");
        return 2;
    }
    const std::string image = full_path(argv[1]);
    const int saves = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::string folder = fresh_folder();

    const ULONGLONG started = GetTickCount64();
    quorvane_process app({image});
    if (!app.started())
        return 1;
    HWND choice = app.wait_window("GUI_SELECT_MULTIPLE", "Select ELF File", 600000);
    const ULONGLONG shown = GetTickCount64();
    if (!choice) {
        std::fprintf(stderr, "no choice window\n");
        return 1;
    }
    PROCESS_MEMORY_COUNTERS before = {};
    before.cb = sizeof before;
    GetProcessMemoryInfo(app.process(), &before, sizeof before);
    for (int i = 1; i < saves; ++i)
        click(choice_item(choice, i));
    Sleep(500);
    command(choice, IDOK);
    const ULONGLONG confirmed = GetTickCount64();
    for (int i = 0; i < saves; ++i) {
        HWND save = app.wait_window("#32770", "Save As", 600000);
        if (!save) {
            std::fprintf(stderr, "no Save dialog %d\n", i);
            return 1;
        }
        file_dialog_choose(save, folder + "\\" + std::to_string(i) + ".elf");
        for (int k = 0; k < 24000 && IsWindow(save); ++k)
            Sleep(25);
    }
    app.wait_idle(600000);
    const ULONGLONG saved = GetTickCount64();
    PROCESS_MEMORY_COUNTERS after = {};
    after.cb = sizeof after;
    GetProcessMemoryInfo(app.process(), &after, sizeof after);
    std::printf("start to choice window: %llu ms\n", static_cast<unsigned long long>(shown - started));
    std::printf("peak working set at the choice window: %.1f MB\n", before.PeakWorkingSetSize / 1048576.0);
    std::printf("saving %d executables: %llu ms (with their dialogs)\n", saves,
                static_cast<unsigned long long>(saved - confirmed));
    std::printf("peak working set through the saves: %.1f MB\n", after.PeakWorkingSetSize / 1048576.0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
