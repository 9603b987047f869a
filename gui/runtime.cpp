// The process entry and its two threads: the first thread becomes the GUI thread and runs the
// message loop; the application thread runs app_main, which hands over the window's
// configuration and then creates the controls through requests.
#include "gui/internal.h"

namespace {

// The start-up handshake. Each side waits only for the other side's signal.
HANDLE configuration_ready;  // raised by gui_window_init
HANDLE window_ready;         // raised by the GUI thread once the main window exists

// Valid until the process ends: the application thread reads it.
gui_app_arguments app_arguments;

void startup_failure(const char* text)
{
    MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONEXCLAMATION);
}

void handshake_close()
{
    if (configuration_ready)
        CloseHandle(configuration_ready);
    if (window_ready)
        CloseHandle(window_ready);
    configuration_ready = nullptr;
    window_ready = nullptr;
}

// True once the configuration is there; false when the application thread ended without
// handing one over, which would otherwise leave this thread waiting for ever.
bool configuration_wait(HANDLE app_thread)
{
    HANDLE waits[2] = {configuration_ready, app_thread};
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

// F1 on the main window or one of its controls, for on_help.
bool help_key(const MSG& message)
{
    HWND window = gui_main_window;
    return gui_config.on_help && message.message == WM_KEYDOWN && message.wParam == VK_F1 && window &&
           (message.hwnd == window || IsChild(window, message.hwnd));
}

// GetMessage's 0 (WM_QUIT) and -1 (an error) both end the loop. The dialog manager gives Tab
// navigation among the controls and turns Enter and Escape into commands.
WPARAM message_loop()
{
    MSG message = {};
    BOOL got = 0;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        if (help_key(message))
            gui_config.on_help();
        else if (!IsDialogMessageA(gui_main_window, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(0);
    }
    return got == 0 ? message.wParam : 0;
}

// Waits for the application thread to end while still answering messages sent to this thread:
// a request that it sent just before the loop ended must not leave both threads waiting.
void app_thread_join(HANDLE thread)
{
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woke != WAIT_OBJECT_0 + 1)
            return;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

DWORD WINAPI gui_app_thread(void* argument)
{
    auto* arguments = static_cast<gui_app_arguments*>(argument);
    if (app_main(arguments->count, arguments->vector) != 0) {
        // Ends the loop on the GUI thread without destroying the window.
        HWND window = gui_main_window;
        if (window)
            SendMessageA(window, WM_DESTROY, 0, 0);
    }
    return 0;
}

void gui_window_init(const gui_window_config* config)
{
    gui_config = *config;
    SetEvent(configuration_ready);
    WaitForSingleObject(window_ready, INFINITE);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    int count = 0;
    char** vector = gui_command_line_split(&count);
    if (!vector) {
        startup_failure("Error Starting Application");
        return 0;
    }
    configuration_ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    window_ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    app_arguments = {count, vector};
    HANDLE app_thread = nullptr;
    if (configuration_ready && window_ready)
        app_thread = CreateThread(nullptr, 0, gui_app_thread, &app_arguments, 0, nullptr);
    if (!app_thread) {
        startup_failure("Error Starting Application");
        handshake_close();
        gui_mem_free(vector);
        return 0;
    }
    if (!configuration_wait(app_thread)) {
        // app_main returned without a window to run: nothing to show, nothing to loop over.
        CloseHandle(app_thread);
        handshake_close();
        gui_mem_free(vector);
        return 0;
    }
    if (!gui_window_create(instance)) {
        // The application thread stays waiting in gui_window_init and ends with the process.
        startup_failure("Window Creation Failed");
        return 0;
    }
    SetEvent(window_ready);

    WPARAM exit_code = message_loop();

    // From here on requests are refused; one already on its way is still answered while the
    // application thread is joined, before anything it could use is freed.
    gui_main_window = nullptr;
    app_thread_join(app_thread);
    CloseHandle(app_thread);
    gui_window_unregister(instance);
    DeleteObject(gui_fixed_font);
    gui_fixed_font = nullptr;
    gui_mem_free(vector);
    gui_controls_free();
    handshake_close();
    return static_cast<int>(exit_code);
}
