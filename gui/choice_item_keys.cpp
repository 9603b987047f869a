// Up and Down between a choice dialog's items (gui/choice_item_keys.h).
#include "gui/choice_item_keys.h"

namespace {

// The id of item 0, the same for every choice dialog; only the GUI thread touches it.
int first_item_id;

WNDPROC stored_proc(HWND item)
{
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(item, GWLP_USERDATA));
}

bool is_step_key(WPARAM key)
{
    return key == VK_UP || key == VK_DOWN;
}

// The focus to the neighbouring item; at the first or the last item it stays.
void focus_step(HWND item, bool down)
{
    int id = GetDlgCtrlID(item);
    if (id < first_item_id || (!down && id == first_item_id))
        return;
    if (HWND next = GetDlgItem(GetParent(item), down ? id + 1 : id - 1))
        SetFocus(next);
}

LRESULT CALLBACK item_key_proc(HWND item, UINT message, WPARAM wparam, LPARAM lparam)
{
    WNDPROC own = stored_proc(item);
    if (!own)
        return DefWindowProcA(item, message, wparam, lparam);
    switch (message) {
    case WM_GETDLGCODE: {
        // Only Up and Down: Left and Right keep what the dialog manager does with them.
        LRESULT code = CallWindowProcA(own, item, message, wparam, lparam);
        const MSG* pending = reinterpret_cast<const MSG*>(lparam);
        if (pending && pending->message == WM_KEYDOWN && is_step_key(pending->wParam))
            code |= DLGC_WANTARROWS;
        return code;
    }
    case WM_KEYDOWN:
        if (is_step_key(wparam)) {
            focus_step(item, wparam == VK_DOWN);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrA(item, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        SetWindowLongPtrA(item, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return CallWindowProcA(own, item, message, wparam, lparam);
}

}  // namespace

void choice_item_keys_attach(HWND item, int first_id)
{
    first_item_id = first_id;
    auto own = GetWindowLongPtrA(item, GWLP_WNDPROC);
    if (own == 0)
        return;
    SetWindowLongPtrA(item, GWLP_USERDATA, own);
    if (SetWindowLongPtrA(item, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(item_key_proc)) == 0)
        SetWindowLongPtrA(item, GWLP_USERDATA, 0);
}
