// Error reports: what the application shows when a checked toolkit call failed. A plain message
// box titled "Error #<line>" whose text is the message and, below it, the trace of the failed
// operation: module and operation, and for a failed system call the call and the system's text.
#pragma once

#include "trace/trace.h"

#include <cstdint>

// The snapshot report_error takes of the thread's trace before anything is shown.
struct error_report {
    const char* message;          // may be null
    std::int32_t line;
    const module_table* module;   // may be null: then there is no trace line
    const char* callee;
    std::uint32_t system_error;   // 0 unless the trace's code is GUI_ERR_SYSCALL
    char* system_error_text;      // from system_error_text; null unless GUI_ERR_SYSCALL
    const char* failed_call;      // null unless GUI_ERR_SYSCALL
};

// Both buffers of a composed report, terminator included.
enum : std::uint32_t { ERROR_REPORT_BUFFER_SIZE = 1024 };

// Reports the failure that the calling thread's trace_context describes (its code and line set
// by the application's check) and returns when the user has closed the box. file names the
// reporting module and does not appear in the report. A box that cannot be shown is lost.
void report_error(const char* message, const char* file, std::int32_t line);

// The snapshot itself: message and line from the arguments, module and callee from the calling
// thread's trace_context; only when its code is GUI_ERR_SYSCALL also the failed call, the thread's
// last error and its system_error_text, which the caller releases with system_error_text_release.
void error_report_take(const char* message, std::int32_t line, error_report* report);

// Composes the report's text and title, each cut to at most 1023 characters and terminated.
// Both buffers hold ERROR_REPORT_BUFFER_SIZE bytes.
void error_report_compose(const error_report* report, char* text, char* title);

// Composes and shows the report in an OK message box without owner, on the GUI thread; returns
// the result of gui_notification.
int error_report_show(const error_report* report);

// The system's message text for the calling thread's last error, in local memory that the
// caller releases with system_error_text_release. Never null: when no text can be had, one of
// the two constant fallbacks below (which are never released).
char* system_error_text();

// LocalFree, except for null and the constant fallbacks.
void system_error_text_release(char* text);

extern char system_error_no_error[];       // "No Error"
extern char system_error_unknown_error[];  // "Unknown Error"
