#include "disc/drive_candidates.h"

#include "disc/dir_walker.h"
#include "exec/boot_name.h"

#include <cstring>
#include <utility>

namespace {

// "D:\", which every walked path begins with.
constexpr std::size_t root_length = 3;

}  // namespace

bool drive_root_path(const char* path)
{
    if (!path)
        return false;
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
    while (dir_walker_next(&walker, -1, &path, &kind, nullptr) != 0) {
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
        out->names[out->count][drive_name_size - 1] = '\0';
        // The walk starts at the root, so every path begins with its three characters.
        std::strncpy(out->paths[out->count], std::strlen(path) > root_length ? path + root_length : "",
                     drive_path_size - 1);
        out->paths[out->count][drive_path_size - 1] = '\0';
        out->records[out->count] = record;
        ++out->count;
    }
    dir_walker_close(&walker);
    return DIR_WALKER_NONE;
}

bool drive_put_primary_first(drive_candidates* candidates, const char* boot_name)
{
    for (std::uint32_t i = 1; i < candidates->count; ++i) {
        if (!boot_name_matches(boot_name, candidates->names[i], candidates->paths[i]))
            continue;
        std::swap(candidates->names[0], candidates->names[i]);
        std::swap(candidates->paths[0], candidates->paths[i]);
        std::swap(candidates->records[0], candidates->records[i]);
    }
    return candidates->count > 0 && boot_name_matches(boot_name, candidates->names[0], candidates->paths[0]);
}

void drive_candidates_release(drive_candidates* candidates)
{
    for (std::uint32_t i = candidates->count; i > 0; --i)
        elf_record_free(candidates->records[i - 1]);
    candidates->count = 0;
}
