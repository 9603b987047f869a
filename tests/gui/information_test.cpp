// GUI_INFORMATION (kind 7): the refusals of a missing or empty file, and the window that shows a
// file's text: where it stands, what it shows, how it closes.
#include "gui/internal.h"
#include "gui/notification.h"
#include "tests/gui/dialog_driver.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The main window is made anew for each test, on the thread that later calls the notification. A
// failed creation skips the test's body.
class information : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(driver_main_window_create()); }
    void TearDown() override { driver_main_window_destroy(); }
};

// Passes the content on byte by byte, so the line endings in a case are the ones handed to the
// writer.
std::string text_file(const std::string& stem, const std::string& content)
{
    std::string path = temp_path(stem);
    write_bytes(path, std::vector<std::uint8_t>(content.begin(), content.end()));
    return path;
}

TEST_F(information, missing_and_empty_files_are_refused)
{
    struct refusal {
        const char* name;
        std::string path;
    };
    // All three must give the same error; the folder is a path that exists but holds no text to
    // read.
    const refusal cases[] = {
        {"missing file", temp_path("never_written.txt")},
        {"empty file", text_file("empty.txt", "")},
        {"a folder", testing::TempDir()},
    };
    for (const refusal& entry : cases) {
        std::int32_t live = gui_mem_live();
        // Begins before the call, so that a window shown even briefly during it can be noticed.
        driver_nothing_shown watch;
        // For this kind the first argument is the path of the file, not the message itself.
        int result = gui_notification(entry.path.c_str(), "Read me", GUI_INFORMATION);
        EXPECT_TRUE(watch.stop()) << entry.name;
        EXPECT_EQ(result, GUI_ERR_INIT) << entry.name;
        EXPECT_EQ(gui_mem_live(), live) << entry.name;
        // The main window is disabled while a pop-up is up, so a refusal must not leave it that
        // way.
        EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << entry.name;
    }
}

// The file has content, so the call gets past the refusal of empty files and reaches its
// allocation: the error is the memory one, not the initialization one.
TEST_F(information, no_memory_for_the_text)
{
    std::string path = text_file("short.txt", "text");
    std::int32_t live = gui_mem_live();
    driver_nothing_shown watch;
    // Armed last, after the file is written and the live count read, so the allocation that fails
    // is the first one inside the call.
    gui_mem_fail_nth(1);
    int result = gui_notification(path.c_str(), "Read me", GUI_INFORMATION);
    gui_mem_fail_nth(0);
    EXPECT_TRUE(watch.stop());
    EXPECT_EQ(result, GUI_ERR_MALLOC);
    EXPECT_EQ(gui_mem_live(), live);
}

// How the window is closed: its button, Enter and Escape through the dialog manager, the close box.
enum class closing { button, close_box };

struct shown_case {
    const char* name;
    std::string content;
    std::string shown;  // the edit's text: every lone line feed widened to CR LF
    closing close;
};

// Found by the test library through the type's namespace; failures then print the case's name
// instead of the raw bytes of the structure.
void PrintTo(const shown_case& entry, std::ostream* out)
{
    *out << entry.name;
}

// In the second case both CR LF pairs pass unchanged and only the lone line feed before "c" gains
// a carriage return.
const shown_case shown_cases[] = {
    {"Unix lines, closed by OK", "line one\nline two\n", "line one\r\nline two\r\n", closing::button},
    {"DOS lines stay, closed by the close box", "a\r\nb\r\n\nc", "a\r\nb\r\n\r\nc", closing::close_box},
    {"a leading line feed, no final one", "\nx", "\r\nx", closing::button},
};

class information_shown : public information, public ::testing::WithParamInterface<shown_case> {};

// The call blocks until the window closes, so all that can be seen only while it is up is
// collected by the checker and compared afterwards.
TEST_P(information_shown, shows_the_text_centred_and_modal)
{
    const shown_case& entry = GetParam();
    std::string path = text_file("shown.txt", entry.content);
    std::int32_t live = gui_mem_live();
    RECT rect = {};
    std::string text;
    std::string caption;
    bool main_disabled = false;
    bool read_only = false;
    HWND owner = nullptr;
    int result = 0;
    {
        // Must exist before the call, as nothing else closes the window. Its block ends before the
        // captured variables are read.
        driver_checker checker([&] {
            HWND window = driver_window_wait("GUI_INFORMATION", "Read me");
            GetWindowRect(window, &rect);
            caption = driver_text(window);
            HWND edit = GetDlgItem(window, 3);
            // The substitute text matches no case, so a missing edit fails the comparison below.
            text = edit ? driver_text(edit) : "(no edit)";
            read_only = edit && (GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) != 0;
            main_disabled = !IsWindowEnabled(gui_main_window);
            owner = GetWindow(window, GW_OWNER);
            if (entry.close == closing::button)
                driver_click(GetDlgItem(window, IDOK));
            else
                PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            // Waits until the window is really gone, since both ways of closing only start the
            // process.
            driver_window_gone_wait(window);
        });
        result = gui_notification(path.c_str(), "Read me", GUI_INFORMATION);
    }
    EXPECT_EQ(result, GUI_SUCCESS) << entry.name;
    EXPECT_EQ(text, entry.shown) << entry.name;
    EXPECT_TRUE(read_only) << entry.name;
    EXPECT_TRUE(main_disabled) << entry.name;
    EXPECT_EQ(owner, gui_main_window) << entry.name;
    // 400 by 400 centred on the configured 420 by 300: x + 10, y - 50.
    EXPECT_EQ(rect.left, driver_main_x + 10) << entry.name;
    // The window is taller than its owner, so it starts above it: (300 - 400) / 2 = -50.
    EXPECT_EQ(rect.top, driver_main_y - 50) << entry.name;
    EXPECT_EQ(rect.right - rect.left, 400) << entry.name;
    EXPECT_EQ(rect.bottom - rect.top, 400) << entry.name;
    EXPECT_TRUE(IsWindowEnabled(gui_main_window)) << entry.name;
    EXPECT_EQ(gui_mem_live(), live) << entry.name;
}

INSTANTIATE_TEST_SUITE_P(cases, information_shown, ::testing::ValuesIn(shown_cases),
                         [](const ::testing::TestParamInfo<shown_case>& shown_info) {
                             // Test names may hold only letters, digits and underscores, which the
                             // descriptive case names do not keep to; hence the index, as in
                             // "case_0".
                             return "case_" + std::to_string(shown_info.index);
                         });

// Unlike a choice dialog, the window keeps a negative position: above a main window near the top.
TEST(information_place, a_negative_top_stays)
{
    // Uses no fixture because the main window needs its own position. From (100, 20) the centring
    // gives 100 + 10 = 110 and 20 - 50 = -30.
    ASSERT_TRUE(driver_main_window_create(100, 20));
    std::string path = temp_path("place.txt");
    write_bytes(path, {'x'});
    RECT rect = {};
    int result = 0;
    {
        driver_checker checker([&] {
            HWND window = driver_window_wait("GUI_INFORMATION", "High");
            GetWindowRect(window, &rect);
            // Escape reaches the window through the dialog manager as a Cancel.
            HWND focus = driver_gui_focus();
            // The key goes to the focused control, as a real key press would, or to the window
            // itself if nothing has the focus.
            driver_key(focus ? focus : window, VK_ESCAPE);
            driver_window_gone_wait(window);
        });
        result = gui_notification(path.c_str(), "High", GUI_INFORMATION);
    }
    // Done by hand without a fixture, and ahead of the checks, so it happens whatever they find.
    driver_main_window_destroy();
    EXPECT_EQ(result, GUI_SUCCESS);
    EXPECT_EQ(rect.top, -30);
    EXPECT_EQ(rect.left, 110);
}

}  // namespace
