#include "cli/candidates.h"

#include "disc/image_candidates.h"
#include "platform/alloc.h"

#include <cstring>

#if defined(_WIN32)
#include "disc/drive_candidates.h"
#include "exec/boot_name.h"

#include <windows.h>
#endif

namespace {

// What one image's collection hands over, kept together for the release.
struct image_result {
    elf_record** records;
    iso_file_entry* entries;
    const char** names;
    std::uint32_t count;
};

void image_result_release(image_result& result)
{
    for (std::uint32_t i = result.count; i > 0; --i)
        elf_record_free(result.records[i - 1]);
    mem_free(result.records);
    mem_free(result.entries);
    mem_free(result.names);
}

// The window's texts for each result, without their trailing line feed.
const char* image_message(int code)
{
    switch (code) {
    case -1: return "Not a valid PS2 ISO";
    case -2: return "Error reading ISO file system";
    default: return "Error allocating memory";
    }
}

int collect_image(const char* path, cli_candidates* out, const char** message)
{
    disc_image image{};
    if (disc_image_open(path, &image) <= 0) {
        *message = "File is not a valid CD/DVD image";
        return -1;
    }
    elf_record** records = nullptr;
    iso_file_entry* entries = nullptr;
    std::uint32_t count = 0;
    int rc = image_collect_executables(image, &records, &entries, &count);
    disc_image_close(image);
    if (rc != 0) {
        *message = image_message(rc);
        return -1;
    }
    image_result held{records, entries, static_cast<const char**>(mem_alloc(sizeof(const char*) * count)), count};
    auto* result = held.names ? static_cast<image_result*>(mem_alloc(sizeof(image_result))) : nullptr;
    if (!result) {
        image_result_release(held);
        *message = image_message(-3);
        return -1;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        held.names[i] = entries[i].name;
    *result = held;
    // The collection puts the file named by SYSTEM.CNF first, or fails.
    *out = {"image", entries[0].name, count, records, held.names, true, result};
    return 0;
}

#if defined(_WIN32)
// A drive's table with the name references the listing wants.
struct drive_result {
    drive_candidates table;
    const char* names[drive_max_candidates];
};

// The window's drive branch: walk, probe and load every file; SYSTEM.CNF is read only when
// there is more than one candidate, and then the file it names goes first.
int collect_drive(const char* root, cli_candidates* out, const char** message)
{
    if (GetDriveTypeA(root) != DRIVE_CDROM) {
        *message = "Not a valid CD/DVD drive";
        return -1;
    }
    auto* result = static_cast<drive_result*>(mem_alloc(sizeof(drive_result)));
    if (!result) {
        *message = "Error allocating memory";
        return -1;
    }
    if (drive_collect_executables(root, &result->table) != 0) {
        mem_free(result);
        *message = "Failed to read directory";
        return -1;
    }
    drive_candidates& table = result->table;
    const char* boot_name = nullptr;
    bool first_is_primary = false;
    if (table.count != 1) {
        int rc = drive_find_boot_name(root, &boot_name);
        // A disc without a single executable is no PS2 disc, whatever its SYSTEM.CNF says.
        if (rc == 0 && table.count == 0)
            rc = -1;
        if (rc != 0) {
            drive_candidates_release(&table);
            mem_free(result);
            *message = rc == -1 ? "Not a valid PS2 disc" : rc == -2 ? "Error allocating memory" : "Error reading disc";
            return -1;
        }
        first_is_primary = drive_put_primary_first(&table, boot_name);
    }
    for (std::uint32_t i = 0; i < table.count; ++i)
        result->names[i] = table.names[i];
    *out = {"drive", boot_name, table.count, table.records, result->names, first_is_primary, result};
    return 0;
}
#endif

}  // namespace

int cli_candidates_collect(const char* source, cli_candidates* out, const char** message)
{
#if defined(_WIN32)
    if (drive_root_path(source))
        return collect_drive(source, out, message);
#endif
    return collect_image(source, out, message);
}

void cli_candidates_free(cli_candidates* candidates)
{
    if (!candidates || !candidates->owned)
        return;
#if defined(_WIN32)
    if (std::strcmp(candidates->kind, "drive") == 0) {
        auto* result = static_cast<drive_result*>(candidates->owned);
        drive_candidates_release(&result->table);
        mem_free(result);
        candidates->owned = nullptr;
        return;
    }
#endif
    auto* result = static_cast<image_result*>(candidates->owned);
    image_result_release(*result);
    mem_free(result);
    candidates->owned = nullptr;
}
