/*
 * Starts quorvane.exe, finds its windows by process id and works them with window messages. The
 * constructor fills info_ and then main_, and nearly every later call depends on one of the two,
 * so callers check started() first. Searches go through EnumWindows, with a callback that gets its
 * request through the LPARAM; the waits repeat such a search every 50 ms. Clicks and commands are
 * posted, while texts are sent, so that a text is in place before the OK that follows it. Data
 * that Windows does not carry across by itself, a drop list or a folder path, is first written
 * into the program's memory.
 */
#include "tests/app/window_driver.h"

#include <commctrl.h>
#include <shlobj.h>
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Passed by address through EnumWindows. A null class_name or title matches anything, and found
// stays null unless a window passes every check.
struct find_request {
    DWORD pid;
    const char* class_name;
    const char* title;
    HWND found;
};

// Returning TRUE moves on to the next window, FALSE ends the enumeration, so the first match wins.
BOOL CALLBACK find_top_level(HWND window, LPARAM parameter)
{
    auto* request = reinterpret_cast<find_request*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != request->pid || !IsWindowVisible(window))
        return TRUE;
    char name[256];
    if (request->class_name && (!GetClassNameA(window, name, sizeof name) || std::strcmp(name, request->class_name) != 0))
        return TRUE;
    // Compared last because window_text sends a message to the program and may wait up to 5
    // seconds; the process and class checks have by then ruled out other programs' windows.
    if (request->title && window_text(window) != request->title)
        return TRUE;
    request->found = window;
    return FALSE;
}

// Relative to the working directory, so the tests must run from a folder two levels below the one
// that holds app.
const char program[] = "..\\..\\app\\quorvane.exe";

}  // namespace

quorvane_process::quorvane_process() : quorvane_process(std::vector<std::string>{}) {}

// On failure the object still exists with main_ null: the test is marked failed, and started()
// tells the caller to stop.
quorvane_process::quorvane_process(const std::vector<std::string>& arguments)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = "quorvane.exe";
    // The quotes keep a path with spaces as one argument: {"a b.iso"} gives quorvane.exe "a
    // b.iso".
    for (const std::string& argument : arguments)
        line += " \"" + argument + "\"";
    // CreateProcessA takes the command line through a non-const pointer, so it gets a writable,
    // terminated copy.
    std::vector<char> command_line(line.begin(), line.end());
    command_line.push_back('\0');
    if (!CreateProcessA(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info_)) {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
        return;
    }
    // Must come after CreateProcessA, since the search needs the process id and the wait needs the
    // process handle.
    main_ = wait_window("main_window_class", "Quorvane");
    // The controls are created before the window is shown; the drive list is filled by then.
    EXPECT_NE(main_, nullptr) << "the main window did not appear";
}

quorvane_process::~quorvane_process()
{
    if (!info_.hProcess)
        return;
    // If the main window never appeared nothing is posted, and a program still running is ended
    // after the wait below.
    if (main_)
        PostMessageA(main_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info_.hProcess, 15000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "quorvane.exe did not end after its window was closed";
        TerminateProcess(info_.hProcess, 1);
        // TerminateProcess only starts the ending; this waits until the process is really gone.
        WaitForSingleObject(info_.hProcess, 5000);
    } else {
        // Starts as 1 so that a failed query counts as a bad exit code too.
        DWORD code = 1;
        GetExitCodeProcess(info_.hProcess, &code);
        EXPECT_EQ(code, 0u) << "quorvane.exe's exit code";
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool quorvane_process::wait_exit(DWORD bound_ms, DWORD* code) const
{
    // The wait comes first because GetExitCodeProcess also succeeds for a running process, giving
    // STILL_ACTIVE (259) as its code.
    if (!info_.hProcess || WaitForSingleObject(info_.hProcess, bound_ms) != WAIT_OBJECT_0)
        return false;
    return GetExitCodeProcess(info_.hProcess, code) != 0;
}

namespace {

// The process id travels in the LPARAM itself, not behind a pointer. Hidden windows are not
// skipped here, unlike in find_top_level.
BOOL CALLBACK close_if_in_process(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid))
        PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

void quorvane_process::close_every_window() const
{
    EnumWindows(close_if_in_process, static_cast<LPARAM>(info_.dwProcessId));
}

namespace {

struct describe_request {
    DWORD pid;
    std::string text;
};

BOOL CALLBACK describe_if_in_process(HWND window, LPARAM context)
{
    auto* request = reinterpret_cast<describe_request*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != request->pid || !IsWindowVisible(window))
        return TRUE;
    char class_name[64] = {};
    char title[256] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    // For another process's window this reads the stored caption without sending a message, so a
    // program that hangs can still be described.
    GetWindowTextA(window, title, sizeof title);
    // Two windows give, for example: #32770 "Save As"; main_window_class "Quorvane".
    request->text += std::string(request->text.empty() ? "" : "; ") + class_name + " \"" + title + "\"";
    return TRUE;
}

}  // namespace

std::string quorvane_process::describe_windows() const
{
    describe_request request{info_.dwProcessId, {}};
    EnumWindows(describe_if_in_process, reinterpret_cast<LPARAM>(&request));
    return request.text.empty() ? "no window" : request.text;
}

// GetFocus sees only the calling thread's own windows, so the program's GUI thread is asked about
// by its id.
HWND quorvane_process::focus() const
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!main_ || !GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

HWND quorvane_process::find_window(const char* class_name, const char* title) const
{
    find_request request{info_.dwProcessId, class_name, title, nullptr};
    EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&request));
    return request.found;
}

HWND quorvane_process::wait_window(const char* class_name, const char* title, DWORD bound_ms) const
{
    for (DWORD waited = 0; waited < bound_ms; waited += 50) {
        if (HWND found = find_window(class_name, title))
            return found;
        // Serves as the pause between two looks and also ends the wait early when the process has
        // gone, since no window can come any more.
        if (WaitForSingleObject(info_.hProcess, 50) == WAIT_OBJECT_0)
            return nullptr;
    }
    return nullptr;
}

// Returns true at the first look that finds the program idle, so a caller expecting a window
// should wait for that window first.
bool quorvane_process::wait_idle(DWORD bound_ms) const
{
    for (DWORD waited = 0; waited < bound_ms; waited += 50) {
        // #32770 is the system's dialog class, which covers the Open and Save dialogs and message
        // boxes under any title.
        if (!find_window("#32770", nullptr) && !find_window("GUI_SELECT_MULTIPLE", nullptr) &&
            IsWindowEnabled(control(1)) && IsWindowEnabled(control(3)))
            return true;
        Sleep(50);
    }
    return false;
}

void click(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

void command(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

namespace {

// The file name box of the Open and Save dialogs: the edit inside control 1148.
HWND file_name_edit(HWND dialog)
{
    // Control 1148 may be the edit itself, or a combo box with the edit one or two levels down.
    // FindWindowExA looks only at direct children, hence the separate steps; control 1152 is the
    // fallback.
    HWND combo = GetDlgItem(dialog, 1148);
    HWND edit = nullptr;
    if (combo) {
        char name[64];
        GetClassNameA(combo, name, sizeof name);
        if (std::strcmp(name, "Edit") == 0)
            return combo;
        HWND inner = FindWindowExA(combo, nullptr, "ComboBox", nullptr);
        edit = FindWindowExA(inner ? inner : combo, nullptr, "Edit", nullptr);
    }
    return edit ? edit : GetDlgItem(dialog, 1152);
}

}  // namespace

// The path is made absolute because the dialog may be showing another folder. A failed ASSERT
// leaves only this function, so the caller goes on and meets the missing dialog in its own next
// wait.
void open_image(const quorvane_process& app, const std::string& image_path)
{
    click(app.control(1));
    HWND open = app.wait_window("#32770", "Open");
    ASSERT_NE(open, nullptr) << "no Open dialog";
    file_dialog_choose(open, full_path(image_path));
}

std::string fresh_folder()
{
    std::string folder = temp_path("saved");
    std::filesystem::create_directories(folder);
    return folder;
}

void file_dialog_choose(HWND dialog, const std::string& path)
{
    HWND edit = file_name_edit(dialog);
    ASSERT_NE(edit, nullptr) << "no file name box in the dialog";
    // Sent, not posted: Windows copies WM_SETTEXT's string into the other process, and the call
    // returns once the box has handled it, before OK is posted.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    command(dialog, IDOK);
}

std::string file_dialog_name(HWND dialog)
{
    HWND edit = file_name_edit(dialog);
    return edit ? window_text(edit) : std::string();
}

// GetDlgItem finds direct children only, so the dialog is tried first and then the band. Item 0
// has id 4, item 4 has id 8.
HWND choice_item(HWND dialog, int i)
{
    if (HWND own = GetDlgItem(dialog, i + 4))
        return own;
    HWND band = choice_band(dialog);
    return band ? GetDlgItem(band, i + 4) : nullptr;
}

HWND choice_band(HWND dialog)
{
    return FindWindowExA(dialog, nullptr, "GUI_SELECT_ITEMS", nullptr);
}

void post_key(HWND window, UINT key)
{
    // Bits 16 to 23 hold the scan code and the low word the repeat count; the release adds bits 30
    // (was down) and 31 (going up). Enter, scan code 0x1C, gives 0x001C0001 and then 0xC01C0001.
    LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageA(window, WM_KEYDOWN, key, scan | 1);
    PostMessageA(window, WM_KEYUP, key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// WM_GETTEXT is sent because GetWindowTextA cannot read a control in another process. The zeroed
// buffer makes a timeout give an empty string; longer texts are cut at 1023 characters.
std::string window_text(HWND window)
{
    char text[1024] = {};
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    return text;
}

std::string message_box_text(HWND box)
{
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? window_text(text) : std::string();
}

std::string full_path(const std::string& relative)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(relative.c_str(), sizeof full, full, nullptr);
    // When the buffer is too small the call returns the size needed, which is not below sizeof
    // full; then, as on failure (0), the path is returned unchanged.
    return length > 0 && length < sizeof full ? std::string(full) : relative;
}

bool drop_files(const quorvane_process& app, const std::vector<std::string>& paths)
{
    // Wide paths, as the shell drops them; this program's strings are in its own code page.
    std::vector<char> block(sizeof(DROPFILES));
    // This pointer holds only until block grows, so the header is filled in before the first path
    // is appended.
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto append_wide = [&block](const std::string& p) {
        // With length -1 the count includes the terminator: "a" gives 2 characters, 4 bytes. The
        // empty string appended at the end therefore adds the one extra null that closes the list.
        int count = MultiByteToWideChar(CP_ACP, 0, p.c_str(), -1, nullptr, 0);
        std::vector<wchar_t> wide(static_cast<std::size_t>(count > 0 ? count : 1), L'\0');
        if (count > 0)
            MultiByteToWideChar(CP_ACP, 0, p.c_str(), -1, wide.data(), count);
        const char* bytes = reinterpret_cast<const char*>(wide.data());
        block.insert(block.end(), bytes, bytes + wide.size() * sizeof(wchar_t));
    };
    for (const std::string& p : paths)
        append_wide(p);
    append_wide("");
    // A fixed global block is addressed by its pointer, which GlobalLock hands back as it is;
    // committed pages in the target are such a pointer. DragFinish's GlobalFree refuses them, so
    // the block stays until the program ends.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, app.pid());
    if (!process)
        return false;
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    const bool placed = remote && WriteProcessMemory(process, remote, block.data(), block.size(), &written) &&
                        written == block.size();
    // The pages belong to the target process and outlive this handle.
    CloseHandle(process);
    return placed && PostMessageA(app.main(), WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

namespace {

// EnumChildWindows also visits nested children, so the tree is found at whatever depth the picker
// holds it.
BOOL CALLBACK find_tree_view(HWND child, LPARAM found)
{
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    if (std::strcmp(name, "SysTreeView32") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

}  // namespace

bool folder_dialog_choose(const quorvane_process& app, HWND dialog, const std::string& folder)
{
    // BFFM_SETSELECTIONA takes the path in the picker's own process.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, app.pid());
    if (!process)
        return false;
    void* remote = VirtualAllocEx(process, nullptr, folder.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    const bool placed = remote && WriteProcessMemory(process, remote, folder.c_str(), folder.size() + 1, &written) &&
                        written == folder.size() + 1;
    CloseHandle(process);
    if (!placed)
        return false;
    // The picker selects its root once its set-up is done, and a selection asked for before
    // that is lost: wait for the root's selection, ask, and wait until the selection moves.
    HWND tree = nullptr;
    EnumChildWindows(dialog, find_tree_view, reinterpret_cast<LPARAM>(&tree));
    auto selected = [tree] { return tree ? TreeView_GetSelection(tree) : nullptr; };
    HTREEITEM before = nullptr;
    // At most 400 looks of 25 ms, about 10 seconds; without a tree both loops are skipped.
    for (int i = 0; i < 400 && tree && !(before = selected()); ++i)
        Sleep(25);
    DWORD_PTR ignored = 0;
    // TRUE says that the LPARAM is a path. Windows does not translate pointers in messages from
    // WM_USER up, so unlike WM_SETTEXT this needs the remote copy.
    SendMessageTimeoutA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 10000, &ignored);
    // If the folder is already the selected one nothing moves, and OK is pressed after the full
    // wait.
    for (int i = 0; i < 400 && tree && selected() == before; ++i)
        Sleep(25);
    Sleep(300);
    command(dialog, IDOK);
    return true;
}

std::string error_box(const quorvane_process& app)
{
    HWND box = app.wait_window("#32770", "Error");
    if (!box)
        return "(no message box)";
    // Read before OK is posted, because the box and its text are destroyed once it closes.
    std::string text = message_box_text(box);
    command(box, IDOK);
    return text;
}
