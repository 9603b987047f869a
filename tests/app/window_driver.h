// Drives the real quorvane.exe from another process, as a person would: finds its windows by
// process, clicks buttons, types paths into the Open and Save dialogs, reads message boxes.
// Every wait is bounded; a scenario that waits in vain fails instead of hanging the run.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class quorvane_process {
public:
    quorvane_process();   // starts quorvane.exe and waits for its main window
    // The same with these arguments after the program's name, each quoted.
    explicit quorvane_process(const std::vector<std::string>& arguments);
    ~quorvane_process();  // closes the window and waits for the process to end (or ends it)

    bool started() const { return main_ != nullptr; }
    HWND main() const { return main_; }
    HWND control(int id) const { return GetDlgItem(main_, id); }

    // A visible top-level window of this process of the class and title (null: any), waiting
    // up to `bound_ms`; null when none came.
    HWND wait_window(const char* class_name, const char* title, DWORD bound_ms = 20000) const;
    // The same, but only whether one is there now.
    HWND find_window(const char* class_name, const char* title) const;
    // Waits until no dialog or box of the process is left and the Browse button is enabled
    // again: the run is over. False when that does not happen in time.
    bool wait_idle(DWORD bound_ms = 20000) const;
    DWORD pid() const { return info_.dwProcessId; }
    HANDLE process() const { return info_.hProcess; }
    // Waits up to `bound_ms` for the process to end; true with its exit code when it did.
    bool wait_exit(DWORD bound_ms, DWORD* code) const;
    // Posts WM_CLOSE to every top-level window of the process, as taskkill without /f does.
    void close_every_window() const;
    // The window with the keyboard focus in the process's GUI thread, or null.
    HWND focus() const;
    // The class and title of each visible top-level window of the process, for a failure's
    // message: what the program showed instead of the window a test waited for.
    std::string describe_windows() const;

private:
    PROCESS_INFORMATION info_{};
    HWND main_ = nullptr;
};

// Posted clicks: the handlers behind them run their own modal loops, so nothing here may wait
// for them to return.
void click(HWND button);
void command(HWND dialog, int id);

// Drops `paths` on the main window as the shell would: a DROPFILES block with the paths in UTF-16,
// written into the program's own memory (a handle of this process would mean nothing there),
// posted as WM_DROPFILES. False when the block could not be placed.
bool drop_files(const quorvane_process& app, const std::vector<std::string>& paths);

// The system's folder picker (titled "Browse for Folder") of the program: `folder` selected in
// it, as a click in its tree would, and OK. False when the text could not be placed.
bool folder_dialog_choose(const quorvane_process& app, HWND dialog, const std::string& folder);

// Browse, then the image's path typed into the Open dialog.
void open_image(const quorvane_process& app, const std::string& image_path);

// A new empty folder for saved files.
std::string fresh_folder();

// The Open or Save dialog: types `path` into its file name box and confirms.
void file_dialog_choose(HWND dialog, const std::string& path);
// The text in its file name box (the initial name of a Save dialog).
std::string file_dialog_name(HWND dialog);

std::string window_text(HWND window);

// Item i of a choice dialog (id i + 4), whether it is the dialog's own child or lives in the
// dialog's scrolling band of items; null when there is none.
HWND choice_item(HWND dialog, int i);
// The choice dialog's scrolling band (class "GUI_SELECT_ITEMS"), or null when its items fit.
HWND choice_band(HWND dialog);

// A key pressed and released, posted to `window` as the keyboard would deliver it.
void post_key(HWND window, UINT key);

// The text of a message box (its static text, id 0xFFFF).
std::string message_box_text(HWND box);

// The program's message box titled "Error": its text, after pressing OK; "(no message box)"
// when none comes.
std::string error_box(const quorvane_process& app);

// A path as the Windows side names it (the working directory's files, for the dialogs).
std::string full_path(const std::string& relative);
