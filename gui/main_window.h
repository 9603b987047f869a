// Handlers of the main window procedure that live in files of their own.
#pragma once

#include <windows.h>

// WM_DROPFILES: collects the dropped paths and hands them to on_drop.
LRESULT main_window_on_dropfiles(HDROP drop);

// WM_MEASUREITEM and WM_DRAWITEM of owner-drawn combobox items.
LRESULT main_window_on_measureitem(WPARAM wparam, MEASUREITEMSTRUCT* item);
LRESULT main_window_on_drawitem(const DRAWITEMSTRUCT* item);
