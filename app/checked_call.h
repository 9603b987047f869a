// The check around a toolkit call whose failure the user is to see: the trace says which
// application function made the call, the result and the line are recorded, and a failure is
// reported as "Error #line" with the toolkit's trace.
#pragma once

#include "gui/gui.h"
#include "trace/error_report.h"

// `line` is the number the user sees in the report's title; it names the check, so it stays
// the same however this file changes.
template <class Call>
bool checked_call(const char* caller, int line, const char* message, Call call)
{
    thread_trace.caller = caller;
    thread_trace.callee = nullptr;
    thread_trace.module = nullptr;
    const int result = call();
    thread_trace.code = result;
    thread_trace.line = line;
    if (result == GUI_SUCCESS)
        return true;
    report_error(message, "quorvane", line);
    return false;
}
