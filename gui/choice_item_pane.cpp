// The choice dialog's scrolling band of items (gui/choice_item_pane.h).
#include "gui/choice_item_pane.h"

#include "gui/internal.h"
#include "gui/notification.h"

namespace {

LRESULT CALLBACK item_pane_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

notification_class pane_class = {"GUI_SELECT_ITEMS", item_pane_proc, false};

// Moves the items so that `row` is shown first, kept within the rows there are.
void scroll_to(item_pane* pane, std::int64_t row)
{
    std::int64_t last = std::int64_t{pane->count} - pane->visible;
    row = row < 0 ? 0 : (row > last ? last : row);
    if (row == pane->top)
        return;
    pane->top = static_cast<std::uint32_t>(row);
    for (std::uint32_t i = 0; i < pane->count; ++i) {
        // At most 65532 items of a few pixels each: far inside an int.
        int y = pane->row_height * (static_cast<int>(i) - static_cast<int>(pane->top));
        SetWindowPos(pane->items[i], nullptr, pane->item_left, y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = static_cast<int>(pane->top);
    SetScrollInfo(pane->window, SB_VERT, &info, TRUE);
    // Moved without drawing, then drawn once: one repaint instead of one per item.
    RedrawWindow(pane->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void on_vscroll(item_pane* pane, WORD request)
{
    std::int64_t top = pane->top;
    switch (request) {
    case SB_LINEUP:
        scroll_to(pane, top - 1);
        break;
    case SB_LINEDOWN:
        scroll_to(pane, top + 1);
        break;
    case SB_PAGEUP:
        scroll_to(pane, top - pane->visible);
        break;
    case SB_PAGEDOWN:
        scroll_to(pane, top + pane->visible);
        break;
    case SB_TOP:
        scroll_to(pane, 0);
        break;
    case SB_BOTTOM:
        scroll_to(pane, pane->count);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The message's own position has 16 bits only; the scroll bar keeps all 32.
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        if (GetScrollInfo(pane->window, SB_VERT, &info))
            scroll_to(pane, info.nTrackPos);
        break;
    }
    default:
        break;
    }
}

// An item got the keyboard focus (BN_SETFOCUS): a Tab, an arrow key or a click put it there.
void show_item(item_pane* pane, int id)
{
    std::int64_t item = std::int64_t{id} - pane->first_id;
    if (item < 0 || item >= pane->count)
        return;
    if (item < pane->top)
        scroll_to(pane, item);
    else if (item >= std::int64_t{pane->top} + pane->visible)
        scroll_to(pane, item - pane->visible + 1);
}

void on_command(item_pane* pane, WPARAM wparam, LPARAM lparam)
{
    switch (HIWORD(wparam)) {
    case BN_SETFOCUS:
        show_item(pane, LOWORD(wparam));
        return;
    case BN_KILLFOCUS:
        return;
    default:
        // The dialog looks at the id alone, as it does when the items are its own children.
        SendMessageA(GetParent(pane->window), WM_COMMAND, wparam, lparam);
        return;
    }
}

LRESULT CALLBACK item_pane_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* pane = reinterpret_cast<item_pane*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_VSCROLL:
        if (pane && pane->window)
            on_vscroll(pane, LOWORD(wparam));
        return 0;
    case WM_MOUSEWHEEL:
        // Never to the default processing: it hands the wheel to the dialog, which hands it here.
        if (pane && pane->window)
            item_pane_wheel(pane, wparam);
        return 0;
    case WM_COMMAND:
        if (pane && pane->window)
            on_command(pane, wparam, lparam);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

}  // namespace

HWND item_pane_create(HWND dialog, item_pane* pane, int y, int width)
{
    if (!notification_class_register(&pane_class))
        return nullptr;
    thread_trace.failed_call = "CreateWindow";
    // A control parent: the dialog manager takes Tab and the arrow keys into the band's items.
    HWND window = CreateWindowExA(WS_EX_CONTROLPARENT, pane_class.name, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, y,
                                  width, pane->row_height * static_cast<int>(pane->visible), dialog, nullptr,
                                  gui_instance, pane);
    if (!window) {
        gui_request_fail("CreateWindow");
        return nullptr;
    }
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = static_cast<int>(pane->count) - 1;
    info.nPage = pane->visible;
    info.nPos = 0;
    SetScrollInfo(window, SB_VERT, &info, FALSE);
    RECT client = {};
    thread_trace.failed_call = "GetClientRect";
    if (!GetClientRect(window, &client)) {
        gui_request_fail("GetClientRect");
        return nullptr;
    }
    pane->item_width = client.right - pane->item_left;
    pane->top = 0;
    pane->wheel_remainder = 0;
    pane->window = window;
    return window;
}

void item_pane_wheel(item_pane* pane, WPARAM wparam)
{
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == 0)
        return;
    // A setting beyond the band, "one screen at a time" (WHEEL_PAGESCROLL) among them, turns a
    // page per notch, as the system's list controls do.
    if (lines > pane->visible)
        lines = pane->visible;
    // Kept in lines times wheel units, so that fine-grained wheels add up without loss.
    std::int64_t moved = std::int64_t{pane->wheel_remainder} + std::int64_t{GET_WHEEL_DELTA_WPARAM(wparam)} * lines;
    std::int64_t rows = moved / WHEEL_DELTA;
    pane->wheel_remainder = static_cast<int>(moved - rows * WHEEL_DELTA);
    // Turned away from the user (positive) is up.
    if (rows != 0)
        scroll_to(pane, std::int64_t{pane->top} - rows);
}
