/*
 * Turns a CD/DVD drive's root into a table of loaded executables and settles which of them stands
 * first. The drive type is checked before the walk, and SYSTEM.CNF is consulted only after it,
 * because the number of executables found decides what the file is needed for. Names, paths and
 * records share one index, and `count` alone marks which slots are valid, so filling, swapping and
 * releasing all depend on it.
 */
#include "disc/drive_candidates.h"

#include "disc/dir_walker.h"
#include "exec/boot_name.h"
#include "exec/whole_file.h"
#include "platform/alloc.h"
#include "platform/stop_request.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <windows.h>

namespace {

// "D:\", which every walked path begins with.
constexpr std::size_t root_length = 3;

}  // namespace

bool drive_root_path(const char* path)
{
    if (!path)
        return false;
    // Each test runs only if the one before it passed, so a short string is not read past its
    // zero: "D:" stops at path[2].
    const unsigned char letter = static_cast<unsigned char>(path[0]);
    return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':' &&
           path[2] == '\\' && path[3] == '\0';
}

std::int32_t drive_collect_executables(const char* root, drive_candidates* out)
{
    out->count = 0;
    dir_walker walker;
    std::int32_t opened = dir_walker_open(&walker, root);
    if (opened != DIR_WALKER_NONE)
        return opened;

    const char* path = nullptr;
    std::int32_t kind = DIR_WALKER_NONE;
    // A stop ends the walk where it is: the caller sees the request and lets the table go.
    while (stop_requested() == 0 && dir_walker_next(&walker, -1, &path, &kind, nullptr) != 0) {
        // Once the table is full, the count test comes before the probe, so later files are walked
        // but neither probed nor loaded.
        if (kind != DIR_WALKER_FILE || out->count >= drive_max_candidates || !elf_probe_file(path))
            continue;
        elf_record* record = elf_load_file(path, 1);
        if (!record)
            continue;
        // Only the bare name is kept. A Windows file name has at most 255 characters, so it
        // always fits its slot, even where the whole path would not.
        const char* name = std::strrchr(path, '\\');
        name = name ? name + 1 : path;
        std::strncpy(out->names[out->count], name, drive_name_size - 1);
        // strncpy writes no zero when the source fills the given length, hence this one.
        out->names[out->count][drive_name_size - 1] = '\0';
        // The walk starts at the root, so every path begins with its three characters.
        std::strncpy(out->paths[out->count], std::strlen(path) > root_length ? path + root_length : "",
                     drive_path_size - 1);
        out->paths[out->count][drive_path_size - 1] = '\0';
        out->records[out->count] = record;
        // Raised only once all three arrays are filled: a file that fails to load leaves its slot
        // for the next one, and release frees exactly `count` records.
        ++out->count;
    }
    // A stop request also ends up here and returns the same value as a finished walk.
    dir_walker_close(&walker);
    return DIR_WALKER_NONE;
}

bool drive_put_primary_first(drive_candidates* candidates, const char* boot_name)
{
    // With matches P and Q in x, P, y, Q, step 1 gives P, x, y, Q and step 3 gives Q, x, y, P.
    for (std::uint32_t i = 1; i < candidates->count; ++i) {
        if (!boot_name_matches(boot_name, candidates->names[i], candidates->paths[i]))
            continue;
        std::swap(candidates->names[0], candidates->names[i]);
        std::swap(candidates->paths[0], candidates->paths[i]);
        std::swap(candidates->records[0], candidates->records[i]);
    }
    // Tested afresh because the loop skips index 0, where the named file may have stood from the
    // start.
    return candidates->count > 0 && boot_name_matches(boot_name, candidates->names[0], candidates->paths[0]);
}

void drive_candidates_release(drive_candidates* candidates)
{
    for (std::uint32_t i = candidates->count; i > 0; --i)
        elf_record_free(candidates->records[i - 1]);
    candidates->count = 0;
}

drive_disc_result drive_disc_load(const char* root, drive_disc* out)
{
    out->boot_name = nullptr;
    out->first_is_primary = false;
    out->config_text = nullptr;
    out->boot = image_boot::primary;
    out->table.count = 0;
    if (GetDriveTypeA(root) != DRIVE_CDROM)
        return drive_disc_result::not_a_drive;
    if (drive_collect_executables(root, &out->table) != DIR_WALKER_NONE)
        return drive_disc_result::unlisted;
    drive_candidates& table = out->table;
    if (table.count == 0)
        return drive_disc_result::no_executable;
    if (table.count == 1) {
        // At most three characters of the root are used: "D:\SYSTEM.CNF" takes 13 and a zero byte,
        // within the 16.
        char config_path[16];
        std::snprintf(config_path, sizeof config_path, "%.3sSYSTEM.CNF", root);
        if (file_read_all(config_path, &out->config_text) != 0)
            out->config_text = nullptr;
        return drive_disc_result::read;
    }
    const int found = drive_find_boot_name(root, &out->boot_name, &out->config_text);
    if (found == -1) {
        // No name: whether SYSTEM.CNF is there at all, for the message; its text for the identity.
        char config_path[16];
        std::snprintf(config_path, sizeof config_path, "%.3sSYSTEM.CNF", root);
        out->boot_name = nullptr;
        // Any failed read counts as no_config, not just an absent file.
        out->boot = file_read_all(config_path, &out->config_text) == 0 ? image_boot::no_boot_line : image_boot::no_config;
        if (out->boot == image_boot::no_config)
            out->config_text = nullptr;
        return drive_disc_result::read;
    }
    // The records are freed here because callers release only after `read`.
    if (found != 0) {
        drive_candidates_release(&table);
        out->boot_name = nullptr;
        return found == -2 ? drive_disc_result::no_memory : drive_disc_result::config_unread;
    }
    out->first_is_primary = drive_put_primary_first(&table, out->boot_name);
    // `boot` has been primary since the top, so only a miss needs writing.
    if (!out->first_is_primary)
        out->boot = image_boot::not_on_disc;
    return drive_disc_result::read;
}

void drive_disc_release(drive_disc* disc)
{
    drive_candidates_release(&disc->table);
    mem_free(disc->config_text);
    disc->config_text = nullptr;
}
