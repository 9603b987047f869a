// Carrying an operation to the GUI thread: a request record sent to the main window, a
// per-request semaphore, and the GUI thread's failure details handed back through two globals.
#include "gui/internal.h"

namespace {
// The GUI thread always writes a gui result code (0 to 4); this marks a request nobody took.
constexpr int request_pending = -1;
}  // namespace

int gui_request_send(UINT message, void* record, HANDLE* done, int* result)
{
    // Before the main window exists, or once it is gone, SendMessage delivers nothing and the
    // wait would never end.
    HWND window = gui_main_window;
    if (!window || !IsWindow(window))
        return GUI_ERR_INIT;
    *done = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    if (!*done) {
        thread_trace.failed_call = "CreateSemaphore";
        return GUI_ERR_SYSCALL;
    }
    // The send is synchronous: when it returns, the GUI thread has written result and released
    // done, or the window went away meanwhile and nothing will ever release it.
    *result = request_pending;
    SendMessageA(window, message, 0, reinterpret_cast<LPARAM>(record));
    int code = *result;
    if (code == request_pending) {
        CloseHandle(*done);
        *done = nullptr;
        return GUI_ERR_INIT;
    }
    WaitForSingleObject(*done, INFINITE);
    CloseHandle(*done);
    *done = nullptr;
    SetLastError(gui_last_error);
    thread_trace.failed_call = gui_failing_call;
    return code;
}

void gui_request_fail(const char* call)
{
    gui_last_error = GetLastError();
    gui_failing_call = call;
    thread_trace.failed_call = call;
}
