// Kinds 8 and 9: the single-choice dialog (radio buttons) and the multiple-choice dialog (check
// boxes). Plain pop-ups of the toolkit's own classes, built control by control over the main
// window and run in a modal loop of their own; the buttons are not automatic, so the window
// procedures set every check themselves. A dialog never grows past the work area of the main
// window's monitor: the items it cannot show at once scroll in a band of their own.
#include "gui/choice_item_keys.h"
#include "gui/choice_item_pane.h"
#include "gui/internal.h"
#include "gui/notification.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    HWND focus;  // the control that had the focus when the dialog was last deactivated
};

struct select_multiple_state {
    HWND* item_windows;
    item_pane pane;
    std::uint32_t count;
    std::int32_t* flags;  // the caller's own array: toggles land in it at once
    std::int32_t confirmed;  // 1 for OK, 2 for the third button
    HWND focus;
};

select_one_state select_one;
select_multiple_state select_multiple;

LRESULT CALLBACK select_one_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK select_multiple_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

notification_class select_one_class = {"GUI_SELECT_ONE", select_one_window_proc, false};
notification_class select_multiple_class = {"GUI_SELECT_MULTIPLE", select_multiple_window_proc, false};

constexpr int id_prompt = 3;
constexpr int id_first_item = 4;
constexpr int plain_dialog_width = 200;
// With a third button beside OK: OK, the button (a little wider, for its longer text), then
// Cancel at its usual distance from the right edge.
constexpr int extra_button_left = 101;
constexpr int extra_button_width = 100;
constexpr int dialog_width_extra = 310;
// The third button's id: above every item's.
constexpr int id_extra = 0xFFFF;
constexpr int row_height = 18;
constexpr int button_width = 86;
constexpr int button_height = 24;
constexpr int item_left = 7;
constexpr int items_top = 32;
constexpr int prompt_top = 3;
constexpr int prompt_height = 30;
// Kept free between a dialog and the edges of the work area.
constexpr int work_area_margin = 16;

// 96 + 18 n, and the rows' offsets, without overflow for any count: a count too large for the
// screen fails later, at window creation.
// A designed length on this screen.
int px(int designed)
{
    return gui_scale(designed);
}

int saturate(std::int64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int rows_offset(std::int64_t base, std::uint32_t rows)
{
    return saturate(base + std::int64_t{px(row_height)} * rows);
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

// The dialog is deactivated (wParam WA_INACTIVE): keep which of its controls had the focus.
void focus_keep(HWND window, WPARAM wparam, HWND* kept)
{
    if (LOWORD(wparam) != WA_INACTIVE)
        return;
    HWND focus = GetFocus();
    if (focus && IsChild(window, focus))
        *kept = focus;
}

// The dialog itself got the focus (being activated gives it there): pass it on to the control
// that had it, at first the first item, so that the keyboard works from the start.
void focus_pass(HWND* kept, HWND* item_windows, std::uint32_t count)
{
    HWND target = *kept ? *kept : (count > 0 ? item_windows[0] : nullptr);
    if (target && IsWindow(target))
        SetFocus(target);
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
        select_one.focus = nullptr;
        break;
    case WM_ACTIVATE:
        focus_keep(window, wparam, &select_one.focus);
        break;
    case WM_SETFOCUS:
        focus_pass(&select_one.focus, select_one.item_windows, select_one.count);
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
    case id_extra:
        select_multiple.confirmed = 2;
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
        select_multiple.focus = nullptr;
        break;
    case WM_ACTIVATE:
        focus_keep(window, wparam, &select_multiple.focus);
        break;
    case WM_SETFOCUS:
        focus_pass(&select_multiple.focus, select_multiple.item_windows, select_multiple.count);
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

// Where a dialog goes and how tall it is. Only the GUI thread touches it.
struct dialog_layout {
    int x;
    int y;
    int height;
    std::uint32_t rows;  // the item rows shown; fewer than the count when the items scroll
    int prompt_extra;    // pixels the prompt needs beyond its usual 30, as far as the screen allows
};

// The layout of a dialog of `count` items whose prompt wants `prompt_extra` pixels more than 30:
// 96 + 18 n + prompt_extra pixels high, centred on the main window's configured size, a
// negative left or top made 0. It moves up only where OK (whose bottom lies `ok_bottom` pixels
// below the window's top with one row of items) would pass the bottom of the work area of the
// main window's monitor, and then keeps a margin below. When it is taller than that work area
// less the margins, it shows as many rows as fit, scrolls the rest, and keeps the margin at
// the top of the work area as well; a prompt is never let grow past the room of one row.
// False (recorded as "GetWindowRect") when the main window's rectangle is unknown.
bool dialog_place(std::uint32_t count, int prompt_extra, int ok_bottom, int dialog_width, dialog_layout* out)
{
    std::uint32_t shown = count;
    RECT work = {};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    // Without a monitor to ask, nothing is known to be too tall.
    bool bounded = GetMonitorInfoA(MonitorFromWindow(gui_main_window, MONITOR_DEFAULTTONEAREST), &monitor) != 0;
    std::int64_t extra = prompt_extra < 0 ? 0 : prompt_extra;
    if (bounded) {
        work = monitor.rcWork;
        std::int64_t room = std::int64_t{work.bottom} - work.top - 2 * px(work_area_margin) - px(96);
        if (extra > room - px(row_height))
            extra = room - px(row_height) < 0 ? 0 : room - px(row_height);
        room -= extra;
        std::int64_t fitting = room < px(row_height) ? 1 : room / px(row_height);
        if (count > fitting)
            shown = static_cast<std::uint32_t>(fitting);
    }
    int height = saturate(std::int64_t{rows_offset(px(96), shown)} + extra);
    int x = 0;
    int y = 0;
    if (!notification_centre(dialog_width, height, &x, &y))
        return false;
    if (bounded) {
        std::int64_t ok_edge = std::int64_t{y} + ok_bottom + extra + std::int64_t{px(row_height)} * (shown - 1);
        if (ok_edge > work.bottom)
            y = saturate(std::int64_t{work.bottom} - px(work_area_margin) - height);
    }
    // A dialog taller than the main window would otherwise start above the screen.
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    // One that scrolls keeps the margin above it as well: it has the room for that.
    if (shown < count && y < work.top + px(work_area_margin))
        y = work.top + px(work_area_margin);
    *out = {x, y, height, shown, static_cast<int>(extra)};
    return true;
}

// The pixels the prompt's text needs beyond the room above the first item (the prompt's 30
// overlap that row by one pixel, where a last line would be cut), measured in the prompt's own
// font at its width as the static control draws it (left aligned, words wrapped, tabs
// expanded); 0 when it fits, and when it cannot be measured.
int prompt_extra_height(HWND prompt, const char* text, int width)
{
    HDC dc = GetDC(prompt);
    if (!dc)
        return 0;
    auto font = reinterpret_cast<HFONT>(SendMessageA(prompt, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    RECT needed = {0, 0, width, 0};
    int measured = DrawTextA(dc, text, -1, &needed, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(prompt, dc);
    int extra = measured > 0 ? static_cast<int>(needed.bottom - needed.top) - (px(items_top) - px(prompt_top)) : 0;
    return extra > 0 ? extra : 0;
}

// How far OK's bottom lies below the top of a dialog with one row of items: the caption and
// frame above the client area, as this window has them, and OK's row.
int ok_bottom_of(HWND dialog)
{
    RECT window = {};
    POINT client = {0, 0};
    if (!GetWindowRect(dialog, &window) || !ClientToScreen(dialog, &client))
        return 0;
    return static_cast<int>(client.y - window.top) + rows_offset(px(36), 1) + px(button_height);
}

// The width the item's text takes in the item's font; -1 when it cannot be measured.
int text_width(HDC dc, const char* text, std::size_t length)
{
    SIZE size = {};
    if (length > INT_MAX || !GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size))
        return -1;
    return size.cx;
}

// A label wider than its item's text room is shortened in its middle: the folders after the
// first give way to "..." from the left, so "DEMO2\DEEP\DEEPER\STILLDEEPER.ELF" becomes
// "DEMO2\...\STILLDEEPER.ELF"; the last part (the file name, with what follows it) is always
// kept whole. When even "FIRST\...\NAME" does not fit, "...\NAME" is tried; a label that still
// does not fit, or has no folders, stays as it is, clipped by the button.
void item_label_fit(HWND item, const char* text)
{
    RECT client = {};
    if (!GetClientRect(item, &client))
        return;
    // The check mark's box and the gap before the text, as the button draws them.
    const int room = static_cast<int>(client.right) - GetSystemMetrics(SM_CXMENUCHECK) - px(6);
    HDC dc = GetDC(item);
    if (!dc)
        return;
    auto font = reinterpret_cast<HFONT>(SendMessageA(item, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    const std::size_t length = std::strlen(text);
    const char* first_end = std::strchr(text, '\\');
    const char* last = std::strrchr(text, '\\');
    int whole = text_width(dc, text, length);
    if (whole > room && first_end && first_end != last) {
        // FIRST\...\ then the rest from a later separator on, the shortest rest last.
        char* shortened = static_cast<char*>(gui_mem_alloc(length + 4));
        if (shortened) {
            const std::size_t head = static_cast<std::size_t>(first_end - text) + 1;
            bool fitted = false;
            for (const char* from = std::strchr(first_end + 1, '\\'); from && !fitted;
                 from = std::strchr(from + 1, '\\')) {
                const std::size_t tail = length - static_cast<std::size_t>(from + 1 - text);
                std::memcpy(shortened, text, head);
                std::memcpy(shortened + head, "...\\", 4);
                std::memcpy(shortened + head + 4, from + 1, tail + 1);
                int width = text_width(dc, shortened, head + 4 + tail);
                fitted = width >= 0 && width <= room;
            }
            if (!fitted) {
                const std::size_t tail = length - static_cast<std::size_t>(last + 1 - text);
                std::memcpy(shortened, "...\\", 4);
                std::memcpy(shortened + 4, last + 1, tail + 1);
                int width = text_width(dc, shortened, 4 + tail);
                fitted = width >= 0 && width <= room;
            }
            if (fitted)
                SetWindowTextA(item, shortened);
            gui_mem_free(shortened);
        }
    }
    if (previous)
        SelectObject(dc, previous);
    ReleaseDC(item, dc);
}

// Everything of a choice dialog that does not depend on its kind: the hidden dialog with its
// prompt, OK, Cancel and one button of item_style per item, whose handles go into item_windows;
// when not all rows fit, the items go into the scrolling band `pane`. A prompt taller than its
// usual 30 pixels moves everything below it down by what it needs. Null on failure, with
// nothing left behind.
HWND dialog_build(notification_class* window_class, const char* prompt, const char* title,
                  const char* const* items, std::uint32_t count, HWND* item_windows, DWORD item_style,
                  item_pane* pane, const char* extra_button = nullptr)
{
    const int dialog_width = extra_button ? px(dialog_width_extra) : px(plain_dialog_width);
    if (!notification_class_register(window_class))
        return nullptr;
    // Placed first as if the prompt fitted and the frame had no height; set right below, once
    // the window can tell both.
    dialog_layout layout = {};
    if (!dialog_place(count, 0, 0, dialog_width, &layout))
        return nullptr;
    HWND dialog = notification_window_create(window_class->name, title, layout.x, layout.y, dialog_width,
                                             layout.height);
    if (!dialog)
        return nullptr;
    RECT client = {};
    if (!notification_client_rect(dialog, &client))
        return nullptr;

    int width = client.right;
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    HWND prompt_window =
        notification_child_create(dialog, "STATIC", prompt, child, px(7), px(prompt_top), width - px(7),
                                  px(prompt_height), id_prompt);
    bool built = prompt_window != nullptr;
    if (built) {
        dialog_layout final_layout = layout;
        int extra = prompt_extra_height(prompt_window, prompt, width - px(7));
        if (!dialog_place(count, extra, ok_bottom_of(dialog), dialog_width, &final_layout)) {
            built = false;
        } else {
            if (final_layout.prompt_extra > 0)
                SetWindowPos(prompt_window, nullptr, 0, 0, width - px(7), px(prompt_height) + final_layout.prompt_extra,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (final_layout.x != layout.x || final_layout.y != layout.y || final_layout.height != layout.height)
                SetWindowPos(dialog, nullptr, final_layout.x, final_layout.y, dialog_width, final_layout.height,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            layout = final_layout;
        }
    }
    const std::uint32_t rows = layout.rows;
    const int below_prompt = layout.prompt_extra;
    int buttons_top = saturate(std::int64_t{rows_offset(px(36), rows)} + below_prompt);
    built = built &&
            notification_child_create(dialog, "BUTTON", "OK", child | WS_TABSTOP, px(9), buttons_top, px(button_width),
                                      px(button_height), IDOK) &&
            (!extra_button || notification_child_create(dialog, "BUTTON", extra_button, child | WS_TABSTOP,
                                                        px(extra_button_left), buttons_top, px(extra_button_width),
                                                        px(button_height), id_extra)) &&
            notification_child_create(dialog, "BUTTON", "Cancel", child | WS_TABSTOP, width - px(95), buttons_top,
                                      px(button_width), px(button_height), IDCANCEL);
    // The items' parent and their place in it: the dialog itself, or the band after the buttons
    // (so that the tab order stays OK, Cancel, the items).
    HWND parent = dialog;
    int top = px(items_top) + below_prompt;
    int item_width = width - px(item_left);
    if (built && rows < count) {
        *pane = {nullptr, item_windows, count, rows, 0, id_first_item, px(row_height), px(item_left), 0, 0};
        parent = item_pane_create(dialog, pane, px(items_top) + below_prompt, width);
        built = parent != nullptr;
        top = 0;
        item_width = pane->item_width;
        // The band must hear when the focus reaches an item out of view.
        item_style |= BS_NOTIFY;
    }
    for (std::uint32_t i = 0; built && i < count; ++i) {
        // A command carries its id in 16 bits. Long before that runs out, creation fails at the
        // few thousand windows a process may own.
        if (i >= static_cast<std::uint32_t>(id_extra - id_first_item)) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            gui_request_fail("CreateWindow");
            built = false;
            break;
        }
        item_windows[i] =
            notification_child_create(parent, "BUTTON", items[i], child | WS_TABSTOP | item_style, px(item_left),
                                      rows_offset(top, i), item_width, px(row_height),
                                      static_cast<int>(i) + id_first_item);
        built = item_windows[i] != nullptr;
        // Up and Down move between the items.
        if (built) {
            choice_item_keys_attach(item_windows[i], id_first_item);
            item_label_fit(item_windows[i], items[i]);
        }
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
        notification_end end = notification_run(dialog, item_windows[0]);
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
                                 std::uint32_t count, std::int32_t* flags, std::int32_t* answer, const char* extra)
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
                               &select_multiple.pane, extra);
    if (dialog) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (flags[i] != 0)
                PostMessageA(item_windows[i], BM_SETCHECK, BST_CHECKED, 0);
        }
        notification_end end = notification_run(dialog, item_windows[0]);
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
