// Kinds 8 and 9: the single-choice dialog (radio buttons) and the multiple-choice dialog (check
// boxes). Plain pop-ups of the toolkit's own classes, built control by control over the main
// window and run in a modal loop of their own; the buttons are not automatic, so the window
// procedures set every check themselves. A dialog never grows past the work area of the main
// window's monitor: the items it cannot show at once scroll in a band of their own.
#include "gui/choice_item_pane.h"
#include "gui/internal.h"
#include "gui/notification.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

// One record per kind: at most one dialog of each kind is open at a time, and only the GUI
// thread touches them.
struct select_one_state {
    HWND* item_windows;
    item_pane pane;
    std::uint32_t count;
    std::uint32_t initial_index;
    std::int32_t selected;  // the chosen item, or -1
    std::int32_t confirmed;
};

struct select_multiple_state {
    HWND* item_windows;
    item_pane pane;
    std::uint32_t count;
    std::int32_t* flags;  // the caller's own array: toggles land in it at once
    std::int32_t confirmed;
};

select_one_state select_one;
select_multiple_state select_multiple;

LRESULT CALLBACK select_one_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK select_multiple_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

notification_class select_one_class = {"GUI_SELECT_ONE", select_one_window_proc, false};
notification_class select_multiple_class = {"GUI_SELECT_MULTIPLE", select_multiple_window_proc, false};

constexpr int id_prompt = 3;
constexpr int id_first_item = 4;
constexpr int dialog_width = 200;
constexpr int row_height = 18;
constexpr int button_width = 86;
constexpr int button_height = 24;
constexpr int item_left = 7;
constexpr int items_top = 32;
// Kept free between a dialog and the edges of the work area.
constexpr int work_area_margin = 16;

// 96 + 18 n, and the rows' offsets, without overflow for any count: a count too large for the
// screen fails later, at window creation.
int saturate(std::int64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int rows_offset(std::int64_t base, std::uint32_t rows)
{
    return saturate(base + std::int64_t{row_height} * rows);
}

// The item a command's id names, or count when it names none.
std::uint32_t item_of_command(WPARAM wparam, std::uint32_t count)
{
    int id = LOWORD(wparam);
    if (id < id_first_item)
        return count;
    auto item = static_cast<std::uint32_t>(id - id_first_item);
    return item < count ? item : count;
}

void command_close(HWND window)
{
    PostMessageA(window, WM_CLOSE, 0, 0);
}

void select_one_on_command(HWND window, WPARAM wparam)
{
    switch (LOWORD(wparam)) {
    case IDOK:
        select_one.confirmed = 1;
        command_close(window);
        return;
    case IDCANCEL:
        command_close(window);
        return;
    default:
        break;
    }
    std::uint32_t item = item_of_command(wparam, select_one.count);
    if (item == select_one.count)
        return;
    select_one.selected = static_cast<std::int32_t>(item);
    for (std::uint32_t i = 0; i < select_one.count; ++i)
        PostMessageA(select_one.item_windows[i], BM_SETCHECK, i == item ? BST_CHECKED : BST_UNCHECKED, 0);
}

LRESULT CALLBACK select_one_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        select_one.selected =
            select_one.initial_index < select_one.count ? static_cast<std::int32_t>(select_one.initial_index) : -1;
        select_one.confirmed = 0;
        break;
    case WM_COMMAND:
        select_one_on_command(window, wparam);
        break;
    case WM_MOUSEWHEEL:
        if (select_one.pane.window)
            item_pane_wheel(&select_one.pane, wparam);
        break;
    case WM_CLOSE:
        if (!select_one.confirmed)
            select_one.selected = -1;
        notification_close_step(window);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void select_multiple_on_command(HWND window, WPARAM wparam)
{
    switch (LOWORD(wparam)) {
    case IDOK:
        select_multiple.confirmed = 1;
        command_close(window);
        return;
    case IDCANCEL:
        command_close(window);
        return;
    default:
        break;
    }
    std::uint32_t item = item_of_command(wparam, select_multiple.count);
    if (item == select_multiple.count)
        return;
    std::int32_t flag = select_multiple.flags[item] != 0 ? 0 : 1;
    select_multiple.flags[item] = flag;
    PostMessageA(select_multiple.item_windows[item], BM_SETCHECK, flag ? BST_CHECKED : BST_UNCHECKED, 0);
}

LRESULT CALLBACK select_multiple_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        select_multiple.confirmed = 0;
        break;
    case WM_COMMAND:
        select_multiple_on_command(window, wparam);
        break;
    case WM_MOUSEWHEEL:
        if (select_multiple.pane.window)
            item_pane_wheel(&select_multiple.pane, wparam);
        break;
    case WM_CLOSE:
        notification_close_step(window);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// Where a dialog of `count` items goes and how many rows it shows: 96 + 18 n pixels high,
// centred on the main window's configured size, a negative left or top made 0, and moved up
// where its bottom would pass the work area of the main window's monitor (less a margin). When
// it is taller than that work area, the dialog shows as many rows as fit, scrolls the rest, and
// keeps the margin at the top of the work area as well. False (recorded as "GetWindowRect")
// when the main window's rectangle is unknown.
bool dialog_place(std::uint32_t count, int* x, int* y, int* height, std::uint32_t* rows)
{
    std::uint32_t shown = count;
    RECT work = {};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    // Without a monitor to ask, nothing is known to be too tall.
    bool bounded = GetMonitorInfoA(MonitorFromWindow(gui_main_window, MONITOR_DEFAULTTONEAREST), &monitor) != 0;
    if (bounded) {
        work = monitor.rcWork;
        std::int64_t room = std::int64_t{work.bottom} - work.top - 2 * work_area_margin - 96;
        std::int64_t fitting = room < row_height ? 1 : room / row_height;
        if (count > fitting)
            shown = static_cast<std::uint32_t>(fitting);
    }
    *rows = shown;
    *height = rows_offset(96, shown);
    if (!notification_centre(dialog_width, *height, x, y))
        return false;
    if (bounded && *y > work.bottom - work_area_margin - *height)
        *y = work.bottom - work_area_margin - *height;
    // A dialog taller than the main window would otherwise start above the screen.
    *x = *x < 0 ? 0 : *x;
    *y = *y < 0 ? 0 : *y;
    // One that scrolls keeps the margin above it as well: it has the room for that.
    if (shown < count && *y < work.top + work_area_margin)
        *y = work.top + work_area_margin;
    return true;
}

// Everything of a choice dialog that does not depend on its kind: the hidden dialog with its
// prompt, OK, Cancel and one button of item_style per item, whose handles go into item_windows;
// when not all rows fit, the items go into the scrolling band `pane`. Null on failure, with
// nothing left behind.
HWND dialog_build(notification_class* window_class, const char* prompt, const char* title,
                  const char* const* items, std::uint32_t count, HWND* item_windows, DWORD item_style,
                  item_pane* pane)
{
    if (!notification_class_register(window_class))
        return nullptr;
    int x = 0;
    int y = 0;
    int height = 0;
    std::uint32_t rows = 0;
    if (!dialog_place(count, &x, &y, &height, &rows))
        return nullptr;
    HWND dialog = notification_window_create(window_class->name, title, x, y, dialog_width, height);
    if (!dialog)
        return nullptr;
    RECT client = {};
    if (!notification_client_rect(dialog, &client))
        return nullptr;

    int width = client.right;
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    int buttons_top = rows_offset(36, rows);
    bool built = notification_child_create(dialog, "STATIC", prompt, child, 7, 3, width - 7, 30, id_prompt) &&
                 notification_child_create(dialog, "BUTTON", "OK", child | WS_TABSTOP, 9, buttons_top, button_width,
                                           button_height, IDOK) &&
                 notification_child_create(dialog, "BUTTON", "Cancel", child | WS_TABSTOP, width - 95, buttons_top,
                                           button_width, button_height, IDCANCEL);
    // The items' parent and their place in it: the dialog itself, or the band after the buttons
    // (so that the tab order stays OK, Cancel, the items).
    HWND parent = dialog;
    int top = items_top;
    int item_width = width - item_left;
    if (built && rows < count) {
        *pane = {nullptr, item_windows, count, rows, 0, id_first_item, row_height, item_left, 0, 0};
        parent = item_pane_create(dialog, pane, items_top, width);
        built = parent != nullptr;
        top = 0;
        item_width = pane->item_width;
        // The band must hear when the focus reaches an item out of view.
        item_style |= BS_NOTIFY;
    }
    for (std::uint32_t i = 0; built && i < count; ++i) {
        // A command carries its id in 16 bits. Long before that runs out, creation fails at the
        // few thousand windows a process may own.
        if (i > static_cast<std::uint32_t>(0xFFFF - id_first_item)) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            gui_request_fail("CreateWindow");
            built = false;
            break;
        }
        item_windows[i] =
            notification_child_create(parent, "BUTTON", items[i], child | WS_TABSTOP | item_style, item_left,
                                      rows_offset(top, i), item_width, row_height, static_cast<int>(i) + id_first_item);
        built = item_windows[i] != nullptr;
    }
    if (!built) {
        DestroyWindow(dialog);
        *pane = {};
        return nullptr;
    }
    return dialog;
}

// A handle array of count entries, or null when it cannot be had (also when its size would not
// fit in a size_t).
HWND* item_windows_alloc(std::uint32_t count)
{
    if (count > SIZE_MAX / sizeof(HWND))
        return nullptr;
    auto* windows = static_cast<HWND*>(gui_mem_alloc(sizeof(HWND) * count));
    if (!windows)
        return nullptr;
    for (std::uint32_t i = 0; i < count; ++i)
        windows[i] = nullptr;
    return windows;
}

}  // namespace

int notification_select_one(const char* prompt, const char* title, const char* const* items, std::uint32_t count,
                            std::uint32_t initial_index, std::int32_t* answer)
{
    // A second dialog of this kind, asked for from another thread while the first is up, would
    // take over the state the first one's window procedure works on.
    if (select_one.item_windows)
        return GUI_ERR_INIT;
    HWND* item_windows = item_windows_alloc(count);
    if (!item_windows)
        return GUI_ERR_MALLOC;
    select_one.item_windows = item_windows;
    select_one.count = count;
    select_one.initial_index = initial_index;
    int result = GUI_ERR_SYSCALL;
    HWND dialog =
        dialog_build(&select_one_class, prompt, title, items, count, item_windows, BS_RADIOBUTTON, &select_one.pane);
    if (dialog) {
        if (initial_index < count)
            PostMessageA(item_windows[initial_index], BM_SETCHECK, BST_CHECKED, 0);
        notification_end end = notification_run(dialog, nullptr);
        // Ended from outside, the dialog answers as its close box would.
        if (end == notification_quit)
            select_one.selected = -1;
        if (end != notification_failed) {
            *answer = select_one.selected;
            result = GUI_SUCCESS;
        }
    }
    select_one.pane = {};
    select_one.item_windows = nullptr;
    gui_mem_free(item_windows);
    return result;
}

int notification_select_multiple(const char* prompt, const char* title, const char* const* items,
                                 std::uint32_t count, std::int32_t* flags, std::int32_t* answer)
{
    if (select_multiple.item_windows)
        return GUI_ERR_INIT;
    HWND* item_windows = item_windows_alloc(count);
    if (!item_windows)
        return GUI_ERR_MALLOC;
    select_multiple.item_windows = item_windows;
    select_multiple.count = count;
    select_multiple.flags = flags;
    int result = GUI_ERR_SYSCALL;
    HWND dialog = dialog_build(&select_multiple_class, prompt, title, items, count, item_windows, BS_CHECKBOX,
                               &select_multiple.pane);
    if (dialog) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (flags[i] != 0)
                PostMessageA(item_windows[i], BM_SETCHECK, BST_CHECKED, 0);
        }
        notification_end end = notification_run(dialog, nullptr);
        if (end == notification_quit)
            select_multiple.confirmed = 0;
        if (end != notification_failed) {
            *answer = select_multiple.confirmed;
            result = GUI_SUCCESS;
        }
    }
    select_multiple.pane = {};
    select_multiple.item_windows = nullptr;
    select_multiple.flags = nullptr;
    gui_mem_free(item_windows);
    return result;
}
