// Enabling and disabling registered controls, directly on the calling thread.
#include "gui/internal.h"

int gui_control_enable(int id, int enable)
{
    trace_enter("gui_control_enable", &gui_module_table);
    gui_control* node = gui_control_find(id);
    if (!node)
        return GUI_ERR_INIT;
    // EnableWindow answers with the previous state, not with success.
    EnableWindow(node->window, enable);
    return GUI_SUCCESS;
}

int gui_control_enabled(int id, int* enabled)
{
    trace_enter("gui_control_enabled", &gui_module_table);
    if (!enabled)
        return GUI_ERR_NULL_POINTER;
    gui_control* node = gui_control_find(id);
    if (!node)
        return GUI_ERR_INIT;
    *enabled = IsWindowEnabled(node->window);
    return GUI_SUCCESS;
}
