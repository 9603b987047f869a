// The extraction workflow: collect the candidates of an image or a drive, let the user choose,
// save each chosen executable where the user says.
#include "app/quorvane.h"

#include "app/check_lines.h"
#include "app/checked_call.h"
#include "app/choice_list.h"
#include "disc/drive_candidates.h"
#include "disc/image_candidates.h"
#include "disc/image_source.h"
#include "disc/iso_file_stream.h"
#include "exec/boot_name.h"
#include "exec/safe_file_name.h"
#include "exec/whole_file.h"
#include "gui/gui.h"
#include "platform/alloc.h"
#include "platform/owned.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char choice_prompt[] = "This game contains multiple ELF files\nPlease select from the following";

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

// The message as it always reads, then a second line: what it is about and, where there is
// one, why.
void show_why(const char* message, const char* what, const char* reason)
{
    char text[1024];
    if (reason && *reason)
        std::snprintf(text, sizeof text, "%s\n%s: %s", message, what, reason);
    else
        std::snprintf(text, sizeof text, "%s\n%s", message, what);
    show(text);
}

// Candidate i saved as `path`, from the disc or from its record: file_write_all's codes, -4
// when it could not be read from the disc.
int write_candidate(const candidate_list& list, std::uint32_t i, const char* path)
{
    if (list.save)
        return list.save(list.source, i, path);
    const elf_record* record = list.records[i];
    return file_write_all(path, record->buffer, record->size);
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
    int written = write_candidate(list, i, path);
    const char* reason = std::strerror(errno);
    if (written == -1)
        show_why("Failed to open file", path, reason);
    else if (written == -4)
        show_why("Error reading ISO file system", list.paths[i], "it could not be read from the disc");
    else if (written != 0)
        show_why("Failed to write file", path, reason);
    return true;
}

// The bare name `name` in `folder`, or "name_2", "name_3", ... where an earlier save of this run
// or a file already there has it (compared without case, as Windows does): nothing is
// overwritten. False when no such path fits `size`.
bool folder_target(const char* folder, const char* name, char* out, std::size_t size)
{
    for (unsigned suffix = 1; suffix < 100000; ++suffix) {
        int length = suffix == 1 ? std::snprintf(out, size, "%s\\%s", folder, name)
                                 : std::snprintf(out, size, "%s\\%s_%u", folder, name, suffix);
        if (length < 0 || static_cast<std::size_t>(length) >= size)
            return false;
        // Nothing there (or nothing that can be asked about): the save itself tells why it fails.
        if (GetFileAttributesA(out) == INVALID_FILE_ATTRIBUTES)
            return true;
    }
    return false;
}

// "Save to folder...": a folder picker, then every ticked candidate saved there under its safe
// name, and one message at the end with the folder, the count and each failure. False for the
// early exit (the picker failed, reported with the choice's line).
bool save_to_folder(const candidate_list& list, const std::int32_t* ticks, int line)
{
    char* chosen = nullptr;
    if (!checked_call("load_disk", line, error_accessing_control,
                      [&] { return gui_dialog_folder("Save the ticked executables to this folder", &chosen); }))
        return false;
    if (!chosen)
        return true;
    char folder[MAX_PATH];
    std::snprintf(folder, sizeof folder, "%s", chosen);
    // Trailing separators would double the one put before each name (a drive root: "C:\\").
    for (std::size_t end = std::strlen(folder); end > 0 && (folder[end - 1] == '\\' || folder[end - 1] == '/');)
        folder[--end] = '\0';
    std::uint32_t saved = 0;
    std::uint32_t ticked = 0;
    constexpr std::size_t report_size = 4096;
    mem_ptr<char> failures(static_cast<char*>(mem_alloc(report_size)));
    std::size_t used = 0;
    if (failures)
        failures.get()[0] = '\0';
    for (std::uint32_t i = 0; i < list.count; ++i) {
        if (ticks[i] == 0)
            continue;
        ++ticked;
        char name[256];
        file_name_make_safe(list.names[i], name, sizeof name);
        char path[MAX_PATH];
        int written = -1;
        if (folder_target(folder, name, path, sizeof path))
            written = write_candidate(list, i, path);
        else
            errno = ENAMETOOLONG;  // no free name of this one fits a path
        if (written == 0) {
            ++saved;
            continue;
        }
        const char* reason = written == -4 ? "it could not be read from the disc" : std::strerror(errno);
        if (failures && used < report_size) {
            int added = std::snprintf(failures.get() + used, report_size - used, "\n%s: %s", list.paths[i], reason);
            used = added < 0 ? report_size : used + static_cast<std::size_t>(added);
        }
    }
    char text[report_size + MAX_PATH + 64];
    std::snprintf(text, sizeof text, "%u of %u executable%s saved to %s%s", static_cast<unsigned>(saved),
                  static_cast<unsigned>(ticked), ticked == 1 ? "" : "s", folder, failures ? failures.get() : "");
    gui_notification(text, saved == ticked ? "Quorvane" : "Error", GUI_NOTIFY_OK);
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
        // What was left out goes under the prompt.
        char prompt[640];
        std::snprintf(prompt, sizeof prompt, "%s%s%s", choice_prompt, list.note ? "\n" : "",
                      list.note ? list.note : "");
        if (checked_call("load_disk", lines.choice, error_accessing_control, [&] {
                return gui_select_multiple_or(prompt, "Select ELF File", labels, list.count, ticks,
                                              "Save to folder...", &answer);
            }) &&
            answer != 0) {
            normal = true;
            if (answer == 2) {
                normal = save_to_folder(list, ticks, lines.choice);
            } else {
                for (std::uint32_t i = 0; i < list.count && normal; ++i)
                    if (ticks[i] != 0)
                        normal = save(list, i, lines.save_each);
            }
        }
    }
    mem_free(primary_label);
    mem_free(ticks);
    mem_free(labels);
    return normal;
}

bool save_candidates(const candidate_list& list, const branch_lines& lines)
{
    if (list.count == 1) {
        // The one left is not the only one there was: say so before its Save dialog.
        if (list.note)
            show(list.note);
        return save(list, 0, lines.save_one);
    }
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

// An image's candidates, found but not read, and the image they are read from when saved.
struct image_found {
    disc_image image{};
    bool open = false;
    image_candidate_list list{};
    mem_ptr<const char*> names;
    mem_ptr<const char*> paths;
    mem_ptr<std::uint32_t> kept;  // the indexes into list.items of the candidates offered
    mem_ptr<std::uint32_t> layers;  // the offered candidates' layers

    ~image_found()
    {
        image_candidate_list_free(&list);
        if (open)
            disc_image_close(image);
    }
};

int image_save(void* source, std::uint32_t i, const char* path)
{
    auto* found = static_cast<image_found*>(source);
    const std::uint32_t index = found->kept.get()[i];
    iso_copy_job copy{image_candidate_volume(found->image, &found->list, index), &found->list.items[index].entry};
    return file_save_stream(path, true, iso_copy_producer, &copy);
}

// Whether the image holds every sector of the candidate's file: one that runs past its end
// was cut short (a copy not finished, a download cut) and cannot be read whole.
bool candidate_whole(const image_found& found, std::uint32_t index)
{
    const iso_file_entry& entry = found.list.items[index].entry;
    const std::uint64_t sectors = (std::uint64_t{entry.size} + 2047) / 2048;
    const std::uint64_t end = std::uint64_t{entry.extent} + sectors;
    return end <= disc_image_sector_count(image_candidate_volume(found.image, &found.list, index));
}

// "1 executable could not be read: DATA\X.ELF", or the count and as many paths as fit.
void note_left_out(const image_found& found, const bool* whole, char* note, std::size_t size)
{
    std::uint32_t left = 0;
    for (std::uint32_t i = 0; i < found.list.count; ++i)
        left += whole[i] ? 0 : 1;
    note[0] = '\0';
    if (left == 0)
        return;
    int used = std::snprintf(note, size, "%u executable%s could not be read:", static_cast<unsigned>(left),
                             left == 1 ? "" : "s");
    const char* separator = " ";
    for (std::uint32_t i = 0; i < found.list.count && used > 0 && static_cast<std::size_t>(used) < size; ++i) {
        if (whole[i])
            continue;
        used += std::snprintf(note + used, size - static_cast<std::size_t>(used), "%s%s", separator,
                              found.list.items[i].path);
        separator = ", ";
    }
    // A list cut by the buffer ends in an ellipsis rather than in the middle of a name.
    if (used < 0 || static_cast<std::size_t>(used) >= size) {
        std::size_t end = size > 4 ? size - 4 : 0;
        std::memcpy(note + end, "...", size - end > 3 ? 4 : size - end);
        note[size - 1] = '\0';
    }
}

// The image or sheet's path and why it could not be taken, as the system says it.
const char* source_problem(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "this is a folder";
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return nullptr;
    }
    static char reason[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  GetLastError(), 0, reason, sizeof reason, nullptr);
    // The system's text ends in a line break and often a full stop: one line, as the rest.
    while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' || reason[length - 1] == '.'))
        reason[--length] = '\0';
    return length > 0 ? reason : nullptr;
}

bool load_image(const char* path)
{
    // A cue sheet stands for the file of its data track.
    image_found found;
    char message[image_source_message_size];
    char named[image_source_message_size];
    if (image_source_open(path, &found.image, message, nullptr, nullptr, 0, named) != 0) {
        // The designed first line stays. A file of a kind that is not read is named for what
        // it is (the name says which file); the generic text otherwise gets the file's path and
        // the system's reason; a sheet's own text names its file already.
        if (named[0])
            show_why(message, named, nullptr);
        else if (std::strcmp(message, "File is not a valid CD/DVD image") == 0)
            show_why(message, path, source_problem(path));
        else
            show(message);
        return false;
    }
    found.open = true;
    // Only the tree and the candidates' first sectors are read here; each chosen executable
    // is read when it is saved. The wait may still be long on a slow compressed image.
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // An image that ends before its volume does: where that keeps the disc from being read,
    // the box says so.
    char cut[image_cut_short_text_size];
    const bool cut_short = image_cut_short(found.image, cut);
    image_search_result found_rc = image_find_candidates(found.image, &found.list, image_search_mode::any_boot);
    SetCursor(previous);
    const image_boot boot = found_rc == IMAGE_SEARCH_DONE ? found.list.boot : image_boot::no_config;
    if (found_rc == IMAGE_SEARCH_DONE && boot == image_boot::playstation) {
        // The designed message, and why: the disc is a PlayStation disc.
        char reason[80 + boot_name_size];
        std::snprintf(reason, sizeof reason, "Not a valid PS2 ISO\na PlayStation disc: its executable %s is a PS-X EXE",
                      boot_name_image);
        show(reason);
        return false;
    }
    // Only a BOOT2 line naming a file that is not there still offers the disc's executables.
    if (found_rc == IMAGE_SEARCH_DONE && boot != image_boot::primary && boot != image_boot::not_on_disc)
        found_rc = IMAGE_NOT_A_DISC;
    if (found_rc == IMAGE_NOT_A_DISC) {
        show("Not a valid PS2 ISO\n");
        return false;
    }
    if (found_rc == -2) {
        if (cut_short)
            show_why("Error reading ISO file system", path, cut);
        else
            show("Error reading ISO file system\n");
        return false;
    }
    if (found_rc != 0) {
        show("Error allocating memory\n");
        return false;
    }
    const std::uint32_t count = found.list.count;
    std::size_t bytes = 0;
    if (array_bytes(count, sizeof(const char*), &bytes)) {
        found.names.reset(static_cast<const char**>(mem_alloc(bytes)));
        found.paths.reset(static_cast<const char**>(mem_alloc(bytes)));
    }
    mem_ptr<bool> whole;
    if (array_bytes(count, sizeof(std::uint32_t), &bytes)) {
        found.kept.reset(static_cast<std::uint32_t*>(mem_alloc(bytes)));
        found.layers.reset(static_cast<std::uint32_t*>(mem_alloc(bytes)));
    }
    whole.reset(static_cast<bool*>(mem_alloc(count)));
    if (!found.names || !found.paths || !found.kept || !found.layers || !whole) {
        show("Error allocating memory\n");
        return false;
    }
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        whole.get()[i] = candidate_whole(found, i);
        if (!whole.get()[i])
            continue;
        found.kept.get()[kept] = i;
        found.names.get()[kept] = found.list.items[i].entry.name;
        found.paths.get()[kept] = found.list.items[i].path;
        found.layers.get()[kept] = found.list.items[i].layer;
        ++kept;
    }
    // The primary is the point of the search: without it nothing is offered.
    const bool has_primary = boot == image_boot::primary;
    if (has_primary && !whole.get()[0]) {
        char why[300];
        std::snprintf(why, sizeof why, "%s is cut short: the image ends before it does", found.list.items[0].path);
        show_why("Error reading ISO file system", path, cut_short ? cut : why);
        return false;
    }
    if (kept == 0) {
        show_why("Error reading ISO file system", path, cut_short ? cut : "no executable on the disc can be read whole");
        return false;
    }
    char note[512];
    note_left_out(found, whole.get(), note, sizeof note);
    // A BOOT2 line naming no file of the disc: its executables are offered with no primary.
    candidate_list list{nullptr, found.names.get(), found.paths.get(), kept, has_primary};
    list.save = image_save;
    list.source = &found;
    list.note = note[0] ? note : nullptr;
    if (found.list.second_layer)
        list.layers = found.layers.get();
    return save_candidates(list, image_lines);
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
