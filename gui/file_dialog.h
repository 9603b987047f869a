// The shared body of the Open and Save dialogs, for the toolkit and its tests.
#pragma once

#include <windows.h>

enum file_dialog_mode { file_dialog_open, file_dialog_save };

// The work of gui_dialog_open_file and gui_dialog_save_file after the trace is stamped.
int gui_dialog_file(file_dialog_mode mode, const char* title, const char* initial_name,
                    const char* initial_directory, const char* default_extension, const char* filter, char** out);

// Reads the process's current directory before a dialog; tests put a failing one in its place.
extern DWORD(WINAPI* file_dialog_directory_read)(DWORD size, LPSTR buffer);
