// The choice dialogs, kinds 8 and 9: geometry, styles and fonts, preselection, the answers of
// OK, Cancel and the close box, toggles landing in the caller's flags, the keyboard through the
// dialog manager, and the modal loop's way out when GetMessageA fails.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives each test its own main window, which the dialogs are owned by and which they disable while
// they are up. TearDown also puts GetMessageA back, so a replaced notification_get_message cannot
// leak into the next test.
class choice_dialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override
    {
        notification_get_message = GetMessageA;
        driver_main_window_destroy();
    }
};

// Differs from every answer the tables expect, so an answer that still holds it was never written
// by the call.
constexpr std::int32_t untouched = 0x5A5A5A5A;
// Item i has the id i + 4, because IDOK is 1, IDCANCEL is 2 and the prompt text has 3. Three items
// thus have the ids 4, 5 and 6.
constexpr int first_item_id = 4;

// What the user does: click item k (k >= 0), or close the dialog one of three ways.
constexpr int press_ok = -1;
constexpr int press_cancel = -2;
// The three closing actions are negative so that they can share one list of ints with the item
// indices, which start at 0.
constexpr int press_close_box = -3;

HWND item(HWND dialog, std::size_t i)
{
    return GetDlgItem(dialog, static_cast<int>(i) + first_item_id);
}

// Reads the check state of the first count items, in item order. The dialog is busy in its own
// modal loop, so each question has a time limit of 20 seconds and a stuck loop cannot hang the
// test for ever.
std::vector<int> checks(HWND dialog, std::size_t count)
{
    std::vector<int> states;
    for (std::size_t i = 0; i < count; ++i) {
        DWORD_PTR state = 0;
        SendMessageTimeoutA(item(dialog, i), BM_GETCHECK, 0, 0, SMTO_NORMAL, 20000, &state);
        states.push_back(static_cast<int>(state));
    }
    return states;
}

// Plays one user action; whatever is not one of the three closing values is taken as an item
// index.
void act(HWND dialog, int action)
{
    switch (action) {
    case press_ok:
        driver_click(GetDlgItem(dialog, IDOK));
        break;
    case press_cancel:
        driver_click(GetDlgItem(dialog, IDCANCEL));
        break;
    case press_close_box:
        // This is the command the title bar's close box produces. It is posted, not sent, so the
        // caller does not wait for the dialog to handle it.
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    default:
        driver_click(item(dialog, static_cast<std::size_t>(action)));
        break;
    }
}

// What a checker saw of a dialog while it was up.
struct dialog_seen {
    std::vector<int> checks_shown;    // once the posted preselection was handled
    std::vector<int> checks_before_close;
    std::vector<std::int32_t> flags_before_close;  // the caller's array while the dialog is still up
    // True if the main window refused input while the dialog was up, as a modal dialog requires.
    bool main_disabled = false;
};

// Plays the actions on the dialog of this class and title; the last action closes it.
dialog_seen dialog_play(const char* class_name, const char* title, std::size_t count, const std::vector<int>& actions,
                        const std::int32_t* flags = nullptr)
{
    dialog_seen seen;
    HWND dialog = driver_window_wait(class_name, title);
    // The preselection reaches the items as a posted message, so the queue has to be worked off
    // before the first look; otherwise the checks could still be empty.
    driver_gui_drain();
    seen.checks_shown = checks(dialog, count);
    seen.main_disabled = !IsWindowEnabled(gui_main_window);
    for (std::size_t a = 0; a < actions.size(); ++a) {
        // The last action takes the dialog away, so the final state is read just before it, after
        // the earlier clicks have been handled. The list must therefore end with a closing action:
        // an empty one would leave the dialog open and the wait below without an end to wait for.
        if (a + 1 == actions.size()) {
            driver_gui_drain();
            seen.checks_before_close = checks(dialog, count);
            // Only kind 9 hands over an array. It is read while gui_notification has not yet
            // returned, which shows whether a toggle lands at once or only on closing.
            if (flags)
                seen.flags_before_close.assign(flags, flags + count);
        }
        act(dialog, actions[a]);
    }
    driver_window_gone_wait(dialog);
    return seen;
}

// ---- Geometry, styles, fonts ----

struct geometry_case {
    const char* name;
    std::int32_t kind;
    // The main window's top left corner on the screen, from which the expected dialog rectangle is
    // worked out.
    int main_x;
    int main_y;
    std::uint32_t count;
    RECT dialog;  // screen rectangle
};

// gtest finds this overload by the argument's type and prints the case's name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const geometry_case& entry, std::ostream* out)
{
    *out << entry.name;
}


// Centred on the main window's configured 420 by 300: left = x + 110, top = y + (300 - h) / 2,
// h = 96 + 18 n; a negative left or top becomes 0.
const geometry_case geometry_cases[] = {
    {"one item", GUI_SELECT_ONE, 100, 80, 1, {210, 173, 410, 287}},
    {"three items", GUI_SELECT_MULTIPLE, 100, 80, 3, {210, 155, 410, 305}},
    {"taller than the main window: rises above it", GUI_SELECT_ONE, 100, 80, 12, {210, 74, 410, 386}},
    {"many items: top stops at 0", GUI_SELECT_MULTIPLE, 100, 80, 30, {210, 0, 410, 636}},
    {"main window off the left edge", GUI_SELECT_ONE, -150, 80, 1, {0, 173, 200, 287}},
};

// What one child window of the dialog must look like. The geometry test looks the child up by id
// and compares every other field exactly.
struct child_expectation {
    int id;
    const char* class_name;
    const char* text;
    DWORD style;
    RECT place;  // client coordinates
};

// Replaces the base SetUp rather than calling it, so that just one main window is made, at the
// place the case asks for. The base TearDown still removes it.
class choice_geometry : public choice_dialog, public ::testing::WithParamInterface<geometry_case> {
protected:
    void SetUp() override
    {
        const geometry_case& entry = GetParam();
        ASSERT_TRUE(driver_main_window_create(entry.main_x, entry.main_y));
    }
};

// The checker's lambda only gathers values into locals while gui_notification holds this thread in
// the modal loop. The expectations follow after the inner block, when the checker is gone and
// nothing writes to those locals any more.
TEST_P(choice_geometry, size_place_styles_and_fonts)
{
    const geometry_case& entry = GetParam();
    std::vector<const char*> texts = driver_item_texts(entry.count);
    std::vector<std::int32_t> flags(entry.count, 0);
    RECT main = {};
    GetWindowRect(gui_main_window, &main);
    // Each expected rectangle is derived from this position, so the test stops here if the system
    // has put the window elsewhere.
    ASSERT_EQ(main.left, entry.main_x) << entry.name;
    ASSERT_EQ(main.top, entry.main_y) << entry.name;

    const char* class_name = entry.kind == GUI_SELECT_ONE ? "GUI_SELECT_ONE" : "GUI_SELECT_MULTIPLE";
    RECT rect = {};
    RECT client = {};
    DWORD style = 0;
    DWORD extended = 0;
    HWND owner = nullptr;
    std::vector<std::string> mismatches;
    int result = 0;
    std::int32_t answer = untouched;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait(class_name, "Pick");
            GetWindowRect(dialog, &rect);
            GetClientRect(dialog, &client);
            style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
            extended = static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE));
            owner = GetWindow(dialog, GW_OWNER);
            // The prompt, the items and Cancel are placed relative to the client area's right
            // edge, which depends on the system's border width, so the width is taken from the
            // dialog instead of being a fixed number.
            int w = client.right;
            std::vector<child_expectation> children = {
                {3, "Static", "Choose, please", 0x50000000, {7, 3, w, 33}},
                {IDOK, "Button", "OK", 0x50010000, {9, 36 + 18 * static_cast<int>(entry.count), 95,
                                                    60 + 18 * static_cast<int>(entry.count)}},
                {IDCANCEL, "Button", "Cancel", 0x50010000, {w - 95, 36 + 18 * static_cast<int>(entry.count), w - 9,
                                                            60 + 18 * static_cast<int>(entry.count)}},
            };
            // The two kinds share all style bits but the lowest ones, which make the item buttons
            // of kind 8 and kind 9 behave differently.
            DWORD item_style = entry.kind == GUI_SELECT_ONE ? 0x50010004 : 0x50010002;
            // Each item is 18 high and starts where the one before it ends. With three items the
            // last one covers 68 to 86, and the OK and Cancel row starts at 36 + 54 = 90, so 4
            // pixels stay free between them.
            for (std::uint32_t i = 0; i < entry.count; ++i) {
                children.push_back({first_item_id + static_cast<int>(i), "Button", texts[i], item_style,
                                    {7, 32 + 18 * static_cast<int>(i), w, 50 + 18 * static_cast<int>(i)}});
            }
            // A stock font has one handle for the whole process, so comparing handles is enough to
            // tell that a child uses it.
            HFONT gui_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
            for (const child_expectation& c : children) {
                HWND child = GetDlgItem(dialog, c.id);
                std::string who = "child " + std::to_string(c.id);
                // A missing child is noted and skipped, since the questions below need a window;
                // the remaining children are still checked.
                if (!child) {
                    mismatches.push_back(who + " missing");
                    continue;
                }
                char name[64] = {};
                GetClassNameA(child, name, sizeof name);
                if (std::string(name) != c.class_name)
                    mismatches.push_back(who + " class " + name);
                if (driver_text(child) != c.text)
                    mismatches.push_back(who + " text " + driver_text(child));
                // Compared as a whole, unlike the dialog's own style further down, so a single
                // extra or missing bit is a mismatch.
                auto child_style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
                if (child_style != c.style)
                    mismatches.push_back(who + " style " + std::to_string(child_style));
                RECT place = driver_child_rect(child);
                if (!EqualRect(&place, &c.place))
                    mismatches.push_back(who + " at " + std::to_string(place.left) + "," + std::to_string(place.top) +
                                         "," + std::to_string(place.right) + "," + std::to_string(place.bottom));
                DWORD_PTR font = 0;
                SendMessageTimeoutA(child, WM_GETFONT, 0, 0, SMTO_NORMAL, 20000, &font);
                if (reinterpret_cast<HFONT>(font) != gui_font)
                    mismatches.push_back(who + " font");
            }
            // Something has to close the dialog, or the gui_notification call below would never
            // return.
            driver_click(GetDlgItem(dialog, IDCANCEL));
            driver_window_gone_wait(dialog);
        });
        // The argument after the count depends on the kind: the index of the item checked at the
        // start for GUI_SELECT_ONE, the caller's array of flags for GUI_SELECT_MULTIPLE.
        if (entry.kind == GUI_SELECT_ONE)
            result = gui_notification("Choose, please", "Pick", GUI_SELECT_ONE, texts.data(), entry.count, 0u, &answer);
        else
            result = gui_notification("Choose, please", "Pick", GUI_SELECT_MULTIPLE, texts.data(), entry.count,
                                      flags.data(), &answer);
    }
    EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
    // Worked for twelve items at main window position 100, 80: h = 96 + 216 = 312, left = 100 +
    // 110 = 210 and top = 80 + (300 - 312) / 2 = 74, hence bottom 386. For thirty items h is 636
    // and top would be -88, so it becomes 0.
    EXPECT_EQ(rect.left, entry.dialog.left) << entry.name;
    EXPECT_EQ(rect.top, entry.dialog.top) << entry.name;
    EXPECT_EQ(rect.right, entry.dialog.right) << entry.name;
    EXPECT_EQ(rect.bottom, entry.dialog.bottom) << entry.name;
    // The system adds WS_CLIPSIBLINGS to every pop-up with a caption, and the visible bit.
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS), 0x80C80000u) << entry.name;
    // Only these two bits are required; the system may add others to the extended style.
    EXPECT_EQ(extended & 0x02000001u, 0x02000001u) << entry.name;
    EXPECT_EQ(owner, gui_main_window) << entry.name;
    for (const std::string& m : mismatches)
        ADD_FAILURE() << entry.name << ": " << m;
    // The call must undo the disabling of the main window before it returns, or the user would be
    // locked out of the program.
    EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << entry.name;
}

// Cases are named by index because their descriptions contain spaces and punctuation, which gtest
// does not accept in a test name. PrintTo supplies the description in a failure.
INSTANTIATE_TEST_SUITE_P(cases, choice_geometry, ::testing::ValuesIn(geometry_cases),
                         [](const ::testing::TestParamInfo<geometry_case>& geometry_info) {
                             return "case_" + std::to_string(geometry_info.index);
                         });

// ---- Kind 8: preselection and answers ----

struct select_one_case {
    const char* name;
    std::uint32_t count;
    // Index of the item checked when the dialog opens. Any value from count upwards checks
    // nothing; 0xFFFFFFFF is -1 as an unsigned number and falls under the same rule.
    std::uint32_t initial;
    // Item indices to click and press_ values, played in order; the last one must close the
    // dialog.
    std::vector<int> actions;
    std::vector<int> checks_shown;
    std::vector<int> checks_before_close;
    // The index of the checked item after OK, or -1 when none is checked or the dialog was left in
    // another way.
    std::int32_t answer;
};

void PrintTo(const select_one_case& entry, std::ostream* out)
{
    *out << entry.name;
}


// Kind 8 keeps at most one item checked. In the row with four items, index 3 is checked at first;
// the clicks on 0, 2 and 1 each move the check, so {0, 1, 0, 0} is left and OK answers 1. Cancel
// and the close box answer -1 although the check has moved.
const select_one_case select_one_cases[] = {
    {"OK without a click answers the initial index", 3, 1, {press_ok}, {0, 1, 0}, {0, 1, 0}, 1},
    {"initial index at count: nothing checked, OK answers -1", 3, 3, {press_ok}, {0, 0, 0}, {0, 0, 0}, -1},
    {"initial index -1: nothing checked, OK answers -1", 3, 0xFFFFFFFFu, {press_ok}, {0, 0, 0}, {0, 0, 0}, -1},
    {"a click moves the check, OK answers it", 3, 0, {2, press_ok}, {1, 0, 0}, {0, 0, 1}, 2},
    {"OK answers the last click", 4, 3, {0, 2, 1, press_ok}, {0, 0, 0, 1}, {0, 1, 0, 0}, 1},
    {"a click without an initial index", 2, 7, {0, press_ok}, {0, 0}, {1, 0}, 0},
    {"Cancel answers -1 after a click", 3, 1, {2, press_cancel}, {0, 1, 0}, {0, 0, 1}, -1},
    {"the close box answers -1 after a click", 3, 1, {0, press_close_box}, {0, 1, 0}, {1, 0, 0}, -1},
    {"Cancel without a click answers -1", 1, 0, {press_cancel}, {1}, {1}, -1},
};

class select_one_answers : public choice_dialog, public ::testing::WithParamInterface<select_one_case> {};

TEST_P(select_one_answers, answer_and_checks)
{
    const select_one_case& entry = GetParam();
    std::vector<const char*> texts = driver_item_texts(entry.count);
    std::int32_t answer = untouched;
    dialog_seen seen;
    int result = 0;
    {
        // The actions have to be played from the side, because the gui_notification call below
        // does not return until the dialog is closed.
        driver_checker checker([&] { seen = dialog_play("GUI_SELECT_ONE", "One", entry.count, entry.actions); });
        result = gui_notification("Pick one", "One", GUI_SELECT_ONE, texts.data(), entry.count, entry.initial, &answer);
    }
    EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
    EXPECT_EQ(answer, entry.answer) << entry.name;
    EXPECT_EQ(seen.checks_shown, entry.checks_shown) << entry.name;
    // Checked apart from the answer: after Cancel the answer is -1, yet the clicks must still have
    // moved the check on the screen.
    EXPECT_EQ(seen.checks_before_close, entry.checks_before_close) << entry.name;
    EXPECT_TRUE(seen.main_disabled) << entry.name;
    EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << entry.name;
}

INSTANTIATE_TEST_SUITE_P(cases, select_one_answers, ::testing::ValuesIn(select_one_cases),
                         [](const ::testing::TestParamInfo<select_one_case>& one_info) {
                             return "case_" + std::to_string(one_info.index);
                         });

// ---- Kind 9: preselection, toggles, answers ----

struct select_multiple_case {
    const char* name;
    // The caller's array as passed in. Its length is also the number of items, so the two cannot
    // disagree.
    std::vector<std::int32_t> flags;
    std::vector<int> actions;
    std::vector<int> checks_shown;
    std::vector<int> checks_before_close;
    // The array expected once the call is over. The test compares it with the state just before
    // closing too, so closing must not change it.
    std::vector<std::int32_t> flags_after;
    // 1 for OK and 0 for Cancel or the close box. Unlike in kind 8 it says nothing about which
    // items are ticked; that is in the flags alone.
    std::int32_t answer;
};

void PrintTo(const select_multiple_case& entry, std::ostream* out)
{
    *out << entry.name;
}


// A click writes 0 over a non-zero flag and 1 over a zero one. From {7, -1, 0} the clicks on 0 and
// 2 give {0, -1, 1}: the item not clicked keeps its -1 instead of being turned into 1. In the
// close box row item 1 is clicked twice and ends where it began.
const select_multiple_case select_multiple_cases[] = {
    {"OK without a click keeps the flags", {1, 0, 1}, {press_ok}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, 1},
    {"clicks toggle, OK confirms", {1, 0, 1}, {1, 0, press_ok}, {1, 0, 1}, {0, 1, 1}, {0, 1, 1}, 1},
    {"Cancel answers 0 and keeps the toggles", {1, 0, 1}, {1, press_cancel}, {1, 0, 1}, {1, 1, 1}, {1, 1, 1}, 0},
    {"the close box answers 0 and keeps the toggles", {0, 0}, {0, 1, 1, press_close_box}, {0, 0}, {1, 0}, {1, 0}, 0},
    {"any non-zero flag is ticked and toggles to 0", {7, -1, 0}, {0, 2, press_ok}, {1, 1, 0}, {0, 1, 1}, {0, -1, 1}, 1},
    {"nothing ticked, Cancel", {0}, {press_cancel}, {0}, {0}, {0}, 0},
};

class select_multiple_answers : public choice_dialog, public ::testing::WithParamInterface<select_multiple_case> {};

TEST_P(select_multiple_answers, answer_flags_and_checks)
{
    const select_multiple_case& entry = GetParam();
    // The dialog writes into the array it is given and the case is const, so each run works on a
    // copy. The checker reads this same copy, so it must not be resized while the dialog is up.
    std::vector<std::int32_t> flags = entry.flags;
    std::vector<const char*> texts = driver_item_texts(flags.size());
    auto count = static_cast<std::uint32_t>(flags.size());
    std::int32_t answer = untouched;
    dialog_seen seen;
    int result = 0;
    {
        driver_checker checker(
            [&] { seen = dialog_play("GUI_SELECT_MULTIPLE", "Many", count, entry.actions, flags.data()); });
        result = gui_notification("Pick some", "Many", GUI_SELECT_MULTIPLE, texts.data(), count, flags.data(), &answer);
    }
    EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
    EXPECT_EQ(answer, entry.answer) << entry.name;
    EXPECT_EQ(flags, entry.flags_after) << entry.name;
    // The toggles are in the caller's array at once, before the dialog closes.
    EXPECT_EQ(seen.flags_before_close, entry.flags_after) << entry.name;
    EXPECT_EQ(seen.checks_shown, entry.checks_shown) << entry.name;
    EXPECT_EQ(seen.checks_before_close, entry.checks_before_close) << entry.name;
    EXPECT_TRUE(seen.main_disabled) << entry.name;
    EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << entry.name;
}

INSTANTIATE_TEST_SUITE_P(cases, select_multiple_answers, ::testing::ValuesIn(select_multiple_cases),
                         [](const ::testing::TestParamInfo<select_multiple_case>& multiple_info) {
                             return "case_" + std::to_string(multiple_info.index);
                         });

// ---- The keyboard, through the dialog manager of the modal loop ----

// The first item has the focus when the dialog opens. Tab order is creation order among the
// tab stops: OK, Cancel, then the items; Up and Down move between the items and stop at either
// end.
struct key_step {
    // Virtual key code, delivered to the control that has the focus at that moment.
    UINT key;
    int focus_id;  // the control that has the focus afterwards; 0: not looked at
};

struct keyboard_case {
    const char* name;
    std::int32_t kind;
    // The last key has to close the dialog, since the checker then waits for the window to go. Its
    // focus_id is 0 because there is no focus left to look at.
    std::vector<key_step> keys;
    std::vector<std::int32_t> flags_after;  // kind 9
    std::int32_t answer;
};

void PrintTo(const keyboard_case& entry, std::ostream* out)
{
    *out << entry.name;
}


// The items 0, 1 and 2 have the ids 4, 5 and 6, and the flags start as {1, 0, 0}. In the first row
// Space clears item 0, Down goes to 5 and Space sets item 1, which gives {0, 1, 0}; a second Down
// at 6 and a second Up at 4 stay put. Kind 8 starts with item 0 checked, so Down followed by Enter
// still answers 0.
const keyboard_case keyboard_cases[] = {
    {"kind 9: Space toggles the first item at once, Down and Up move and stop at the ends, Enter confirms",
     GUI_SELECT_MULTIPLE,
     {{VK_SPACE, 4}, {VK_DOWN, 5}, {VK_SPACE, 5}, {VK_DOWN, 6}, {VK_DOWN, 6}, {VK_UP, 5}, {VK_UP, 4}, {VK_UP, 4},
      {VK_RETURN, 0}},
     {0, 1, 0},
     1},
    {"kind 9: Tab past the last item to OK, Cancel and round to the first; Escape cancels, the toggle stays",
     GUI_SELECT_MULTIPLE,
     {{VK_TAB, 5}, {VK_TAB, 6}, {VK_TAB, IDOK}, {VK_TAB, IDCANCEL}, {VK_TAB, 4}, {VK_SPACE, 4}, {VK_ESCAPE, 0}},
     {0, 0, 0},
     0},
    {"kind 8: Down to the last item, Space picks it, Enter confirms",
     GUI_SELECT_ONE,
     {{VK_DOWN, 5}, {VK_DOWN, 6}, {VK_SPACE, 6}, {VK_RETURN, 0}},
     {},
     2},
    {"kind 8: Down moves the focus only, not the choice", GUI_SELECT_ONE, {{VK_DOWN, 5}, {VK_RETURN, 0}}, {}, 0},
    {"kind 8: Space on Cancel",
     GUI_SELECT_ONE,
     {{VK_TAB, 5}, {VK_TAB, 6}, {VK_TAB, IDOK}, {VK_TAB, IDCANCEL}, {VK_SPACE, 0}},
     {},
     -1},
};

class choice_keyboard : public choice_dialog, public ::testing::WithParamInterface<keyboard_case> {};

TEST_P(choice_keyboard, keys)
{
    const keyboard_case& entry = GetParam();
    std::vector<const char*> texts = driver_item_texts(3);
    std::vector<std::int32_t> flags = {1, 0, 0};
    const char* class_name = entry.kind == GUI_SELECT_ONE ? "GUI_SELECT_ONE" : "GUI_SELECT_MULTIPLE";
    std::vector<int> focus_seen;
    int focus_at_open = 0;
    std::int32_t answer = untouched;
    int result = 0;
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait(class_name, "Keys");
            driver_gui_drain();
            // Taken before the first key, because the keys in the tables assume that the first
            // item has the focus.
            focus_at_open = GetDlgCtrlID(driver_gui_focus());
            for (const key_step& step : entry.keys) {
                HWND focus = driver_gui_focus();
                // Should no control have the focus, the dialog itself gets the key.
                driver_key(focus ? focus : dialog, step.key);
                // The key may have closed the dialog, so neither the queue nor the focus is looked
                // at after such a step.
                if (step.focus_id == 0)
                    continue;
                // The focus moves only when the dialog's loop has handled the key, so reading it
                // any sooner could give the old control.
                driver_gui_drain();
                focus_seen.push_back(GetDlgCtrlID(driver_gui_focus()));
            }
            driver_window_gone_wait(dialog);
        });
        if (entry.kind == GUI_SELECT_ONE)
            result = gui_notification("Keys", "Keys", GUI_SELECT_ONE, texts.data(), 3u, 0u, &answer);
        else
            result = gui_notification("Keys", "Keys", GUI_SELECT_MULTIPLE, texts.data(), 3u, flags.data(), &answer);
    }
    // Leaves out the same steps as the checker did, so that both lists match entry by entry.
    std::vector<int> focus_wanted;
    for (const key_step& step : entry.keys) {
        if (step.focus_id != 0)
            focus_wanted.push_back(step.focus_id);
    }
    EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
    EXPECT_EQ(answer, entry.answer) << entry.name;
    EXPECT_EQ(focus_at_open, first_item_id) << entry.name;
    EXPECT_EQ(focus_seen, focus_wanted) << entry.name;
    // For kind 8 the array is never passed to the call, and the case leaves flags_after empty.
    if (entry.kind == GUI_SELECT_MULTIPLE) {
        EXPECT_EQ(flags, entry.flags_after) << entry.name;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, choice_keyboard, ::testing::ValuesIn(keyboard_cases),
                         [](const ::testing::TestParamInfo<keyboard_case>& key_info) {
                             return "case_" + std::to_string(key_info.index);
                         });

// ---- Failures ----

TEST_F(choice_dialog, no_memory_for_the_item_windows)
{
    std::vector<const char*> texts = driver_item_texts(2);
    std::int32_t answer = untouched;
    // Compared with the count after the call, to show that the failed attempt has given back
    // whatever it took.
    std::int32_t live = gui_mem_live();
    driver_nothing_shown watch;
    // Armed for this one call only and reset to 0 straight after it, so that the checks and the
    // tear-down run with normal allocation.
    gui_mem_fail_nth(1);
    int result = gui_notification("M", "T", GUI_SELECT_ONE, texts.data(), 2u, 0u, &answer);
    gui_mem_fail_nth(0);
    EXPECT_TRUE(watch.stop());
    EXPECT_EQ(result, GUI_ERR_MALLOC);
    // A failing call leaves the caller's answer alone, so an error cannot be mistaken for a
    // choice.
    EXPECT_EQ(answer, untouched);
    EXPECT_EQ(gui_mem_live(), live);
    EXPECT_TRUE(IsWindowEnabled(gui_main_window));
}

// The decision for a failing GetMessageA: the dialog is destroyed and the main window enabled
// again, the call fails with "GetMessage" and writes no answer.
int message_failures_left;

// Has the signature of GetMessageA so that it can stand in for it through
// notification_get_message. It returns -1, the error result of GetMessageA, as often as
// message_failures_left says, and hands later calls on to the real function.
BOOL WINAPI message_failing(LPMSG message, HWND window, UINT first, UINT last)
{
    if (message_failures_left > 0) {
        --message_failures_left;
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return GetMessageA(message, window, first, last);
}

// Nobody clicks anything here: the dialog has to go away through the failure alone. Had the loop
// treated -1 as an ordinary message and gone on, the call would not return.
TEST_F(choice_dialog, get_message_failure_ends_the_dialog)
{
    for (std::int32_t kind : {GUI_SELECT_ONE, GUI_SELECT_MULTIPLE}) {
        std::vector<const char*> texts = driver_item_texts(2);
        std::vector<std::int32_t> flags = {1, 0};
        std::int32_t answer = untouched;
        std::int32_t live = gui_mem_live();
        message_failures_left = 1;
        notification_get_message = message_failing;
        // The two kinds need arguments of different types in the same place, an index or a
        // pointer, so the conditional chooses between whole calls.
        int result = kind == GUI_SELECT_ONE
                         ? gui_notification("M", "T", kind, texts.data(), 2u, 0u, &answer)
                         : gui_notification("M", "T", kind, texts.data(), 2u, flags.data(), &answer);
        // Read before anything else, since later system calls may overwrite it. It must still be
        // the code that message_failing set, although the dialog was destroyed in between.
        DWORD error = GetLastError();
        // Put back before the expectations, which may themselves lead to window calls.
        notification_get_message = GetMessageA;
        EXPECT_EQ(result, GUI_ERR_SYSCALL) << kind;
        EXPECT_STREQ(thread_trace.failed_call, "GetMessage") << kind;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << kind;
        EXPECT_EQ(answer, untouched) << kind;
        EXPECT_FALSE(driver_thread_has_window(kind == GUI_SELECT_ONE ? "GUI_SELECT_ONE" : "GUI_SELECT_MULTIPLE")) << kind;
        EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << kind;
        EXPECT_EQ(gui_mem_live(), live) << kind;
    }
}

}  // namespace

// ---- Long labels ----

// The width of the text in the item's own font, and the room the check box leaves for it.
struct label_room {
    int text;
    int room;
};

// Measures with the font the item reports, because a fresh device context starts out with the
// system's default font and would give another width.
label_room label_measure(HWND item, const std::string& text)
{
    HDC dc = GetDC(item);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(item, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The earlier font goes back in before the context is released, so the context does not keep
    // hold of the item's font.
    SelectObject(dc, previous);
    ReleaseDC(item, dc);
    RECT client = {};
    GetClientRect(item, &client);
    // The room is the client width less the width of a menu check mark and 6 more pixels. With a
    // client width of 187 and a check mark 15 wide, for instance, 166 would be left for the text.
    return {static_cast<int>(size.cx), static_cast<int>(client.right) - GetSystemMetrics(SM_CXMENUCHECK) - 6};
}

TEST_F(choice_dialog, a_label_too_long_for_its_item_is_shortened_in_the_middle_keeping_the_file_name)
{
    // The rows show the order in which parts give way: the folders after the first are replaced by
    // an ellipsis, but only as many as needed, so LONGER_FOLDER survives where it fits. If the
    // first folder is too long as well, only the ellipsis and the name stay, and a name that does
    // not fit even then leaves the label unchanged.
    const struct {
        const char* name;
        const char* label;
        const char* shown;  // null: the label as it is
    } cases[] = {
        {"short: as it is", "SLUS_209.46 (primary)", nullptr},
        {"short path: as it is", "BACKUP\\SLES_123.45", nullptr},
        {"deep path: the middle folders give way", "DEMO2\\DEEPER\\EVEN_DEEPER\\DEEPEST_OF_ALL\\STILLDEEPER.ELF",
         "DEMO2\\...\\STILLDEEPER.ELF"},
        {"only the last folders give way as far as needed", "A\\B\\C\\SOME_FOLDER_NAME\\LONGER_FOLDER\\NAME.ELF",
         "A\\...\\LONGER_FOLDER\\NAME.ELF"},
        {"the primary's suffix stays with the name",
         "DEMO2\\DEEPER\\EVEN_DEEPER\\DEEPEST_OF_ALL\\STILL.ELF (primary)", "DEMO2\\...\\STILL.ELF (primary)"},
        {"a long first folder: only the name after the ellipsis",
         "A_VERY_LONG_FIRST_FOLDER_NAME_OF_THE_DISC\\MIDDLE\\FILE_NAME.ELF", "...\\FILE_NAME.ELF"},
        {"a name too long on its own: as it is",
         "FOLDER\\MIDDLE\\A_FILE_NAME_FAR_TOO_LONG_FOR_ANY_CHOICE_ITEM_OF_THIS_WINDOW.ELF", nullptr},
    };
    const std::size_t count = std::size(cases);
    std::vector<const char*> labels;
    for (const auto& c : cases)
        labels.push_back(c.label);
    // Kind 9 needs an array with one flag per item; the test does not look at what it holds.
    std::vector<std::int32_t> flags(count, 0);
    std::int32_t answer = untouched;
    // Both vectors get their full size before the checker starts, so its lambda only fills in
    // existing elements.
    std::vector<std::string> shown(count);
    std::vector<label_room> rooms(count);
    {
        driver_checker checker([&] {
            HWND dialog = driver_window_wait("GUI_SELECT_MULTIPLE", "Labels");
            driver_gui_drain();
            for (std::size_t i = 0; i < count; ++i) {
                // The shortened label must be the item's own window text, not just the way it is
                // painted, since the text is what is read and measured here.
                shown[i] = driver_text(item(dialog, i));
                rooms[i] = label_measure(item(dialog, i), shown[i]);
            }
            driver_click(GetDlgItem(dialog, IDCANCEL));
            driver_window_gone_wait(dialog);
        });
        EXPECT_EQ(gui_notification("Prompt", "Labels", GUI_SELECT_MULTIPLE, labels.data(), static_cast<std::uint32_t>(count),
                                   flags.data(), &answer),
                  GUI_SUCCESS);
    }
    // A row without an expected text must fit as it is, unless its label contains FAR_TOO_LONG. A
    // new row with a name that can never fit needs that text in its label, or the last expectation
    // fails.
    for (std::size_t i = 0; i < count; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(shown[i], c.shown ? c.shown : c.label) << c.name;
        // What is shortened fits; what is left as it is either fits or cannot be made to.
        if (c.shown)
            EXPECT_LE(rooms[i].text, rooms[i].room) << c.name;
        else if (std::string(c.label).find("FAR_TOO_LONG") == std::string::npos)
            EXPECT_LE(rooms[i].text, rooms[i].room) << c.name << ": the case needs a label that fits";
    }
}
