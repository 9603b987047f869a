// The per-thread trace record and the toolkit's result codes.
//
// Every thread keeps one trace_context saying which toolkit operation it called last, what the
// application made of the result and which system call failed on its behalf. It lives in
// thread-local storage, so it is all zeros when a thread starts and needs neither set-up nor
// clean-up; code reads and writes its fields directly.
#pragma once

#include <cstdint>

// A module's descriptor: slot 0 holds the module's name, slot N (1 to 4) the text of result
// code N. Each slot is 32 bytes, NUL-padded.
struct module_table {
    char slot[5][32];
};

// gui result codes, returned by every toolkit operation.
enum : std::int32_t {
    GUI_SUCCESS = 0,
    GUI_ERR_NULL_POINTER = 1,  // a required argument is null or zero
    GUI_ERR_INIT = 2,          // something the operation needs is missing or could not be set up
    GUI_ERR_SYSCALL = 3,       // a system call failed: failed_call names it, the last error holds its number
    GUI_ERR_MALLOC = 4,        // memory could not be allocated
};

// All texts are static; the record owns nothing.
struct trace_context {
    std::int32_t code;              // result of the last checked toolkit call (written by the application)
    std::int32_t line;              // source line of that check
    const module_table* module;     // module of the toolkit operation in progress, may be null
    const char* caller;             // application function in progress
    const char* callee;             // toolkit operation in progress, may be null
    const char* failed_call;        // system call that failed last on this thread's behalf, may be null
};
// Six fields and no padding: six 32-bit words in the 32-bit build.
static_assert(sizeof(trace_context) == 2 * sizeof(std::int32_t) + 4 * sizeof(void*),
              "trace_context holds its six fields and nothing else");

// The calling thread's own record.
extern thread_local trace_context thread_trace;

// "gui" and the texts of the four error codes.
extern const module_table gui_module_table;

// Stamps the calling thread's record on entry to a toolkit operation that returns a gui result
// code: before any argument is checked, so even a refusal carries a trace.
inline void trace_enter(const char* callee, const module_table* module)
{
    thread_trace.callee = callee;
    thread_trace.module = module;
}
