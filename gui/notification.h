// The notification request and the pieces of notification_perform that live in files of their
// own: message boxes, the information window and the two choice dialogs.
#pragma once

#include <windows.h>

#include <cstdint>

// Lives on the requester's stack for the length of the call; fields a kind does not use are zero.
struct notification_request {
    const char* message;
    const char* title;
    std::int32_t kind;
    std::int32_t* answer;
    const char* const* items;
    std::uint32_t initial_index;
    std::uint32_t count;
    std::int32_t* flags;
    HANDLE done;
    int result;
    const char* extra;  // kind 9: a third button's text, or null
};

// Shows the notification on the GUI thread and returns a gui result code.
int notification_perform(const char* message, const char* title, std::int32_t kind, std::int32_t* answer,
                         const char* const* items, std::uint32_t initial_index, std::uint32_t count,
                         std::int32_t* flags, const char* extra = nullptr);

// Kinds 0 to 6.
int notification_message_box(const char* message, const char* title, std::int32_t kind, std::int32_t* answer);

// Kind 7: message names the file whose text is shown.
int notification_information(const char* file_name, const char* title);

// Kinds 8 and 9.
int notification_select_one(const char* prompt, const char* title, const char* const* items, std::uint32_t count,
                            std::uint32_t initial_index, std::int32_t* answer);
int notification_select_multiple(const char* prompt, const char* title, const char* const* items,
                                 std::uint32_t count, std::int32_t* flags, std::int32_t* answer,
                                 const char* extra = nullptr);

// ---- Shared by the information window and the choice dialogs ----

// A toolkit window class registered at the first request of its kind and never again, also
// when that registration failed: later requests then fail at window creation.
struct notification_class {
    const char* name;
    WNDPROC procedure;
    bool attempted;
};

// Registers the class on its first use. False (the failure recorded as "RegisterClassEx") when
// this very call failed to register it.
bool notification_class_register(notification_class* window_class);

// The position of a width by height pop-up centred on the main window's configured size: each
// halving truncates toward zero. False (recorded as "GetWindowRect") when the main window's
// rectangle cannot be read.
bool notification_centre(int width, int height, int* x, int* y);

// Creates the hidden pop-up of a toolkit class (recorded as "CreateWindowEx" on failure).
HWND notification_window_create(const char* class_name, const char* title, int x, int y, int width, int height);

// Reads the pop-up's client rectangle. On failure (recorded as "GetClientRect") the pop-up is
// destroyed with its children.
bool notification_client_rect(HWND window, RECT* client);

// A child control of a pop-up with DEFAULT_GUI_FONT; null on failure (recorded as
// "CreateWindow").
HWND notification_child_create(HWND parent, const char* class_name, const char* text, DWORD style, int x, int y,
                               int width, int height, int id);

// The close step of every pop-up, called from its WM_CLOSE before the default processing
// destroys it: ends the pop-up's modal loop with the quit message and gives the main window
// back first, so that activation returns to it.
void notification_close_step(HWND window);

// How a modal loop ended.
enum notification_end {
    notification_closed,  // the pop-up's close step ran: the quit message was its own
    notification_quit,    // a quit message it did not cause: the pop-up is gone, the quit posted again
    notification_failed,  // GetMessageA failed (recorded as "GetMessage"): the pop-up is gone
};

// Disables the main window, shows the built pop-up, gives the focus to `focus` when that is not
// null, and runs the pop-up's modal loop until it ends. Every end leaves the main window
// enabled; after a quit message that was not its own, the same quit (with its exit code) is
// posted again, so that the loop it was meant for ends as well and the process can exit.
notification_end notification_run(HWND window, HWND focus);

// The message source of the modal loops; tests put a failing one in its place.
extern BOOL(WINAPI* notification_get_message)(LPMSG message, HWND window, UINT first, UINT last);
