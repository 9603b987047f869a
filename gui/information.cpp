// Kind 7, GUI_INFORMATION: the whole text of a file in a read-only, scrolling edit that fills a
// 400 by 400 pop-up over the main window, with an OK button below it. The pop-up is modal like
// the choice dialogs: the main window is disabled while it is up, and the request ends when the
// user closes it (OK, Enter, Escape or the close box).
#include "gui/internal.h"
#include "gui/notification.h"

#include <cstdio>

namespace {

LRESULT CALLBACK information_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

notification_class information_class = {"GUI_INFORMATION", information_window_proc, false};

constexpr int window_size = 400;
constexpr int margin = 7;
constexpr int button_width = 86;
constexpr int button_height = 24;
constexpr int id_text = 3;

LRESULT CALLBACK information_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case WM_CLOSE:
        notification_close_step(window);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// The whole file as one zero-terminated text in a toolkit heap block of size + 1 bytes, or a
// result code: GUI_ERR_INIT when it cannot be opened or read or is empty, GUI_ERR_MALLOC.
int file_text_read(const char* file_name, char** text)
{
    std::FILE* file = std::fopen(file_name, "rb");
    if (!file)
        return GUI_ERR_INIT;
    int result = GUI_ERR_INIT;
    char* buffer = nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size >= 0) {
        buffer = static_cast<char*>(gui_mem_alloc(static_cast<std::size_t>(size) + 1));
        result = buffer ? GUI_ERR_INIT : GUI_ERR_MALLOC;
    }
    // One item of size bytes: an empty file reads no item and is refused like an unreadable one.
    if (buffer && std::fseek(file, 0, SEEK_SET) == 0) {
        buffer[size] = 0;
        if (std::fread(buffer, static_cast<std::size_t>(size), 1, file) == 1)
            result = GUI_SUCCESS;
    }
    std::fclose(file);
    if (result != GUI_SUCCESS) {
        gui_mem_free(buffer);
        return result;
    }
    *text = buffer;
    return GUI_SUCCESS;
}

// An edit control breaks lines only at CR LF: a copy of text with every lone LF made CR LF, in
// a toolkit heap block; null when it cannot be allocated.
char* line_breaks_widen(const char* text)
{
    std::size_t length = 0;
    std::size_t lone = 0;
    for (const char* p = text; *p; ++p, ++length) {
        if (*p == '\n' && (p == text || p[-1] != '\r'))
            ++lone;
    }
    // Cannot wrap: the text itself already fits in memory twice over.
    auto* wide = static_cast<char*>(gui_mem_alloc(length + lone + 1));
    if (!wide)
        return nullptr;
    char* out = wide;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' && (p == text || p[-1] != '\r'))
            *out++ = '\r';
        *out++ = *p;
    }
    *out = 0;
    return wide;
}

HWND child_create(HWND parent, const char* class_name, const char* text, DWORD style, const RECT& place, int id)
{
    return notification_child_create(parent, class_name, text, style, place.left, place.top, place.right - place.left,
                                     place.bottom - place.top, id);
}

// The hidden window with its text and its button; null on failure, with nothing left behind.
HWND window_build(const char* title, const char* text)
{
    if (!notification_class_register(&information_class))
        return nullptr;
    int x = 0;
    int y = 0;
    const int size = gui_scale(window_size);
    const int gap = gui_scale(margin);
    const int ok_width = gui_scale(button_width);
    const int ok_height = gui_scale(button_height);
    // Unlike a choice dialog's, a negative position stays as it is.
    if (!notification_centre(size, size, &x, &y))
        return nullptr;
    HWND window = notification_window_create(information_class.name, title, x, y, size, size);
    if (!window)
        return nullptr;
    RECT client = {};
    if (!notification_client_rect(window, &client))
        return nullptr;
    int button_top = client.bottom - gap - ok_height;
    RECT text_place = {gap, gap, client.right - gap, button_top - gap};
    RECT button_place = {(client.right - ok_width) / 2, button_top, (client.right + ok_width) / 2,
                         button_top + ok_height};
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    constexpr DWORD text_style =
        child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;
    HWND edit = child_create(window, "EDIT", text, text_style, text_place, id_text);
    HWND button = edit ? child_create(window, "BUTTON", "OK", child | WS_TABSTOP | BS_DEFPUSHBUTTON, button_place, IDOK)
                       : nullptr;
    if (!button) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

}  // namespace

int notification_information(const char* file_name, const char* title)
{
    char* text = nullptr;
    int result = file_text_read(file_name, &text);
    if (result != GUI_SUCCESS)
        return result;
    char* shown = line_breaks_widen(text);
    gui_mem_free(text);
    if (!shown)
        return GUI_ERR_MALLOC;
    result = GUI_ERR_SYSCALL;
    HWND window = window_build(title, shown);
    // The edit keeps its own copy of the text.
    gui_mem_free(shown);
    // Start on the button, not inside the text, so that Enter closes at once. A quit message
    // from elsewhere ends the window as its close box would.
    if (window && notification_run(window, GetDlgItem(window, IDOK)) != notification_failed)
        result = GUI_SUCCESS;
    return result;
}
