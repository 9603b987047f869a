// The multi-line edit's keyboard rules inside the main window's dialog-style message loop: Tab
// and Escape with and without GUI_EDIT_TABSTOP, Ctrl+A selecting the whole text, and the
// character Ctrl+A types never reaching the edit. Keys are posted to the focused edit, so they
// go through the real loop (IsDialogMessage, TranslateMessage), with the Ctrl key state set on
// the GUI thread, where GetKeyState reads it; Ctrl+A is also typed as real input (SendInput).
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

#include <cstring>
#include <vector>

namespace {

enum : int {
    before_id = 10,    // push button, first in the tab order
    keep_tab_id = 11,  // multi-line edit without GUI_EDIT_TABSTOP
    tabstop_id = 12,   // multi-line edit with GUI_EDIT_TABSTOP
    after_id = 13,     // push button after both edits
    single_id = 14,    // single-line edit
    cancel_id = IDCANCEL,  // where the dialog manager sends Escape
};

constexpr const char* edit_text = "first line\r\nsecond line";

int cancel_commands;

int on_command(int id)
{
    if (check_runner_command(id))
        return 0;
    if (id == cancel_id)
        ++cancel_commands;
    return 0;
}

HWND control(int id)
{
    gui_control* node = gui_control_find(id);
    return node ? node->window : nullptr;
}

void focus(HWND window)
{
    SendMessageA(gui_main_window, GUI_MSG_SET_FOCUS, 0, reinterpret_cast<LPARAM>(window));
}

// Sits between the subclass procedure and the edit's own one, counting what gets through.
WNDPROC edit_own;
std::vector<UINT> probe_chars;
std::vector<UINT> probe_keys;

LRESULT CALLBACK probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_CHAR)
        probe_chars.push_back(static_cast<UINT>(wparam));
    if (message == WM_KEYDOWN)
        probe_keys.push_back(static_cast<UINT>(wparam));
    return CallWindowProcA(edit_own, window, message, wparam, lparam);
}

void probe_attach(HWND edit)
{
    edit_own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_USERDATA));
    SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(probe_proc));
    probe_chars.clear();
    probe_keys.clear();
}

void probe_detach(HWND edit)
{
    SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(edit_own));
}

bool contains(const std::vector<UINT>& seen, UINT value)
{
    for (UINT v : seen) {
        if (v == value)
            return true;
    }
    return false;
}

void selection(HWND edit, DWORD* start, DWORD* end)
{
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(start), reinterpret_cast<LPARAM>(end));
}

void text_reset(HWND edit)
{
    SetWindowTextA(edit, edit_text);
    SendMessageA(edit, EM_SETSEL, 3, 3);
}

void check_tab_and_escape()
{
    HWND before = control(before_id);
    HWND keep_tab = control(keep_tab_id);
    HWND tabstop = control(tabstop_id);
    HWND after = control(after_id);

    // The edit without GUI_EDIT_TABSTOP is not in the tab order; the other one is, and being
    // tabbed into does not select its whole text.
    text_reset(tabstop);
    focus(before);
    check_post_key(before, VK_TAB);
    CHECK(check_flush(), "flush after Tab from the first button");
    CHECK(check_gui_focus() == tabstop, "Tab from the first button skips the edit without GUI_EDIT_TABSTOP");
    DWORD start = 0, end = 0;
    selection(tabstop, &start, &end);
    CHECK(!(start == 0 && end == std::strlen(edit_text)), "tabbing in selected %lu..%lu", start, end);

    // Tab inside each edit.
    struct tab_case {
        const char* name;
        int id;
        HWND focus_after;
        bool tab_typed;
    };
    const tab_case tab_cases[] = {
        {"without GUI_EDIT_TABSTOP", keep_tab_id, keep_tab, true},
        {"with GUI_EDIT_TABSTOP", tabstop_id, after, false},
    };
    for (const tab_case& c : tab_cases) {
        HWND edit = control(c.id);
        text_reset(edit);
        focus(edit);
        check_post_key(edit, VK_TAB);
        CHECK(check_flush(), "%s: flush", c.name);
        CHECK(check_gui_focus() == c.focus_after, "%s: focus after Tab", c.name);
        char text[128] = {};
        GetWindowTextA(edit, text, sizeof text);
        bool typed = std::strchr(text, '\t') != nullptr;
        CHECK(typed == c.tab_typed, "%s: a tab character typed: %d, text \"%s\"", c.name, typed, text);
    }

    // Escape: the edit without the switch keeps it; the other lets the dialog manager turn it
    // into the IDCANCEL command.
    struct escape_case {
        const char* name;
        int id;
        int cancel_commands;
    };
    const escape_case escape_cases[] = {
        {"without GUI_EDIT_TABSTOP", keep_tab_id, 0},
        {"with GUI_EDIT_TABSTOP", tabstop_id, 1},
    };
    for (const escape_case& c : escape_cases) {
        HWND edit = control(c.id);
        focus(edit);
        cancel_commands = 0;
        check_post_key(edit, VK_ESCAPE);
        CHECK(check_flush(), "%s: flush", c.name);
        CHECK(cancel_commands == c.cancel_commands, "%s: IDCANCEL commands %d", c.name, cancel_commands);
        CHECK(check_gui_focus() == edit, "%s: Escape leaves the focus", c.name);
    }

    // The dialog manager's own answer, asked directly: Tab and Escape drop DLGC_WANTALLKEYS only
    // for the edit with the switch; neither answer carries DLGC_HASSETSEL.
    struct dlgcode_case {
        const char* name;
        HWND edit;
        UINT key;
        LRESULT want_tab;
        LRESULT want_all;
    };
    const dlgcode_case dlgcode_cases[] = {
        {"keep-tab, Tab", keep_tab, VK_TAB, DLGC_WANTTAB, DLGC_WANTALLKEYS},
        {"keep-tab, Return", keep_tab, VK_RETURN, DLGC_WANTTAB, DLGC_WANTALLKEYS},
        {"tabstop, Tab", tabstop, VK_TAB, 0, 0},
        {"tabstop, Escape", tabstop, VK_ESCAPE, 0, 0},
        {"tabstop, Return", tabstop, VK_RETURN, 0, DLGC_WANTALLKEYS},
    };
    for (const dlgcode_case& c : dlgcode_cases) {
        MSG pending = {c.edit, WM_KEYDOWN, c.key, 0, 0, {0, 0}};
        LRESULT code = SendMessageA(c.edit, WM_GETDLGCODE, c.key, reinterpret_cast<LPARAM>(&pending));
        CHECK((code & DLGC_WANTTAB) == c.want_tab, "%s: DLGC_WANTTAB in 0x%lx", c.name, static_cast<long>(code));
        CHECK((code & DLGC_WANTALLKEYS) == c.want_all, "%s: DLGC_WANTALLKEYS in 0x%lx", c.name, static_cast<long>(code));
        CHECK((code & DLGC_HASSETSEL) == 0, "%s: DLGC_HASSETSEL in 0x%lx", c.name, static_cast<long>(code));
    }
    LRESULT keep_code = SendMessageA(keep_tab, WM_GETDLGCODE, 0, 0);
    CHECK(keep_code == 0x87, "keep-tab without a message: 0x%lx", static_cast<long>(keep_code));
}

void check_control_a()
{
    const int ids[] = {keep_tab_id, tabstop_id};
    for (int id : ids) {
        HWND edit = control(id);
        text_reset(edit);
        focus(edit);
        probe_attach(edit);

        // Ctrl+A: the whole text is selected; neither the key nor its character gets through.
        check_gui_control_key(true);
        check_post_key(edit, 'A');
        CHECK(check_flush(), "id %d: flush after Ctrl+A", id);
        check_gui_control_key(false);
        DWORD start = 1, end = 0;
        selection(edit, &start, &end);
        CHECK(start == 0 && end == std::strlen(edit_text), "id %d: Ctrl+A selected %lu..%lu", id, start, end);
        CHECK(!contains(probe_keys, 'A'), "id %d: the A key reached the edit under Ctrl", id);
        CHECK(!contains(probe_chars, 1), "id %d: the Ctrl+A character reached the edit", id);

        // The character alone is swallowed too; an ordinary character passes.
        probe_chars.clear();
        SendMessageA(edit, WM_CHAR, 1, 0);
        SendMessageA(edit, WM_CHAR, 'x', 0);
        CHECK(!contains(probe_chars, 1) && contains(probe_chars, 'x'), "id %d: characters passed: %zu", id,
              probe_chars.size());

        // Without Ctrl the key goes on to the edit.
        probe_keys.clear();
        check_post_key(edit, 'A');
        CHECK(check_flush(), "id %d: flush after A", id);
        CHECK(contains(probe_keys, 'A'), "id %d: plain A held back", id);
        probe_detach(edit);
    }
}

// The same from the keyboard itself: real key events for the foreground window, so Ctrl's state
// comes from the input, not from SetKeyboardState.
void key_event(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

bool whole_text_selected(void* edit)
{
    DWORD start = 1, end = 0;
    selection(static_cast<HWND>(edit), &start, &end);
    return start == 0 && end == std::strlen(edit_text);
}

bool main_window_active(void*)
{
    return GetForegroundWindow() == gui_main_window;
}

void check_control_a_typed()
{
    SetForegroundWindow(gui_main_window);
    CHECK(check_wait_until(main_window_active, nullptr, 5000), "the main window is not in the foreground");
    const int ids[] = {keep_tab_id, tabstop_id};
    for (int id : ids) {
        HWND edit = control(id);
        text_reset(edit);
        focus(edit);
        probe_attach(edit);
        key_event(VK_CONTROL, false);
        key_event('A', false);
        key_event('A', true);
        key_event(VK_CONTROL, true);
        // Input is taken from the queue after posted messages, so no posted marker can tell when
        // it has been handled: wait for its effect, then flush the character it made.
        check_wait_until(whole_text_selected, edit, 5000);
        CHECK(check_flush(), "id %d: flush after typed Ctrl+A", id);
        DWORD start = 1, end = 0;
        selection(edit, &start, &end);
        CHECK(start == 0 && end == std::strlen(edit_text), "id %d: typed Ctrl+A selected %lu..%lu", id, start, end);
        CHECK(!contains(probe_chars, 1), "id %d: the typed Ctrl+A character reached the edit", id);
        probe_detach(edit);
    }
}

void check_subclassing()
{
    struct subclass_case {
        int id;
        WNDPROC expected;
    };
    const subclass_case cases[] = {
        {keep_tab_id, gui_edit_proc_keep_tab},
        {tabstop_id, gui_edit_proc_tabstop},
    };
    for (const subclass_case& c : cases) {
        HWND edit = control(c.id);
        auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
        CHECK(proc == c.expected, "id %d: window procedure", c.id);
        CHECK(GetWindowLongPtrA(edit, GWLP_USERDATA) != 0, "id %d: own procedure kept", c.id);
    }
    HWND single = control(single_id);
    auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(single, GWLP_WNDPROC));
    CHECK(proc != gui_edit_proc_keep_tab && proc != gui_edit_proc_tabstop, "single-line edit subclassed");
    CHECK(GetWindowLongPtrA(single, GWLP_USERDATA) == 0, "single-line edit user data");
}

// Destroying a subclassed edit gives it its own procedure back on the way out.
HWND destroyed_edit;
LONG_PTR own_proc_at_ncdestroy;
LRESULT CALLBACK ncdestroy_probe(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCDESTROY)
        own_proc_at_ncdestroy = GetWindowLongPtrA(window, GWLP_WNDPROC);
    return CallWindowProcA(edit_own, window, message, wparam, lparam);
}

void check_destroy()
{
    CHECK(gui_control_create(GUI_EDIT, "", GUI_EDIT_MULTILINE, 20, 300, 200, 50, 30) == GUI_SUCCESS, "create");
    destroyed_edit = control(20);
    edit_own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(destroyed_edit, GWLP_USERDATA));
    SetWindowLongPtrA(destroyed_edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ncdestroy_probe));
    check_run_on_gui_thread([](void*) { DestroyWindow(destroyed_edit); }, nullptr);
    CHECK(own_proc_at_ncdestroy == reinterpret_cast<LONG_PTR>(ncdestroy_probe),
          "at WM_NCDESTROY the stored procedure is the window procedure again");
}

gui_window_config config = {
    "Edit keys", 420, 260, 20, 20, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), 0, nullptr,
    on_command, nullptr, nullptr, nullptr,
};

}  // namespace

int app_main(int, char**)
{
    check_begin("edit_keys_test");
    gui_window_init(&config);
    CHECK(check_runner_create(), "runner buttons");
    struct creation {
        int kind;
        std::uint32_t flags;
        int id;
        int x;
        int y;
    };
    const creation controls[] = {
        {GUI_BUTTON, 0, before_id, 10, 10},
        {GUI_EDIT, GUI_EDIT_MULTILINE, keep_tab_id, 10, 40},
        {GUI_EDIT, GUI_EDIT_MULTILINE | GUI_EDIT_TABSTOP, tabstop_id, 10, 100},
        {GUI_BUTTON, 0, after_id, 10, 160},
        {GUI_EDIT, GUI_EDIT_TABSTOP | GUI_EDIT_VSCROLL, single_id, 200, 10},
        {GUI_BUTTON, 0, cancel_id, 200, 160},
    };
    for (const creation& c : controls)
        CHECK(gui_control_create(c.kind, "", c.flags, c.id, c.x, c.y, 180, 50) == GUI_SUCCESS, "control %d", c.id);
    gui_window_show();

    check_subclassing();
    check_tab_and_escape();
    check_control_a();
    check_control_a_typed();
    check_destroy();

    check_finished();
    PostMessageA(gui_main_window, WM_CLOSE, 0, 0);
    return 0;
}
