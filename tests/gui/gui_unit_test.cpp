// The toolkit's parts that need no window: the module table, the per-thread trace record, the
// command-line split, the main window's position rule and the control kind table.
#include "gui/internal.h"
#include "trace/error_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compares the text first, then every byte from its terminator to the slot's end, so leftovers
// behind a short name fail too. The slot arrives as a pointer, so its size is taken from the
// table's own array type.
void expect_nul_padded(const char* slot, const char* text, const std::string& label)
{
    EXPECT_STREQ(slot, text) << label;
    // Starts at the terminator itself: for "gui" the first byte checked is number 3.
    for (std::size_t i = std::strlen(text); i < sizeof gui_module_table.slot[0]; ++i)
        EXPECT_EQ(slot[i], 0) << label << " byte " << i;
}

// The table is what a failure of each code leaves in the trace: a report names the module from
// slot 0 and, for a failed system call alone, the call and the system's text; the code's own
// text, at the code's slot, is never printed.
TEST(ModuleTable, NamesTheModuleInEachCodesReportAndHoldsTheCodesTexts)
{
    expect_nul_padded(gui_module_table.slot[0], "gui", "slot 0");
    const struct {
        std::int32_t code;
        const char* text;
    } codes[] = {
        {GUI_ERR_NULL_POINTER, "Null Pointer Error"},
        {GUI_ERR_INIT, "Initialization Error"},
        {GUI_ERR_SYSCALL, "System Call Error"},
        {GUI_ERR_MALLOC, "malloc() Error"},
    };
    for (const auto& c : codes) {
        const std::string label = std::string("code ") + std::to_string(c.code) + " (" + c.text + ")";
        expect_nul_padded(gui_module_table.slot[c.code], c.text, label);

        // The record belongs to the whole thread, so it is kept here and put back once the report
        // is taken.
        const trace_context saved = thread_trace;
        thread_trace = {c.code, 77, &gui_module_table, "load_disk", "gui_notification", "CreateSemaphore"};
        // Set for every code, not just the system call one, so the exact comparison in the other
        // branch also shows that a pending system error is left out. It comes directly before the
        // take, as other calls could change the last error.
        SetLastError(ERROR_ACCESS_DENIED);
        error_report report;
        error_report_take("Error accessing control", 77, &report);
        // Restored before composing: the text has to come from the report, not from the live
        // record.
        thread_trace = saved;
        char text[ERROR_REPORT_BUFFER_SIZE];
        char title[ERROR_REPORT_BUFFER_SIZE];
        error_report_compose(&report, text, title);
        system_error_text_release(report.system_error_text);
        const std::string trace = "Error accessing control\n\tTrace: [gui]:gui_notification()";
        // Only the start is compared for a system call, as the system's wording depends on the
        // machine's language. The other codes are compared whole, so neither the failed call nor
        // the caller "load_disk" may appear.
        if (c.code == GUI_ERR_SYSCALL)
            EXPECT_EQ(std::string(text).rfind(trace + ":CreateSemaphore()\r\n\tSystem Error: ", 0), 0u)
                << label << ": " << text;
        else
            EXPECT_EQ(std::string(text), trace + "\r\n") << label;
        EXPECT_EQ(std::string(text).find(c.text), std::string::npos) << label << ": the code's text is printed";
    }
}

TEST(TraceContext, EachThreadStartsWithZeros)
{
    // Every field is non-zero here, so a record shared between threads would show up in the new
    // thread's copy.
    thread_trace = {7, 8, &gui_module_table, "caller", "callee", "failed"};
    // Starts non-zero as well; zeros found afterwards can only have been copied from the new
    // thread.
    trace_context seen = {1, 1, &gui_module_table, "x", "x", "x"};
    std::thread fresh([&seen] { seen = thread_trace; });
    // The join must precede the reads of the copy, which the other thread writes without a lock.
    fresh.join();
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.line, 0);
    EXPECT_EQ(seen.module, nullptr);
    EXPECT_EQ(seen.caller, nullptr);
    EXPECT_EQ(seen.callee, nullptr);
    EXPECT_EQ(seen.failed_call, nullptr);
    // This thread's record is its own.
    EXPECT_EQ(thread_trace.code, 7);
    thread_trace = {};
}

TEST(TraceContext, NullRefusalsStampCalleeAndModule)
{
    // The calls take different arguments; lambdas without captures convert to one plain function
    // pointer type and so fit a single table.
    struct refusal {
        const char* callee;
        int (*call)();
    };
    const refusal cases[] = {
        {"gui_control_create", [] { return gui_control_create(GUI_LABEL, nullptr, 0, 1, 0, 0, 1, 1); }},
        {"gui_control_enabled", [] { return gui_control_enabled(1, nullptr); }},
        {"gui_combobox_add", [] { return gui_combobox_add(1, nullptr); }},
        {"gui_combobox_selected", [] { return gui_combobox_selected(1, nullptr); }},
    };
    for (const refusal& c : cases) {
        // Cleared for each case, or the stamp of the previous refusal could pass for this one's.
        // The failed call must stay null, since a refused argument is no system call failure.
        thread_trace = {};
        EXPECT_EQ(c.call(), GUI_ERR_NULL_POINTER) << c.callee;
        EXPECT_STREQ(thread_trace.callee, c.callee);
        EXPECT_EQ(thread_trace.module, &gui_module_table) << c.callee;
        EXPECT_EQ(thread_trace.failed_call, nullptr) << c.callee;
    }
    thread_trace = {};
}

// The expected arguments are in order, and an empty string counts as an argument of its own.
struct split_case {
    const char* name;
    const char* line;
    std::vector<std::string> arguments;
};

// Quotes switch a state and are dropped, without ending the word: a"b c"d e gives "ab cd" and "e".
// A backslash never escapes a quote, unlike in the usual Windows rules, so in a\"b c" d it is kept
// and the quote still opens, giving "a\b c" and "d".
const split_case split_cases[] = {
    {"empty line", "", {}},
    {"separators only", " \t\r\n ", {}},
    {"program alone", "prog.exe", {"prog.exe"}},
    {"words", "prog.exe one two", {"prog.exe", "one", "two"}},
    {"quoted part with spaces", "prog.exe \"a b c\" d", {"prog.exe", "a b c", "d"}},
    {"quoted program path", "\"C:\\Program Files\\q.exe\" x", {"C:\\Program Files\\q.exe", "x"}},
    {"empty quotes between separators", "prog.exe \"\" x", {"prog.exe", "", "x"}},
    {"empty quotes at the end", "prog.exe \"\"", {"prog.exe", ""}},
    {"quotes inside a word join what follows", "a\"b c\"d e", {"ab cd", "e"}},
    {"two quotes inside quotes close and reopen", "\"ab\"\"cd\" e", {"abcd", "e"}},
    {"two quotes inside quotes keep the spaces", "\"a \"\" b\"", {"a  b"}},
    {"separators at the end add nothing", "a b \t \r\n", {"a", "b"}},
    {"separators at the start add nothing", "  \ta", {"a"}},
    {"every separator kind", "a\tb\nc\rd e", {"a", "b", "c", "d", "e"}},
    {"vertical tab and form feed are characters", "a\vb c\fd", {"a\vb", "c\fd"}},
    {"unclosed quote runs to the end", "a \"b c", {"a", "b c"}},
    {"lone quote", "\"", {""}},
    {"backslash is ordinary", "a\\\"b c\" d", {"a\\b c", "d"}},
    {"backslashes before a quote", "\"a\\\\\" b", {"a\\\\", "b"}},
    {"single characters", "a b c d e", {"a", "b", "c", "d", "e"}},
    {"single quotes pairs", "\"\" \"\" \"\"", {"", "", ""}},
};

TEST(CommandLineSplit, EdgeCases)
{
    for (const split_case& c : split_cases) {
        // Not a possible result, so a line without arguments must really write 0.
        int count = -1;
        std::int32_t live = gui_mem_live();
        char** vector = gui_command_line_split_text(c.line, &count);
        // This and the count check stop the test at once, because the loops below index both
        // arrays by the count.
        ASSERT_NE(vector, nullptr) << c.name;
        ASSERT_EQ(count, static_cast<int>(c.arguments.size())) << c.name;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::string(vector[i]), c.arguments[static_cast<std::size_t>(i)]) << c.name << ", argument " << i;
        EXPECT_EQ(vector[count], nullptr) << c.name;
        // Every argument lies inside the block's text area, after the pointer slots.
        std::size_t length = std::strlen(c.line);
        // Repeats the splitter's own block layout and must change with it. Arguments need a
        // separator between them, so "a b c d e", 9 characters, holds at most 5: (9 + 2) / 2 = 5
        // slots, plus one for the closing null pointer.
        std::size_t slots = (length + 2) / 2 + 1;
        const char* text = reinterpret_cast<const char*>(vector + slots);
        for (int i = 0; i < count; ++i) {
            EXPECT_GE(vector[i], text) << c.name << ", argument " << i;
            // The address compared is that of the argument's terminator, so the end of the text is
            // bounded as well as its start.
            EXPECT_LE(vector[i] + std::strlen(vector[i]), text + length + 1) << c.name << ", argument " << i;
        }
        // One free releases pointers and texts together; the live count must then be back at its
        // earlier value.
        gui_mem_free(vector);
        EXPECT_EQ(gui_mem_live(), live) << c.name;
    }
}

// A failed split returns null and leaves the caller's count as it was, here 42, so the count means
// nothing unless the result was checked.
TEST(CommandLineSplit, AllocationFailureLeavesCountAlone)
{
    int count = 42;
    gui_mem_fail_nth(1);
    EXPECT_EQ(gui_command_line_split_text("a b", &count), nullptr);
    // Switched off before anything else, so the failure cannot reach a later allocation.
    gui_mem_fail_nth(0);
    EXPECT_EQ(count, 42);
}

// Splits the real command line of the test process. Only a part of the first argument is compared,
// as its folder and extension depend on how the test was started.
TEST(CommandLineSplit, TheProcessLineStartsWithTheProgram)
{
    int count = 0;
    char** vector = gui_command_line_split(&count);
    ASSERT_NE(vector, nullptr);
    ASSERT_GE(count, 1);
    EXPECT_NE(std::strstr(vector[0], "gui_unit_test"), nullptr) << vector[0];
    gui_mem_free(vector);
}

TEST(WindowPosition, MinusOneInEitherCoordinateDefaultsBoth)
{
    struct position_case {
        int x, y;
        int expected_x, expected_y;
    };
    // Only -1 itself asks for the default; other negatives such as (-2, -5) are real positions and
    // pass through unchanged.
    const position_case cases[] = {
        {-1, 100, static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT)},
        {100, -1, static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT)},
        {-1, -1, static_cast<int>(CW_USEDEFAULT), static_cast<int>(CW_USEDEFAULT)},
        {0, 0, 0, 0},
        {100, 200, 100, 200},
        {-2, -5, -2, -5},
    };
    for (const position_case& c : cases) {
        gui_window_config config = {};
        config.x = c.x;
        config.y = c.y;
        // 7 is no case's expected value, so an output left unwritten fails.
        int x = 7, y = 7;
        gui_window_position(&config, &x, &y);
        EXPECT_EQ(x, c.expected_x) << "(" << c.x << ", " << c.y << ")";
        EXPECT_EQ(y, c.expected_y) << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(ControlKinds, OnlyOneToTenExist)
{
    // The values just outside both ends, 0 and 11, catch a range check that is off by one.
    const int kinds[] = {-1, 0, 11, 12, 1000};
    for (int kind : kinds) {
        const char* name = nullptr;
        DWORD style = 0;
        EXPECT_FALSE(gui_control_class_style(kind, 0, &name, &style)) << "kind " << kind;
    }
    for (int kind = 1; kind <= 10; ++kind) {
        const char* name = nullptr;
        DWORD style = 0;
        EXPECT_TRUE(gui_control_class_style(kind, 0, &name, &style)) << "kind " << kind;
        // Masked to the two bits each kind must have; the remaining style bits may differ by kind.
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE)) << "kind " << kind;
    }
}

}  // namespace
