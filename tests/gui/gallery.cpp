// A window with one control of each of the ten kinds, for looking at (scripts/gui-screenshot.sh).
// It prints "ready" once the window is drawn and closes itself after the number of seconds given
// as its first argument (5 by default, at most 60).
#include "gui/internal.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A system colour passed as a class background brush is its index plus one, which keeps index 0
// from looking like a null brush.
gui_window_config config = {
    "Gallery", 420, 330, 20, 20, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), GUI_WINDOW_MODAL_FRAME, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

struct placement {
    int kind;
    const char* text;
    std::uint32_t flags;
    int id;
    int x, y, width, height;
};

// The ids are used again in app_main to fill, check and set controls, so both places must change
// together. A combo box's height includes its dropped list, which is why a row at 180 with height
// 120 can be followed by one at 215.
const placement controls[] = {
    {GUI_GROUPBOX, "Group box", 0, 1, 7, 3, 396, 282},
    {GUI_LABEL, "Label, right-aligned", GUI_ALIGN_RIGHT, 2, 17, 25, 180, 20},
    {GUI_BUTTON, "Push button", 0, 3, 207, 22, 100, 24},
    {GUI_CHECKBOX, "Check box", 0, 4, 17, 52, 120, 20},
    {GUI_RADIOBUTTON, "Radio button", 0, 8, 207, 52, 120, 20},
    {GUI_EDIT, "single-line edit", 0, 5, 17, 80, 180, 22},
    {GUI_PROGRESSBAR, "", 0, 6, 207, 80, 180, 22},
    {GUI_EDIT, "multi-line edit\r\nin the fixed font", GUI_EDIT_MULTILINE | GUI_EDIT_VSCROLL | GUI_FIXED_FONT, 11, 17,
     110, 370, 60},
    {GUI_COMBOBOX, "", 0, 7, 17, 180, 180, 120},
    {GUI_IMAGE_COMBOBOX, "", 0, 9, 207, 180, 180, 120},
    {GUI_EDIT_COMBOBOX, "", 0, 10, 17, 215, 180, 120},
};

}  // namespace

int app_main(int count, char** arguments)
{
    int seconds = count > 1 ? std::atoi(arguments[1]) : 5;
    // Values out of range fall back to 5 and are not clamped: 90 gives 5, and so does text, for
    // which atoi returns 0.
    if (seconds < 1 || seconds > 60)
        seconds = 5;
    gui_window_init(&config);
    for (const placement& p : controls) {
        if (gui_control_create(p.kind, p.text, p.flags, p.id, p.x, p.y, p.width, p.height) != GUI_SUCCESS) {
            std::printf("control %d not created\n", p.id);
            return 1;
        }
    }
    const int lists[] = {7, 9, 10};
    for (int id : lists) {
        gui_combobox_add(id, "first item");
        gui_combobox_add(id, "second item");
        // Selects the first item, so it must follow the adds: an empty list has no index 0 to
        // select.
        SendMessageA(gui_control_find(id)->window, CB_SETCURSEL, 0, 0);
    }
    SendMessageA(gui_control_find(4)->window, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(gui_control_find(8)->window, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(gui_control_find(6)->window, PBM_SETPOS, 60, 0);
    gui_window_show();
    // RDW_UPDATENOW paints before the call returns, so "ready" is not printed ahead of the
    // drawing. The flush below matters when stdout is a pipe or file and therefore buffered.
    RedrawWindow(gui_main_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    // Posted, because a thread cannot destroy a window that another thread created.
    PostMessageA(gui_main_window, WM_CLOSE, 0, 0);
    return 0;
}
