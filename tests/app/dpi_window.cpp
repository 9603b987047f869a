// quorvane.exe's start-up with a checker thread beside it, run by tests/app/dpi_test.sh in a prefix
// whose screen has QUORVANE_EXPECTED_DPI pixels per inch: every control of the main window and of
// the choice window lies inside its window, and every text fits its control, measured in the
// control's own font as the system draws it.
#include "tests/app/window_inside.h"
#include "tests/gui/gui_check.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string class_of(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string text_of(HWND window)
{
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The size of text in the control's font; wrapped to width when width is above 0.
SIZE text_size(HWND control, const std::string& text, int width)
{
    SIZE size = {-1, -1};
    HDC dc = GetDC(control);
    if (!dc)
        return size;
    auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    RECT needed = {0, 0, width > 0 ? width : 0, 0};
    UINT format = DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    if (DrawTextA(dc, text.c_str(), -1, &needed, format) > 0)
        size = {needed.right - needed.left, needed.bottom - needed.top};
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size;
}

// The control's rectangle in its top-level window's client coordinates.
RECT place_in(HWND top, HWND control)
{
    RECT place = {};
    GetWindowRect(control, &place);
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Every descendant of top: inside top's client area, its text within its own client area. A
// check box's text starts after its box and the gap the button leaves.
void check_inside(HWND top, const char* what)
{
    RECT client = {};
    GetClientRect(top, &client);
    std::vector<HWND> controls;
    for (HWND child = GetWindow(top, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
        // The band of a choice window that scrolls holds the items.
        for (HWND inner = GetWindow(child, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT))
            if (class_of(child) != "ComboBox")
                controls.push_back(inner);
    }
    CHECK(!controls.empty(), "%s: has controls", what);
    for (HWND control : controls) {
        if (!IsWindowVisible(control))
            continue;
        const std::string name = class_of(control);
        const std::string text = text_of(control);
        RECT place = place_in(top, control);
        CHECK(place.left >= 0 && place.top >= 0 && place.right <= client.right && place.bottom <= client.bottom,
              "%s: %s \"%s\" at (%ld, %ld)-(%ld, %ld) lies inside the client area %ld x %ld", what, name.c_str(),
              text.c_str(), place.left, place.top, place.right, place.bottom, client.right, client.bottom);
        if (text.empty() || name == "ComboBox" || name == "Edit")
            continue;
        RECT own = {};
        GetClientRect(control, &own);
        LONG style = GetWindowLongA(control, GWL_STYLE);
        bool check_box = name == "Button" && ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX ||
                                               (style & BS_TYPEMASK) == BS_CHECKBOX ||
                                               (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON ||
                                               (style & BS_TYPEMASK) == BS_RADIOBUTTON);
        int room = own.right;
        if (check_box)
            room -= GetSystemMetrics(SM_CXMENUCHECK) + 6;
        // A static control wraps its words: the lines it needs at its width must fit its height;
        // a button draws one line.
        bool wraps = name == "Static" && (style & SS_TYPEMASK) == SS_LEFT;
        SIZE size = text_size(control, text, wraps ? own.right : 0);
        CHECK(size.cx >= 0 && size.cx <= room && size.cy <= own.bottom,
              "%s: the text \"%s\" (%ld x %ld as drawn) fits its %s of %d x %ld", what, text.c_str(), size.cx,
              size.cy, name.c_str(), room, own.bottom);
        // Unwrapped, a label's first word alone fits too (a word too long for the width would
        // be cut, not wrapped).
        if (wraps) {
            SIZE word = text_size(control, text.substr(0, text.find(' ')), 0);
            CHECK(word.cx <= own.right, "%s: \"%s\"'s first word fits", what, text.c_str());
        }
    }
}

bool choice_window_shown(void*)
{
    return check_find_window("GUI_SELECT_MULTIPLE", "Select ELF File", 0) != nullptr;
}

DWORD WINAPI checker(void*)
{
    const char* expected = std::getenv("QUORVANE_EXPECTED_DPI");
    const int dpi = expected ? std::atoi(expected) : 0;
    HWND main = check_find_window("main_window_class", "Quorvane", 20000);
    if (!CHECK(main != nullptr && check_wait_until(window_ready, main, 20000), "the main window, shown")) {
        check_finished();
        return 0;
    }
    HDC screen = GetDC(nullptr);
    const int seen = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Without the prefix's setting taking hold, this would only test 96 DPI again.
    CHECK(dpi > 96 && seen == dpi, "the screen has %d DPI (expected %d)", seen, dpi);

    // The designed client area (220 x 79 less the frame as this screen draws it) scaled by the
    // DPI over 96, give or take a pixel of rounding.
    RECT client = {};
    GetClientRect(main, &client);
    RECT window = {};
    GetWindowRect(main, &window);
    const int frame_width = (window.right - window.left) - client.right;
    const int frame_height = (window.bottom - window.top) - client.bottom;
    const int designed_width = 220 - frame_width;
    const int designed_height = 79 - frame_height;
    CHECK(client.right >= MulDiv(designed_width, dpi, 96) - 1 && client.bottom >= MulDiv(designed_height, dpi, 96) - 1,
          "the client area %ld x %ld is the designed one scaled to %d DPI", client.right, client.bottom, dpi);
    check_inside(main, "main window");
    HWND label = GetDlgItem(main, 2);
    CHECK(text_of(label) == "Select an image file", "the image label's text: \"%s\"", text_of(label).c_str());

    PostMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of({"..\\fixtures\\boot_xorriso.iso"})), 0);
    if (CHECK(check_wait_until(choice_window_shown, nullptr, 20000), "the choice window for boot_xorriso.iso")) {
        HWND choice = check_find_window("GUI_SELECT_MULTIPLE", "Select ELF File", 0);
        // Its controls are made before it is shown.
        Sleep(300);
        check_inside(choice, "choice window");
        bool primary = false;
        for (HWND child = GetWindow(choice, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            primary = primary || text_of(child).find("(primary)") != std::string::npos;
        CHECK(primary, "the choice window has an item marked (primary)");
        PostMessageA(choice, WM_COMMAND, IDCANCEL, 0);
        check_wait_until(window_gone, choice, 10000);
    }
    check_finished();
    PostMessageA(main, WM_CLOSE, 0, 0);
    return 0;
}

struct checker_start {
    checker_start()
    {
        check_begin("dpi_window");
        CloseHandle(CreateThread(nullptr, 0, checker, nullptr, 0, nullptr));
    }
} start;

}  // namespace
