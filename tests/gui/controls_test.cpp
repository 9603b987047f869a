// Controls and requests: every kind's class, style and font, the registry's rules, the combobox
// and enable operations, requests from both threads, the last-error hand-off, and the trace each
// operation leaves.
#include "gui/internal.h"
#include "tests/gui/gui_check.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Gives null for an id that is not registered. The callers don't test for that: the Windows calls
// then fail on the null handle, the zeroed buffers stay empty and the CHECK that follows reports
// it.
HWND control(int id)
{
    gui_control* node = gui_control_find(id);
    return node ? node->window : nullptr;
}

// Returning TRUE keeps the enumeration going; FALSE would stop the count at the first child.
BOOL CALLBACK child_counted(HWND, LPARAM counter)
{
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// EnumChildWindows also visits children of children, such as the edit inside a combobox, and the
// runner buttons are in the total too. The number therefore only means something when compared
// before and after one call.
int child_count()
{
    int count = 0;
    EnumChildWindows(gui_main_window, child_counted, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The pointers must be null, not merely point to empty strings, since a thread that has made no
// request has recorded no names.
bool trace_zero(const trace_context& t)
{
    return t.code == 0 && t.line == 0 && !t.module && !t.caller && !t.callee && !t.failed_call;
}

// ---- Window creation as the GUI thread asked for it, seen by a CBT hook ----

// The hook can also refuse the next creation, which is how a request is made to fail on the GUI
// thread with a known error.
HHOOK creation_hook;
// Set just before a request and cleared by the hook itself, so exactly one creation is refused and
// the next request works again.
bool refuse_next_creation;
// Set on the GUI thread's own last error. The hand-off checks don't compare with this value; they
// ask that gui_last_error is not 0 and that the caller got the same number.
constexpr DWORD refusal_error = ERROR_NOT_ENOUGH_QUOTA;

// A nonzero answer to HCBT_CREATEWND makes Windows abandon the window, so CreateWindowEx returns
// null to the runtime. The error is set right before the return so that it is what the runtime
// finds. Other events go on to the next hook.
LRESULT CALLBACK creation_watch(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && refuse_next_creation) {
        refuse_next_creation = false;
        SetLastError(refusal_error);
        return 1;
    }
    return CallNextHookEx(creation_hook, code, wparam, lparam);
}

// ---- The kinds ----

enum class font_kind { stock, fixed, none };
// Which of the runtime's two edit procedures the window must have; none means neither of them,
// whatever the class procedure is.
enum class subclass_kind { none, keep_tab, tabstop };

// One request and what must come of it. The position of a case in the table gives its control id
// and its slot in created_style, so the order matters to the other checks.
struct kind_case {
    const char* name;
    int kind;
    std::uint32_t flags;
    // Compared without regard to case, as the system may report a class name spelled otherwise
    // than it was asked for.
    const char* class_name;
    DWORD style;       // as CreateWindowEx got it
    // What gui_control_kind must report. It can differ from the kind asked for: the three combobox
    // kinds are all stored as 7, which is how the operations on comboboxes recognise them.
    int stored_kind;
    font_kind font;
    subclass_kind subclass;
};

// These four also apply to a single-line edit. In the expected 0x50912880 they are ES_NUMBER
// 0x2000, ES_READONLY 0x800, WS_HSCROLL 0x100000 and ES_AUTOHSCROLL 0x80, on top of the plain
// edit's 0x50810000.
constexpr std::uint32_t edit_extras = GUI_EDIT_NUMBER | GUI_EDIT_READONLY | GUI_EDIT_HSCROLL | GUI_EDIT_AUTOHSCROLL;

// Where alignment flags conflict, the winner depends on the class: a label takes right before
// centre, a push button takes right or centre before left, and an edit takes left before right
// before centre. The plain multi-line edit is the one edit here without WS_TABSTOP (0x10000);
// GUI_EDIT_TABSTOP brings it back and selects the other edit procedure.
const kind_case kind_cases[] = {
    {"group box, flags ignored", GUI_GROUPBOX, GUI_ALIGN_RIGHT | GUI_EDIT_MULTILINE, "Button", 0x50000007, 1,
     font_kind::stock, subclass_kind::none},
    {"label", GUI_LABEL, 0, "Static", 0x50000000, 2, font_kind::stock, subclass_kind::none},
    {"label right and centre", GUI_LABEL, GUI_ALIGN_RIGHT | GUI_ALIGN_CENTER, "Static", 0x50000002, 2,
     font_kind::stock, subclass_kind::none},
    {"label centre, fixed font", GUI_LABEL, GUI_ALIGN_CENTER | GUI_FIXED_FONT, "Static", 0x50000001, 2,
     font_kind::fixed, subclass_kind::none},
    {"label left is the default", GUI_LABEL, GUI_ALIGN_LEFT, "Static", 0x50000000, 2, font_kind::stock,
     subclass_kind::none},
    {"push button", GUI_BUTTON, 0, "Button", 0x50010000, 3, font_kind::stock, subclass_kind::none},
    {"push button left", GUI_BUTTON, GUI_ALIGN_LEFT, "Button", 0x50010100, 3, font_kind::stock,
     subclass_kind::none},
    {"push button right before left", GUI_BUTTON, GUI_ALIGN_RIGHT | GUI_ALIGN_LEFT, "Button", 0x50010200, 3,
     font_kind::stock, subclass_kind::none},
    {"push button centre before left", GUI_BUTTON, GUI_ALIGN_CENTER | GUI_ALIGN_LEFT, "Button", 0x50010300, 3,
     font_kind::stock, subclass_kind::none},
    {"check box", GUI_CHECKBOX, 0, "Button", 0x50010002, 4, font_kind::stock, subclass_kind::none},
    {"check box text left, fixed font", GUI_CHECKBOX, GUI_ALIGN_LEFT | GUI_FIXED_FONT, "Button", 0x50010022, 4,
     font_kind::fixed, subclass_kind::none},
    {"edit", GUI_EDIT, 0, "Edit", 0x50810000, 5, font_kind::stock, subclass_kind::none},
    {"edit left before right", GUI_EDIT, GUI_ALIGN_LEFT | GUI_ALIGN_RIGHT, "Edit", 0x50810000, 5, font_kind::stock,
     subclass_kind::none},
    {"edit right before centre", GUI_EDIT, GUI_ALIGN_RIGHT | GUI_ALIGN_CENTER, "Edit", 0x50810002, 5,
     font_kind::stock, subclass_kind::none},
    {"edit centre", GUI_EDIT, GUI_ALIGN_CENTER, "Edit", 0x50810001, 5, font_kind::stock, subclass_kind::none},
    {"edit number, read-only, scrolling", GUI_EDIT, edit_extras, "Edit", 0x50912880, 5, font_kind::stock,
     subclass_kind::none},
    {"single-line edit ignores the multi-line flags", GUI_EDIT,
     GUI_EDIT_VSCROLL | GUI_EDIT_AUTOVSCROLL | GUI_EDIT_TABSTOP, "Edit", 0x50810000, 5, font_kind::stock,
     subclass_kind::none},
    {"multi-line edit", GUI_EDIT, GUI_EDIT_MULTILINE, "Edit", 0x50801004, 5, font_kind::stock,
     subclass_kind::keep_tab},
    {"multi-line edit, all of its flags", GUI_EDIT,
     GUI_EDIT_MULTILINE | GUI_EDIT_VSCROLL | GUI_EDIT_AUTOVSCROLL | GUI_EDIT_TABSTOP | GUI_FIXED_FONT, "Edit",
     0x50A11044, 5, font_kind::fixed, subclass_kind::tabstop},
    {"progress bar, fixed font ignored", GUI_PROGRESSBAR, GUI_FIXED_FONT | GUI_ALIGN_CENTER, "msctls_progress32",
     0x50000000, 6, font_kind::none, subclass_kind::none},
    {"combobox", GUI_COMBOBOX, 0, "ComboBox", 0x50210003, 7, font_kind::stock, subclass_kind::none},
    {"radio button", GUI_RADIOBUTTON, 0, "Button", 0x50010004, 8, font_kind::stock, subclass_kind::none},
    {"radio button text left", GUI_RADIOBUTTON, GUI_ALIGN_LEFT, "Button", 0x50010024, 8, font_kind::stock,
     subclass_kind::none},
    {"image combobox", GUI_IMAGE_COMBOBOX, 0, "ComboBox", 0x50210223, 7, font_kind::stock, subclass_kind::none},
    {"edit combobox, fixed font", GUI_EDIT_COMBOBOX, GUI_FIXED_FONT, "ComboBox", 0x50210002, 7, font_kind::fixed,
     subclass_kind::none},
};
// The case at index n gets id 100 + n, so the 25 cases take 100 to 124. The other checks use ids
// below 100, or 999 for an unknown one.
constexpr int kind_case_id_base = 100;

// The style CreateWindowEx got for each case, recorded by the creation hook.
DWORD created_style[sizeof kind_cases / sizeof kind_cases[0]];
// True only while check_kinds has a request under way, so that creations at other times don't
// overwrite a slot.
bool recording;
// Set by the application thread before the request and read by the hook on the GUI thread while
// that request is served.
int recording_index;

// The hook that is really installed. It records first and then hands over to creation_watch, so
// recording and refusing share one hook.
LRESULT CALLBACK style_watch(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND && recording) {
        auto* creation = reinterpret_cast<CBT_CREATEWNDA*>(lparam);
        // A control can create windows of its own, as a combobox does with its edit and list.
        // Those have another parent and would otherwise replace the style being recorded.
        if (creation->lpcs->hwndParent == gui_main_window)
            created_style[recording_index] = static_cast<DWORD>(creation->lpcs->style);
    }
    return creation_watch(code, wparam, lparam);
}

// Must run on the GUI thread: the hook is tied to the calling thread, and the controls are created
// on that one. No module handle is needed for a thread of the same process.
void hook_install(void*)
{
    creation_hook = SetWindowsHookExA(WH_CBT, style_watch, nullptr, GetCurrentThreadId());
}

// Creates one control per case and compares it with the table. The controls are left in place,
// since check_refusals, check_combobox_operations and check_enable find them again by id.
void check_kinds()
{
    HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    int index = 0;
    for (const kind_case& c : kind_cases) {
        int id = kind_case_id_base + index;
        recording = true;
        recording_index = index;
        // Laid out five to a row: index 7 goes to x = 10 + 2 * 90 = 190 and y = 10 + 1 * 30 = 40.
        int result = gui_control_create(c.kind, "text", c.flags, id, 10 + (index % 5) * 90, 10 + (index / 5) * 30, 85, 25);
        recording = false;
        // Advanced before the first CHECK, so that a failed creation, which skips the rest,
        // doesn't shift the ids of the cases after it. From here on the slot of this case is index
        // - 1.
        ++index;
        if (!CHECK(result == GUI_SUCCESS, "%s: created: %d", c.name, result))
            continue;
        HWND window = control(id);
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        CHECK(lstrcmpiA(name, c.class_name) == 0, "%s: class %s", c.name, name);
        // The style asked for is compared separately from the one the window ends up with, because
        // the control classes change some bits themselves.
        CHECK(created_style[index - 1] == c.style, "%s: created with style 0x%08lx", c.name, created_style[index - 1]);
        // What the controls make of their style once created: an edit trades WS_BORDER for
        // WS_EX_CLIENTEDGE, a combobox hands WS_VSCROLL to its list, and (under Wine at least) a
        // single-line edit drops its scroll bars. Every other bit stays as it was asked for.
        DWORD dropped = 0;
        if (c.kind == GUI_EDIT)
            dropped = (c.style & ES_MULTILINE) ? WS_BORDER : WS_BORDER | WS_HSCROLL | WS_VSCROLL;
        if (c.stored_kind == GUI_COMBOBOX)
            dropped = WS_VSCROLL;
        // For the scrolling number edit, 0x50912880 loses WS_BORDER and WS_HSCROLL and becomes
        // 0x50012880. The multi-line edit with all its flags loses only WS_BORDER: 0x50A11044
        // becomes 0x50211044.
        DWORD expected = c.style & ~dropped;
        DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
        CHECK(style == expected, "%s: style 0x%08lx, expected 0x%08lx", c.name, style, expected);
        int kind = 0;
        CHECK(gui_control_kind(id, &kind) == GUI_SUCCESS && kind == c.stored_kind, "%s: stored kind %d", c.name, kind);
        int control_id = GetDlgCtrlID(window);
        // A progress bar is created without a child id, so its window reports 0 although the
        // registry knows it by the id of the request.
        CHECK(control_id == (c.kind == GUI_PROGRESSBAR ? 0 : id), "%s: control id %d", c.name, control_id);
        // WM_GETFONT gives null for a control that was never sent a font, which is what is
        // expected of the progress bar even when GUI_FIXED_FONT is asked for.
        auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
        HGDIOBJ expected_font = c.font == font_kind::stock ? stock : c.font == font_kind::fixed ? gui_fixed_font : nullptr;
        CHECK(font == expected_font, "%s: font %p", c.name, static_cast<void*>(font));
        auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
        WNDPROC expected_proc = c.subclass == subclass_kind::keep_tab ? gui_edit_proc_keep_tab
                                : c.subclass == subclass_kind::tabstop ? gui_edit_proc_tabstop
                                                                        : nullptr;
        // With no subclass expected there is no single right procedure, as each class has its own;
        // it is enough that it is neither of the runtime's two.
        if (expected_proc)
            CHECK(proc == expected_proc, "%s: subclassed", c.name);
        else
            CHECK(proc != gui_edit_proc_keep_tab && proc != gui_edit_proc_tabstop, "%s: not subclassed", c.name);
        char text[16] = {};
        GetWindowTextA(window, text, sizeof text);
        // Progress bars (6) and comboboxes (7) must not take over the caller's text; for them the
        // check passes when the text is anything but "text".
        bool shows_text = c.stored_kind != 6 && c.stored_kind != 7;
        CHECK((std::strcmp(text, "text") == 0) == shows_text, "%s: window text \"%s\"", c.name, text);
    }
}

// ---- Refusals and the trace they leave ----

struct refusal_case {
    // More than a label for messages: check_refusals looks for "id 0" in it to tell where the
    // refusal was made.
    const char* name;
    // A lambda without captures, so it fits a plain function pointer; values it needs are its own
    // locals.
    int (*call)();
    int expected;
    const char* callee;
};

// Id 60 is created by check_refusals before the table is run, and 999 is never created. Id 120 is
// the plain combobox only as long as that case stays at index 20 of kind_cases; moving it means
// changing the number here.
const refusal_case refusal_cases[] = {
    {"create, text null", [] { return gui_control_create(GUI_LABEL, nullptr, 0, 50, 0, 0, 1, 1); },
     GUI_ERR_NULL_POINTER, "gui_control_create"},
    {"create combobox, text null", [] { return gui_control_create(GUI_COMBOBOX, nullptr, 0, 50, 0, 0, 1, 1); },
     GUI_ERR_NULL_POINTER, "gui_control_create"},
    {"create progress bar, text null",
     [] { return gui_control_create(GUI_PROGRESSBAR, nullptr, 0, 50, 0, 0, 1, 1); }, GUI_ERR_NULL_POINTER,
     "gui_control_create"},
    {"create, id 0", [] { return gui_control_create(GUI_LABEL, "x", 0, 0, 0, 0, 1, 1); }, GUI_ERR_INIT,
     "gui_control_create"},
    {"create, kind 0", [] { return gui_control_create(0, "x", 0, 51, 0, 0, 1, 1); }, GUI_ERR_INIT,
     "gui_control_create"},
    {"create, kind 11", [] { return gui_control_create(11, "x", 0, 52, 0, 0, 1, 1); }, GUI_ERR_INIT,
     "gui_control_create"},
    {"create, id in use", [] { return gui_control_create(GUI_LABEL, "second", 0, 60, 0, 0, 1, 1); }, GUI_ERR_INIT,
     "gui_control_create"},
    {"enable, id 0", [] { return gui_control_enable(0, 1); }, GUI_ERR_INIT, "gui_control_enable"},
    {"enable, unknown id", [] { return gui_control_enable(999, 1); }, GUI_ERR_INIT, "gui_control_enable"},
    {"enabled, pointer null", [] { return gui_control_enabled(60, nullptr); }, GUI_ERR_NULL_POINTER,
     "gui_control_enabled"},
    {"enabled, id 0", [] {
         int v = 0;
         return gui_control_enabled(0, &v);
     },
     GUI_ERR_INIT, "gui_control_enabled"},
    {"enabled, unknown id", [] {
         int v = 0;
         return gui_control_enabled(999, &v);
     },
     GUI_ERR_INIT, "gui_control_enabled"},
    {"add, text null", [] { return gui_combobox_add(120, nullptr); }, GUI_ERR_NULL_POINTER, "gui_combobox_add"},
    {"add, id 0", [] { return gui_combobox_add(0, "x"); }, GUI_ERR_INIT, "gui_combobox_add"},
    {"add, unknown id", [] { return gui_combobox_add(999, "x"); }, GUI_ERR_INIT, "gui_combobox_add"},
    {"selected, pointer null", [] { return gui_combobox_selected(120, nullptr); }, GUI_ERR_NULL_POINTER,
     "gui_combobox_selected"},
    {"selected, id 0", [] {
         int v = 0;
         return gui_combobox_selected(0, &v);
     },
     GUI_ERR_INIT, "gui_combobox_selected"},
};

// Each case starts from marked values, so that a field the call wrote can be told from one it left
// alone. Needs check_kinds to have run, for the combobox of id 120.
void check_refusals()
{
    CHECK(gui_control_create(GUI_BUTTON, "first", 0, 60, 10, 300, 80, 25) == GUI_SUCCESS, "first control of id 60");
    for (const refusal_case& c : refusal_cases) {
        // Counted before the markers are set, so that the enumeration can't disturb the last error
        // that is checked later.
        int children = child_count();
        thread_trace.callee = nullptr;
        thread_trace.module = nullptr;
        // A marker instead of null, since null would not show whether the call had cleared the
        // field.
        thread_trace.failed_call = "untouched";
        // The last thing before the call, as nearly any Windows call in between could replace it.
        SetLastError(12345);
        int result = c.call();
        CHECK(result == c.expected, "%s: result %d", c.name, result);
        CHECK(thread_trace.callee && std::strcmp(thread_trace.callee, c.callee) == 0, "%s: callee", c.name);
        CHECK(thread_trace.module == &gui_module_table, "%s: module", c.name);
        // The refusals that come back from the GUI thread carry the hand-off; the others leave
        // failed_call and the last error alone.
        bool from_gui_thread = std::strcmp(c.callee, "gui_control_create") == 0 && c.expected == GUI_ERR_INIT &&
                               std::strstr(c.name, "id 0") == nullptr;
        // The unchecked cases are the kinds 0 and 11 and the id in use. Their failed_call and last
        // error come from whatever the GUI thread holds at the time, so there is no fixed value to
        // ask for. "create, kind 0" doesn't contain "id 0" and is rightly among them.
        if (!from_gui_thread) {
            CHECK(std::strcmp(thread_trace.failed_call, "untouched") == 0, "%s: failed_call changed", c.name);
            CHECK(GetLastError() == 12345, "%s: last error %lu", c.name, GetLastError());
        }
        CHECK(child_count() == children, "%s: a window was created", c.name);
    }
    // The refused request for id 60 had another kind and another text; both must still be those of
    // the first control.
    char text[16] = {};
    GetWindowTextA(control(60), text, sizeof text);
    int kind = 0;
    CHECK(std::strcmp(text, "first") == 0 && gui_control_kind(60, &kind) == GUI_SUCCESS && kind == GUI_BUTTON,
          "the first control of id 60 changed: \"%s\", kind %d", text, kind);
    CHECK(gui_control_create(GUI_LABEL, "", 0, 61, 100, 300, 80, 25) == GUI_SUCCESS, "an empty text is accepted");
}

// ---- Combobox operations on every kind ----

void check_combobox_operations()
{
    int index = 0;
    for (const kind_case& c : kind_cases) {
        int id = kind_case_id_base + index++;
        bool combobox = c.stored_kind == GUI_COMBOBOX;
        int expected = combobox ? GUI_SUCCESS : GUI_ERR_INIT;
        // A value no call would give: a refused request must leave it at 77, while an empty
        // combobox succeeds and writes -1.
        int selected = 77;
        CHECK(gui_combobox_selected(id, &selected) == expected, "%s: selected before any item", c.name);
        CHECK(selected == (combobox ? -1 : 77), "%s: nothing selected gives %d", c.name, selected);
        CHECK(gui_combobox_add(id, "alpha") == expected, "%s: add alpha", c.name);
        CHECK(gui_combobox_add(id, "beta") == expected, "%s: add beta", c.name);
        if (!combobox)
            continue;
        HWND window = control(id);
        // The result codes alone don't prove that the items arrived, so the window itself is
        // asked. Item 1 being "beta" also shows that items keep the order in which they were
        // added.
        CHECK(SendMessageA(window, CB_GETCOUNT, 0, 0) == 2, "%s: item count", c.name);
        char item[16] = {};
        // CB_GETLBTEXT takes no buffer size, so the buffer must be large enough for the longest
        // item. It returns text for the owner-drawn image combobox too, because that one has
        // CBS_HASSTRINGS (0x200 in 0x50210223).
        SendMessageA(window, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
        CHECK(std::strcmp(item, "beta") == 0, "%s: item 1 is \"%s\"", c.name, item);
        SendMessageA(window, CB_SETCURSEL, 1, 0);
        CHECK(gui_combobox_selected(id, &selected) == GUI_SUCCESS && selected == 1, "%s: selected %d", c.name, selected);
    }
}

// ---- Enable and enabled, every kind ----

void check_enable()
{
    int index = 0;
    for (const kind_case& c : kind_cases) {
        int id = kind_case_id_base + index++;
        // New controls are enabled, so starting with 0 makes the first call a real change. Ending
        // with 1 leaves the controls as they were found.
        const int states[] = {0, 1, 0, 1};
        for (int state : states) {
            // Left at -1 it would count as enabled, so the rounds with state 0 also prove that the
            // call wrote it.
            int enabled = -1;
            CHECK(gui_control_enable(id, state) == GUI_SUCCESS, "%s: enable(%d)", c.name, state);
            CHECK(gui_control_enabled(id, &enabled) == GUI_SUCCESS && (enabled != 0) == (state != 0),
                  "%s: enabled %d after enable(%d)", c.name, enabled, state);
            CHECK((IsWindowEnabled(control(id)) != 0) == (state != 0), "%s: window state after enable(%d)", c.name, state);
        }
    }
}

// ---- Requests from the GUI thread, inside on_command ----

struct gui_thread_requests {
    DWORD thread;
    int created;
    int duplicate;
    DWORD last_error_after;
};

// Here the caller is the thread that serves requests. Were such a request queued and waited for
// like one from another thread, nobody would be left to serve it and the test would hang.
void requests_on_gui_thread(void* context)
{
    auto* r = static_cast<gui_thread_requests*>(context);
    r->thread = GetCurrentThreadId();
    r->created = gui_control_create(GUI_LABEL, "from the GUI thread", 0, 70, 200, 300, 150, 25);
    // Same id as the line before: the registry's rule against duplicates must hold on this path
    // too.
    r->duplicate = gui_control_create(GUI_LABEL, "again", 0, 70, 200, 330, 150, 25);
}

void check_gui_thread_requests()
{
    // Lives on this stack and is written from the other thread, so check_run_on_gui_thread must
    // not return before the function has ended.
    gui_thread_requests r = {0, -1, -1, 0};
    check_run_on_gui_thread(requests_on_gui_thread, &r);
    CHECK(r.thread == check_gui_thread_id(), "the runner ran on thread %lu", r.thread);
    CHECK(r.created == GUI_SUCCESS, "request inside on_command: %d", r.created);
    CHECK(r.duplicate == GUI_ERR_INIT, "duplicate inside on_command: %d", r.duplicate);
    char text[32] = {};
    GetWindowTextA(control(70), text, sizeof text);
    CHECK(std::strcmp(text, "from the GUI thread") == 0, "control made on the GUI thread: \"%s\"", text);
}

// ---- The last-error hand-off ----

void check_hand_off()
{
    struct failure_case {
        const char* name;
        int kind;
        int id;
        const char* failed_call;
    };
    // The two kinds report different call names. The progress bar must stay last, because the
    // check after the loop expects its "CreateWindowEx" to be the name still held.
    const failure_case failures[] = {
        {"button", GUI_BUTTON, 80, "CreateWindow"},
        {"progress bar", GUI_PROGRESSBAR, 81, "CreateWindowEx"},
    };
    for (const failure_case& c : failures) {
        int children = child_count();
        refuse_next_creation = true;
        // Cleared on this thread, so that a nonzero value afterwards can only have come from the
        // request.
        SetLastError(0);
        thread_trace.failed_call = nullptr;
        int result = gui_control_create(c.kind, "refused", 0, c.id, 0, 0, 10, 10);
        // Read before anything else is called, as the checks below may make calls that change it.
        DWORD error = GetLastError();
        CHECK(result == GUI_ERR_SYSCALL, "%s: result %d", c.name, result);
        CHECK(gui_last_error != 0 && error == gui_last_error, "%s: last error %lu, GUI thread's %lu", c.name, error,
              gui_last_error);
        CHECK(thread_trace.failed_call && std::strcmp(thread_trace.failed_call, c.failed_call) == 0, "%s: failed_call",
              c.name);
        CHECK(gui_failing_call && std::strcmp(gui_failing_call, c.failed_call) == 0, "%s: gui_failing_call", c.name);
        // A null pointer will do here, since the id is unknown and GUI_ERR_INIT is the answer
        // expected. The count shows that no window was left behind either.
        CHECK(gui_control_kind(c.id, nullptr) == GUI_ERR_INIT && child_count() == children,
              "%s: something stayed after the failure", c.name);
    }
    // A later success hands the same values over again: the globals keep the last failure.
    DWORD failure_error = gui_last_error;
    // Both are reset on this thread only; gui_last_error and gui_failing_call are left alone, and
    // their old values are what must come back.
    SetLastError(0);
    thread_trace.failed_call = nullptr;
    CHECK(gui_control_create(GUI_LABEL, "after", 0, 82, 0, 0, 10, 10) == GUI_SUCCESS, "success after failures");
    CHECK(GetLastError() == failure_error, "last error after success: %lu, expected %lu", GetLastError(), failure_error);
    CHECK(thread_trace.failed_call && std::strcmp(thread_trace.failed_call, "CreateWindowEx") == 0,
          "failed_call after success");
}

// ---- A registry node that cannot be had ----

void check_node_allocation()
{
    const struct {
        const char* name;
        int kind;
        std::uint32_t flags;
    } cases[] = {
        {"button", GUI_BUTTON, 0},
        {"multi-line edit, subclassed before the node", GUI_EDIT, GUI_EDIT_MULTILINE},
    };
    int id = 90;
    for (const auto& c : cases) {
        int children = child_count();
        // Taken before the failure is armed and compared as a difference, because the controls
        // made so far hold blocks of their own.
        std::int32_t live = gui_mem_live();
        // Makes the next allocation fail. It is switched off again straight after the request, so
        // that no later allocation is hit.
        gui_mem_fail_nth(1);
        int result = gui_control_create(c.kind, "no memory", c.flags, id, 0, 0, 10, 10);
        gui_mem_fail_nth(0);
        CHECK(result == GUI_ERR_MALLOC, "%s: result %d", c.name, result);
        CHECK(child_count() == children, "%s: the window was not destroyed", c.name);
        CHECK(gui_control_kind(id, nullptr) == GUI_ERR_INIT, "%s: registered", c.name);
        CHECK(gui_mem_live() == live, "%s: %d blocks held", c.name, gui_mem_live() - live);
        // A fresh id for each case, so that a node wrongly left by one can't make the next fail as
        // a duplicate.
        ++id;
    }
}

// ---- Threads and the trace ----

trace_context seen_by_fresh_thread;

// Reads thread_trace before doing anything else, so the copy is this thread's own instance as it
// started.
DWORD WINAPI fresh_thread(void*)
{
    seen_by_fresh_thread = thread_trace;
    return 0;
}

// The application thread's own trace has been filled by the checks before this one, so a trace
// shared between threads would show up here as not zero.
void check_fresh_thread()
{
    // Spoils the global, which starts out zero, so that a thread that never ran can't pass for one
    // with a clean trace.
    seen_by_fresh_thread.code = 99;
    HANDLE thread = CreateThread(nullptr, 0, fresh_thread, nullptr, 0, nullptr);
    CHECK(thread != nullptr, "thread created");
    if (!thread)
        return;
    // The copy may only be read once the thread has ended. The wait is bounded to ten seconds, so
    // a stuck thread fails the check below instead of hanging the test.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CHECK(trace_zero(seen_by_fresh_thread), "a fresh thread's trace_context is not all zero");
}

// ---- The main window as the runtime made it ----

void check_main_window()
{
    char name[64] = {};
    GetClassNameA(gui_main_window, name, sizeof name);
    CHECK(std::strcmp(name, "main_window_class") == 0, "class %s", name);
    char title[64] = {};
    GetWindowTextA(gui_main_window, title, sizeof title);
    CHECK(std::strcmp(title, "Controls") == 0, "title %s", title);
    DWORD exstyle = static_cast<DWORD>(GetWindowLongA(gui_main_window, GWL_EXSTYLE));
    CHECK(exstyle & WS_EX_COMPOSITED, "WS_EX_COMPOSITED missing: 0x%08lx", exstyle);
    CHECK(exstyle & WS_EX_DLGMODALFRAME, "GUI_WINDOW_MODAL_FRAME: 0x%08lx", exstyle);
    CHECK(!(exstyle & WS_EX_LAYERED), "layered: 0x%08lx", exstyle);
    CHECK(exstyle & WS_EX_ACCEPTFILES, "on_drop set, yet no drops accepted: 0x%08lx", exstyle);
    DWORD style = static_cast<DWORD>(GetWindowLongA(gui_main_window, GWL_STYLE));
    CHECK((style & (WS_SYSMENU | WS_BORDER)) == (WS_SYSMENU | WS_BORDER), "style 0x%08lx", style);
    CHECK(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)), "GUI_WINDOW_NO_MINIMIZE: style 0x%08lx", style);
    // The size in the configuration is that of the whole window, frame included: 30, 20, 500 and
    // 380 must give a rectangle from (30, 20) to (530, 400).
    RECT rect = {};
    GetWindowRect(gui_main_window, &rect);
    CHECK(rect.left == 30 && rect.top == 20 && rect.right - rect.left == 500 && rect.bottom - rect.top == 380,
          "window at (%ld, %ld) size %ld x %ld", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    CHECK(gui_instance == GetModuleHandleA(nullptr), "gui_instance");
    LOGFONTA font = {};
    // GetObject returns the number of bytes it copied, so a null or foreign handle fails the first
    // comparison and the empty LOGFONT is not looked at.
    CHECK(GetObjectA(gui_fixed_font, sizeof font, &font) == sizeof font && font.lfHeight == 14 &&
              std::strcmp(font.lfFaceName, "Courier New") == 0 && font.lfCharSet == ANSI_CHARSET,
          "fixed font %ld \"%s\"", font.lfHeight, font.lfFaceName);
}

// Every command of the main window is offered to the runner; this is how check_run_on_gui_thread
// gets its functions called on the GUI thread.
int on_command(int id)
{
    check_runner_command(id);
    return 0;
}

// Does nothing with the files. That it is set at all is what makes the window accept drops, which
// check_main_window looks for.
int on_drop(unsigned int*, char**)
{
    return 0;
}

// The background is a system colour passed as a brush, for which Windows wants the colour's index
// plus one.
gui_window_config config = {
    "Controls", 500, 380, 30, 20, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
    GUI_WINDOW_NO_MINIMIZE | GUI_WINDOW_MODAL_FRAME, nullptr, on_command, on_drop, nullptr, nullptr,
};

}  // namespace

// The order matters: the trace is looked at before any request has filled it, check_kinds makes
// the controls that the next three checks use, and the hook is in place before the first creation
// it must record.
int app_main(int count, char** arguments)
{
    check_begin("controls_test");
    CHECK(trace_zero(thread_trace), "the application thread starts with a zero trace_context");
    CHECK(count >= 1 && arguments && arguments[0] && std::strstr(arguments[0], "controls_test") != nullptr &&
              arguments[count] == nullptr,
          "argument vector: %d arguments", count);

    // Before the main window exists a request is refused instead of waiting for ever.
    CHECK(gui_control_create(GUI_LABEL, "early", 0, 1, 0, 0, 1, 1) == GUI_ERR_INIT, "request without a window");

    // Another name and a shorter text in the caller's record must not matter after the call.
    gui_window_config passed = config;
    // An array and not a literal, so that it can be emptied after the call while config keeps its
    // own title.
    char title[] = "Controls";
    passed.title = title;
    gui_window_init(&passed);
    title[0] = 0;
    CHECK(gui_main_window != nullptr && gui_config.on_command == on_command, "gui_config copied");

    // Needs the main window, and must come before the first check_run_on_gui_thread, which works
    // through these buttons.
    CHECK(check_runner_create(), "runner buttons");
    check_run_on_gui_thread(hook_install, nullptr);
    CHECK(creation_hook != nullptr, "creation hook");

    check_main_window();
    check_kinds();
    check_refusals();
    check_combobox_operations();
    check_enable();
    check_gui_thread_requests();
    check_hand_off();
    check_node_allocation();
    check_fresh_thread();

    gui_window_show();
    CHECK(IsWindowVisible(gui_main_window), "shown");
    check_run_on_gui_thread([](void*) { UnhookWindowsHookEx(creation_hook); }, nullptr);
    // Said before the close is posted: once the window goes, the process may end without this
    // thread getting any further.
    check_finished();
    PostMessageA(gui_main_window, WM_CLOSE, 0, 0);
    return 0;
}
