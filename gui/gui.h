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
    // An icon group (resource name or MAKEINTRESOURCE id) in the process's resources: the
    // class takes its large and its small image. Null: no class icon.
    const char* icon;
    // Control commands; with on_close null also id 0 just before the window closes.
    int (*on_command)(int id);
    // Files dropped on the window; null: the window accepts no drops. The count is read through
    // the pointer and must not be changed; paths and array are freed when the callback returns.
    int (*on_drop)(unsigned int* count, char** paths);
    // Asked when the user closes the window; non-zero keeps it open.
    int (*on_close)();
    // Paints the client area between BeginPaint and EndPaint; null: default painting.
    int (*on_paint)(HDC dc);
    // A command of the application's own at the end of the window's system menu (the caption
    // icon's menu, Alt+Space), below a separator: its text and what it does, on the GUI thread.
    // Null text or callback: no such item. The text needs to live only until gui_window_init
    // returns; a menu that refuses the item leaves the window without it.
    const char* system_menu_text;
    int (*on_system_menu)();
    // F1 pressed on the main window or one of its controls, on the GUI thread; null: F1 does
    // nothing of the toolkit's.
    int (*on_help)();
};

// The system command the item of gui_window_config.system_menu_text sends (WM_SYSCOMMAND):
// below the system's own range, its low four bits clear as the system wants them.
enum : UINT { GUI_SYSTEM_MENU_COMMAND = 0x0100 };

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
    GUI_MSG_OPEN_PATHS = WM_USER + 6,      // lParam: a block made by gui_window_open, freed there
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

// Shows the main window normally and updates it, on the calling thread, and gives the keyboard
// focus to its first control that takes Tab, if it has one. Records no trace.
void gui_window_show();

// Hands `count` paths to on_drop on the GUI thread, as if they had been dropped on the window
// (the program started with files, "Open with"): they are copied, so the caller's texts need to
// live only until this returns, and it does not wait for on_drop. GUI_ERR_NULL_POINTER: paths
// or one of them null. GUI_ERR_INIT: count 0, no on_drop, or no main window. GUI_ERR_MALLOC.
// GUI_ERR_SYSCALL ("PostMessage").
int gui_window_open(unsigned int count, const char* const* paths);

// Brings the main window to the foreground, where the system allows it (a program that is not
// in the foreground may be refused; its taskbar button then flashes instead). On the GUI
// thread, for example when it accepts files dropped from another program, so that the windows
// it opens next are active and take the keyboard. Records no trace.
void gui_window_foreground();

// ---- Notifications and choice dialogs ----

// The kind argument of gui_notification.
enum : std::int32_t {
    GUI_NOTIFY_OK = 0,                   // message box with OK; no answer
    GUI_NOTIFY_YES_NO = 1,
    GUI_NOTIFY_YES_NO_CANCEL = 2,
    GUI_NOTIFY_OK_CANCEL = 3,
    GUI_NOTIFY_RETRY_CANCEL = 4,
    GUI_NOTIFY_ABORT_RETRY_IGNORE = 5,
    GUI_NOTIFY_CANCEL_TRY_CONTINUE = 6,
    GUI_INFORMATION = 7,                 // a window with the text of the file named by the message
    GUI_SELECT_ONE = 8,                  // prompt, one radio button per item, OK, Cancel
    GUI_SELECT_MULTIPLE = 9,             // prompt, one check box per item, OK, Cancel
};

// What kinds 1 to 6 write through their answer: the button that closed the box.
enum : std::int32_t {
    GUI_ANSWER_OK = 0,
    GUI_ANSWER_YES = 1,
    GUI_ANSWER_NO = 2,
    GUI_ANSWER_CANCEL = 3,  // also the close box where a Cancel button exists
    GUI_ANSWER_RETRY = 4,
    GUI_ANSWER_ABORT = 5,
    GUI_ANSWER_IGNORE = 6,
    GUI_ANSWER_TRY_AGAIN = 7,
    GUI_ANSWER_CONTINUE = 8,
};

// Asks or tells the user something modally, on the GUI thread, from any thread; returns when the
// user has answered. message and title must not be null. The variable arguments by kind:
//   0, 7:   none
//   1 to 6: std::int32_t* answer                   receives a GUI_ANSWER_ code
//   8:      const char* const* items, std::uint32_t count, std::uint32_t initial_index,
//           std::int32_t* answer                   receives the chosen index, or -1
//   9:      const char* const* items, std::uint32_t count, std::int32_t* flags,
//           std::int32_t* answer                   receives 1 when confirmed with OK, else 0;
//                                                  every toggle lands in flags at once
//   other:  one pointer, taken as the answer (the GUI thread then refuses the kind)
// A required pointer that is null, or a count of 0, gives GUI_ERR_NULL_POINTER and shows nothing.
// GUI_ERR_INIT: unknown kind; kind 7 with a missing, unreadable or empty file; kind 8 or 9 while a
// dialog of the same kind is already up (asked for from another thread); no main window.
// GUI_ERR_SYSCALL: failed_call names the call ("CreateSemaphore" on this thread; "MessageBox",
// "RegisterClassEx", "GetWindowRect", "CreateWindowEx", "GetClientRect", "CreateWindow",
// "GetMessage" on the GUI thread), and this thread's last error holds its error. GUI_ERR_MALLOC.
// On failure no answer is written. A quit message that reaches a dialog's or the information
// window's loop from elsewhere (the main window destroyed while it is up) ends it as its close
// box would, with GUI_SUCCESS, and is posted again, so that the message loop ends as well.
// A choice dialog taller than the work area of the main window's monitor shows as many items as
// fit and scrolls the others (scroll bar, mouse wheel, the keyboard focus); OK and Cancel stay
// in view. A prompt that needs more than the 29 pixels above the first item, in the dialog's
// font, moves everything below it down by as much, as far as one row of items still fits. Near the bottom of the work area
// the dialog moves up only where OK would otherwise leave it. The first item has the keyboard
// focus at open; Up and Down move it between the items.
int gui_notification(const char* message, const char* title, std::int32_t kind, ...);

// The multiple choice (kind 9) with a third button, `extra`, beside OK: the dialog is wider by
// what the button needs, everything else as kind 9. The answer is 1 for OK, 2 for `extra`, 0
// for Cancel or the close box. The results are gui_notification's.
int gui_select_multiple_or(const char* prompt, const char* title, const char* const* items, std::uint32_t count,
                           std::int32_t* flags, const char* extra, std::int32_t* answer);

// ---- File dialogs ----

// The chosen full path of the last file dialog; it also carries the initial name in. A path
// handed out stays valid until the next file-dialog call.
enum : std::uint32_t { GUI_FILE_DIALOG_PATH_SIZE = 260 };
extern char file_dialog_path[GUI_FILE_DIALOG_PATH_SIZE];

// The system's Open and Save dialogs, owned by the main window, run on the calling thread.
// Every text argument but out may be null: the system's own caption, an empty name box, no
// initial folder, no default extension, no filter. filter is the system's list of zero-ended
// display text and pattern pairs, ended by an extra zero. The Open dialog takes only an existing
// file and offers no "Open as read-only" box; the Save dialog needs an existing folder and asks
// before it overwrites a file.
// GUI_SUCCESS with *out = file_dialog_path: a file was chosen. GUI_SUCCESS with *out = null: the
// user cancelled. GUI_ERR_INIT: the dialog failed, or the initial name does not fit the path
// buffer (259 characters at most); *out untouched. GUI_ERR_NULL_POINTER: out null.
// The process's current directory is the same afterwards as before: saved and set back, or, when
// it cannot be read (longer than 259 characters), left alone by the dialog (OFN_NOCHANGEDIR).
int gui_dialog_open_file(const char* title, const char* initial_name, const char* initial_directory,
                         const char* default_extension, const char* filter, char** out);
int gui_dialog_save_file(const char* title, const char* initial_name, const char* initial_directory,
                         const char* default_extension, const char* filter, char** out);

// The system's folder picker, owned by the main window, run on the calling thread: `title` (or
// null) above its tree. GUI_SUCCESS with *out = file_dialog_path holding the folder's full path,
// or *out = null when the user cancelled or chose something that is no folder of the file
// system. GUI_ERR_NULL_POINTER: out null.
int gui_dialog_folder(const char* title, char** out);

// ---- Taskbar progress ----

// The taskbar list's progress states, passed through unchanged.
enum : int {
    GUI_TASKBAR_NOPROGRESS = 0,     // TBPF_NOPROGRESS
    GUI_TASKBAR_INDETERMINATE = 1,  // TBPF_INDETERMINATE
    GUI_TASKBAR_NORMAL = 2,         // TBPF_NORMAL
    GUI_TASKBAR_ERROR = 4,          // TBPF_ERROR
    GUI_TASKBAR_PAUSED = 8,         // TBPF_PAUSED
};

// Sets the main window's taskbar button to a progress state. Call it on the GUI thread: the
// taskbar list lives in that thread's OLE apartment. GUI_ERR_SYSCALL with failed_call
// "ITaskbarList3::SetProgressState" when the taskbar list does not exist yet or refused the
// state; the thread's last error is left alone.
int gui_taskbar_progressbar_state(int state);
