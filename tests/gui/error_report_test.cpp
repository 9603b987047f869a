// Error reports: the composed title and text byte for byte, the snapshot taken of the trace,
// the system's error texts, and a report shown and read back from its message box.
#include "gui/internal.h"
#include "tests/gui/dialog_driver.h"
#include "trace/error_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// A second module, to show that the name in brackets comes from the report's table. No expected
// text uses the four strings after the name.
const module_table disc_table = {{"disc", "a", "b", "c", "d"}};

struct compose_case {
    const char* name;
    // Filled by position in the cases below: message, line, module, callee, system error number,
    // its text, failed call. Reordering the fields of error_report would break every row.
    error_report report;
    std::string text;
    std::string title;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a failing
// parameter instead of its raw bytes.
void PrintTo(const compose_case& entry, std::ostream* out)
{
    *out << entry.name;
}

// Ends with its own line break, as the system's texts do; the composed report adds another, hence
// the two in a row in the expected text.
char access_denied[] = "Access is denied.\r\n";

// The letters cycle through the alphabet, so a dropped or shifted character changes the text,
// which a run of one letter would hide.
std::string repeated(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// These strings must stay above compose_cases: objects in one file are initialised in order, and
// the reports there keep the pointers that c_str() returns.
const std::string message_1023 = repeated(1023);
const std::string message_1030 = repeated(1030);
const std::string message_1022 = repeated(1022);
const std::string message_1000 = repeated(1000);

// A null module leaves only the message, and a system error number of 0 selects the short trace
// even when a failed call is known. The long messages probe the limit of 1023 characters plus
// terminator: 1000 characters and a line feed leave room for 22 of the trace, which is cut after
// "gui_noti".
const compose_case compose_cases[] = {
    {"short trace",
     {"Error accessing control", 387, &gui_module_table, "gui_control_enable", 0, nullptr, nullptr},
     "Error accessing control\n\tTrace: [gui]:gui_control_enable()\r\n",
     "Error #387"},
    {"system error trace",
     {"Error accessing control", 387, &gui_module_table, "gui_notification", 5, access_denied, "CreateSemaphore"},
     "Error accessing control\n\tTrace: [gui]:gui_notification():CreateSemaphore()\r\n\tSystem Error: Access is "
     "denied.\r\n\r\n",
     "Error #387"},
    {"failed call known but error number 0: short trace",
     {"m", 1, &gui_module_table, "gui_notification", 0, access_denied, "CreateSemaphore"},
     "m\n\tTrace: [gui]:gui_notification()\r\n",
     "Error #1"},
    {"null module: the message alone",
     {"Failed to write file", 12, nullptr, "gui_notification", 0, nullptr, nullptr},
     "Failed to write file\n",
     "Error #12"},
    {"null module, system error ignored",
     {"x", 12, nullptr, "gui_notification", 5, access_denied, "CreateSemaphore"},
     "x\n",
     "Error #12"},
    {"null message: begins with the trace's tab",
     {nullptr, 458, &gui_module_table, "gui_dialog_save_file", 0, nullptr, nullptr},
     "\tTrace: [gui]:gui_dialog_save_file()\r\n",
     "Error #458"},
    {"null message and null module: empty",
     {nullptr, 2, nullptr, nullptr, 0, nullptr, nullptr},
     "",
     "Error #2"},
    {"another module's name",
     {"m", 3, &disc_table, "disc_open", 0, nullptr, nullptr},
     "m\n\tTrace: [disc]:disc_open()\r\n",
     "Error #3"},
    {"line 0", {"m", 0, nullptr, nullptr, 0, nullptr, nullptr}, "m\n", "Error #0"},
    {"line -1", {"m", -1, nullptr, nullptr, 0, nullptr, nullptr}, "m\n", "Error #-1"},
    {"lowest line", {"m", INT_MIN, nullptr, nullptr, 0, nullptr, nullptr}, "m\n", "Error #-2147483648"},
    {"message of 1023 characters fills the text: no line feed, no trace",
     {message_1023.c_str(), 9, &gui_module_table, "gui_notification", 5, access_denied, "MessageBox"},
     message_1023,
     "Error #9"},
    {"longer message: its first 1023 characters",
     {message_1030.c_str(), 9, &gui_module_table, "gui_notification", 0, nullptr, nullptr},
     message_1030.substr(0, 1023),
     "Error #9"},
    {"1022 characters: the line feed fits, no trace",
     {message_1022.c_str(), 9, &gui_module_table, "gui_notification", 0, nullptr, nullptr},
     message_1022 + "\n",
     "Error #9"},
    {"1000 characters: the start of the trace",
     {message_1000.c_str(), 9, &gui_module_table, "gui_notification", 5, access_denied, "CreateSemaphore"},
     message_1000 + "\n" + std::string("\tTrace: [gui]:gui_notification():CreateSemaphore()").substr(0, 22),
     "Error #9"},
    {"missing callee and failed call print as nothing",
     {"m", 4, &gui_module_table, nullptr, 5, nullptr, nullptr},
     "m\n\tTrace: [gui]:():()\r\n\tSystem Error: \r\n",
     "Error #4"},
};

class error_report_compose_cases : public ::testing::TestWithParam<compose_case> {};

TEST_P(error_report_compose_cases, text_and_title_byte_for_byte)
{
    const compose_case& entry = GetParam();
    // Filled beyond the terminator, so that a write past the 1024 bytes would be seen.
    char text[ERROR_REPORT_BUFFER_SIZE + 16];
    char title[ERROR_REPORT_BUFFER_SIZE + 16];
    std::memset(text, '#', sizeof text);
    // The title gets the same marker bytes, since it is composed into a buffer of the same size.
    std::memset(title, '#', sizeof title);
    error_report_compose(&entry.report, text, title);
    EXPECT_EQ(std::string(text), entry.text) << entry.name;
    EXPECT_EQ(std::string(title), entry.title) << entry.name;
    // At most 1023 characters means that the terminator lies within the 1024 bytes as well.
    EXPECT_LE(std::strlen(text), 1023u) << entry.name;
    // Starts at the first byte past the promised size and covers the 16 marker bytes; both arrays
    // have the same length, so one bound serves both.
    for (std::size_t i = ERROR_REPORT_BUFFER_SIZE; i < sizeof text; ++i) {
        EXPECT_EQ(text[i], '#') << entry.name << " byte " << i;
        EXPECT_EQ(title[i], '#') << entry.name << " byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, error_report_compose_cases, ::testing::ValuesIn(compose_cases),
                         [](const ::testing::TestParamInfo<compose_case>& compose_info) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, and the cases' names hold spaces and colons, so the index
                             // stands in: case_0 is "short trace".
                             return "case_" + std::to_string(compose_info.index);
                         });

// The system's own text for an error number, read without the allocating flag.
std::string format_message(DWORD error)
{
    // Zeroed, so that a failed lookup returns an empty string, which the caller can test for.
    char text[1024] = {};
    // Ignoring inserts keeps placeholders such as %1 as they are, because no arguments are passed
    // for them. Language 0 leaves the choice to the system, so the expected text follows the
    // machine's language.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    return text;
}

// A block that LocalAlloc handed out (and LocalFree may take back).
bool local_block(const char* text)
{
    // The constants are ruled out first, so LocalSize is not asked about them. It returns 0 on
    // failure, which is less than the at least 1 byte that any text needs with its terminator.
    return text != system_error_no_error && text != system_error_unknown_error &&
           LocalSize(const_cast<char*>(text)) >= std::strlen(text) + 1;
}

TEST(system_error_text, the_three_kinds_of_text)
{
    // The text is chosen by the thread's last error, so this has to come directly before the call.
    // The caller owns the returned block and hands it to system_error_text_release.
    SetLastError(0);
    char* none = system_error_text();
    EXPECT_STREQ(none, "No Error");
    EXPECT_TRUE(local_block(none));
    system_error_text_release(none);

    SetLastError(ERROR_ACCESS_DENIED);
    char* denied = system_error_text();
    std::string expected = format_message(ERROR_ACCESS_DENIED);
    // With an empty string, size() - 2 below would wrap round and substr would throw.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(std::string(denied), expected);
    // The system's text ends with its own line break, kept as it is.
    EXPECT_EQ(expected.substr(expected.size() - 2), "\r\n");
    EXPECT_TRUE(local_block(denied));
    system_error_text_release(denied);

    // A customer-defined number has no system text.
    SetLastError(0x20001234);
    char* unknown = system_error_text();
    EXPECT_STREQ(unknown, "Unknown Error");
    // Even this fixed wording arrives as a block of its own, not as the constant of the same text,
    // so it is released like the others.
    EXPECT_TRUE(local_block(unknown));
    system_error_text_release(unknown);

    // The constant fallbacks are never released, and so stay intact.
    system_error_text_release(system_error_no_error);
    system_error_text_release(system_error_unknown_error);
    // Null has to be accepted too: the snapshot test releases the report's text in every case,
    // including those that have none.
    system_error_text_release(nullptr);
    EXPECT_STREQ(system_error_no_error, "No Error");
    EXPECT_STREQ(system_error_unknown_error, "Unknown Error");
}

// What report_error takes from the trace: the system error only for GUI_ERR_SYSCALL.
struct snapshot_case {
    const char* name;
    std::int32_t code;
    DWORD last_error;
    const module_table* module;
    // The number expected in the report, which differs from last_error when the code is not
    // GUI_ERR_SYSCALL: the first two cases set ERROR_ACCESS_DENIED and expect 0.
    std::uint32_t system_error;
    // Follows the code, not the number: a system call error with last error 0 still carries a text
    // and a failed call, though the composed report then uses the short trace.
    bool has_text;
    bool has_failed_call;
    std::string text;
};

void PrintTo(const snapshot_case& entry, std::ostream* out)
{
    *out << entry.name;
}

// In the last case the snapshot still holds the system error and its text; only the composing
// leaves them out, because the module is null.
const snapshot_case snapshot_cases[] = {
    {"not a system call error: short trace whatever the last error", GUI_ERR_INIT, ERROR_ACCESS_DENIED,
     &gui_module_table, 0, false, false, "Error accessing control\n\tTrace: [gui]:gui_dialog_save_file()\r\n"},
    {"null pointer error: short trace", GUI_ERR_NULL_POINTER, ERROR_ACCESS_DENIED, &gui_module_table, 0, false, false,
     "Error accessing control\n\tTrace: [gui]:gui_dialog_save_file()\r\n"},
    {"system call error with last error 0: short trace", GUI_ERR_SYSCALL, 0, &gui_module_table, 0, true, true,
     "Error accessing control\n\tTrace: [gui]:gui_dialog_save_file()\r\n"},
    {"system call error", GUI_ERR_SYSCALL, ERROR_ACCESS_DENIED, &gui_module_table, ERROR_ACCESS_DENIED, true, true,
     "Error accessing control\n\tTrace: [gui]:gui_dialog_save_file():CreateSemaphore()\r\n\tSystem Error: " +
         format_message(ERROR_ACCESS_DENIED) + "\r\n"},
    {"null module: the message alone", GUI_ERR_SYSCALL, ERROR_ACCESS_DENIED, nullptr, ERROR_ACCESS_DENIED, true, true,
     "Error accessing control\n"},
};

class error_report_snapshot : public ::testing::TestWithParam<snapshot_case> {};

TEST_P(error_report_snapshot, takes_what_the_code_calls_for)
{
    const snapshot_case& entry = GetParam();
    trace_context saved = thread_trace;
    // The string before the callee, "load_disk", shows up in none of the expected texts.
    thread_trace = {entry.code, 510, entry.module, "load_disk", "gui_dialog_save_file", "CreateSemaphore"};
    // Set last before the snapshot, since other system calls in between could change it.
    SetLastError(entry.last_error);
    error_report report;
    error_report_take("Error accessing control", 510, &report);
    // Restored before the report is composed, so the text below has to come from the snapshot and
    // not from the live trace.
    thread_trace = saved;
    EXPECT_STREQ(report.message, "Error accessing control") << entry.name;
    EXPECT_EQ(report.line, 510) << entry.name;
    EXPECT_EQ(report.module, entry.module) << entry.name;
    EXPECT_STREQ(report.callee, "gui_dialog_save_file") << entry.name;
    EXPECT_EQ(report.system_error, entry.system_error) << entry.name;
    EXPECT_EQ(report.system_error_text != nullptr, entry.has_text) << entry.name;
    EXPECT_EQ(report.failed_call != nullptr, entry.has_failed_call) << entry.name;
    char text[ERROR_REPORT_BUFFER_SIZE];
    char title[ERROR_REPORT_BUFFER_SIZE];
    error_report_compose(&report, text, title);
    EXPECT_EQ(std::string(text), entry.text) << entry.name;
    EXPECT_STREQ(title, "Error #510") << entry.name;
    // Composing reads this text, so it is released only afterwards.
    system_error_text_release(report.system_error_text);
}

INSTANTIATE_TEST_SUITE_P(cases, error_report_snapshot, ::testing::ValuesIn(snapshot_cases),
                         [](const ::testing::TestParamInfo<snapshot_case>& snapshot_info) {
                             return "case_" + std::to_string(snapshot_info.index);
                         });

// The report as the user sees it: a box titled with the line, the composed text, OK alone, no
// owner; and afterwards the trace shows that the box itself went through gui_notification.
TEST(error_report_shown, read_back_from_its_message_box)
{
    ASSERT_TRUE(driver_main_window_create());
    // Built before the last error is set below, so that the FormatMessageA call in it cannot
    // disturb that value.
    std::string expected = "Error accessing control\n\tTrace: [gui]:gui_notification():CreateSemaphore()\r\n\tSystem "
                           "Error: " + format_message(ERROR_ACCESS_DENIED) + "\r\n";
    std::string text;
    // Starts as a non-null dummy, so the null expected at the end can only come from the checker's
    // GetWindow call.
    HWND owner = reinterpret_cast<HWND>(1);
    bool only_ok = false;
    {
        // The checker captures the locals by reference. Its destructor joins the thread at the
        // closing brace, so the values are complete when the expectations read them.
        driver_checker checker([&] {
            // The system's message boxes have the dialog class "#32770", so the title is what
            // singles out this report.
            HWND box = driver_window_wait("#32770", "Error #387");
            // The box's message sits in the control with id 0xFFFF.
            text = driver_text(GetDlgItem(box, 0xFFFF));
            owner = GetWindow(box, GW_OWNER);
            // GetDlgItem returns null for an id that no child has, so a box with a Cancel, Yes or
            // No choice fails here.
            only_ok = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDCANCEL) && !GetDlgItem(box, IDYES) &&
                      !GetDlgItem(box, IDNO);
            // Comes last because the click ends the box, after which its controls can no longer be
            // read. It also lets report_error return on the test thread.
            driver_click(GetDlgItem(box, IDOK));
        });
        thread_trace = {GUI_ERR_SYSCALL, 387, &gui_module_table, "load_disk", "gui_notification", "CreateSemaphore"};
        // Set after the checker has been started, because creating a thread may change the last
        // error.
        SetLastError(ERROR_ACCESS_DENIED);
        // Blocks until the checker clicks OK. The 387 becomes the title the checker waits for,
        // while the second argument does not appear in the expected text.
        report_error("Error accessing control", "quorvane", 387);
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(owner, nullptr);
    EXPECT_TRUE(only_ok);
    // The box's own request overwrote the trace; the report had its snapshot by then.
    EXPECT_STREQ(thread_trace.callee, "gui_notification");
    // The test had put "CreateSemaphore" here, so null shows that the old value did not survive
    // the box's request.
    EXPECT_EQ(thread_trace.failed_call, nullptr);
    // Also takes the quit message that the destruction posts, which would otherwise end the modal
    // loop of a later test.
    driver_main_window_destroy();
}

}  // namespace
