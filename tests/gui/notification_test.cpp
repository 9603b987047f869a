// gui_notification: the message boxes of kinds 0 to 6 with their buttons and answers, and the
// argument rules that refuse a call before anything is shown.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The tests drive gui_notification from both sides of its blocking call. The test's own thread
// makes the call and waits in it, while a driver_checker runs a second routine that finds the box
// by its title, inspects it and ends it with a click or a close. Results go into locals of the
// test and are compared once the checker has finished. The refusal tests need no such partner,
// since the call returns by itself; they watch that no window appears. Each test needs the main
// window that the fixture creates before it and destroys after it.
class notification : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so the destroy call
    // follows a failed create too.
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override { driver_main_window_destroy(); }
};

// Put into an answer variable before a call, so that a call which writes nothing can be told from
// one which writes an answer.
constexpr std::int32_t untouched = 0x5A5A5A5A;

// Every button a message box may have; the ones of a kind are present, the others absent.
constexpr int all_buttons[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO, IDTRYAGAIN, IDCONTINUE};

struct box_kind {
    std::int32_t kind;
    std::vector<int> buttons;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing test would show the raw bytes of the struct.
void PrintTo(const box_kind& entry, std::ostream* out)
{
    *out << "kind " << entry.kind;
}

// Each row becomes one test, named after its kind, so a kind may appear only once. The button list
// does double duty: it says which buttons must exist and which ones are pressed in turn.
const box_kind box_kinds[] = {
    {GUI_NOTIFY_OK, {IDOK}},
    {GUI_NOTIFY_YES_NO, {IDYES, IDNO}},
    {GUI_NOTIFY_YES_NO_CANCEL, {IDYES, IDNO, IDCANCEL}},
    {GUI_NOTIFY_OK_CANCEL, {IDOK, IDCANCEL}},
    {GUI_NOTIFY_RETRY_CANCEL, {IDRETRY, IDCANCEL}},
    {GUI_NOTIFY_ABORT_RETRY_IGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {GUI_NOTIFY_CANCEL_TRY_CONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
};

// Translates the id of the pressed button into the answer the caller should receive. A button
// outside all_buttons gives -1.
std::int32_t expected_answer(int button)
{
    switch (button) {
    case IDOK: return GUI_ANSWER_OK;
    case IDYES: return GUI_ANSWER_YES;
    case IDNO: return GUI_ANSWER_NO;
    case IDCANCEL: return GUI_ANSWER_CANCEL;
    case IDRETRY: return GUI_ANSWER_RETRY;
    case IDABORT: return GUI_ANSWER_ABORT;
    case IDIGNORE: return GUI_ANSWER_IGNORE;
    case IDTRYAGAIN: return GUI_ANSWER_TRY_AGAIN;
    case IDCONTINUE: return GUI_ANSWER_CONTINUE;
    default: return -1;
    }
}

// What the checker saw of one box.
struct box_seen {
    std::string text;
    bool buttons_match = false;
    bool icon = false;
    HWND owner = nullptr;
    bool main_enabled = false;
};

// Runs beside the blocked call. Everything is read before the click, because the click closes the
// box and its window handles then mean nothing.
box_seen box_press(const char* title, const std::vector<int>& buttons, int press)
{
    box_seen seen;
    HWND box = driver_window_wait("#32770", title);
    seen.text = driver_text(GetDlgItem(box, 0xFFFF));
    seen.buttons_match = true;
    // Checks both directions: for {IDYES, IDNO} a missing IDYES fails, and so does an IDCANCEL
    // that should not be there.
    for (int id : all_buttons) {
        bool wanted = false;
        for (int b : buttons)
            wanted = wanted || b == id;
        if ((GetDlgItem(box, id) != nullptr) != wanted)
            seen.buttons_match = false;
    }
    // A box with an icon shows it in a second static beside the text (Wine keeps that static
    // in every box and hides it when there is no icon).
    for (HWND icon = FindWindowExA(box, nullptr, "Static", nullptr); icon;
         icon = FindWindowExA(box, icon, "Static", nullptr)) {
        // The id test skips the message text, the visibility test skips a hidden static, and
        // STM_GETICON answers 0 for a static that holds no icon.
        if (GetDlgCtrlID(icon) != 0xFFFF && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0)
            seen.icon = true;
    }
    seen.owner = GetWindow(box, GW_OWNER);
    // Must be read while the box is still open; afterwards an enabled main window would prove
    // nothing.
    seen.main_enabled = IsWindowEnabled(gui_main_window) != 0;
    driver_click(GetDlgItem(box, press));
    return seen;
}

// One test per kind, so that ctest shows the kinds' boxes side by side.
class notification_kind : public notification, public ::testing::WithParamInterface<box_kind> {};

// Opens one box per button of the kind, as a box can be answered only once.
TEST_P(notification_kind, each_button_gives_its_answer)
{
    const box_kind& entry = GetParam();
    {
        for (int press : entry.buttons) {
            std::string name = "kind " + std::to_string(entry.kind) + " button " + std::to_string(press);
            // The title differs for each box, for example "Question kind 1 button 6" for IDYES, so
            // the checker cannot take a box of an earlier round for the one it waits for.
            std::string title = "Question " + name;
            box_seen seen;
            std::int32_t answer = untouched;
            int result = 0;
            {
                // Kind 0 takes no variable argument: the pointer passed anyway is never written.
                driver_checker checker([&] { seen = box_press(title.c_str(), entry.buttons, press); });
                // Blocks until the checker's click closes the box, so the checker has to be
                // running before this line. The end of the scope then finishes the checker before
                // seen is read.
                result = gui_notification("Shall we?", title.c_str(), entry.kind, &answer);
            }
            EXPECT_EQ(result, GUI_SUCCESS) << name;
            EXPECT_EQ(seen.text, "Shall we?") << name;
            EXPECT_TRUE(seen.buttons_match) << name;
            EXPECT_FALSE(seen.icon) << name;
            // The box has no owner window, which goes with the next expectation: the main window
            // stays enabled while the box is up.
            EXPECT_EQ(seen.owner, nullptr) << name;
            EXPECT_TRUE(seen.main_enabled) << name;
            // Kind 0 has to leave the variable alone although its address was passed; the other
            // kinds must have replaced the pattern.
            EXPECT_EQ(answer, entry.kind == GUI_NOTIFY_OK ? untouched : expected_answer(press)) << name;
            EXPECT_STREQ(thread_trace.callee, "gui_notification") << name;
            EXPECT_EQ(thread_trace.module, &gui_module_table) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, notification_kind, ::testing::ValuesIn(box_kinds),
                         [](const ::testing::TestParamInfo<box_kind>& kind_info) {
                             // GoogleTest wants unique suffixes made of letters, digits and
                             // underscores; kind 3 becomes "kind_3".
                             return "kind_" + std::to_string(kind_info.param.kind);
                         });

// The close box (Escape does the same) of a box with a Cancel button answers Cancel; the OK box
// closes with OK.
TEST_F(notification, close_box_answers_cancel_where_there_is_one)
{
    struct close_case {
        std::int32_t kind;
        std::int32_t answer;
    };
    // Just the kinds with a Cancel button that also return an answer. Yes/No and
    // Abort/Retry/Ignore have no Cancel for the close box to stand for.
    const close_case cases[] = {
        {GUI_NOTIFY_YES_NO_CANCEL, GUI_ANSWER_CANCEL},      {GUI_NOTIFY_OK_CANCEL, GUI_ANSWER_CANCEL},
        {GUI_NOTIFY_RETRY_CANCEL, GUI_ANSWER_CANCEL},       {GUI_NOTIFY_CANCEL_TRY_CONTINUE, GUI_ANSWER_CANCEL},
    };
    for (const close_case& entry : cases) {
        std::string title = "Close " + std::to_string(entry.kind);
        std::int32_t answer = untouched;
        int result = 0;
        {
            driver_checker checker([&] {
                HWND box = driver_window_wait("#32770", title.c_str());
                // SC_CLOSE is the command the close box itself produces. It is posted, so the
                // checker does not wait for the box to handle it.
                PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
            result = gui_notification("Close me", title.c_str(), entry.kind, &answer);
        }
        EXPECT_EQ(result, GUI_SUCCESS) << "kind " << entry.kind;
        EXPECT_EQ(answer, entry.answer) << "kind " << entry.kind;
    }
}

// The box is shown by the GUI thread also when another thread asks, and that thread blocks until
// the box is closed.
TEST_F(notification, a_call_from_another_thread_is_shown_on_the_gui_thread)
{
    std::int32_t answer = untouched;
    // The asking thread writes result and returned while this thread polls, hence the atomics. The
    // plain variables answer and box_thread are read only after both joins.
    std::atomic<int> result{-1};
    std::atomic<bool> returned{false};
    DWORD box_thread = 0;
    std::thread asker([&] {
        result = gui_notification("From afar", "Asked", GUI_NOTIFY_YES_NO, &answer);
        returned = true;
    });
    driver_checker checker([&] {
        HWND box = driver_window_wait("#32770", "Asked");
        box_thread = GetWindowThreadProcessId(box, nullptr);
        // Sampled before the click: a call that really blocks cannot have returned while its box
        // is still open.
        bool early = returned.load();
        driver_click(GetDlgItem(box, IDNO));
        // No thread has the id 0, so an early return makes the last expectation of the test fail.
        if (early)
            box_thread = 0;
    });
    // This thread is the GUI thread: it must take the request while the asker waits in it.
    MSG message;
    // Bounds the pumping to 30 seconds, should the request never be answered.
    ULONGLONG end = GetTickCount64() + 30000;
    while (!returned.load() && GetTickCount64() < end) {
        // A message sent by another thread is delivered inside PeekMessageA, a posted one comes
        // out of it and goes through DispatchMessageA, so the loop serves either way of asking.
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            Sleep(5);
        }
    }
    // Both joins come before the expectations: they make the writes of the two threads visible
    // here.
    asker.join();
    checker.join();
    EXPECT_EQ(result.load(), GUI_SUCCESS);
    EXPECT_EQ(answer, GUI_ANSWER_NO);
    EXPECT_EQ(box_thread, GetCurrentThreadId());
}

// Refusals: nothing is shown, no answer written, and the trace is stamped all the same.
struct refusal_case {
    const char* name;
    // The arguments after the kind vary in number and type, so each row wraps its whole call. Rows
    // that test a missing answer ignore the parameter and pass a null of their own.
    std::function<int(std::int32_t* answer)> call;
    int result;
};

const char* const two_items[] = {"one", "two"};
// Not const, because kind 9 takes a writable pointer to the flags.
std::int32_t two_flags[] = {0, 1};

// The two rows of kind 10 show the order of the rules: with a null argument the result is
// GUI_ERR_NULL_POINTER, with a valid one GUI_ERR_INIT, so the pointer is judged before the unknown
// kind.
const refusal_case refusal_cases[] = {
    {"null message, kind 0", [](std::int32_t*) { return gui_notification(nullptr, "T", GUI_NOTIFY_OK); },
     GUI_ERR_NULL_POINTER},
    {"null title, kind 1", [](std::int32_t* a) { return gui_notification("M", nullptr, GUI_NOTIFY_YES_NO, a); },
     GUI_ERR_NULL_POINTER},
    {"null message, kind 9",
     [](std::int32_t* a) { return gui_notification(nullptr, "T", GUI_SELECT_MULTIPLE, two_items, 2u, two_flags, a); },
     GUI_ERR_NULL_POINTER},
    {"null title, kind 8",
     [](std::int32_t* a) { return gui_notification("M", nullptr, GUI_SELECT_ONE, two_items, 2u, 0u, a); },
     GUI_ERR_NULL_POINTER},
    {"kind 1 without answer",
     [](std::int32_t*) { return gui_notification("M", "T", GUI_NOTIFY_YES_NO, static_cast<std::int32_t*>(nullptr)); },
     GUI_ERR_NULL_POINTER},
    {"kind 6 without answer",
     [](std::int32_t*) {
         return gui_notification("M", "T", GUI_NOTIFY_CANCEL_TRY_CONTINUE, static_cast<std::int32_t*>(nullptr));
     },
     GUI_ERR_NULL_POINTER},
    {"kind 8 without items",
     [](std::int32_t* a) {
         // The cast gives the null the pointer type the variable argument is read as. Kind 8 takes
         // the items, their count, one more unsigned value and the answer.
         return gui_notification("M", "T", GUI_SELECT_ONE, static_cast<const char* const*>(nullptr), 2u, 0u, a);
     },
     GUI_ERR_NULL_POINTER},
    {"kind 8 with count 0",
     [](std::int32_t* a) { return gui_notification("M", "T", GUI_SELECT_ONE, two_items, 0u, 0u, a); },
     GUI_ERR_NULL_POINTER},
    {"kind 8 without answer",
     [](std::int32_t*) {
         return gui_notification("M", "T", GUI_SELECT_ONE, two_items, 2u, 0u, static_cast<std::int32_t*>(nullptr));
     },
     GUI_ERR_NULL_POINTER},
    {"kind 9 without items",
     [](std::int32_t* a) {
         // Kind 9 takes the flags array where kind 8 has its extra unsigned value.
         return gui_notification("M", "T", GUI_SELECT_MULTIPLE, static_cast<const char* const*>(nullptr), 2u,
                                 two_flags, a);
     },
     GUI_ERR_NULL_POINTER},
    {"kind 9 with count 0",
     [](std::int32_t* a) { return gui_notification("M", "T", GUI_SELECT_MULTIPLE, two_items, 0u, two_flags, a); },
     GUI_ERR_NULL_POINTER},
    {"kind 9 without flags",
     [](std::int32_t* a) {
         return gui_notification("M", "T", GUI_SELECT_MULTIPLE, two_items, 2u, static_cast<std::int32_t*>(nullptr), a);
     },
     GUI_ERR_NULL_POINTER},
    {"kind 9 without answer",
     [](std::int32_t*) {
         return gui_notification("M", "T", GUI_SELECT_MULTIPLE, two_items, 2u, two_flags,
                                 static_cast<std::int32_t*>(nullptr));
     },
     GUI_ERR_NULL_POINTER},
    {"kind 10 without its argument",
     [](std::int32_t*) { return gui_notification("M", "T", 10, static_cast<std::int32_t*>(nullptr)); },
     GUI_ERR_NULL_POINTER},
    {"kind 10 with its argument", [](std::int32_t* a) { return gui_notification("M", "T", 10, a); }, GUI_ERR_INIT},
    {"kind -1 with its argument", [](std::int32_t* a) { return gui_notification("M", "T", -1, a); }, GUI_ERR_INIT},
    {"kind 0x7FFFFFFF with its argument", [](std::int32_t* a) { return gui_notification("M", "T", 0x7FFFFFFF, a); },
     GUI_ERR_INIT},
};

TEST_F(notification, refused_calls_show_nothing_and_write_nothing)
{
    for (const refusal_case& entry : refusal_cases) {
        // Cleared for each row, otherwise the stamp left by the row before would satisfy the trace
        // checks.
        thread_trace.callee = nullptr;
        thread_trace.module = nullptr;
        std::int32_t answer = untouched;
        // Has to exist before the call, so that a window which opens and closes within the call is
        // watched for as well.
        driver_nothing_shown watch;
        int result = entry.call(&answer);
        EXPECT_TRUE(watch.stop()) << entry.name;
        EXPECT_EQ(result, entry.result) << entry.name;
        EXPECT_EQ(answer, untouched) << entry.name;
        EXPECT_STREQ(thread_trace.callee, "gui_notification") << entry.name;
        EXPECT_EQ(thread_trace.module, &gui_module_table) << entry.name;
    }
    EXPECT_TRUE(IsWindowEnabled(gui_main_window));
}

// Without a main window there is nobody to carry the request: refused instead of waiting for ever.
TEST_F(notification, no_main_window_is_refused)
{
    // Only the global is cleared; the window itself lives on and is put back below, because
    // TearDown still has to destroy it.
    HWND main = gui_main_window;
    gui_main_window = nullptr;
    std::int32_t answer = untouched;
    int result = gui_notification("M", "T", GUI_NOTIFY_YES_NO, &answer);
    gui_main_window = main;
    EXPECT_EQ(result, GUI_ERR_INIT);
    EXPECT_EQ(answer, untouched);
}

}  // namespace
