#include "cli/candidates.h"

#include "cli/source_check.h"
#include "disc/image_candidates.h"
#include "disc/image_executable.h"
#include "disc/image_source.h"
#include "disc/iso_file_stream.h"
#include "exec/elf_checksum.h"
#include "exec/elf_fields.h"
#include "exec/whole_file.h"
#include "platform/alloc.h"
#include "platform/byte_order.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include "disc/drive_candidates.h"
#include "exec/boot_name.h"

#include <windows.h>
#endif

namespace {

// An image kept open with its candidates found.
struct image_result {
    disc_image image;
    image_candidate_list list;
    const char** names;
    const char** paths;
    std::uint32_t* layers;
    std::uint32_t* sizes;
};

void image_result_release(image_result* result)
{
    image_candidate_list_free(&result->list);
    mem_free(result->names);
    mem_free(result->paths);
    mem_free(result->layers);
    mem_free(result->sizes);
    disc_image_close(result->image);
    mem_free(result);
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

// The text of the last failure to open a source as an image, which may name a cue sheet's file.
char source_message[image_source_message_size];

int collect_image(const char* path, bool primary_only, cli_candidates* out, const char** message)
{
    // What keeps the path itself from being read is told in the system's words, before the
    // image reader's one message for everything it cannot open.
    if (const char* problem = source_open_problem(path)) {
        *message = problem;
        return -2;
    }
    disc_image image{};
    if (image_source_open(path, &image, source_message) != 0) {
        *message = source_message;
        return -1;
    }
    image_candidate_list list{};
    int rc = primary_only ? image_find_primary(image, &list) : image_find_candidates(image, &list);
    if (rc != 0) {
        disc_image_close(image);
        *message = image_message(rc);
        return -1;
    }
    auto* result = static_cast<image_result*>(mem_alloc(sizeof(image_result)));
    if (!result) {
        image_candidate_list_free(&list);
        disc_image_close(image);
        *message = image_message(-3);
        return -1;
    }
    *result = {image, list, static_cast<const char**>(mem_alloc(sizeof(const char*) * list.count)),
               static_cast<const char**>(mem_alloc(sizeof(const char*) * list.count)),
               static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count)),
               static_cast<std::uint32_t*>(mem_alloc(sizeof(std::uint32_t) * list.count))};
    if (!result->names || !result->paths || !result->layers || !result->sizes) {
        image_result_release(result);
        *message = image_message(-3);
        return -1;
    }
    for (std::uint32_t i = 0; i < list.count; ++i) {
        result->names[i] = list.items[i].entry.name;
        result->paths[i] = list.items[i].path;
        result->layers[i] = list.items[i].layer;
        result->sizes[i] = list.items[i].entry.size;
    }
    // The search puts the file named by SYSTEM.CNF first, or fails.
    *out = {"image", list.boot_name, list.count, result->names, result->paths, result->sizes, true, list.config_text,
            list.config_size, list.second_layer || list.second_layer_lost ? result->layers : nullptr,
            list.second_layer_lost, result};
    return 0;
}

// The entry point from the header, and the checksum over every piece. The pieces are whole
// sectors apart from the last, so each starts on a 32-bit word and the checksum of the file is
// the XOR of theirs.
struct describing {
    cli_executable described;
    bool header_seen;
};

int describe_piece(void* context, const std::uint8_t* bytes, std::uint32_t size)
{
    auto* d = static_cast<describing*>(context);
    if (!d->header_seen) {
        d->described.entry = read_le32(bytes, size, elf_fields::e_entry);
        d->header_seen = true;
    }
    d->described.checksum ^= elf_checksum(bytes, size);
    return 0;
}

int image_describe(image_result* result, std::uint32_t index, cli_executable* out)
{
    const iso_file_entry* entry = &result->list.items[index].entry;
    describing d{{entry->size, 0, 0}, false};
    const int rc =
        iso_stream_file(image_candidate_volume(result->image, &result->list, index), entry, 0, describe_piece, &d);
    if (rc != 0)
        return rc == -3 ? -3 : -2;
    *out = d.described;
    return 0;
}

struct image_copy {
    disc_image image;
    const iso_file_entry* entry;
};

int copy_candidate(void* context, std::FILE* stream)
{
    const auto* copy = static_cast<const image_copy*>(context);
    switch (iso_copy_file(copy->image, copy->entry, stream)) {
    case ISO_COPY_DONE:
        return 0;
    case ISO_COPY_WRITE_FAILED:
        return file_producer_write_failed;
    case ISO_COPY_STOPPED:
        errno = EINTR;
        return file_producer_stopped;
    case ISO_COPY_NO_MEMORY:
        errno = ENOMEM;
        return file_producer_read_failed;
    case ISO_COPY_READ_FAILED:
        break;
    }
    errno = EIO;
    return file_producer_read_failed;
}

int image_save(image_result* result, std::uint32_t index, const char* path, bool replace)
{
    image_copy copy{image_candidate_volume(result->image, &result->list, index), &result->list.items[index].entry};
    const int rc = file_save_stream(path, replace, copy_candidate, &copy);
    if (rc == file_producer_read_failed && errno == ENOMEM)
        return -5;
    return rc;
}

#if defined(_WIN32)
// A drive's table with the name references the listing wants.
struct drive_result {
    drive_candidates table;
    const char* names[drive_max_candidates];
    const char* paths[drive_max_candidates];
    std::uint32_t sizes[drive_max_candidates];
    char* config_text;  // the root's SYSTEM.CNF for the game's identity, or null
};

void drive_result_release(drive_result* result)
{
    drive_candidates_release(&result->table);
    mem_free(result->config_text);
    mem_free(result);
}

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
    // The listing's VER and VMODE come from SYSTEM.CNF too: the text the boot name came from,
    // or, with one executable, where the window reads no boot name, the file read for them
    // alone. A drive without one (or an unreadable one) has none.
    result->config_text = nullptr;
    if (table.count != 1) {
        int rc = drive_find_boot_name(root, &boot_name, &result->config_text);
        // A disc without a single executable is no PS2 disc, whatever its SYSTEM.CNF says.
        if (rc == 0 && table.count == 0)
            rc = -1;
        if (rc != 0) {
            drive_result_release(result);
            *message = rc == -1 ? "Not a valid PS2 disc" : rc == -2 ? "Error allocating memory" : "Error reading disc";
            return -1;
        }
        first_is_primary = drive_put_primary_first(&table, boot_name);
    } else {
        char config_path[16];
        std::snprintf(config_path, sizeof config_path, "%.3sSYSTEM.CNF", root);
        if (file_read_all(config_path, &result->config_text) != 0)
            result->config_text = nullptr;
    }
    for (std::uint32_t i = 0; i < table.count; ++i) {
        result->names[i] = table.names[i];
        result->paths[i] = table.paths[i];
        result->sizes[i] = table.records[i]->size;
    }
    const char* text = result->config_text;
    *out = {"drive", boot_name, table.count, result->names, result->paths, result->sizes, first_is_primary, text,
            text ? static_cast<std::uint32_t>(std::strlen(text)) : 0, nullptr, false, result};
    return 0;
}
#endif

}  // namespace

int cli_candidates_collect(const char* source, bool primary_only, cli_candidates* out, const char** message)
{
#if defined(_WIN32)
    if (drive_root_path(source))
        return collect_drive(source, out, message);
#endif
    return collect_image(source, primary_only, out, message);
}

int cli_candidate_describe(cli_candidates* candidates, std::uint32_t index, cli_executable* out)
{
    if (!candidates || !candidates->owned || index >= candidates->count || !out)
        return -2;
#if defined(_WIN32)
    if (std::strcmp(candidates->kind, "drive") == 0) {
        // The walk has read a drive's executables whole, as the window does.
        const elf_record* r = static_cast<drive_result*>(candidates->owned)->table.records[index];
        *out = {r->size, r->entry, r->checksum};
        return 0;
    }
#endif
    return image_describe(static_cast<image_result*>(candidates->owned), index, out);
}

int cli_candidate_save(cli_candidates* candidates, std::uint32_t index, const char* path, bool replace)
{
    if (!candidates || !candidates->owned || index >= candidates->count) {
        errno = EINVAL;
        return -3;
    }
#if defined(_WIN32)
    if (std::strcmp(candidates->kind, "drive") == 0) {
        const elf_record* r = static_cast<drive_result*>(candidates->owned)->table.records[index];
        return replace ? file_write_all(path, r->buffer, r->size) : file_write_new(path, r->buffer, r->size);
    }
#endif
    return image_save(static_cast<image_result*>(candidates->owned), index, path, replace);
}

void cli_candidates_free(cli_candidates* candidates)
{
    if (!candidates || !candidates->owned)
        return;
#if defined(_WIN32)
    if (std::strcmp(candidates->kind, "drive") == 0) {
        drive_result_release(static_cast<drive_result*>(candidates->owned));
        candidates->owned = nullptr;
        return;
    }
#endif
    image_result_release(static_cast<image_result*>(candidates->owned));
    candidates->owned = nullptr;
}
