// What the information window and the choice dialogs share: their window classes, their place
// over the main window, their creation and their children, their close step and their modal
// loop.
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
    // The configured size (on this screen), not the present one; C++ division truncates toward
    // zero.
    int main_width = 0;
    int main_height = 0;
    gui_window_size(&gui_config, &main_width, &main_height);
    *x = main.left + (main_width - width) / 2;
    *y = main.top + (main_height - height) / 2;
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

bool notification_client_rect(HWND window, RECT* client)
{
    thread_trace.failed_call = "GetClientRect";
    if (GetClientRect(window, client))
        return true;
    gui_request_fail("GetClientRect");
    DestroyWindow(window);
    return false;
}

HWND notification_child_create(HWND parent, const char* class_name, const char* text, DWORD style, int x, int y,
                               int width, int height, int id)
{
    thread_trace.failed_call = "CreateWindow";
    HWND child = CreateWindowExA(0, class_name, text, style, x, y, width, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), gui_instance, nullptr);
    if (!child) {
        gui_request_fail("CreateWindow");
        return nullptr;
    }
    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return child;
}

namespace {

// One running modal loop. Loops nest when a request from another thread opens a pop-up while
// one is up; they live on the GUI thread's stack, innermost first.
struct modal_loop {
    HWND window;
    bool closed;  // the pop-up's close step ran, so the next quit message is its own
    modal_loop* outer;
};

modal_loop* innermost_loop;

bool outer_loop_closed(const modal_loop* loop)
{
    for (const modal_loop* outer = loop->outer; outer; outer = outer->outer) {
        if (outer->closed)
            return true;
    }
    return false;
}

// The pop-up is still up when GetMessageA failed or a foreign quit ended its loop: undo what
// showing it did.
void popup_abandon(HWND window)
{
    EnableWindow(gui_main_window, TRUE);
    if (IsWindow(window))
        DestroyWindow(window);
}

notification_end modal_loop_run(modal_loop* loop)
{
    MSG message = {};
    BOOL got = 0;
    while ((got = notification_get_message(&message, nullptr, 0, 0)) > 0) {
        if (!IsDialogMessageA(loop->window, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(0);
    }
    if (got != 0) {
        thread_trace.failed_call = "GetMessage";
        gui_request_fail("GetMessage");
        popup_abandon(loop->window);
        return notification_failed;
    }
    auto exit_code = static_cast<int>(message.wParam);
    if (!loop->closed) {
        // Someone else asked the thread to end, say by destroying the main window (and this
        // pop-up with it) while the pop-up was up. Swallowing the quit would leave the message
        // loop waiting for ever with no window left, so it goes on, as after the system's own
        // dialogs.
        popup_abandon(loop->window);
        PostQuitMessage(exit_code);
        return notification_quit;
    }
    // A thread has one quit flag: a quit posted before this one was taken (an outer pop-up's
    // close step, or the main window destroyed meanwhile) was taken with it.
    if (outer_loop_closed(loop) || !IsWindow(gui_main_window))
        PostQuitMessage(exit_code);
    return notification_closed;
}

}  // namespace

void notification_close_step(HWND window)
{
    for (modal_loop* loop = innermost_loop; loop; loop = loop->outer) {
        if (loop->window == window)
            loop->closed = true;
    }
    PostQuitMessage(0);
    EnableWindow(gui_main_window, TRUE);
}

notification_end notification_run(HWND window, HWND focus)
{
    EnableWindow(gui_main_window, FALSE);
    modal_loop loop = {window, false, innermost_loop};
    innermost_loop = &loop;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    // Opened after a drop from another program, the pop-up would otherwise stay behind that
    // program's window, and Enter would go there.
    gui_window_activate(window);
    if (focus)
        SetFocus(focus);
    notification_end end = modal_loop_run(&loop);
    innermost_loop = loop.outer;
    return end;
}
