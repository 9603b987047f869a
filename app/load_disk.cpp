// The extraction workflow: collect the candidates of an image or a drive, let the user choose,
// save each chosen executable where the user says.
#include "app/quorvane.h"

#include "app/check_lines.h"
#include "app/checked_call.h"
#include "app/choice_list.h"
#include "disc/drive_candidates.h"
#include "disc/image_candidates.h"
#include "disc/image_source.h"
#include "exec/boot_name.h"
#include "exec/safe_file_name.h"
#include "exec/whole_file.h"
#include "gui/gui.h"
#include "platform/alloc.h"
#include "platform/owned.h"

#include <cstdint>
#include <cstdio>

namespace {

// The check lines of one branch: its one-candidate Save dialog, its choice, its Save dialogs
// for several candidates.
struct branch_lines {
    int save_one;
    int choice;
    int save_each;
};
constexpr branch_lines drive_lines{check_line::drive_save_one, check_line::drive_choice, check_line::drive_save_each};
constexpr branch_lines image_lines{check_line::image_save_one, check_line::image_choice, check_line::image_save_each};

void show(const char* message)
{
    gui_notification(message, "Error", GUI_NOTIFY_OK);
}

// One Save dialog for candidate i and, when a path comes back, the write. False when the
// dialog itself failed (reported); a cancel or a failed write is no reason to stop.
bool save(const candidate_list& list, std::uint32_t i, int line)
{
    // The name comes from the disc: whatever it holds, the dialog must start in the folder the
    // user is in, so it is offered with separators, colons and refused characters replaced.
    char name[256];
    file_name_make_safe(list.names[i], name, sizeof name);
    char* path = nullptr;
    if (!checked_call("load_disk", line, error_accessing_control,
                      [&] { return gui_dialog_save_file(nullptr, name, nullptr, "", "ELF File\0*.*\0", &path); }))
        return false;
    if (!path)
        return true;
    const elf_record* record = list.records[i];
    int written = file_write_all(path, record->buffer, record->size);
    if (written == -1)
        show("Failed to open file");
    else if (written != 0)
        show("Failed to write file");
    return true;
}

// The choice among several candidates, then a Save dialog for each ticked one, in list order.
// False for the early exit.
bool save_several(const candidate_list& list, const branch_lines& lines)
{
    auto* labels = static_cast<const char**>(mem_alloc(sizeof(const char*) * list.count));
    auto* ticks = static_cast<std::int32_t*>(mem_alloc(sizeof(std::int32_t) * list.count));
    bool normal = false;
    char* primary_label = nullptr;
    if (!labels || !ticks || !choice_list_build(list, labels, ticks, &primary_label)) {
        show("Error allocating memory");
    } else {
        std::int32_t answer = 0;
        if (checked_call("load_disk", lines.choice, error_accessing_control, [&] {
                return gui_notification("This game contains multiple ELF files\nPlease select from the following",
                                        "Select ELF File", GUI_SELECT_MULTIPLE, labels, list.count, ticks, &answer);
            }) &&
            answer != 0) {
            normal = true;
            for (std::uint32_t i = 0; i < list.count && normal; ++i)
                if (ticks[i] != 0)
                    normal = save(list, i, lines.save_each);
        }
    }
    mem_free(primary_label);
    mem_free(ticks);
    mem_free(labels);
    return normal;
}

bool save_candidates(const candidate_list& list, const branch_lines& lines)
{
    if (list.count == 1)
        return save(list, 0, lines.save_one);
    return save_several(list, lines);
}

// The messages of a drive that offers nothing to save.
const char* drive_message(drive_disc_result result)
{
    switch (result) {
    case drive_disc_result::not_a_drive: return "Not a valid CD/DVD drive";
    case drive_disc_result::unlisted: return "Failed to read directory";
    case drive_disc_result::no_executable: return "No ELF executable found on this disc";
    case drive_disc_result::no_memory: return "Error allocating memory";
    case drive_disc_result::config_unread:
    case drive_disc_result::read: break;
    }
    return "Error reading disc";
}

bool load_drive(const char* root)
{
    // The fixed table of candidates lives here, on the GUI thread's stack, for the run.
    drive_disc disc;
    const drive_disc_result result = drive_disc_load(root, &disc);
    if (result != drive_disc_result::read) {
        show(drive_message(result));
        return false;
    }
    // Several executables and no boot name to choose among them: no PS2 disc.
    if (disc.boot == image_boot::no_config || disc.boot == image_boot::no_boot_line) {
        drive_disc_release(&disc);
        show("Not a valid PS2 disc");
        return false;
    }
    // The texts the lists show, in the table's final order.
    const char* names[drive_max_candidates];
    const char* paths[drive_max_candidates];
    for (std::uint32_t i = 0; i < disc.table.count; ++i) {
        names[i] = disc.table.names[i];
        paths[i] = disc.table.paths[i];
    }
    const bool normal =
        save_candidates({disc.table.records, names, paths, disc.table.count, disc.boot == image_boot::primary}, drive_lines);
    drive_disc_release(&disc);
    return normal;
}

// The candidates of an image read whole, with the names and paths the search found them under.
struct image_loaded {
    elf_record** records = nullptr;
    iso_file_entry* entries = nullptr;
    char** paths = nullptr;
    std::uint32_t count = 0;
    mem_ptr<const char*> names;

    ~image_loaded()
    {
        for (std::uint32_t i = count; i > 0; --i)
            elf_record_free(records[i - 1]);
        mem_free(records);
        mem_free(entries);
        mem_free(paths);
    }
};

bool load_image(const char* path)
{
    // A cue sheet stands for the file of its data track.
    disc_image image{};
    char message[image_source_message_size];
    char reason[image_source_message_size];
    if (image_source_open(path, &image, message, nullptr, nullptr, 0, reason) != 0) {
        // A file of a kind that is not read keeps the designed first line; its name for what
        // it is comes second.
        char shown[2 * image_source_message_size];
        if (reason[0])
            std::snprintf(shown, sizeof shown, "%s\n%s", message, reason);
        else
            std::snprintf(shown, sizeof shown, "%s", message);
        show(shown);
        return false;
    }
    // The search keeps each candidate's path, which tells apart files of the same name.
    image_loaded loaded;
    image_boot boot = image_boot::primary;
    int collected =
        image_collect_executables(image, &loaded.records, &loaded.entries, &loaded.count, &loaded.paths, &boot);
    disc_image_close(image);
    if (collected == 0) {
        std::size_t bytes = 0;
        if (array_bytes(loaded.count, sizeof(const char*), &bytes))
            loaded.names.reset(static_cast<const char**>(mem_alloc(bytes)));
        if (!loaded.names)
            collected = -3;
        for (std::uint32_t i = 0; loaded.names && i < loaded.count; ++i)
            loaded.names.get()[i] = loaded.entries[i].name;
    }
    if (collected == -1 && boot == image_boot::playstation) {
        // The designed message, and why: the disc is a PlayStation disc.
        char reason[80 + boot_name_size];
        std::snprintf(reason, sizeof reason, "Not a valid PS2 ISO\na PlayStation disc: its executable %s is a PS-X EXE",
                      boot_name_image);
        show(reason);
        return false;
    }
    if (collected == -1) {
        show("Not a valid PS2 ISO\n");
        return false;
    }
    if (collected == -2) {
        show("Error reading ISO file system\n");
        return false;
    }
    if (collected != 0) {
        show("Error allocating memory\n");
        return false;
    }
    // A BOOT2 line naming no file of the disc: its executables are offered with no primary.
    return save_candidates({loaded.records, loaded.names.get(), loaded.paths, loaded.count, boot == image_boot::primary},
                           image_lines);
}

// Every way out leaves the controls enabled and the taskbar button without progress.
void early_exit()
{
    gui_control_enable(1, 1);
    gui_control_enable(3, 1);
    gui_taskbar_progressbar_state(GUI_TASKBAR_NOPROGRESS);
}

}  // namespace

void load_disk(const char* path)
{
    gui_taskbar_progressbar_state(GUI_TASKBAR_INDETERMINATE);
    if (!checked_call("load_disk", check_line::disable_browse, error_accessing_control,
                      [] { return gui_control_enable(1, 0); }) ||
        !checked_call("load_disk", check_line::disable_drive_list, error_accessing_control,
                      [] { return gui_control_enable(3, 0); })) {
        early_exit();
        return;
    }
    const bool normal = drive_root_path(path) ? load_drive(path) : load_image(path);
    if (!normal ||
        !checked_call("load_disk", check_line::enable_browse, error_accessing_control,
                      [] { return gui_control_enable(1, 1); }) ||
        !checked_call("load_disk", check_line::enable_drive_list, error_accessing_control,
                      [] { return gui_control_enable(3, 1); })) {
        early_exit();
        return;
    }
    gui_taskbar_progressbar_state(GUI_TASKBAR_NOPROGRESS);
}
