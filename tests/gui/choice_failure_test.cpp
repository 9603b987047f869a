// The choice dialogs' and the information window's failure paths: each window they create
// refused in turn, and a second dialog of a kind asked for while the first is up. Nothing may
// stay behind: no window, no disabled main window, no heap block.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class choice_failure : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver_main_window_create());
        hook_ = SetWindowsHookExA(WH_CBT, creation_watch, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook_, nullptr);
    }
    void TearDown() override
    {
        UnhookWindowsHookEx(hook_);
        driver_main_window_destroy();
    }

    // Refuses the n-th window created from now on (1: the next one), once.
    static void refuse_creation(int n)
    {
        creations_left_ = n;
    }

    static LRESULT CALLBACK creation_watch(int code, WPARAM wparam, LPARAM lparam)
    {
        if (code == HCBT_CREATEWND && creations_left_ > 0 && --creations_left_ == 0) {
            SetLastError(refusal_error);
            return 1;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static constexpr DWORD refusal_error = ERROR_NOT_ENOUGH_QUOTA;
    static inline int creations_left_ = 0;
    HHOOK hook_ = nullptr;
};

BOOL CALLBACK window_counted(HWND window, LPARAM counter)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name).rfind("GUI_", 0) == 0)
        ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// The toolkit's pop-ups on this thread, shown or hidden.
int popups()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), window_counted, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Windows of a choice dialog in creation order: the dialog, the prompt, OK, Cancel, the items.
struct refusal_case {
    const char* name;
    std::int32_t kind;
    int refused;  // which creation fails
    const char* failed_call;
    // Whether the refused creation's error is the one handed back. Which windows the system's
    // MessageBox creates, and which failure it reports, is its own affair (under Wine the last
    // error is 0 afterwards), so for the box only the failure itself is checked.
    bool error_kept = true;
};

void PrintTo(const refusal_case& entry, std::ostream* out)
{
    *out << entry.name;
}

const refusal_case refusal_cases[] = {
    {"kind 8: the dialog", GUI_SELECT_ONE, 1, "CreateWindowEx"},
    {"kind 8: the prompt", GUI_SELECT_ONE, 2, "CreateWindow"},
    {"kind 8: OK", GUI_SELECT_ONE, 3, "CreateWindow"},
    {"kind 8: Cancel", GUI_SELECT_ONE, 4, "CreateWindow"},
    {"kind 8: the first item", GUI_SELECT_ONE, 5, "CreateWindow"},
    {"kind 9: the dialog", GUI_SELECT_MULTIPLE, 1, "CreateWindowEx"},
    {"kind 9: the last item", GUI_SELECT_MULTIPLE, 7, "CreateWindow"},
    {"kind 7: the window", GUI_INFORMATION, 1, "CreateWindowEx"},
    {"kind 7: the text", GUI_INFORMATION, 2, "CreateWindow"},
    {"kind 7: the button", GUI_INFORMATION, 3, "CreateWindow"},
    {"kind 1: the message box", GUI_NOTIFY_YES_NO, 1, "MessageBox", false},
};

class choice_refusal : public choice_failure, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(choice_refusal, a_refused_window_leaves_nothing_behind)
{
    const refusal_case& entry = GetParam();
    const char* const items[] = {"a", "b", "c"};
    std::int32_t flags[] = {1, 0, 1};
    std::string file = temp_path("info.txt");
    write_bytes(file, {'t', 'e', 'x', 't'});
    std::int32_t answer = 0x5A5A5A5A;
    std::int32_t live = gui_mem_live();
    int result = 0;
    DWORD error = 0;
    {
        driver_nothing_shown watch;
        refuse_creation(entry.refused);
        if (entry.kind == GUI_SELECT_ONE)
            result = gui_notification("M", "T", GUI_SELECT_ONE, items, 3u, 1u, &answer);
        else if (entry.kind == GUI_SELECT_MULTIPLE)
            result = gui_notification("M", "T", GUI_SELECT_MULTIPLE, items, 3u, flags, &answer);
        else if (entry.kind == GUI_INFORMATION)
            result = gui_notification(file.c_str(), "T", GUI_INFORMATION);
        else
            result = gui_notification("M", "T", entry.kind, &answer);
        error = GetLastError();
        refuse_creation(0);
        EXPECT_TRUE(watch.stop()) << entry.name;
    }
    EXPECT_EQ(result, GUI_ERR_SYSCALL) << entry.name;
    EXPECT_STREQ(thread_trace.failed_call, entry.failed_call) << entry.name;
    EXPECT_STREQ(gui_failing_call, entry.failed_call) << entry.name;
    if (entry.error_kept) {
        EXPECT_EQ(error, refusal_error) << entry.name;
    }
    EXPECT_EQ(answer, 0x5A5A5A5A) << entry.name;
    EXPECT_EQ(flags[0], 1) << entry.name;
    EXPECT_EQ(popups(), 0) << entry.name;
    EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << entry.name;
    EXPECT_EQ(gui_mem_live(), live) << entry.name;
}

INSTANTIATE_TEST_SUITE_P(cases, choice_refusal, ::testing::ValuesIn(refusal_cases),
                         [](const ::testing::TestParamInfo<refusal_case>& refusal_info) {
                             return "case_" + std::to_string(refusal_info.index);
                         });

// A second dialog of the same kind, asked for from another thread while the first is up, is
// refused; one of the other kind is shown over it and answered on its own.
TEST_F(choice_failure, a_second_dialog_of_the_same_kind_is_refused)
{
    const char* const items[] = {"a", "b"};
    std::int32_t inner_flags[] = {0, 0};
    std::int32_t answer = 0x5A5A5A5A;
    int same_kind = -1;
    int other_kind = -1;
    std::int32_t other_answer = 0x5A5A5A5A;
    int result = 0;
    {
        driver_checker checker([&] {
            HWND outer = driver_window_wait("GUI_SELECT_ONE", "Outer");
            std::int32_t inner_answer = 0x5A5A5A5A;
            same_kind = gui_notification("M", "Inner", GUI_SELECT_ONE, items, 2u, 0u, &inner_answer);
            if (inner_answer != 0x5A5A5A5A)
                same_kind = -2;
            std::thread other([&] {
                other_kind = gui_notification("M", "Other", GUI_SELECT_MULTIPLE, items, 2u, inner_flags, &other_answer);
            });
            HWND inner = driver_window_wait("GUI_SELECT_MULTIPLE", "Other");
            driver_click(GetDlgItem(inner, 4));
            driver_click(GetDlgItem(inner, IDOK));
            other.join();
            driver_click(GetDlgItem(outer, 5));
            driver_click(GetDlgItem(outer, IDOK));
            driver_window_gone_wait(outer);
        });
        result = gui_notification("M", "Outer", GUI_SELECT_ONE, items, 2u, 0u, &answer);
    }
    EXPECT_EQ(same_kind, GUI_ERR_INIT);
    EXPECT_EQ(other_kind, GUI_SUCCESS);
    EXPECT_EQ(other_answer, 1);
    EXPECT_EQ(inner_flags[0], 1);
    EXPECT_EQ(result, GUI_SUCCESS);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(IsWindowEnabled(gui_main_window));
}

}  // namespace
