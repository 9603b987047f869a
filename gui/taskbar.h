// The taskbar list behind gui_taskbar_progressbar_state.
#pragma once

#include <shobjidl.h>
#include <windows.h>

// Null until created; never released, so it lasts until the process ends.
extern ITaskbarList3* gui_taskbar;
// 0 until gui_taskbar holds a created interface, then 1 for the rest of the run.
extern int gui_taskbar_ready;

// E_FAIL while the taskbar list is not ready, else ITaskbarList3::SetProgressState's result.
HRESULT gui_taskbar_set_state(HWND window, int state);
