// The procedure in front of multi-line edits. The main window's message loop runs the dialog
// manager, which on its own would let a multi-line edit swallow Tab and select its whole text
// whenever it is tabbed into; this settles what such an edit keeps for itself.
#include "gui/internal.h"

namespace {

WNDPROC stored_proc(HWND window)
{
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The edit is about to go: give it its own procedure back, so nothing calls us for a window
// whose user data no longer holds a procedure.
LRESULT on_ncdestroy(HWND window, WNDPROC own, WPARAM wparam, LPARAM lparam)
{
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return CallWindowProcA(own, window, WM_NCDESTROY, wparam, lparam);
}

// What the dialog manager may take from this edit.
LRESULT on_getdlgcode(HWND window, WNDPROC own, WPARAM wparam, LPARAM lparam, int tabstop)
{
    if (!tabstop)
        return DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    LRESULT code = CallWindowProcA(own, window, WM_GETDLGCODE, wparam, lparam);
    // No DLGC_HASSETSEL: being tabbed into must not select the whole text.
    code &= ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_HASSETSEL);
    const MSG* pending = reinterpret_cast<const MSG*>(lparam);
    if (pending && pending->message == WM_KEYDOWN && (pending->wParam == VK_ESCAPE || pending->wParam == VK_TAB))
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
    return code;
}

// Ctrl+A: the whole text, which the system's edit does not select on its own.
LRESULT select_all(HWND window, WNDPROC own)
{
    int length = GetWindowTextLengthA(window);
    return CallWindowProcA(own, window, EM_SETSEL, 0, length);
}

bool control_held()
{
    return GetKeyState(VK_CONTROL) < 0;
}

}  // namespace

LRESULT gui_edit_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int tabstop)
{
    WNDPROC own = stored_proc(window);
    if (!own)
        return DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
    case WM_NCDESTROY:
        return on_ncdestroy(window, own, wparam, lparam);
    case WM_GETDLGCODE:
        return on_getdlgcode(window, own, wparam, lparam, tabstop);
    case WM_CHAR:
        // The character Ctrl+A types would otherwise reach the edit as a control character.
        if (wparam == 1)
            return 0;
        if (wparam == 'A' && control_held())
            return select_all(window, own);
        break;
    case WM_KEYDOWN:
        if (wparam == 'A' && control_held())
            return select_all(window, own);
        break;
    default:
        break;
    }
    return CallWindowProcA(own, window, message, wparam, lparam);
}

LRESULT CALLBACK gui_edit_proc_keep_tab(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return gui_edit_subclass_proc(window, message, wparam, lparam, 0);
}

LRESULT CALLBACK gui_edit_proc_tabstop(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return gui_edit_subclass_proc(window, message, wparam, lparam, 1);
}
