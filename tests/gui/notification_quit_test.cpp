// A quit message that reaches the modal loop of a choice dialog or of the information window
// from elsewhere: the pop-up ends as its close box would, the call succeeds, and the same quit
// is posted again for the loop it was meant for. A pop-up closed the usual way leaves no quit
// behind, also when the main window's destruction posts its quit at the same moment.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

constexpr std::int32_t untouched = 0x5A5A5A5A;

enum class ending {
    close_box,            // the pop-up's own close: no quit may be left over
    main_window_closed,   // the disabled main window gets WM_CLOSE and is destroyed, the pop-up with it
    quit_posted,          // a WM_QUIT with exit code 7 posted to the thread
    close_box_then_main,  // the pop-up's close, then the main window's, before the loop looks again
};

struct quit_case {
    const char* name;
    std::int32_t kind;
    ending how;
    std::int32_t answer;  // kinds 8 and 9
    bool quit_left;       // a quit message is waiting afterwards
    WPARAM exit_code;
};

void PrintTo(const quit_case& entry, std::ostream* out)
{
    *out << entry.name;
}

const quit_case quit_cases[] = {
    {"kind 9, close box", GUI_SELECT_MULTIPLE, ending::close_box, 0, false, 0},
    {"kind 9, main window closed", GUI_SELECT_MULTIPLE, ending::main_window_closed, 0, true, 0},
    {"kind 9, quit 7 posted", GUI_SELECT_MULTIPLE, ending::quit_posted, 0, true, 7},
    {"kind 9, close box and main window closed together", GUI_SELECT_MULTIPLE, ending::close_box_then_main, 0, true,
     0},
    {"kind 8, close box", GUI_SELECT_ONE, ending::close_box, -1, false, 0},
    {"kind 8, main window closed", GUI_SELECT_ONE, ending::main_window_closed, -1, true, 0},
    {"kind 8, quit 7 posted", GUI_SELECT_ONE, ending::quit_posted, -1, true, 7},
    {"kind 7, close box", GUI_INFORMATION, ending::close_box, 0, false, 0},
    {"kind 7, main window closed", GUI_INFORMATION, ending::main_window_closed, 0, true, 0},
    {"kind 7, quit 7 posted", GUI_INFORMATION, ending::quit_posted, 0, true, 7},
};

const char* class_of(std::int32_t kind)
{
    switch (kind) {
    case GUI_SELECT_ONE:
        return "GUI_SELECT_ONE";
    case GUI_SELECT_MULTIPLE:
        return "GUI_SELECT_MULTIPLE";
    default:
        return "GUI_INFORMATION";
    }
}

class notification_quit : public ::testing::TestWithParam<quit_case> {
protected:
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override { driver_main_window_destroy(); }
};

TEST_P(notification_quit, ends_the_popup_and_passes_the_quit_on)
{
    const quit_case& entry = GetParam();
    const char* const items[] = {"a", "b", "c"};
    std::int32_t flags[] = {0, 1, 0};
    std::string file = temp_path("quit.txt");
    write_bytes(file, {'t', 'e', 'x', 't'});
    const DWORD gui_thread = GetCurrentThreadId();
    HWND main = gui_main_window;
    std::int32_t answer = untouched;
    std::int32_t live = gui_mem_live();
    int result = -1;
    {
        driver_checker checker([&] {
            HWND popup = driver_window_wait(class_of(entry.kind), "Quit");
            // A tick first, so that a kind 9 answer of 0 is not just the flags' first state.
            if (entry.kind != GUI_INFORMATION)
                driver_click(GetDlgItem(popup, 4));
            switch (entry.how) {
            case ending::close_box:
                PostMessageA(popup, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case ending::main_window_closed:
                PostMessageA(main, WM_CLOSE, 0, 0);
                break;
            case ending::quit_posted:
                PostThreadMessageA(gui_thread, WM_QUIT, 7, 0);
                break;
            case ending::close_box_then_main:
                PostMessageA(popup, WM_CLOSE, 0, 0);
                PostMessageA(main, WM_CLOSE, 0, 0);
                break;
            }
            driver_window_gone_wait(popup);
        });
        if (entry.kind == GUI_SELECT_ONE)
            result = gui_notification("M", "Quit", GUI_SELECT_ONE, items, 3u, 1u, &answer);
        else if (entry.kind == GUI_SELECT_MULTIPLE)
            result = gui_notification("M", "Quit", GUI_SELECT_MULTIPLE, items, 3u, flags, &answer);
        else
            result = gui_notification(file.c_str(), "Quit", GUI_INFORMATION);
    }
    MSG quit = {};
    bool quit_left = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
    if (entry.kind != GUI_INFORMATION) {
        EXPECT_EQ(answer, entry.answer) << entry.name;
    }
    if (entry.kind == GUI_SELECT_MULTIPLE) {
        EXPECT_EQ(flags[0], 1) << entry.name << ": the tick made before the end";
    }
    EXPECT_EQ(quit_left, entry.quit_left) << entry.name;
    if (quit_left) {
        EXPECT_EQ(quit.wParam, entry.exit_code) << entry.name;
    }
    EXPECT_FALSE(driver_thread_has_window(class_of(entry.kind))) << entry.name;
    if (IsWindow(main)) {
        EXPECT_TRUE(IsWindowEnabled(main)) << entry.name;
    }
    EXPECT_EQ(gui_mem_live(), live) << entry.name;
}

INSTANTIATE_TEST_SUITE_P(cases, notification_quit, ::testing::ValuesIn(quit_cases),
                         [](const ::testing::TestParamInfo<quit_case>& quit_info) {
                             return "case_" + std::to_string(quit_info.index);
                         });

}  // namespace

namespace {

// A dialog of the other kind asked for from another thread while one is up runs its loop inside
// the first one's. Both closed at once (the inner one first), the thread's one quit flag carries
// both quits: the inner loop takes it and must pass it on to the outer one, which then ends on
// it as its own, leaving nothing over.
TEST(notification_quit_nested, both_closed_together_end_one_after_the_other)
{
    ASSERT_TRUE(driver_main_window_create());
    const char* const items[] = {"a", "b"};
    std::int32_t inner_flags[] = {1, 0};
    std::int32_t inner_answer = untouched;
    int inner_result = -1;
    std::int32_t outer_answer = untouched;
    int outer_result = -1;
    {
        driver_checker checker([&] {
            HWND outer = driver_window_wait("GUI_SELECT_ONE", "Outer");
            std::thread other([&] {
                inner_result =
                    gui_notification("M", "Inner", GUI_SELECT_MULTIPLE, items, 2u, inner_flags, &inner_answer);
            });
            HWND inner = driver_window_wait("GUI_SELECT_MULTIPLE", "Inner");
            PostMessageA(inner, WM_CLOSE, 0, 0);
            PostMessageA(outer, WM_CLOSE, 0, 0);
            other.join();
            driver_window_gone_wait(outer);
        });
        outer_result = gui_notification("M", "Outer", GUI_SELECT_ONE, items, 2u, 0u, &outer_answer);
    }
    MSG quit = {};
    bool quit_left = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    EXPECT_EQ(inner_result, GUI_SUCCESS);
    EXPECT_EQ(inner_answer, 0);
    EXPECT_EQ(outer_result, GUI_SUCCESS);
    EXPECT_EQ(outer_answer, -1);
    EXPECT_FALSE(quit_left) << "a quit left over after both closed";
    EXPECT_FALSE(driver_thread_has_window("GUI_SELECT_ONE"));
    EXPECT_FALSE(driver_thread_has_window("GUI_SELECT_MULTIPLE"));
    EXPECT_TRUE(IsWindowEnabled(gui_main_window));
    driver_main_window_destroy();
}

}  // namespace
