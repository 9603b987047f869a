// Filling and reading comboboxes, directly on the calling thread.
#include "gui/internal.h"

namespace {

gui_control* combobox_find(int id)
{
    gui_control* node = gui_control_find(id);
    return node && node->kind == GUI_COMBOBOX ? node : nullptr;
}

}  // namespace

int gui_combobox_add(int id, const char* text)
{
    trace_enter("gui_combobox_add", &gui_module_table);
    if (!text)
        return GUI_ERR_NULL_POINTER;
    gui_control* node = combobox_find(id);
    if (!node)
        return GUI_ERR_INIT;
    // The message's own answer (the index, CB_ERR or CB_ERRSPACE) is not what decides: a failed
    // delivery shows in the last error.
    SetLastError(0);
    SendMessageA(node->window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (GetLastError() != 0) {
        thread_trace.failed_call = "SendMessage";
        return GUI_ERR_SYSCALL;
    }
    return GUI_SUCCESS;
}

int gui_combobox_selected(int id, int* index)
{
    trace_enter("gui_combobox_selected", &gui_module_table);
    if (!index)
        return GUI_ERR_NULL_POINTER;
    gui_control* node = combobox_find(id);
    if (!node)
        return GUI_ERR_INIT;
    SetLastError(0);
    LRESULT selected = SendMessageA(node->window, CB_GETCURSEL, 0, 0);
    if (GetLastError() != 0) {
        thread_trace.failed_call = "SendMessage";
        return GUI_ERR_SYSCALL;
    }
    *index = static_cast<int>(selected);
    return GUI_SUCCESS;
}
