// The toolkit's own state and the functions its files share. Not for applications: the public
// interface is gui/gui.h. Tests include this to look at the registry and the hand-off globals.
#pragma once

#include "gui/gui.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- Control registry ----

// One node per created control. The list runs from the newest control to the oldest; nodes are
// never removed while the program runs.
struct gui_control {
    int id;
    int kind;  // 1 to 8: the image and edit comboboxes are stored as GUI_COMBOBOX
    HWND window;
    gui_control* next;
};

// The first node registered under id, or null (also for id 0).
gui_control* gui_control_find(int id);

// Stores the kind registered under id when kind is not null. GUI_ERR_INIT: id 0 or not
// registered. Leaves the trace_context alone: the window procedure asks on every command.
int gui_control_kind(int id, int* kind);

// Frees every node; the control windows are left to their parent.
void gui_controls_free();

// ---- Requests ----

// Arguments of gui_control_create in parameter order, then the request's completion.
struct gui_control_request {
    int kind;
    const char* text;
    std::uint32_t flags;
    int id;
    int x;
    int y;
    int width;
    int height;
    HANDLE done;
    int result;
};

// Carries a request record to the GUI thread and waits for it. done and result are the record's
// own fields; result is written by the GUI thread, which also releases done. Every request's
// semaphore starts unsignalled, so the wait ends only on that release. Afterwards the thread's last error and failed_call hold gui_last_error and
// gui_failing_call. GUI_ERR_INIT: there is no main window, or the window did not take the
// request. GUI_ERR_SYSCALL ("CreateSemaphore"): nothing was sent.
int gui_request_send(UINT message, void* record, HANDLE* done, int* result);

// Records a system call's failure on the GUI thread for the requester to take over: the call is
// named in this thread's failed_call and gui_failing_call, its error kept in gui_last_error.
void gui_request_fail(const char* call);

// The creation worker, on the GUI thread only: the fields of a gui_control_request.
int gui_control_build(int kind, const char* text, std::uint32_t flags, int id, int x, int y, int width,
                      int height);

// Class name and style of a control of this kind with these flags; false for a kind outside
// 1 to 10.
bool gui_control_class_style(int kind, std::uint32_t flags, const char** class_name, DWORD* style);

// ---- Multi-line edits ----

// Put in front of a multi-line edit; the edit's own procedure is kept in its GWLP_USERDATA.
// tabstop 0: the edit keeps Tab, Enter and Escape. tabstop 1: the dialog manager moves the focus
// on Tab and takes Escape. Both: Ctrl+A selects the whole text.
LRESULT gui_edit_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int tabstop);
LRESULT CALLBACK gui_edit_proc_keep_tab(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK gui_edit_proc_tabstop(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---- Main window and runtime ----

// The block of GUI_MSG_OPEN_PATHS: the count, then count path pointers into the texts that
// follow them, all in one gui_mem_alloc block.
struct gui_open_paths {
    unsigned int count;
    char* paths[1];
};

// Brings a pop-up or dialog of the GUI thread forward and gives it the keyboard: the program may
// do so while it has the foreground or the user's last input (a drop it accepted came from
// another program that had both). The system may refuse; the window then stays where it is.
void gui_window_activate(HWND window);

LRESULT CALLBACK gui_main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Creates the taskbar list once the taskbar button exists; returns an HRESULT.
long gui_taskbar_init();

// Splits the process command line into one heap block holding the vector and its texts (free it
// with gui_mem_free). Null when the block cannot be allocated; count is then untouched.
char** gui_command_line_split(int* count);

// The same for a given text. line must not be null.
char** gui_command_line_split_text(const char* line, int* count);

// The application thread's routine; argument points at a gui_app_arguments.
struct gui_app_arguments {
    int count;
    char** vector;
};
DWORD WINAPI gui_app_thread(void* argument);

// ---- Toolkit globals ----

extern gui_window_config gui_config;
// Atomic because the GUI thread clears it after the loop while the application thread may still
// be reading it to decide whether a request can be delivered.
extern std::atomic<HWND> gui_main_window;
extern HINSTANCE gui_instance;
extern HFONT gui_fixed_font;
extern gui_control* gui_controls;
extern DWORD gui_last_error;           // 0 until the first failed request
extern const char* gui_failing_call;   // null until the first failed request
extern HWND gui_focus_window;
extern UINT gui_taskbar_message;       // 0 until registered
extern HBITMAP gui_item_image;         // nothing in the toolkit sets it

// ---- Memory ----

// Every heap block of the toolkit comes from here, so tests can make one allocation fail and
// see that nothing stays held. Like malloc and free.
void* gui_mem_alloc(std::size_t size);
void gui_mem_free(void* block);

// The n-th gui_mem_alloc from now on fails (1: the next one), once; 0 disarms.
void gui_mem_fail_nth(std::uint32_t n);

// Blocks handed out and not yet freed.
std::int32_t gui_mem_live();

// ---- Image drawing ----

// Blends the whole bitmap, scaled to width by height, into the rectangle at (x, y) with its own
// per-pixel alpha times alpha.
void gui_draw_image_clipped(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, std::uint8_t alpha);

// ---- Screen scale ----

// The screen's pixels per logical inch, read once from the screen (96 when it cannot be read).
int gui_dpi();

// A length designed in pixels at 96 DPI, on this screen: MulDiv(designed, dpi, 96), so at 96
// DPI every designed pixel stays as it is.
int gui_scale(int designed);

// ---- Main window creation (the GUI thread, between the start-up signals) ----

// The position CreateWindowEx gets: -1 in either coordinate makes both CW_USEDEFAULT.
void gui_window_position(const gui_window_config* config, int* x, int* y);

// The main window's outer size: the configured size is the designed one at 96 DPI, whose client
// area (the configured size less this style's frame) is scaled, the frame added back as the
// system draws it. At 96 DPI it is the configured size to the pixel.
void gui_window_size(const gui_window_config* config, int* width, int* height);

// Registers "main_window_class", creates the main window, its fixed font and its drop
// acceptance from gui_config, and fills gui_instance and gui_main_window. False when the class or
// the window cannot be made; nothing is left registered then.
bool gui_window_create(HINSTANCE instance);

// Unregisters "main_window_class" at shutdown.
void gui_window_unregister(HINSTANCE instance);
