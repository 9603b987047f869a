// Start-up, window layout and the event callbacks.
#include "app/quorvane.h"

#include "app/check_lines.h"
#include "app/checked_call.h"
#include "gui/gui.h"
#include "platform/alloc.h"

#include <cstring>

drive_root_table drive_roots;

DWORD(WINAPI* drive_strings_get)(DWORD, LPSTR) = GetLogicalDriveStringsA;

namespace {

gui_window_config window_config;

struct control_spec {
    int kind;
    const char* text;
    int id;
    int x, y, width, height;
    int line;
};

constexpr control_spec controls[] = {
    {GUI_BUTTON, "Browse", 1, 7, 3, 60, 20, check_line::create_browse},
    {GUI_LABEL, "Select an image file", 2, 71, 6, 120, 20, check_line::create_image_label},
    {GUI_COMBOBOX, "", 3, 7, 25, 60, 20, check_line::create_drive_list},
    {GUI_LABEL, "Select a drive letter", 4, 71, 28, 120, 20, check_line::create_drive_label},
};

// The label is kept short: the dialog's type box is narrow, and a long list of patterns in it
// hid the last kinds from view.
const char image_filter[] =
    "Disc images\0*.iso;*.img;*.bin;*.cue;*.cso;*.zso;*.chd;*.mds;*.mdf;*.ccd;*.nrg;*.ecm;*.gz\0"
    "All Files (*.*)\0*.*\0";

// Adds every CD/DVD root the system lists, in its order. False after a failure it reported.
bool add_drive_roots()
{
    DWORD size = drive_strings_get(0, nullptr);
    char* list = size ? static_cast<char*>(mem_alloc(size)) : nullptr;
    // A list that cannot be had (a drive may come between the two calls) leaves the drive list
    // empty and disabled; start-up goes on.
    if (!list || drive_strings_get(size, list) != size - 1) {
        mem_free(list);
        gui_control_enable(3, 0);
        return true;
    }
    bool added = true;
    for (const char* root = list; *root != '\0' && root < list + size; root += std::strlen(root) + 1) {
        if (GetDriveTypeA(root) != DRIVE_CDROM)
            continue;
        if (!checked_call("setup_controls", check_line::add_drive_root, error_creating_control,
                          [&] { return gui_combobox_add(3, root); })) {
            added = false;
            break;
        }
        if (drive_roots.count < 26) {
            std::strncpy(drive_roots.roots[drive_roots.count], root, 3);
            drive_roots.roots[drive_roots.count][3] = '\0';
            ++drive_roots.count;
        }
    }
    mem_free(list);
    return added;
}

}  // namespace

int app_main(int count, char** arguments)
{
    std::memset(&window_config, 0, sizeof window_config);
    window_config.title = "Quorvane";
    window_config.width = 220;
    window_config.height = 79;
    window_config.x = -1;
    window_config.y = -1;
    window_config.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_config.flags = GUI_WINDOW_MODAL_FRAME;
    // The program's icon group (res/quorvane.rc) on the caption, the taskbar button and Alt+Tab.
    window_config.icon = MAKEINTRESOURCEA(1);
    window_config.on_command = event_handler;
    window_config.on_drop = dnd_handler;
    window_config.system_menu_text = "About Quorvane...";
    window_config.on_system_menu = show_about;
    window_config.on_help = show_about;
    gui_window_init(&window_config);
    if (setup_controls() != 0)
        return 1;
    gui_window_show();
    // Files named on the command line ("Open with", a file dropped on the program's icon) are
    // opened as a drop on the window would open them. Without memory for them the window still
    // comes up, as it would with no file named.
    if (count > 1 && arguments)
        gui_window_open(static_cast<unsigned int>(count - 1), arguments + 1);
    return 0;
}

int setup_controls()
{
    for (const control_spec& c : controls) {
        if (!checked_call("setup_controls", c.line, error_creating_control,
                          [&] { return gui_control_create(c.kind, c.text, 0, c.id, c.x, c.y, c.width, c.height); }))
            return 1;
    }
    if (!checked_call("setup_controls", check_line::add_empty_drive, error_creating_control,
                      [] { return gui_combobox_add(3, ""); }))
        return 1;
    return add_drive_roots() ? 0 : 1;
}

int event_handler(int id)
{
    if (id == 1) {
        char* path = nullptr;
        if (!checked_call("event_handler", check_line::open_dialog, error_accessing_control, [&] {
                return gui_dialog_open_file(nullptr, nullptr, nullptr, nullptr, image_filter, &path);
            }))
            return 0;
        if (path)
            load_disk(path);
    } else if (id == 3) {
        int index = -1;
        if (!checked_call("event_handler", check_line::drive_selection, error_accessing_control,
                          [&] { return gui_combobox_selected(3, &index); }))
            return 0;
        if (index >= 1 && static_cast<std::uint32_t>(index) <= drive_roots.count)
            load_disk(drive_roots.roots[index - 1]);
    }
    return 0;
}

int dnd_handler(unsigned int* count, char** paths)
{
    int enabled = 0;
    if (!checked_call("dnd_handler", check_line::browse_enabled, error_accessing_control,
                      [&] { return gui_control_enabled(1, &enabled); }))
        return 0;
    // A disabled Browse button means a run is under way (inside one of its dialogs).
    if (!enabled || !count || !paths)
        return 0;
    // The drop came from another program, which has the foreground: without this the
    // dialogs of the run would open behind it, and Enter and Escape would go there.
    gui_window_foreground();
    // Several files are taken one after another, each run ended before the next begins.
    for (unsigned int i = 0; i < *count; ++i)
        load_disk(paths[i]);
    return 0;
}
