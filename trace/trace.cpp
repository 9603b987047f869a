/*
 * Defines each thread's trace record and the gui texts indexed by result code.
 */
#include "trace/trace.h"

thread_local trace_context thread_trace;

const module_table gui_module_table = {{
    "gui",
    "Null Pointer Error",
    "Initialization Error",
    "System Call Error",
    "malloc() Error",
}};
