// The control registry: a list of nodes, newest first, changed only on the GUI thread.
#include "gui/internal.h"

gui_control* gui_control_find(int id)
{
    if (id == 0)
        return nullptr;
    for (gui_control* node = gui_controls; node; node = node->next) {
        if (node->id == id)
            return node;
    }
    return nullptr;
}

int gui_control_kind(int id, int* kind)
{
    gui_control* node = gui_control_find(id);
    if (!node)
        return GUI_ERR_INIT;
    if (kind)
        *kind = node->kind;
    return GUI_SUCCESS;
}

void gui_controls_free()
{
    gui_control* node = gui_controls;
    gui_controls = nullptr;
    while (node) {
        gui_control* next = node->next;
        gui_mem_free(node);
        node = next;
    }
}
