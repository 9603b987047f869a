#include "cli/candidates.h"

#include "disc/image_candidates.h"
#include "platform/alloc.h"

#include <cstring>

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

}  // namespace

int cli_candidates_collect(const char* source, cli_candidates* out, const char** message)
{
    return collect_image(source, out, message);
}

void cli_candidates_free(cli_candidates* candidates)
{
    if (!candidates || !candidates->owned)
        return;
    auto* result = static_cast<image_result*>(candidates->owned);
    image_result_release(*result);
    mem_free(result);
    candidates->owned = nullptr;
}
