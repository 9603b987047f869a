/*
 * Lets a checker thread operate the windows of its own process while the GUI thread sits in a
 * dialog: it finds windows, reads texts, clicks, types and waits. driver_main_window_create has to
 * come first, on the thread that is to own the GUI, because it records that thread and installs
 * the hook on it. A drain posts a numbered message to that thread and waits until the hook has
 * seen it retrieved. Waits are bounded, and one that runs out ends the whole process with code 3,
 * since a blocked GUI thread could not be unwound.
 */
#include "tests/gui/dialog_driver.h"

#include "gui/internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

DWORD gui_thread;
HHOOK retrieval_hook;
UINT drain_message;
// Numbers the drains 1, 2, 3 and so on; drains_seen holds the highest number retrieved so far.
std::atomic<unsigned> drains_posted{0};
std::atomic<unsigned> drains_seen{0};

// Runs on the GUI thread for whichever loop takes the message, a dialog's own included. A message
// without a window is dropped by DispatchMessage, so this is the one place to notice it. Peeks
// that leave it in the queue don't count.
LRESULT CALLBACK retrieval_watch(int code, WPARAM wparam, LPARAM lparam)
{
    auto* message = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE && message->hwnd == nullptr && message->message == drain_message) {
        unsigned seen = static_cast<unsigned>(message->wParam);
        // Never goes back. Only the GUI thread stores here, so the separate load and store can't
        // lose an update.
        if (seen > drains_seen.load())
            drains_seen.store(seen);
    }
    return CallNextHookEx(retrieval_hook, code, wparam, lparam);
}

// A null class or title matches anything.
struct window_search {
    const char* class_name;
    const char* title;
    HWND except;
    HWND found;
};

BOOL CALLBACK window_match(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<window_search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Foreign processes are ruled out first, so that no text is ever requested from their windows.
    if (process != GetCurrentProcessId() || window == search->except || !IsWindowVisible(window))
        return TRUE;
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    if (search->class_name && std::strcmp(name, search->class_name) != 0)
        return TRUE;
    // Last, because it needs an answer from the window's thread.
    if (search->title && driver_text(window) != search->title)
        return TRUE;
    search->found = window;
    return FALSE;
}

// The 64-bit tick count doesn't wrap in practice, so plain comparison is enough.
ULONGLONG deadline(DWORD bound_ms)
{
    return GetTickCount64() + bound_ms;
}

}  // namespace

bool driver_main_window_create(int x, int y)
{
    gui_thread = GetCurrentThreadId();
    drain_message = RegisterWindowMessageA("quorvane test drain");
    if (!retrieval_hook)
        retrieval_hook = SetWindowsHookExA(WH_GETMESSAGE, retrieval_watch, nullptr, gui_thread);
    gui_window_config config = {};
    config.title = "Quorvane test";
    config.width = driver_main_width;
    config.height = driver_main_height;
    config.x = x;
    config.y = y;
    config.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    gui_config = config;
    if (!gui_window_create(GetModuleHandleA(nullptr)))
        return false;
    ShowWindow(gui_main_window, SW_SHOWNORMAL);
    UpdateWindow(gui_main_window);
    return retrieval_hook != nullptr;
}

// Call it on the GUI thread, as a window can only be destroyed by the thread that made it. The
// hook stays for the next create.
void driver_main_window_destroy()
{
    if (gui_main_window)
        DestroyWindow(gui_main_window);
    gui_main_window = nullptr;
    MSG message;
    // Discards what is left in the queue, a WM_QUIT included, so that it can't end a later message
    // loop.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    gui_window_unregister(GetModuleHandleA(nullptr));
    DeleteObject(gui_fixed_font);
    gui_fixed_font = nullptr;
}

void driver_give_up(const std::string& why)
{
    std::printf("checker gave up: %s\n", why.c_str());
    std::fflush(stdout);
    // Skips destructors and exit handlers, which could wait for the blocked GUI thread; hence the
    // flush by hand.
    std::_Exit(3);
}

HWND driver_window_find(const char* class_name, const char* title, HWND except)
{
    window_search search = {class_name, title, except, nullptr};
    EnumWindows(window_match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND driver_window_wait(const char* class_name, const char* title, DWORD bound_ms, HWND except)
{
    ULONGLONG end = deadline(bound_ms);
    for (;;) {
        // Searched before the time is checked, so even a bound of 0 gets one try.
        HWND found = driver_window_find(class_name, title, except);
        if (found)
            return found;
        if (GetTickCount64() >= end)
            driver_give_up(std::string("no window of class ") + (class_name ? class_name : "(any)") + " titled " +
                           (title ? title : "(any)"));
        Sleep(20);
    }
}

void driver_window_gone_wait(HWND window, DWORD bound_ms)
{
    ULONGLONG end = deadline(bound_ms);
    while (IsWindow(window)) {
        if (GetTickCount64() >= end)
            driver_give_up("a window stayed up");
        Sleep(20);
    }
}

// Returns false if the flag behind returned is set first: the call under test is over and its loop
// may no longer take messages.
bool driver_gui_drain(DWORD bound_ms, const std::atomic<bool>* returned)
{
    unsigned mark = ++drains_posted;
    if (!PostThreadMessageA(gui_thread, drain_message, mark, 0))
        driver_give_up("cannot post to the GUI thread");
    ULONGLONG end = deadline(bound_ms);
    // The third drain waits for 3 or more. Posted messages keep their order, so those posted
    // earlier have been retrieved by then.
    while (drains_seen.load() < mark) {
        if (returned && returned->load())
            return false;
        if (GetTickCount64() >= end)
            driver_give_up("the GUI thread did not take its messages");
        Sleep(10);
    }
    // The hook runs as the message is retrieved; one round trip more lets it be handled.
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(gui_main_window, WM_NULL, 0, 0, SMTO_NORMAL, bound_ms, &ignored))
        driver_give_up("the GUI thread did not answer");
    return true;
}

// GetFocus would only answer for the calling thread. Null means no focus or no answer.
HWND driver_gui_focus()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(gui_thread, &info))
        return nullptr;
    return info.hwndFocus;
}

// Longer texts are cut to 2047 characters.
std::string driver_text(HWND window)
{
    char text[2048] = {};
    // WM_GETTEXT through a bounded send: a window of a blocked thread must not block the checker.
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 20000,
                             &copied))
        driver_give_up("no answer to WM_GETTEXT");
    text[sizeof text - 1] = 0;
    return text;
}

// In the parent's client coordinates. The count of 2 makes MapWindowPoints treat the rectangle as
// its two corners.
RECT driver_child_rect(HWND child)
{
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Posted, not sent, so that the dialog's loop sees the key. The low word is a repeat count of 1,
// the scan code starts at bit 16, and bits 30 and 31 mark a release: Tab, scan code 0x0F, gives
// 0x000F0001 and 0xC00F0001.
void driver_key(HWND window, UINT key)
{
    UINT scan = MapVirtualKeyA(key, MAPVK_VK_TO_VSC);
    PostMessageA(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

// The pointers stay valid until the next call. They are taken only after the last push_back, since
// growing the vector moves the strings.
std::vector<const char*> driver_item_texts(std::size_t count)
{
    static std::vector<std::string> names;
    names.clear();
    for (std::size_t i = 0; i < count; ++i)
        names.push_back("item " + std::to_string(i));
    std::vector<const char*> texts;
    for (const std::string& name : names)
        texts.push_back(name.c_str());
    return texts;
}

namespace {

// Empties the wanted name to report a match.
BOOL CALLBACK class_match(HWND window, LPARAM context)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != *reinterpret_cast<std::string*>(context))
        return TRUE;
    *reinterpret_cast<std::string*>(context) = "";
    return FALSE;
}

}  // namespace

// Looks at the calling thread's top-level windows only, hidden ones included.
bool driver_thread_has_window(const char* class_name)
{
    std::string wanted = class_name;
    EnumThreadWindows(GetCurrentThreadId(), class_match, reinterpret_cast<LPARAM>(&wanted));
    return wanted.empty();
}

// Returns once the click has been handled.
void driver_click(HWND button)
{
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 20000, &ignored))
        driver_give_up("no answer to BM_CLICK");
}

// Start it after the main window exists, as that handle is copied here and is the one window left
// alone.
driver_nothing_shown::driver_nothing_shown()
{
    HWND main = gui_main_window;
    thread_ = std::thread([this, main] {
        while (!done_.load()) {
            HWND shown = driver_window_find(nullptr, nullptr, main);
            if (shown) {
                seen_.store(true);
                // Whatever it is, a cancel or an OK closes it.
                PostMessageA(shown, WM_COMMAND, IDCANCEL, 0);
                PostMessageA(shown, WM_COMMAND, IDOK, 0);
                PostMessageA(shown, WM_CLOSE, 0, 0);
            }
            Sleep(20);
        }
    });
}

driver_nothing_shown::~driver_nothing_shown()
{
    stop();
}

// True if no window was seen. May be called again; the destructor does so, because destroying a
// thread not yet joined would end the program.
bool driver_nothing_shown::stop()
{
    done_.store(true);
    if (thread_.joinable())
        thread_.join();
    return !seen_.load();
}
