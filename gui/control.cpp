// Creating controls: the request from any thread, and the worker on the GUI thread that picks
// each kind's class and style, creates the window and registers it.
#include "gui/internal.h"

#include <commctrl.h>

namespace {

// Decides the text alignment of a label, one of three exclusive styles. With both RIGHT and CENTER
// set (0x0006) the first test returns SS_RIGHT; LEFT is never tested, since it is what remains.
DWORD label_style(std::uint32_t flags)
{
    // A label takes right before centre.
    if (flags & GUI_ALIGN_RIGHT)
        return SS_RIGHT;
    if (flags & GUI_ALIGN_CENTER)
        return SS_CENTER;
    return SS_LEFT;
}

// Same order as for labels, but an explicit LEFT counts here: with no alignment flag the result is
// 0, which leaves a push button to its default centred text.
DWORD button_alignment(std::uint32_t flags)
{
    if (flags & GUI_ALIGN_RIGHT)
        return BS_RIGHT;
    if (flags & GUI_ALIGN_CENTER)
        return BS_CENTER;
    if (flags & GUI_ALIGN_LEFT)
        return BS_LEFT;
    return 0;
}

DWORD edit_style(std::uint32_t flags)
{
    // An edit takes left before right before centre.
    DWORD style = ES_LEFT;
    if (flags & GUI_ALIGN_LEFT)
        style = ES_LEFT;
    else if (flags & GUI_ALIGN_RIGHT)
        style = ES_RIGHT;
    else if (flags & GUI_ALIGN_CENTER)
        style = ES_CENTER;
    if (flags & GUI_EDIT_NUMBER)
        style |= ES_NUMBER;
    if (flags & GUI_EDIT_READONLY)
        style |= ES_READONLY;
    if (flags & GUI_EDIT_HSCROLL)
        style |= WS_HSCROLL;
    if (flags & GUI_EDIT_AUTOHSCROLL)
        style |= ES_AUTOHSCROLL;
    // A single-line edit is always a tab stop and leaves here, so the vertical scrolling flags and
    // GUI_EDIT_TABSTOP have no effect on it.
    if (!(flags & GUI_EDIT_MULTILINE))
        return style | WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;
    if (flags & GUI_EDIT_VSCROLL)
        style |= WS_VSCROLL;
    if (flags & GUI_EDIT_AUTOVSCROLL)
        style |= ES_AUTOVSCROLL;
    if (flags & GUI_EDIT_TABSTOP)
        style |= WS_TABSTOP;
    // ES_WANTRETURN lets Enter start a new line; without it the dialog manager would take the key
    // for the default button.
    return style | WS_CHILD | WS_VISIBLE | WS_BORDER | ES_WANTRETURN | ES_MULTILINE;
}

// The edit's own procedure goes into its user data, where the subclass procedure finds it.
void edit_subclass(HWND window, std::uint32_t flags)
{
    LONG_PTR own = GetWindowLongPtrA(window, GWLP_WNDPROC);
    // Stored before the new procedure goes in: gui_edit_subclass_proc hands everything to
    // DefWindowProcA while the user data is null, so in the other order a message could bypass the
    // edit's own procedure.
    SetWindowLongPtrA(window, GWLP_USERDATA, own);
    WNDPROC entry = (flags & GUI_EDIT_TABSTOP) ? gui_edit_proc_tabstop : gui_edit_proc_keep_tab;
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry));
}

}  // namespace

// Maps a kind to its window class and full style. An unknown kind returns false and leaves both
// outputs untouched, which is how gui_control_build turns such a request down before any window
// exists.
bool gui_control_class_style(int kind, std::uint32_t flags, const char** class_name, DWORD* style)
{
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    constexpr DWORD list = child | WS_VSCROLL | WS_TABSTOP;
    switch (kind) {
    case GUI_GROUPBOX:
        *class_name = "BUTTON";
        *style = child | BS_GROUPBOX;
        return true;
    case GUI_LABEL:
        *class_name = "STATIC";
        *style = child | label_style(flags);
        return true;
    case GUI_BUTTON:
        *class_name = "BUTTON";
        *style = child | WS_TABSTOP | BS_PUSHBUTTON | button_alignment(flags);
        return true;
    case GUI_CHECKBOX:
        *class_name = "BUTTON";
        *style = child | WS_TABSTOP | BS_CHECKBOX | ((flags & GUI_ALIGN_LEFT) ? BS_LEFTTEXT : 0);
        return true;
    case GUI_EDIT:
        *class_name = "EDIT";
        *style = edit_style(flags);
        return true;
    case GUI_PROGRESSBAR:
        *class_name = PROGRESS_CLASSA;
        *style = child;
        return true;
    case GUI_COMBOBOX:
        *class_name = "COMBOBOX";
        *style = list | CBS_DROPDOWNLIST;
        return true;
    case GUI_RADIOBUTTON:
        *class_name = "BUTTON";
        *style = child | WS_TABSTOP | BS_RADIOBUTTON | ((flags & GUI_ALIGN_LEFT) ? BS_LEFTTEXT : 0);
        return true;
    // CBS_HASSTRINGS makes the owner-drawn list keep the item texts itself, so the CB_ADDSTRING in
    // gui_combobox_add stores a copy instead of the bare pointer.
    case GUI_IMAGE_COMBOBOX:
        *class_name = "COMBOBOX";
        *style = list | CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS;
        return true;
    case GUI_EDIT_COMBOBOX:
        *class_name = "COMBOBOX";
        *style = list | CBS_DROPDOWN;
        return true;
    default:
        return false;
    }
}

int gui_control_build(int kind, const char* text, std::uint32_t flags, int id, int x, int y, int width,
                      int height)
{
    if (gui_control_find(id))
        return GUI_ERR_INIT;
    const char* creation = kind == GUI_PROGRESSBAR ? "CreateWindowEx" : "CreateWindow";
    thread_trace.failed_call = creation;
    const char* class_name = nullptr;
    DWORD style = 0;
    if (!gui_control_class_style(kind, flags, &class_name, &style))
        return GUI_ERR_INIT;

    // Comboboxes take no window text; a progress bar has neither text nor control id.
    bool has_text = kind != GUI_PROGRESSBAR && kind != GUI_COMBOBOX && kind != GUI_IMAGE_COMBOBOX &&
                    kind != GUI_EDIT_COMBOBOX;
    std::uintptr_t control_id = kind == GUI_PROGRESSBAR ? 0 : static_cast<std::uintptr_t>(static_cast<unsigned>(id));
    // Placed in pixels designed at 96 DPI, on this screen's scale.
    HWND window = CreateWindowExA(0, class_name, has_text ? text : nullptr, style, gui_scale(x), gui_scale(y),
                                  gui_scale(width), gui_scale(height),
                                  gui_main_window, reinterpret_cast<HMENU>(control_id), gui_instance, nullptr);
    if (!window) {
        gui_request_fail(creation);
        return GUI_ERR_SYSCALL;
    }
    if (kind == GUI_EDIT && (flags & GUI_EDIT_MULTILINE))
        edit_subclass(window, flags);

    auto* node = static_cast<gui_control*>(gui_mem_alloc(sizeof(gui_control)));
    if (!node) {
        DestroyWindow(window);
        return GUI_ERR_MALLOC;
    }
    node->id = id;
    node->kind = (kind == GUI_IMAGE_COMBOBOX || kind == GUI_EDIT_COMBOBOX) ? GUI_COMBOBOX : kind;
    node->window = window;
    node->next = gui_controls;
    gui_controls = node;

    if (kind != GUI_PROGRESSBAR) {
        HGDIOBJ font = (flags & GUI_FIXED_FONT) ? static_cast<HGDIOBJ>(gui_fixed_font) : GetStockObject(DEFAULT_GUI_FONT);
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    return GUI_SUCCESS;
}

int gui_control_create(int kind, const char* text, std::uint32_t flags, int id, int x, int y, int width,
                       int height)
{
    trace_enter("gui_control_create", &gui_module_table);
    if (!text)
        return GUI_ERR_NULL_POINTER;
    // The registry treats 0 as no control, so gui_control_find could never return one registered
    // under it, nor notice a duplicate.
    if (id == 0)
        return GUI_ERR_INIT;
    // The request lives on this stack frame and carries the caller's text pointer uncopied; both
    // stay valid because the send blocks until the GUI thread has finished.
    gui_control_request request = {kind, text, flags, id, x, y, width, height, nullptr, 0};
    return gui_request_send(GUI_MSG_CREATE_CONTROL, &request, &request.done, &request.result);
}
