// The toolkit's pop-up classes are registered at the first request of their kind and never
// again: after a success a lost class is not made again, and after a failed registration later
// requests fail at window creation. One kind per test, as the classes live for the whole process.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"

#include <gtest/gtest.h>

namespace {

class notification_class_once : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override { driver_main_window_destroy(); }
};

const char* const items[] = {"first", "second"};

// The error this system gives for a window of a class that does not exist (Windows answers
// ERROR_CANNOT_FIND_WND_CLASS, Wine ERROR_CLASS_DOES_NOT_EXIST).
DWORD missing_class_error()
{
    SetLastError(0);
    HWND window = CreateWindowExA(0, "quorvane no such class", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    DWORD error = GetLastError();
    if (window)
        DestroyWindow(window);
    return error;
}
constexpr std::int32_t untouched = 0x5A5A5A5A;

TEST_F(notification_class_once, select_one_is_registered_at_its_first_request_only)
{
    std::int32_t answer = untouched;
    int result = 0;
    {
        driver_checker checker([] {
            HWND dialog = driver_window_wait("GUI_SELECT_ONE", "Once");
            driver_click(GetDlgItem(dialog, IDOK));
        });
        result = gui_notification("M", "Once", GUI_SELECT_ONE, items, 2u, 1u, &answer);
    }
    ASSERT_EQ(result, GUI_SUCCESS);
    EXPECT_EQ(answer, 1);

    // The class as the first request registered it.
    WNDCLASSEXA description = {};
    description.cbSize = sizeof description;
    ASSERT_TRUE(GetClassInfoExA(gui_instance, "GUI_SELECT_ONE", &description));
    EXPECT_EQ(description.style, 0u);
    EXPECT_EQ(description.cbClsExtra, 0);
    EXPECT_EQ(description.cbWndExtra, 0);
    EXPECT_EQ(description.hIcon, nullptr);
    EXPECT_EQ(description.hIconSm, nullptr);
    EXPECT_EQ(description.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(description.hbrBackground, gui_config.background);
    EXPECT_EQ(description.lpszMenuName, nullptr);

    // Taken away behind the toolkit's back: the next request does not register it again.
    ASSERT_TRUE(UnregisterClassA("GUI_SELECT_ONE", gui_instance));
    answer = untouched;
    DWORD wanted_error = missing_class_error();
    DWORD error = 0;
    {
        driver_nothing_shown watch;
        result = gui_notification("M", "Once", GUI_SELECT_ONE, items, 2u, 1u, &answer);
        error = GetLastError();
        EXPECT_TRUE(watch.stop());
    }
    EXPECT_EQ(result, GUI_ERR_SYSCALL);
    EXPECT_STREQ(thread_trace.failed_call, "CreateWindowEx");
    EXPECT_NE(wanted_error, 0u);
    EXPECT_EQ(error, wanted_error);
    EXPECT_EQ(answer, untouched);
    EXPECT_TRUE(IsWindowEnabled(gui_main_window));
}

TEST_F(notification_class_once, select_multiple_failed_registration_is_not_retried)
{
    // A class of that name already there makes the toolkit's registration fail.
    WNDCLASSEXA squatter = {};
    squatter.cbSize = sizeof squatter;
    squatter.lpfnWndProc = DefWindowProcA;
    squatter.hInstance = gui_instance;
    squatter.lpszClassName = "GUI_SELECT_MULTIPLE";
    ASSERT_NE(RegisterClassExA(&squatter), 0);

    std::int32_t flags[] = {1, 0};
    std::int32_t answer = untouched;
    std::int32_t live = gui_mem_live();
    int result = 0;
    DWORD error = 0;
    {
        driver_nothing_shown watch;
        result = gui_notification("M", "Never", GUI_SELECT_MULTIPLE, items, 2u, flags, &answer);
        error = GetLastError();
        EXPECT_TRUE(watch.stop());
    }
    EXPECT_EQ(result, GUI_ERR_SYSCALL);
    EXPECT_STREQ(thread_trace.failed_call, "RegisterClassEx");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(answer, untouched);
    EXPECT_EQ(gui_mem_live(), live);
    EXPECT_TRUE(IsWindowEnabled(gui_main_window));

    // Gone again, but the toolkit does not try a second time: window creation fails instead.
    ASSERT_TRUE(UnregisterClassA("GUI_SELECT_MULTIPLE", gui_instance));
    DWORD wanted_error = missing_class_error();
    {
        driver_nothing_shown watch;
        result = gui_notification("M", "Never", GUI_SELECT_MULTIPLE, items, 2u, flags, &answer);
        error = GetLastError();
        EXPECT_TRUE(watch.stop());
    }
    EXPECT_EQ(result, GUI_ERR_SYSCALL);
    EXPECT_STREQ(thread_trace.failed_call, "CreateWindowEx");
    EXPECT_NE(wanted_error, 0u);
    EXPECT_EQ(error, wanted_error);
    EXPECT_EQ(answer, untouched);
    EXPECT_EQ(gui_mem_live(), live);
}

}  // namespace
