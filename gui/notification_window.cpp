// What the information window and the choice dialogs share: their window classes, their place
// over the main window, their creation and their modal loop.
#include "gui/internal.h"
#include "gui/notification.h"

BOOL(WINAPI* notification_get_message)(LPMSG, HWND, UINT, UINT) = GetMessageA;

namespace {
// A pop-up over the main window that stays on top of it and has no sizing border.
constexpr DWORD popup_extended_style = WS_EX_COMPOSITED | WS_EX_DLGMODALFRAME;
constexpr DWORD popup_style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
}  // namespace

bool notification_class_register(notification_class* window_class)
{
    if (window_class->attempted)
        return true;
    window_class->attempted = true;
    WNDCLASSEXA description = {};
    description.cbSize = sizeof description;
    description.style = 0;
    description.lpfnWndProc = window_class->procedure;
    description.hInstance = gui_instance;
    description.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    description.hbrBackground = gui_config.background;
    description.lpszClassName = window_class->name;
    thread_trace.failed_call = "RegisterClassEx";
    if (RegisterClassExA(&description) == 0) {
        gui_request_fail("RegisterClassEx");
        return false;
    }
    return true;
}

bool notification_centre(int width, int height, int* x, int* y)
{
    RECT main = {};
    thread_trace.failed_call = "GetWindowRect";
    if (!GetWindowRect(gui_main_window, &main)) {
        gui_request_fail("GetWindowRect");
        return false;
    }
    // The configured size, not the present one; C++ division truncates toward zero.
    *x = main.left + (gui_config.width - width) / 2;
    *y = main.top + (gui_config.height - height) / 2;
    return true;
}

HWND notification_window_create(const char* class_name, const char* title, int x, int y, int width, int height)
{
    thread_trace.failed_call = "CreateWindowEx";
    HWND window = CreateWindowExA(popup_extended_style, class_name, title, popup_style, x, y, width, height,
                                  gui_main_window, nullptr, gui_instance, nullptr);
    if (!window)
        gui_request_fail("CreateWindowEx");
    return window;
}

bool notification_modal_loop(HWND window)
{
    MSG message = {};
    BOOL got = 0;
    while ((got = notification_get_message(&message, nullptr, 0, 0)) > 0) {
        if (!IsDialogMessageA(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(0);
    }
    if (got == 0)
        return true;
    thread_trace.failed_call = "GetMessage";
    gui_request_fail("GetMessage");
    // The close step never ran: undo what showing the pop-up did. The window may already be
    // gone if the failure came after its close.
    EnableWindow(gui_main_window, TRUE);
    if (IsWindow(window))
        DestroyWindow(window);
    return false;
}
