// The Quorvane window's own start-up and checks, from inside: quorvane.exe's start-up with a
// checker thread beside it, started before WinMain runs. Run once per scenario, named by the
// environment's QUORVANE_APP_SCENARIO (an argument would be opened as a file, as "Open with"
// does):
//   setup  one toolkit allocation made to fail while setup_controls creates control 2: the report
//          carries that check's line, and the window is never shown;
//   run    the drive list cannot be filled (a drive comes between the two calls that fetch it):
//          the list is disabled; the class has the program's icon in both sizes; the system menu
//          ends with the About item; one allocation
//          made to fail before a drop with several executables ends in the report of the choice
//          check of each branch of load_disk.
// The report lines are written out here as the user sees them in the reports' titles, not taken
// from the application's table, so that two swapped constants fail.
#include "app/quorvane.h"
#include "gui/internal.h"
#include "tests/app/window_inside.h"
#include "tests/gui/gui_check.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

HWND main_window;

bool controls_enabled(void* window)
{
    HWND main = static_cast<HWND>(window);
    return IsWindowEnabled(GetDlgItem(main, 1)) && IsWindowEnabled(GetDlgItem(main, 3));
}

// Waits for the report titled `title` and checks its text; null when none came.
HWND report_find(const char* title, const char* text, const char* what)
{
    HWND box = check_find_window("#32770", title, 20000);
    if (!CHECK(box != nullptr, "%s: no report titled \"%s\"", what, title))
        return nullptr;
    CHECK(box_text(box) == text, "%s: the report says \"%s\"", what, box_text(box).c_str());
    return box;
}

void report_close(HWND box)
{
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    check_wait_until(window_gone, box, 10000);
}

// ---- setup ----

// Closing the report ends the process, so its planned end is here.
std::atomic<bool> setup_reported{false};

void setup_at_exit()
{
    if (setup_reported.load())
        check_finished();
    CHECK(main_window != nullptr, "the main window was made");
    CHECK(!IsWindowVisible(main_window), "the window was shown after a failed start");
    // The first failure ends the creation: controls 3 and 4 were never asked for.
    CHECK(GetDlgItem(main_window, 1) != nullptr && GetDlgItem(main_window, 3) == nullptr,
          "the controls made before and after the failure");
}

DWORD WINAPI setup_checker(void*)
{
    main_window = check_find_window("main_window_class", "Quorvane", 20000);
    HWND box = report_find("Error #146", "Error creating control\n\tTrace: [gui]:gui_control_create()\r\n",
                           "control 2 without memory");
    setup_reported.store(box != nullptr);
    if (box)
        report_close(box);
    return 0;
}

// ---- run ----

// The real list's size first; by the second call a drive has come, and the list no longer fits
// the buffer, so the system answers with the size it would need.
DWORD WINAPI drive_strings_growing(DWORD size, LPSTR buffer)
{
    static int calls = 0;
    DWORD needed = GetLogicalDriveStringsA(0, nullptr);
    if (++calls == 1)
        return GetLogicalDriveStringsA(size, buffer);
    return needed + 4;
}

void icon_size(HICON icon, int* width, int* height)
{
    ICONINFO info = {};
    *width = 0;
    *height = 0;
    if (!GetIconInfo(icon, &info))
        return;
    BITMAP bitmap = {};
    // A monochrome icon holds its mask and its image one above the other.
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) {
        *width = bitmap.bmWidth;
        *height = bitmap.bmHeight;
    } else if (GetObjectA(info.hbmMask, sizeof bitmap, &bitmap)) {
        *width = bitmap.bmWidth;
        *height = bitmap.bmHeight / 2;
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
}

void icons_check()
{
    auto large = reinterpret_cast<HICON>(GetClassLongPtrA(main_window, GCLP_HICON));
    auto small = reinterpret_cast<HICON>(GetClassLongPtrA(main_window, GCLP_HICONSM));
    CHECK(large != nullptr && small != nullptr, "the class icons: large %p, small %p", static_cast<void*>(large),
          static_cast<void*>(small));
    const struct {
        const char* name;
        HICON icon;
        int width;
        int height;
    } sizes[] = {
        {"large", large, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
        {"small", small, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)},
    };
    for (const auto& s : sizes) {
        int width = 0;
        int height = 0;
        icon_size(s.icon, &width, &height);
        CHECK(width == s.width && height == s.height, "the %s icon is %dx%d, not %dx%d", s.name, width, height, s.width,
              s.height);
    }
}

// The caption icon's menu (Alt+Space) ends with "About Quorvane...", below a separator, and
// sends the command the window answers with the About box.
void system_menu_check()
{
    HMENU menu = GetSystemMenu(main_window, FALSE);
    if (!CHECK(menu != nullptr, "no system menu"))
        return;
    const int items = GetMenuItemCount(menu);
    if (!CHECK(items >= 2, "the system menu holds %d items", items))
        return;
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(items - 1), text, sizeof text, MF_BYPOSITION);
    CHECK(std::strcmp(text, "About Quorvane...") == 0, "the system menu's last item is \"%s\"", text);
    CHECK(GetMenuItemID(menu, items - 1) == GUI_SYSTEM_MENU_COMMAND, "the item's command is %u",
          GetMenuItemID(menu, items - 1));
    CHECK((GetMenuState(menu, static_cast<UINT>(items - 2), MF_BYPOSITION) & MF_SEPARATOR) != 0,
          "no separator above the item");
}

void file_put(const std::filesystem::path& path, const std::vector<char>& data)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<char> file_get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test CD-ROM drive with two executables and the SYSTEM.CNF that names one of them.
bool drive_fill(bool fill)
{
    const std::filesystem::path folder = QUORVANE_CDROM_FOLDER;
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(item.path(), ignored);
    if (!fill)
        return true;
    std::vector<char> program = file_get("..\\fixtures\\elf\\two_load.elf");
    const std::string boot = "BOOT2 = cdrom0:\\SLUS_209.46;1\r\n";
    file_put(folder / "SYSTEM.CNF", {boot.begin(), boot.end()});
    file_put(folder / "SLUS_209.46", program);
    file_put(folder / "DATA" / "OTHER.ELF", program);
    return !program.empty();
}

void choice_reports_check()
{
    char image[MAX_PATH];
    GetFullPathNameA("..\\fixtures\\boot_xorriso.iso", sizeof image, image, nullptr);
    const std::string drive_root = std::string(QUORVANE_CDROM_LETTER) + ":\\";
    CHECK(drive_fill(true), "the drive's files");
    const struct {
        std::string path;
        const char* title;
    } cases[] = {
        {image, "Error #495"},
        {drive_root, "Error #387"},
    };
    for (const auto& c : cases) {
        std::int32_t live = gui_mem_live();
        // The drop's path array, its one path, then the choice dialog's item windows.
        gui_mem_fail_nth(3);
        PostMessageA(main_window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of({c.path})), 0);
        if (HWND box = report_find(c.title, "Error accessing control\n\tTrace: [gui]:gui_select_multiple_or()\r\n",
                                   c.path.c_str()))
            report_close(box);
        gui_mem_fail_nth(0);
        CHECK(check_find_window("GUI_SELECT_MULTIPLE", nullptr, 0) == nullptr, "%s: a choice after all",
              c.path.c_str());
        // The early exit enables both controls, the drive list too, which start-up had disabled.
        CHECK(check_wait_until(controls_enabled, main_window, 10000), "%s: the controls stay disabled",
              c.path.c_str());
        CHECK(gui_mem_live() == live, "%s: %d toolkit blocks left behind", c.path.c_str(), gui_mem_live() - live);
    }
    drive_fill(false);
}

DWORD WINAPI run_checker(void*)
{
    main_window = check_find_window("main_window_class", "Quorvane", 20000);
    bool shown = main_window != nullptr && check_wait_until(window_ready, main_window, 20000);
    if (!CHECK(shown, "the main window, shown")) {
        check_finished();
        return 0;
    }
    HWND list = GetDlgItem(main_window, 3);
    CHECK(!IsWindowEnabled(list), "the drive list is enabled though it could not be filled");
    CHECK(SendMessageA(list, CB_GETCOUNT, 0, 0) == 1, "the drive list holds more than its empty item");
    CHECK(drive_roots.count == 0, "drive roots were kept");
    icons_check();
    system_menu_check();
    choice_reports_check();
    check_finished();
    PostMessageA(main_window, WM_CLOSE, 0, 0);
    return 0;
}

struct checker_start {
    checker_start()
    {
        check_begin("app_window_test");
        const char* scenario = std::getenv("QUORVANE_APP_SCENARIO");
        const bool setup = scenario && std::strcmp(scenario, "setup") == 0;
        if (setup) {
            check_at_exit(setup_at_exit);
            // The command line's block, control 1's registry node, then control 2's.
            gui_mem_fail_nth(3);
        } else {
            drive_strings_get = drive_strings_growing;
        }
        CloseHandle(CreateThread(nullptr, 0, setup ? setup_checker : run_checker, nullptr, 0, nullptr));
    }
} start;

}  // namespace
