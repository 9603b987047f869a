// The main window procedure's rules: which commands reach on_command and what happens to check
// boxes and radio buttons first, dropped files, the focus carried across deactivation,
// owner-drawn combobox items, and on_command(0) before the window goes.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// This program sends messages straight to the main window and checks what its procedure does with
// them. Its app_main builds a window with one or more controls of each tested kind, then runs the
// groups for commands, drops, drawing and focus. The callbacks only record what they see in
// globals; a check clears these, sends its message and reads them when SendMessageA returns. The
// close comes last, because the on_command(0) it causes ends the checks.
enum : int {
    button_id = 10,
    checkbox_id = 11,
    radio_id = 12,
    combobox_id = 13,
    image_combobox_id = 14,
    edit_combobox_id = 15,
    label_id = 16,
    groupbox_id = 17,
    edit_id = 18,
    progress_id = 19,
    second_edit_id = 20,
};

// Null for an id that was never registered, which the tests with id 555 rely on.
HWND control(int id)
{
    gui_control* node = gui_control_find(id);
    return node ? node->window : nullptr;
}

// What on_command saw: the ids in order, and the check box's mark at the time of each call.
std::vector<int> commands;
// Kept in step with commands: entry n is the mark during call n.
std::vector<UINT> checkbox_marks;
bool window_alive_at_close_command;
int close_commands;

// The runner's own buttons are taken out first and the closing command 0 is handled apart, so
// commands holds only the ids the checks provoke.
int on_command(int id)
{
    if (check_runner_command(id))
        return 0;
    if (id == 0) {
        ++close_commands;
        window_alive_at_close_command = IsWindow(gui_main_window) != 0;
        // The program's planned end: the window closes after this.
        CHECK(close_commands == 1, "on_command(0) called %d times", close_commands);
        CHECK(window_alive_at_close_command, "on_command(0) came after the window was destroyed");
        check_finished();
        return 1;  // the result is ignored: the window closes anyway
    }
    commands.push_back(id);
    // Read inside the callback, because a mark that flips only after on_command would look the
    // same once the message is done.
    checkbox_marks.push_back(IsDlgButtonChecked(gui_main_window, checkbox_id));
    return 0;
}

// ---- Dropped files ----

struct drop_seen {
    int calls;
    unsigned int count;
    // Copies of the strings, since check_drops expects the blocks behind the paths to be released
    // once the drop is handled.
    std::vector<std::string> paths;
};
drop_seen drops;

// The count arrives through a pointer and the paths as an array of that many strings.
int on_drop(unsigned int* count, char** paths)
{
    ++drops.calls;
    drops.count = *count;
    drops.paths.clear();
    for (unsigned int i = 0; i < *count; ++i)
        drops.paths.emplace_back(paths[i]);
    return 0;
}

// A drop handle as the shell makes it: DROPFILES, then the ANSI paths, each ended by a zero,
// then one more zero.
HDROP drop_build(const std::vector<std::string>& paths)
{
    // The 1 is the final zero that ends the list. The three paths of check_drops have 19, 3 and 23
    // characters, so with their own zeros they take 48 bytes, and 49 follow the header. An empty
    // list needs just the one byte.
    std::size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& p : paths)
        size += p.size() + 1;
    // GHND gives a movable block, the form a drop handle has, and fills it with zeros, so the
    // header fields not set below are 0.
    HGLOBAL memory = GlobalAlloc(GHND, size);
    if (!memory)
        return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // An offset in bytes from the start of the structure, not a pointer; here the paths follow the
    // header directly.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* at = reinterpret_cast<char*>(header) + sizeof(DROPFILES);
    for (const std::string& p : paths) {
        // The extra byte copies the terminating zero, which separates this path from the next.
        std::memcpy(at, p.c_str(), p.size() + 1);
        at += p.size() + 1;
    }
    *at = 0;
    // Unlocked before it is handed on, as the receiver locks the block itself.
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// The message is sent, not posted, so on_drop has run, or has been skipped, by the time this
// returns.
void drop_send(const std::vector<std::string>& paths)
{
    HDROP drop = drop_build(paths);
    CHECK(drop != nullptr, "drop handle");
    // The window procedure releases the handle with DragFinish.
    SendMessageA(gui_main_window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

void check_drops()
{
    // A file, a drive root that ends in a backslash, and a path with a space, all of which must
    // arrive unchanged and in this order.
    const std::vector<std::string> three = {"C:\\images\\first.iso", "D:\\", "C:\\with space\\third.bin"};
    // The number of blocks held before any drop; each later drop must bring the count back to it.
    std::int32_t live = gui_mem_live();
    drops = {};
    drop_send(three);
    CHECK(drops.calls == 1, "three files: on_drop called %d times", drops.calls);
    CHECK(drops.count == 3 && drops.paths == three, "three files: count %u", drops.count);
    CHECK(gui_mem_live() == live, "three files: %d blocks still held after on_drop", gui_mem_live() - live);

    drops = {};
    drop_send({});
    CHECK(drops.calls == 0, "an empty drop reached on_drop");

    // Any allocation that fails drops the whole drop: 1 is the array, 2 to 4 the paths.
    for (std::uint32_t nth = 1; nth <= 4; ++nth) {
        drops = {};
        // Armed just before the drop and disarmed with 0 right after it, so that no other
        // allocation is hit.
        gui_mem_fail_nth(nth);
        drop_send(three);
        gui_mem_fail_nth(0);
        CHECK(drops.calls == 0, "allocation %u failing: on_drop called", nth);
        // Catches a half-built list: when allocation 3 fails, the array and the first path exist
        // already and have to be released.
        CHECK(gui_mem_live() == live, "allocation %u failing: %d blocks held", nth, gui_mem_live() - live);
    }
    drops = {};
    // A fifth allocation never comes, so this drop succeeds. It proves that the loop above covered
    // each allocation a drop of three files makes.
    gui_mem_fail_nth(5);
    drop_send(three);
    gui_mem_fail_nth(0);
    CHECK(drops.calls == 1, "with four allocations enough, on_drop called %d times", drops.calls);
}

// ---- Commands ----

void command_send(int id, WORD code)
{
    // WM_COMMAND carries the id in the low word, the notification code in the high word and the
    // control's window in lparam, which is null for an unregistered id.
    SendMessageA(gui_main_window, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control(id)));
}

void check_commands()
{
    struct command_case {
        const char* name;
        int id;
        WORD code;
        bool reaches;
    };
    // The same control can appear with several codes: for comboboxes only the change of selection
    // is meant to reach on_command.
    const command_case cases[] = {
        {"push button click", button_id, BN_CLICKED, true},
        {"combobox selection change", combobox_id, CBN_SELCHANGE, true},
        {"combobox list opens", combobox_id, CBN_DROPDOWN, false},
        {"combobox list closes", combobox_id, CBN_CLOSEUP, false},
        {"combobox selection ends", combobox_id, CBN_SELENDOK, false},
        {"image combobox selection change", image_combobox_id, CBN_SELCHANGE, true},
        {"image combobox list opens", image_combobox_id, CBN_DROPDOWN, false},
        {"edit combobox selection change", edit_combobox_id, CBN_SELCHANGE, true},
        {"edit combobox text change", edit_combobox_id, CBN_EDITCHANGE, false},
        {"label", label_id, 0, false},
        {"group box", groupbox_id, BN_CLICKED, false},
        {"edit change", edit_id, EN_CHANGE, false},
        {"progress bar", progress_id, 0, false},
        {"unregistered id", 555, BN_CLICKED, false},
    };
    for (const command_case& c : cases) {
        commands.clear();
        command_send(c.id, c.code);
        // Reached means exactly one call with the control's own id. The size test beside it fails
        // a row with two calls, which reached alone would count as none.
        bool reached = commands.size() == 1 && commands[0] == c.id;
        CHECK(reached == c.reaches && commands.size() <= 1, "%s: %zu commands", c.name, commands.size());
    }

    // A click on the check box flips its mark before on_command sees it; so does any other
    // notification. (An indeterminate mark cannot be set on a two-state box: Wine turns it into
    // BST_CHECKED, and Windows documents it for three-state boxes only.)
    struct toggle_case {
        const char* name;
        UINT mark_before;
        WORD code;
        UINT mark_seen;
    };
    const toggle_case toggles[] = {
        {"click on an unchecked box", BST_UNCHECKED, BN_CLICKED, BST_CHECKED},
        {"click on a checked box", BST_CHECKED, BN_CLICKED, BST_UNCHECKED},
        {"another notification", BST_UNCHECKED, BN_SETFOCUS, BST_CHECKED},
    };
    HWND checkbox = control(checkbox_id);
    for (const toggle_case& c : toggles) {
        // Setting the mark sends no notification to the main window, so it prepares the start
        // state without a call of on_command.
        SendMessageA(checkbox, BM_SETCHECK, c.mark_before, 0);
        commands.clear();
        checkbox_marks.clear();
        command_send(checkbox_id, c.code);
        // The sizes are tested first, so the element is read only if it exists; 99 in the message
        // stands for no call at all.
        CHECK(commands.size() == 1 && checkbox_marks.size() == 1 && checkbox_marks[0] == c.mark_seen,
              "%s: mark seen by on_command %u", c.name, checkbox_marks.empty() ? 99u : checkbox_marks[0]);
        // The mark must also stay as on_command saw it: a second flip after the callback would
        // show here.
        CHECK(SendMessageA(checkbox, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(c.mark_seen), "%s: mark after", c.name);
    }
    // A real click goes the same way.
    SendMessageA(checkbox, BM_SETCHECK, BST_UNCHECKED, 0);
    commands.clear();
    checkbox_marks.clear();
    // BM_CLICK makes the button act as if pressed and notify its parent. If the control flipped
    // its own mark as well, two flips would cancel out and the box would end unchecked.
    SendMessageA(checkbox, BM_CLICK, 0, 0);
    CHECK(commands.size() == 1 && checkbox_marks.size() == 1 && checkbox_marks[0] == BST_CHECKED, "BM_CLICK on the check box");

    // Radio buttons reach on_command, their mark untouched.
    HWND radio = control(radio_id);
    const UINT radio_marks[] = {BST_UNCHECKED, BST_CHECKED};
    // Both marks are tried: a procedure that sets the button would change the first, one that
    // toggles it would change both.
    for (UINT mark : radio_marks) {
        SendMessageA(radio, BM_SETCHECK, mark, 0);
        commands.clear();
        SendMessageA(radio, BM_CLICK, 0, 0);
        CHECK(commands.size() == 1 && commands[0] == radio_id, "radio button (mark %u): %zu commands", mark, commands.size());
        CHECK(SendMessageA(radio, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(mark), "radio button mark %u changed", mark);
    }
}

// ---- Focus across deactivation ----

void focus_request(HWND window)
{
    SendMessageA(gui_main_window, GUI_MSG_SET_FOCUS, 0, reinterpret_cast<LPARAM>(window));
}

// The other program's window, on a thread of its own so that activation messages sent to it
// are answered at once.
HWND other_window;
// Tells check_focus that the creation of the window has been tried, whether or not it worked.
HANDLE other_ready;

// Closing destroys the window by default handling, and WM_DESTROY then ends the message loop of
// this thread alone.
LRESULT CALLBACK other_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
}

DWORD WINAPI other_thread(void*)
{
    WNDCLASSA description = {};
    description.lpfnWndProc = other_proc;
    description.hInstance = GetModuleHandleA(nullptr);
    description.lpszClassName = "other_program";
    RegisterClassA(&description);
    // A window belongs to the thread that creates it, so it has to be made here for the loop below
    // to serve its messages.
    other_window = CreateWindowExA(0, "other_program", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, 200, 100,
                                   nullptr, nullptr, description.hInstance, nullptr);
    // Signalled on failure too, so the waiting side sees the null window at once instead of
    // running into its 10 second limit.
    SetEvent(other_ready);
    if (!other_window)
        return 0;
    MSG message;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both must end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

// The steps build on each other: gui_focus_window keeps its value from one to the next, and the
// expected results depend on that.
void check_focus()
{
    HWND edit = control(edit_id);
    HWND second = control(second_edit_id);
    focus_request(edit);
    CHECK(check_gui_focus() == edit, "GUI_MSG_SET_FOCUS");

    // Switching away (WA_INACTIVE) remembers the focused control; coming back gives it the focus.
    SendMessageA(gui_main_window, WM_ACTIVATE, WA_INACTIVE, 0);
    CHECK(gui_focus_window == edit, "deactivation remembered %p", static_cast<void*>(gui_focus_window));
    // Stands for the return to the window: the focus goes to the main window itself, which must
    // pass it on to the remembered control.
    focus_request(gui_main_window);
    CHECK(check_gui_focus() == edit, "the main window's focus went back to the control");

    // Deactivated while minimized: nothing is remembered.
    focus_request(second);
    // The high word 1 says that the window is minimized. The focus is on the second edit now, so a
    // wrongly stored control would differ from the first edit expected below.
    SendMessageA(gui_main_window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
    CHECK(gui_focus_window == edit, "deactivation while minimized remembered a control");

    // The same through real activation: another top-level window, with a thread and a message
    // loop of its own, takes the foreground and gives it back.
    focus_request(second);
    other_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, other_thread, nullptr, 0, nullptr);
    // other_window is read only after the wait, when its thread has finished writing it.
    CHECK(thread != nullptr && WaitForSingleObject(other_ready, 10000) == WAIT_OBJECT_0 && other_window,
          "other window");
    if (other_window) {
        SetForegroundWindow(other_window);
        // Polled, as the change of the foreground is carried out through the other thread's
        // messages. The variable still holds the first edit here, so finding the second one proves
        // that this deactivation stored it.
        bool remembered = check_wait_until([](void* want) { return gui_focus_window == static_cast<HWND>(want); },
                                           second, 5000);
        CHECK(remembered, "real deactivation remembered %p", static_cast<void*>(gui_focus_window));
        SetForegroundWindow(gui_main_window);
        // Activation reaches the GUI thread through its queue.
        bool restored =
            check_wait_until([](void* want) { return check_gui_focus() == static_cast<HWND>(want); }, second, 5000);
        CHECK(restored, "real activation gave the focus to %p", static_cast<void*>(check_gui_focus()));
        // Posted to the owning thread, because DestroyWindow works only on the thread that created
        // the window.
        PostMessageA(other_window, WM_CLOSE, 0, 0);
    }
    if (thread) {
        // The thread has to be gone before the checks go on, so that its window cannot take the
        // activation later.
        CHECK(WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0, "other window's thread did not end");
        CloseHandle(thread);
    }
    CloseHandle(other_ready);
}

// ---- Owner-drawn items ----

constexpr int item_width = 160;
constexpr int item_height = 20;
// Fills the canvas before drawing, so a pixel that still has this colour was not painted. The
// three parts differ, so a swap of red and blue would show too.
constexpr COLORREF marker = RGB(1, 2, 3);

// The bitmap owns the pixel memory; pixels is valid until canvas_free deletes the bitmap.
struct item_canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    std::uint32_t* pixels;
};

// On failure it releases whatever was made and returns false, so canvas_free is called only after
// a success.
bool canvas_make(item_canvas* canvas)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = item_width;
    // A negative height puts the top row first in memory, which lets pixel() index by y *
    // item_width + x. At 32 bits a pixel the rows need no padding.
    info.bmiHeader.biHeight = -item_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    canvas->dc = CreateCompatibleDC(nullptr);
    canvas->bitmap = CreateDIBSection(canvas->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!canvas->dc || !canvas->bitmap) {
        if (canvas->bitmap)
            DeleteObject(canvas->bitmap);
        if (canvas->dc)
            DeleteDC(canvas->dc);
        return false;
    }
    canvas->previous = SelectObject(canvas->dc, canvas->bitmap);
    canvas->pixels = static_cast<std::uint32_t*>(bits);
    return true;
}

void canvas_free(item_canvas* canvas)
{
    // A bitmap cannot be deleted properly while it is selected, so the old one goes back first.
    SelectObject(canvas->dc, canvas->previous);
    DeleteObject(canvas->bitmap);
    DeleteDC(canvas->dc);
}

// A DIB pixel is 0x00RRGGBB, a COLORREF 0x00BBGGRR.
COLORREF pixel(const item_canvas& canvas, int x, int y)
{
    std::uint32_t p = canvas.pixels[y * item_width + x];
    // The marker is stored as 0x00010203: the shifts take out red 1, green 2 and blue 3, and RGB
    // puts them together as 0x00030201.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Builds the structures of WM_DRAWITEM and WM_MEASUREITEM by hand, so states and ids can be tried
// that a real combobox would not produce on demand.
void check_owner_draw()
{
    HWND combo = control(image_combobox_id);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    CHECK(gui_combobox_add(image_combobox_id, "WWWW item") == GUI_SUCCESS, "item added");
    CHECK(SendMessageA(combo, CB_GETITEMDATA, 0, 0) == 0, "the measuring step attached no image");

    // With a base unit width of 8 the margin is 8 / 4 + 1 = 3, and the text is expected to begin
    // from x = 6.
    int margin = static_cast<int>(LOWORD(GetDialogBaseUnits())) / 4 + 1;
    struct draw_case {
        const char* name;
        UINT item;
        UINT state;
        bool drawn;
        int background;
        int text;
    };
    // Focus must not change the colours of a selected item. Item -1 means there is nothing to
    // show, so its colours are not used.
    const draw_case cases[] = {
        {"selected item", 0, ODS_SELECTED, true, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
        {"selected item with focus", 0, ODS_SELECTED | ODS_FOCUS, true, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
        {"item not selected", 0, 0, true, COLOR_WINDOW, COLOR_WINDOWTEXT},
        {"no item", static_cast<UINT>(-1), ODS_SELECTED, false, 0, 0},
    };
    for (const draw_case& c : cases) {
        item_canvas canvas = {};
        if (!CHECK(canvas_make(&canvas), "%s: canvas", c.name))
            continue;
        RECT all = {0, 0, item_width, item_height};
        HBRUSH fill = CreateSolidBrush(marker);
        FillRect(canvas.dc, &all, fill);
        DeleteObject(fill);
        // Two unusual colours, set to see whether the drawing puts the device context back as it
        // found it.
        SetTextColor(canvas.dc, RGB(10, 20, 30));
        SetBkColor(canvas.dc, RGB(40, 50, 60));

        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = image_combobox_id;
        item.itemID = c.item;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = c.state;
        item.hwndItem = combo;
        item.hDC = canvas.dc;
        item.rcItem = all;
        SendMessageA(gui_main_window, WM_DRAWITEM, image_combobox_id, reinterpret_cast<LPARAM>(&item));
        // GDI may hold drawing back in a batch. The pixels are read straight from memory below, so
        // the batch has to be carried out first.
        GdiFlush();

        CHECK(GetTextColor(canvas.dc) == RGB(10, 20, 30) && GetBkColor(canvas.dc) == RGB(40, 50, 60),
              "%s: colours not put back", c.name);
        if (!c.drawn) {
            CHECK(pixel(canvas, 0, 0) == marker && pixel(canvas, item_width - 1, item_height - 1) == marker,
                  "%s: something was drawn", c.name);
            // This path leaves the round early and has to free the canvas itself.
            canvas_free(&canvas);
            continue;
        }
        COLORREF background = GetSysColor(c.background);
        COLORREF text = GetSysColor(c.text);
        // The two opposite corners lie outside the text, so they must show the plain background.
        CHECK(pixel(canvas, 0, 0) == background && pixel(canvas, item_width - 1, item_height - 1) == background,
              "%s: background 0x%06lx, expected 0x%06lx", c.name, pixel(canvas, 0, 0), background);
        // Starts beyond the last column: if no text is drawn it stays 160 and fails the range
        // check below.
        int leftmost = item_width;
        int text_pixels = 0;
        int unpainted = 0;
        for (int y = 0; y < item_height; ++y) {
            for (int x = 0; x < item_width; ++x) {
                COLORREF p = pixel(canvas, x, y);
                if (p == marker)
                    ++unpainted;
                if (p != background && x < leftmost)
                    leftmost = x;
                // Smoothed letter edges have mixed colours, so one pixel in the exact text colour
                // is enough.
                if (p == text)
                    ++text_pixels;
            }
        }
        CHECK(unpainted == 0, "%s: %d pixels of the item left unpainted", c.name, unpainted);
        CHECK(text_pixels > 0, "%s: no pixel in the text colour 0x%06lx", c.name, text);
        // Four columns of play allow for the blank space a font leaves before its first letter.
        CHECK(leftmost >= 2 * margin && leftmost < 2 * margin + 4, "%s: text begins at %d, margin %d", c.name,
              leftmost, margin);
        canvas_free(&canvas);
    }

    // Measuring: only combobox items take the image (none in this toolkit) and keep their height.
    struct measure_case {
        const char* name;
        UINT type;
        UINT item;
        WPARAM id;
        LRESULT data_after;
    };
    const measure_case measures[] = {
        {"combobox item", ODT_COMBOBOX, 0, image_combobox_id, 0},
        {"selection field", ODT_COMBOBOX, static_cast<UINT>(-1), image_combobox_id, 0x1234},
        {"list box item", ODT_LISTBOX, 0, image_combobox_id, 0x1234},
        {"control id 0", ODT_COMBOBOX, 0, 0, 0x1234},
        {"unregistered id", ODT_COMBOBOX, 0, 555, 0x1234},
    };
    for (const measure_case& c : measures) {
        // A value set anew for each row: 0 afterwards means the measuring step replaced it, 0x1234
        // that the step left the item alone.
        SendMessageA(combo, CB_SETITEMDATA, 0, 0x1234);
        MEASUREITEMSTRUCT measure = {};
        measure.CtlType = c.type;
        // Stays the same in all rows. The rows with id 0 and 555 differ only in wparam, so they
        // show that the procedure goes by wparam.
        measure.CtlID = image_combobox_id;
        measure.itemID = c.item;
        // A height no row may change, which shows that measuring leaves the given value in place.
        measure.itemHeight = 7;
        SendMessageA(gui_main_window, WM_MEASUREITEM, c.id, reinterpret_cast<LPARAM>(&measure));
        CHECK(SendMessageA(combo, CB_GETITEMDATA, 0, 0) == c.data_after, "%s: item data", c.name);
        CHECK(measure.itemHeight == 7, "%s: height %u", c.name, measure.itemHeight);
    }
}

// on_drop is set so that drops are delivered, while on_close is left null so that closing takes
// the on_command(0) route.
gui_window_config config = {
    "Window procedure", 520, 300, 10, 10, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), 0, nullptr,
    on_command, on_drop, nullptr, nullptr,
};

}  // namespace

// The window and all controls have to exist before the checks run, since these look the controls
// up by id.
int app_main(int, char**)
{
    check_begin("window_proc_test");
    gui_window_init(&config);
    CHECK(check_runner_create(), "runner buttons");
    struct creation {
        int kind;
        int id;
        const char* text;
    };
    const creation controls[] = {
        {GUI_BUTTON, button_id, "Button"},
        {GUI_CHECKBOX, checkbox_id, "Check box"},
        {GUI_RADIOBUTTON, radio_id, "Radio"},
        {GUI_COMBOBOX, combobox_id, ""},
        {GUI_IMAGE_COMBOBOX, image_combobox_id, ""},
        {GUI_EDIT_COMBOBOX, edit_combobox_id, ""},
        {GUI_LABEL, label_id, "Label"},
        {GUI_GROUPBOX, groupbox_id, "Group"},
        {GUI_EDIT, edit_id, "edit"},
        {GUI_PROGRESSBAR, progress_id, ""},
        {GUI_EDIT, second_edit_id, "second"},
    };
    int index = 0;
    for (const creation& c : controls) {
        // Lays the controls out in four columns: index 5 gives column 1 and row 1, so x = 10 + 125
        // = 135 and y = 10 + 40 = 50.
        CHECK(gui_control_create(c.kind, c.text, 0, c.id, 10 + (index % 4) * 125, 10 + (index / 4) * 40, 120, 25) ==
                  GUI_SUCCESS,
              "control %d", c.id);
        ++index;
    }
    // Shown before the checks, as check_focus switches the foreground to this window and back.
    gui_window_show();

    check_commands();
    check_drops();
    check_owner_draw();
    check_focus();
    // Has to stand before the close is posted, since on_command(0) may come at any time after
    // that.
    CHECK(close_commands == 0, "on_command(0) before the close");

    // on_close is null: closing calls on_command(0), which ends the checks, and the window goes.
    PostMessageA(gui_main_window, WM_CLOSE, 0, 0);
    return 0;
}
