// The main window procedure: the one place where the application's callbacks are called, where
// requests from other threads are carried out, and where the focus is carried across
// deactivation. One small function per message.
#include "gui/internal.h"
#include "gui/main_window.h"
#include "gui/notification.h"

namespace {

// Take the focus, and learn the id under which the taskbar announces the window's button.
LRESULT on_create(HWND window)
{
    SetFocus(window);
    gui_taskbar_message = RegisterWindowMessageA("TaskbarButtonCreated");
    return 0;
}

// Ends the message loop. Also reached without destroying the window, when the application
// thread reports a failed start.
LRESULT on_destroy()
{
    PostQuitMessage(0);
    return 0;
}

// Remember the focused control when the user switches away (wParam exactly WA_INACTIVE: not
// while minimized). No default processing: it would move the focus itself.
LRESULT on_activate(WPARAM wparam)
{
    if (wparam == 0)
        gui_focus_window = GetFocus();
    return 0;
}

// Back on the window: give the focus to the control that had it.
LRESULT on_setfocus()
{
    if (gui_focus_window)
        SetFocus(gui_focus_window);
    return 0;
}

LRESULT on_paint(HWND window, WPARAM wparam, LPARAM lparam)
{
    if (!gui_config.on_paint)
        return DefWindowProcA(window, WM_PAINT, wparam, lparam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    gui_config.on_paint(dc);
    EndPaint(window, &paint);
    return 0;
}

// on_close may keep the window open; without it on_command hears id 0 before the window goes,
// whatever it does.
LRESULT on_close(HWND window)
{
    if (gui_config.on_close) {
        if (gui_config.on_close() != 0)
            return 0;
    } else if (gui_config.on_command) {
        gui_config.on_command(0);
    }
    DestroyWindow(window);
    return 0;
}

// Check boxes are not automatic: the mark flips here, before on_command looks at it. A combobox
// counts only when its selection changed, not when its list opens or closes.
LRESULT on_command(HWND window, WPARAM wparam)
{
    int id = LOWORD(wparam);
    int kind = 0;
    if (gui_control_kind(id, &kind) != GUI_SUCCESS)
        return 0;
    if (kind == GUI_COMBOBOX && HIWORD(wparam) != CBN_SELCHANGE)
        return 0;
    if (kind == GUI_CHECKBOX) {
        UINT mark = IsDlgButtonChecked(window, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        CheckDlgButton(window, id, mark);
    }
    bool commanding = kind == GUI_BUTTON || kind == GUI_CHECKBOX || kind == GUI_COMBOBOX || kind == GUI_RADIOBUTTON;
    if (commanding && gui_config.on_command)
        gui_config.on_command(id);
    return 0;
}

// The application's item of the system menu; every other system command is the system's.
LRESULT on_syscommand(HWND window, WPARAM wparam, LPARAM lparam)
{
    if ((wparam & 0xFFF0) == GUI_SYSTEM_MENU_COMMAND && gui_config.system_menu_text && gui_config.on_system_menu) {
        gui_config.on_system_menu();
        return 0;
    }
    return DefWindowProcA(window, WM_SYSCOMMAND, wparam, lparam);
}

LRESULT on_create_control(gui_control_request* request)
{
    request->result = gui_control_build(request->kind, request->text, request->flags, request->id, request->x,
                                        request->y, request->width, request->height);
    ReleaseSemaphore(request->done, 1, nullptr);
    return 0;
}

LRESULT on_notify(notification_request* request)
{
    request->result = notification_perform(request->message, request->title, request->kind, request->answer,
                                           request->items, request->initial_index, request->count, request->flags,
                                           request->extra);
    ReleaseSemaphore(request->done, 1, nullptr);
    return 0;
}

// Paths handed over by gui_window_open, as a drop would bring them.
LRESULT on_open_paths(gui_open_paths* block)
{
    if (gui_config.on_drop) {
        unsigned int given = block->count;
        gui_config.on_drop(&given, block->paths);
    }
    gui_mem_free(block);
    return 0;
}

LRESULT on_set_focus_request(LPARAM lparam)
{
    SetFocus(reinterpret_cast<HWND>(lparam));
    return 0;
}

// The taskbar created (or, after a restart of the shell, recreated) the window's button.
LRESULT on_taskbar_button_created()
{
    gui_taskbar_init();
    return 0;
}

}  // namespace

LRESULT CALLBACK gui_main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        return on_create(window);
    case WM_DESTROY:
        return on_destroy();
    case WM_ACTIVATE:
        return on_activate(wparam);
    case WM_SETFOCUS:
        return on_setfocus();
    case WM_PAINT:
        return on_paint(window, wparam, lparam);
    case WM_CLOSE:
        return on_close(window);
    case WM_DRAWITEM:
        return main_window_on_drawitem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
    case WM_MEASUREITEM:
        return main_window_on_measureitem(wparam, reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
    case WM_COMMAND:
        return on_command(window, wparam);
    case WM_DROPFILES:
        return main_window_on_dropfiles(reinterpret_cast<HDROP>(wparam));
    case WM_SYSCOMMAND:
        return on_syscommand(window, wparam, lparam);
    case GUI_MSG_CREATE_CONTROL:
        return on_create_control(reinterpret_cast<gui_control_request*>(lparam));
    case GUI_MSG_NOTIFY:
        return on_notify(reinterpret_cast<notification_request*>(lparam));
    case GUI_MSG_SET_FOCUS:
        return on_set_focus_request(lparam);
    case GUI_MSG_OPEN_PATHS:
        return on_open_paths(reinterpret_cast<gui_open_paths*>(lparam));
    default:
        break;
    }
    // A registered message id is never 0, so an unregistered one matches nothing.
    if (gui_taskbar_message != 0 && message == gui_taskbar_message)
        return on_taskbar_button_created();
    return DefWindowProcA(window, message, wparam, lparam);
}
