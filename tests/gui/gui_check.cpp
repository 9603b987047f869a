/*
 * Counts check results, turns them into the process's exit code, and lets the application thread
 * run code on the GUI thread. Checks update atomic counters that an exit handler reads, while a
 * separate thread ends the process if the run takes too long. Work for the GUI thread travels as
 * WM_COMMAND messages to the main window under reserved ids. The program's command handler must
 * pass these to check_runner_command, and check_runner_create has to succeed before anything is
 * run or flushed that way.
 */
#include "tests/gui/gui_check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> checks{0};
std::atomic<int> failures{0};
std::atomic<bool> finished{false};
const char* program_name = "gui test";

// Long enough for the slowest Wine start; a run that needs it has hung.
constexpr DWORD watchdog_ms = 90000;

// A static initialiser runs on the process's first thread, before WinMain.
DWORD gui_thread = GetCurrentThreadId();

void (*exit_checks)();

void summary()
{
    // Runs before the counters are read, so that checks made in it still count.
    if (exit_checks)
        exit_checks();
    int total = checks.load();
    int failed = failures.load();
    bool ended = finished.load();
    if (!ended)
        std::printf("%s: the program ended before its last step\n", program_name);
    // A run without a single check fails too, so a program that skipped its work cannot pass.
    if (failed == 0 && ended && total > 0) {
        std::printf("%s: all %d checks passed\n", program_name, total);
        std::fflush(stdout);
        return;
    }
    std::printf("%s: %d of %d checks FAILED\n", program_name, failed, total);
    std::fflush(stdout);
    // An exit handler must not call exit again, so _exit sets the code. It does not flush stdio,
    // hence the flush before it.
    _exit(1);
}

DWORD WINAPI watchdog(void*)
{
    Sleep(watchdog_ms);
    std::printf("%s: FAILED, still running after %lu ms\n", program_name, static_cast<unsigned long>(watchdog_ms));
    std::fflush(stdout);
    // Not ExitProcess: a hung thread may hold what an orderly exit waits for.
    TerminateProcess(GetCurrentProcess(), 2);
    return 2;
}

struct window_search {
    const char* class_name;
    const char* title;
    HWND found;
};

// Returning FALSE stops the enumeration at the first match; a null title accepts any title.
BOOL CALLBACK window_match(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<window_search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId())
        return TRUE;
    char name[256] = {};
    char text[256] = {};
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, text, sizeof text);
    if (std::strcmp(name, search->class_name) == 0 && (!search->title || std::strcmp(text, search->title) == 0)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

bool window_found(void* context)
{
    auto* search = static_cast<window_search*>(context);
    EnumWindows(window_match, reinterpret_cast<LPARAM>(search));
    return search->found != nullptr;
}

}  // namespace

bool check_record(bool passed, const char* file, int line, const char* condition, const char* format, ...)
{
    ++checks;
    if (passed)
        return true;
    ++failures;
    const char* base = std::strrchr(file, '/');
    std::printf("FAIL %s:%d: %s: ", base ? base + 1 : file, line, condition);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    std::fflush(stdout);
    return false;
}

void check_begin(const char* program)
{
    program_name = program;
    std::atexit(summary);
    HANDLE thread = CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

void check_at_exit(void (*function)())
{
    exit_checks = function;
}

void check_finished()
{
    finished.store(true);
}

DWORD check_gui_thread_id()
{
    return gui_thread;
}

bool check_wait_until(bool (*predicate)(void*), void* context, DWORD bound_ms)
{
    // The predicate is tried before the clock is read, so a bound of 0 still gets one try.
    ULONGLONG end = GetTickCount64() + bound_ms;
    for (;;) {
        if (predicate(context))
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(10);
    }
}

HWND check_gui_focus()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(gui_thread, &info))
        return nullptr;
    return info.hwndFocus;
}

HWND check_find_window(const char* class_name, const char* title, DWORD bound_ms)
{
    window_search search = {class_name, title, nullptr};
    check_wait_until(window_found, &search, bound_ms);
    return search.found;
}

#include "gui/internal.h"

namespace {
constexpr int flush_first_id = check_runner_id + 1;
constexpr int flush_second_id = check_runner_id + 2;
HANDLE flushed;
void (*runner_function)(void*);
void* runner_context;

// Must run on the GUI thread, as the keyboard state calls act on the calling thread's own table.
// The high bit, 0x80, means the key is down.
void control_key_set(void* context)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE state = *static_cast<bool*>(context) ? 0x80 : 0;
    keys[VK_CONTROL] = state;
    keys[VK_LCONTROL] = state;
    SetKeyboardState(keys);
}
}  // namespace

bool check_runner_create()
{
    // Auto-reset: a successful wait consumes the signal, so the next flush starts unsignalled.
    flushed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Tiny and disabled: they never take the focus or a click of their own.
    for (int id = check_runner_id; id <= flush_second_id; ++id) {
        if (gui_control_create(GUI_BUTTON, "", 0, id, 0, 0, 1, 1) != GUI_SUCCESS)
            return false;
        EnableWindow(gui_control_find(id)->window, FALSE);
    }
    return flushed != nullptr;
}

// Call it from a thread other than the GUI thread, which would wait here for messages that only it
// can handle. A posted key shows why there are two markers: its WM_CHAR is queued behind the first
// marker but ahead of the second. Returns false if the second is not reached within 10 seconds.
bool check_flush()
{
    PostMessageA(gui_main_window, WM_COMMAND, MAKEWPARAM(flush_first_id, BN_CLICKED), 0);
    return WaitForSingleObject(flushed, 10000) == WAIT_OBJECT_0;
}

// SendMessageA returns only after the function has run, so context may point to a local of the
// caller. The function and context sit in one pair of globals, so calls must not overlap.
void check_run_on_gui_thread(void (*function)(void*), void* context)
{
    runner_function = function;
    runner_context = context;
    SendMessageA(gui_main_window, WM_COMMAND, MAKEWPARAM(check_runner_id, BN_CLICKED), 0);
    runner_function = nullptr;
    runner_context = nullptr;
}

bool check_runner_command(int id)
{
    if (id == flush_first_id) {
        // Characters made from keys handled before the first marker were queued after it.
        PostMessageA(gui_main_window, WM_COMMAND, MAKEWPARAM(flush_second_id, BN_CLICKED), 0);
        return true;
    }
    if (id == flush_second_id) {
        SetEvent(flushed);
        return true;
    }
    if (id != check_runner_id)
        return false;
    if (runner_function)
        runner_function(runner_context);
    return true;
}

void check_post_key(HWND window, UINT key)
{
    // The scan code goes in bits 16 to 23 and the repeat count of 1 in the low bits. The key-up
    // message also sets bit 30, key was down, and bit 31, key is being released.
    LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageA(window, WM_KEYDOWN, key, scan | 1);
    PostMessageA(window, WM_KEYUP, key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

void check_gui_control_key(bool down)
{
    check_run_on_gui_thread(control_key_set, &down);
}
