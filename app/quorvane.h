// The Quorvane window application, on the toolkit: start-up and the two event callbacks
// (quorvane.cpp), and the extraction workflow behind every user action (load_disk.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

// The CD/DVD drive roots of the drive list: entry k - 1 is item k's root, such as "D:\".
// Written once by setup_controls, before the window is shown; read by event_handler.
struct drive_root_table {
    char roots[26][4];
    std::uint32_t count;
};
extern drive_root_table drive_roots;

// The system's list of logical drive roots (GetLogicalDriveStringsA); tests put one in its
// place whose answer changes between the two calls that fetch it.
extern DWORD(WINAPI* drive_strings_get)(DWORD size, LPSTR buffer);

// Creates the four controls and fills the drive list. 0 on success (also when the drive list
// cannot be fetched: the list is then disabled); 1 after a failure it has already reported.
int setup_controls();

// on_command: the Browse button (1) and the drive list (3); every other id does nothing.
int event_handler(int id);

// on_drop: loads every dropped path in turn, unless a run is under way; the window comes to the
// foreground first, so that the choice and Save dialogs that follow take the keyboard. Also
// the files named on the command line come this way.
int dnd_handler(unsigned int* count, char** paths);

// on_system_menu ("About Quorvane...") and on_help (F1): a message box with the product name, the version and
// the licence line of the program's version resource.
int show_about();

// Takes an image file or a CD/DVD drive root through to the saved executables, with every
// choice and message on the way. Runs on the GUI thread; controls 1 and 3 stay disabled and the
// taskbar button indeterminate for the whole run, and both are restored on every way out.
void load_disk(const char* path);
