// The system's Open and Save dialogs, owned by the main window. The chosen path comes back in
// the toolkit's own 260-byte buffer, and the process's current directory is left as it was found.
#include "gui/file_dialog.h"
#include "gui/internal.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>

char file_dialog_path[GUI_FILE_DIALOG_PATH_SIZE];

DWORD(WINAPI* file_dialog_directory_read)(DWORD, LPSTR) = GetCurrentDirectoryA;

namespace {

// The whole structure, reserved fields and FlagsEx included (88 bytes in a 32-bit build).
static_assert(sizeof(OPENFILENAMEA) == (sizeof(void*) == 4 ? 88 : 152), "OPENFILENAMEA without its tail");

// Nothing here opens a file for writing: the "Open as read-only" box would mean nothing.
constexpr DWORD open_flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
constexpr DWORD save_flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;

// The dialog, once it is built, comes forward and takes the keyboard (after a drop from another
// program it would open behind that program). The hook's own dialog is an empty child; the
// system's dialog is its parent.
UINT_PTR CALLBACK activate_hook(HWND hook, UINT message, WPARAM, LPARAM lparam)
{
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == CDN_INITDONE)
        gui_window_activate(GetParent(hook));
    return 0;
}

}  // namespace

int gui_dialog_file(file_dialog_mode mode, const char* title, const char* initial_name,
                    const char* initial_directory, const char* default_extension, const char* filter, char** out)
{
    if (!out)
        return GUI_ERR_NULL_POINTER;
    // The name must fit with its terminator; a cut name would offer the user a wrong file.
    std::size_t name_length = initial_name ? std::strlen(initial_name) : 0;
    if (name_length >= GUI_FILE_DIALOG_PATH_SIZE)
        return GUI_ERR_INIT;

    OPENFILENAMEA dialog = {};
    file_dialog_path[0] = 0;
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = gui_main_window;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file_dialog_path;
    dialog.nMaxFile = GUI_FILE_DIALOG_PATH_SIZE;
    dialog.lpstrInitialDir = initial_directory;
    dialog.lpstrTitle = title;
    // A hook without OFN_EXPLORER would bring the old-style dialog.
    dialog.Flags = (mode == file_dialog_open ? open_flags : save_flags) | OFN_EXPLORER | OFN_ENABLEHOOK;
    dialog.lpfnHook = activate_hook;
    dialog.lpstrDefExt = default_extension;
    if (initial_name)
        std::memcpy(file_dialog_path, initial_name, name_length + 1);

    // A directory that cannot be read (none, or longer than the buffer) cannot be gone back to:
    // then the dialog itself is told to leave the current directory alone.
    char saved[MAX_PATH];
    DWORD saved_length = file_dialog_directory_read(sizeof saved, saved);
    bool restorable = saved_length != 0 && saved_length < sizeof saved;
    if (!restorable)
        dialog.Flags |= OFN_NOCHANGEDIR;

    BOOL chosen = mode == file_dialog_open ? GetOpenFileNameA(&dialog) : GetSaveFileNameA(&dialog);
    // Asked before anything else can overwrite it.
    DWORD error = chosen ? 0 : CommDlgExtendedError();
    if (restorable)
        SetCurrentDirectoryA(saved);

    if (chosen) {
        *out = file_dialog_path;
        return GUI_SUCCESS;
    }
    // Extended error 0 is the user's cancel, not a failure.
    if (error != 0)
        return GUI_ERR_INIT;
    *out = nullptr;
    return GUI_SUCCESS;
}

int gui_dialog_folder(const char* title, char** out)
{
    trace_enter("gui_dialog_folder", &gui_module_table);
    if (!out)
        return GUI_ERR_NULL_POINTER;
    file_dialog_path[0] = 0;
    BROWSEINFOA browse = {};
    browse.hwndOwner = gui_main_window;
    browse.pszDisplayName = file_dialog_path;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&browse);
    *out = nullptr;
    if (!chosen)
        return GUI_SUCCESS;
    // The display name is no path; the path comes from the item itself.
    if (SHGetPathFromIDListA(chosen, file_dialog_path) && file_dialog_path[0] != 0)
        *out = file_dialog_path;
    ILFree(chosen);
    return GUI_SUCCESS;
}

int gui_dialog_open_file(const char* title, const char* initial_name, const char* initial_directory,
                         const char* default_extension, const char* filter, char** out)
{
    trace_enter("gui_dialog_open_file", &gui_module_table);
    return gui_dialog_file(file_dialog_open, title, initial_name, initial_directory, default_extension, filter, out);
}

int gui_dialog_save_file(const char* title, const char* initial_name, const char* initial_directory,
                         const char* default_extension, const char* filter, char** out)
{
    trace_enter("gui_dialog_save_file", &gui_module_table);
    return gui_dialog_file(file_dialog_save, title, initial_name, initial_directory, default_extension, filter, out);
}
