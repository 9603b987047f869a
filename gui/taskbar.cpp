// The taskbar list: not created yet, so the taskbar button shows no progress state.
#include "gui/internal.h"

long gui_taskbar_init()
{
    return E_FAIL;
}
