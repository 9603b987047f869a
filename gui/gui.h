// The window toolkit: one main window with child controls, driven from two threads.
//
// The toolkit owns the process entry (WinMain): the first thread becomes the GUI thread and runs
// the message loop; a second thread, the application thread, runs the application's app_main.
// Operations that must run on the GUI thread (control creation) travel there as requests and
// block the caller until they are done; the others act directly on the calling thread.
// Every operation that returns a gui result code (trace/trace.h) stamps callee and module of the
// calling thread's trace_context on entry. Text is 8-bit ANSI throughout.
#pragma once

#include "trace/trace.h"

#include <windows.h>

#include <cstdint>

// ---- The main window's configuration ----

// Bits of gui_window_config.flags; all others are ignored.
enum : std::uint32_t {
    GUI_WINDOW_NO_MINIMIZE = 0x1,  // no minimize box
    GUI_WINDOW_MODAL_FRAME = 0x2,  // WS_EX_DLGMODALFRAME
};

// Filled by the application and handed over once with gui_window_init, which copies it: the
// caller's record and its title and icon texts need to live only until that call returns.
// A null callback selects the default behaviour; callback results other than on_close's are
// ignored.
struct gui_window_config {
    const char* title;
    int width;        // outer size, pixels
    int height;
    int x;            // -1 in either coordinate lets the system choose both
    int y;
    HBRUSH background;  // a brush, or a system colour index plus one
    std::uint32_t flags;
    const char* icon;   // resource name or MAKEINTRESOURCE id in the process's resources; null: none
    // Control commands; with on_close null also id 0 just before the window closes.
    int (*on_command)(int id);
    // Files dropped on the window; null: the window accepts no drops. The count is read through
    // the pointer and must not be changed; paths and array are freed when the callback returns.
    int (*on_drop)(unsigned int* count, char** paths);
    // Asked when the user closes the window; non-zero keeps it open.
    int (*on_close)();
    // Paints the client area between BeginPaint and EndPaint; null: default painting.
    int (*on_paint)(HDC dc);
};

// ---- Controls ----

enum : int {
    GUI_GROUPBOX = 1,
    GUI_LABEL = 2,
    GUI_BUTTON = 3,
    GUI_CHECKBOX = 4,       // toggled by the main window before on_command sees it
    GUI_EDIT = 5,
    GUI_PROGRESSBAR = 6,
    GUI_COMBOBOX = 7,       // drop-down list, no typing
    GUI_RADIOBUTTON = 8,    // nothing in the toolkit changes its mark
    GUI_IMAGE_COMBOBOX = 9, // owner-drawn drop-down list; registered as GUI_COMBOBOX
    GUI_EDIT_COMBOBOX = 10, // drop-down with an editable field; registered as GUI_COMBOBOX
};

// Control flags; bits not listed are ignored.
enum : std::uint32_t {
    GUI_ALIGN_LEFT = 0x0001,
    GUI_ALIGN_RIGHT = 0x0002,
    GUI_ALIGN_CENTER = 0x0004,
    GUI_EDIT_NUMBER = 0x0008,
    GUI_EDIT_READONLY = 0x0010,
    GUI_EDIT_MULTILINE = 0x0020,
    GUI_EDIT_HSCROLL = 0x0040,
    GUI_EDIT_AUTOHSCROLL = 0x0080,
    GUI_EDIT_VSCROLL = 0x0100,      // multi-line only
    GUI_EDIT_AUTOVSCROLL = 0x0200,  // multi-line only
    GUI_FIXED_FONT = 0x0800,        // every kind but the progress bar
    GUI_EDIT_TABSTOP = 0x1000,      // multi-line only: Tab leaves the edit instead of typing a tab
};

// ---- Request messages, sent to the main window with wParam 0 ----

enum : UINT {
    GUI_MSG_CREATE_CONTROL = WM_USER + 3,  // lParam: a gui_control_request
    GUI_MSG_NOTIFY = WM_USER + 4,          // lParam: a notification_request
    GUI_MSG_SET_FOCUS = WM_USER + 5,       // lParam: the window to receive the keyboard focus
};

// Creates a control on the main window, registered under id (never 0, unique), through a
// request carried out on the GUI thread. Callable from any thread while the main window exists.
// text must not be null, even for kinds that show none. Pixels are in the client area.
// GUI_ERR_NULL_POINTER: text null. GUI_ERR_INIT: id 0, id in use, kind outside 1 to 10, or no
// main window. GUI_ERR_SYSCALL: "CreateSemaphore" on this thread, or "CreateWindow"
// ("CreateWindowEx" for a progress bar) on the GUI thread. GUI_ERR_MALLOC: no registry node
// (the window is destroyed again). A failed creation leaves nothing registered.
int gui_control_create(int kind, const char* text, std::uint32_t flags, int id, int x, int y, int width,
                       int height);

// EnableWindow on the control registered under id. GUI_ERR_INIT: id 0 or not registered.
int gui_control_enable(int id, int enable);

// Stores IsWindowEnabled of the control under id through enabled.
// GUI_ERR_NULL_POINTER: enabled null. GUI_ERR_INIT: id 0 or not registered.
int gui_control_enabled(int id, int* enabled);

// Appends text to a combobox of any of the three combobox kinds.
// GUI_ERR_NULL_POINTER: text null. GUI_ERR_INIT: id 0, not registered or not a combobox.
// GUI_ERR_SYSCALL ("SendMessage"): the message left a system error.
int gui_combobox_add(int id, const char* text);

// Stores the selected item's index, or -1 when nothing is selected, through index.
// GUI_ERR_NULL_POINTER: index null. GUI_ERR_INIT: id 0, not registered or not a combobox.
// GUI_ERR_SYSCALL ("SendMessage"): the message left a system error.
int gui_combobox_selected(int id, int* index);

// ---- Runtime ----

// Supplied by the application: runs once on the application thread with the split command line.
// 0 means the application has started; non-zero ends the message loop (the application reports
// its own failure first) and the process exits with 0.
int app_main(int count, char** arguments);

// The application's first toolkit call, made once on the application thread: copies the
// configuration and returns when the main window exists. When the window cannot be created the
// GUI thread shows "Window Creation Failed" and ends the process; this call then never returns.
void gui_window_init(const gui_window_config* config);

// Shows the main window normally and updates it, on the calling thread. Records no trace.
void gui_window_show();
