// Checks for test programs built on the toolkit's own runtime. Such a program has the toolkit's
// WinMain and its own app_main: the checks run on the application thread (and inside callbacks
// on the GUI thread) while the GUI thread runs the message loop. A failed check is printed and
// counted, and the run goes on; at exit a summary is printed, and the process ends with exit code
// 1 unless every check passed and the program reached its planned end. A watchdog ends a hung
// program with exit code 2, so it fails instead of hanging the run.
#pragma once

#include <windows.h>

#include <cstdarg>

#define CHECK(condition, ...) check_record((condition), __FILE__, __LINE__, #condition, __VA_ARGS__)

// Counts one check; prints file, line, the condition and the formatted case text when it failed.
// Returns the condition.
bool check_record(bool passed, const char* file, int line, const char* condition, const char* format, ...);

// Names the program in the summary and starts the watchdog. Call first in app_main (or in a
// static initialiser for programs whose app_main may never run).
void check_begin(const char* program);

// The program reached the end it planned; without this the run counts as failed.
void check_finished();

// Runs at exit, after WinMain has returned, before the summary is made.
void check_at_exit(void (*function)());

// Id of the process's first thread, the GUI thread.
DWORD check_gui_thread_id();

// Polls until the predicate holds or the bound passes; the bound is a safety net, not a measure.
bool check_wait_until(bool (*predicate)(void*), void* context, DWORD bound_ms);

// The GUI thread's focus window (it may differ from the calling thread's GetFocus).
HWND check_gui_focus();

// Finds a top-level window of this process by class and title, waiting up to bound_ms.
HWND check_find_window(const char* class_name, const char* title, DWORD bound_ms);

// Running code on the GUI thread: a disabled push button registered under check_runner_id whose command
// runs the function handed to check_run_on_gui_thread. The program's on_command passes every id
// to check_runner_command first.
constexpr int check_runner_id = 900;
bool check_runner_create();
void check_run_on_gui_thread(void (*function)(void*), void* context);
bool check_runner_command(int id);

// Returns once the GUI thread has handled every message posted to it before, and the characters
// that their keys made. Ids check_runner_id + 1 and + 2 are taken for this.
bool check_flush();

// A key as the message loop would get it from the keyboard, posted to window.
void check_post_key(HWND window, UINT key);

// Sets or clears the GUI thread's Ctrl key state, as GetKeyState reads it there.
void check_gui_control_key(bool down);
