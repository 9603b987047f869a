// For the programs that are quorvane.exe's own start-up with a checker thread beside it: what
// the checker does to the window from inside the process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A drop as the shell hands it over: DROPFILES, then the ANSI paths, each ended by a zero, and
// a final zero. The window's WM_DROPFILES handling frees it.
HGLOBAL drop_of(const std::vector<std::string>& paths);

// The text of a message box (its static text, id 0xFFFF).
std::string box_text(HWND box);

// Predicates for check_wait_until, on a window handle: destroyed; shown with its Browse button
// enabled, which it is once the controls exist and the drive list is filled.
bool window_gone(void* window);
bool window_ready(void* window);
