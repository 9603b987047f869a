// Composing and showing error reports, and the system's text for an error number.
#include "trace/error_report.h"

#include "gui/gui.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

char system_error_no_error[] = "No Error";
char system_error_unknown_error[] = "Unknown Error";

namespace {

// A copy of constant in local memory, or the constant itself when none can be had.
char* local_copy(char* constant)
{
    std::size_t size = std::strlen(constant) + 1;
    auto* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
    if (!copy)
        return constant;
    std::memcpy(copy, constant, size);
    return copy;
}

// Texts of the report that should be there but are not print as nothing rather than as
// whatever the formatter makes of a null pointer.
const char* shown(const char* text)
{
    return text ? text : "";
}

// Appends a formatted part within the room left; the buffer stays terminated and is never
// written past its size.
void append(char* buffer, std::size_t size, const char* format, ...)
{
    std::size_t used = std::strlen(buffer);
    if (used + 1 >= size)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer + used, size - used, format, arguments);
    va_end(arguments);
}

}  // namespace

char* system_error_text()
{
    if (GetLastError() == 0)
        return local_copy(system_error_no_error);
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_FROM_SYSTEM,
                                  nullptr, GetLastError(), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0 || !text)
        return local_copy(system_error_unknown_error);
    return text;
}

void system_error_text_release(char* text)
{
    if (text && text != system_error_no_error && text != system_error_unknown_error)
        LocalFree(text);
}

void error_report_compose(const error_report* report, char* text, char* title)
{
    constexpr std::size_t size = ERROR_REPORT_BUFFER_SIZE;
    std::snprintf(title, size, "Error #%d", static_cast<int>(report->line));
    text[0] = 0;
    if (report->message)
        append(text, size, "%s\n", report->message);
    if (!report->module)
        return;
    const char* module_name = report->module->slot[0];
    if (report->system_error != 0) {
        append(text, size, "\tTrace: [%.32s]:%s():%s()\r\n\tSystem Error: %s\r\n", module_name,
               shown(report->callee), shown(report->failed_call), shown(report->system_error_text));
    } else {
        append(text, size, "\tTrace: [%.32s]:%s()\r\n", module_name, shown(report->callee));
    }
}

int error_report_show(const error_report* report)
{
    char text[ERROR_REPORT_BUFFER_SIZE];
    char title[ERROR_REPORT_BUFFER_SIZE];
    error_report_compose(report, text, title);
    return gui_notification(text, title, GUI_NOTIFY_OK);
}

void error_report_take(const char* message, std::int32_t line, error_report* report)
{
    const trace_context& trace = thread_trace;
    *report = {};
    report->message = message;
    report->line = line;
    report->module = trace.module;
    report->callee = trace.callee;
    if (trace.code == GUI_ERR_SYSCALL) {
        report->failed_call = trace.failed_call;
        report->system_error = GetLastError();
        report->system_error_text = system_error_text();
    }
}

void report_error(const char* message, const char*, std::int32_t line)
{
    // The snapshot is complete before anything is shown: gui_notification overwrites callee,
    // module and failed_call of this very record.
    error_report report;
    error_report_take(message, line, &report);
    error_report_show(&report);
    system_error_text_release(report.system_error_text);
}
