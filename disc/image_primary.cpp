// The primary alone: the search of image_find_candidates cut down to the directories that can
// hold the file SYSTEM.CNF names, read one level at a time and only up to that file.
//
// The search order is depth first: a folder's files in record order, then each subfolder's in
// turn. So with a bare boot name a matching file of the root that passes the probe is the
// first in that order, and no subfolder is read; without one, the folders are read in search
// order and the search stops at the first that holds the primary. A boot path names its folders,
// and only folders on it are read. A folder the search never reads cannot fail it: a damaged
// folder elsewhere on the disc costs `list` and the window their tree, not this search its file.
#include "disc/image_candidates.h"

#include "disc/image_boot_name.h"
#include "disc/image_executable.h"
#include "disc/iso_dir_ptr.h"
#include "exec/boot_name.h"
#include "platform/owned.h"
#include "platform/stop_request.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

// One level as read: its node (files only) and its subdirectories' notes, both owned.
struct level {
    iso_dir_ptr dir;
    iso_subdir_notes subdirs{};
    mem_ptr<std::uint8_t> subdirs_held;
};

// Reads the level at `extent`, `depth` below the root, into `out`. False when it is unreadable.
bool level_read(iso_tree_reader* reader, const char* name, std::uint32_t name_length, std::uint32_t extent,
                std::uint32_t depth, level* out)
{
    out->dir.reset(iso_read_level(reader, name, name_length, extent, depth, &out->subdirs));
    out->subdirs_held.reset(out->dir ? out->subdirs.bytes : nullptr);
    return out->dir != nullptr;
}

enum class level_result { found, not_here, unreadable, no_memory };

// What the search carries from level to level.
struct primary_search {
    iso_tree_reader reader;
    const char* boot_name;
    bool by_path;  // the boot name holds a backslash: a path from the root
    // The names of the folders from the root's child down to the level being searched; each
    // points into the iso_subdir_ref of the level above, alive while the level below is searched.
    const char* folders[iso_max_depth + 1];
    std::uint32_t found_depth;
    iso_file_entry found;
    char* found_path;  // mem_alloc
};

// True when the boot name names `entry`, a file of a folder whose path from the root is the
// first `matched` bytes of the boot path (nothing for a bare name).
bool names_file(const primary_search* search, const iso_file_entry* entry, std::size_t matched)
{
    if (!search->by_path)
        return boot_name_matches(search->boot_name, entry->name, nullptr);
    const std::size_t name_length = std::strlen(entry->name);
    if (name_length >= boot_name_size - matched)
        return false;
    char path[boot_name_size];
    std::memcpy(path, search->boot_name, matched);
    std::memcpy(path + matched, entry->name, name_length + 1);
    return boot_name_matches(search->boot_name, entry->name, path);
}

// True when the folder `name`, below a folder whose path is the first `matched` bytes of the
// boot path, lies on that path: the path goes on with its name and a backslash. A name that
// holds a backslash of its own is compared like any other, as the whole path would be.
bool on_path(const primary_search* search, const char* name, std::size_t matched)
{
    const std::size_t length = std::strlen(name);
    const char* rest = search->boot_name + matched;
    return std::strlen(rest) > length && std::memcmp(rest, name, length) == 0 && rest[length] == '\\';
}

// The path of the file found: its folders' names and its own joined by '\\', in a new block
// (mem_alloc), or null when memory ran out. Made where the file is found: the folders' names
// live in the frames of the search above it.
char* path_of_found(const primary_search* search)
{
    std::size_t length = std::strlen(search->found.name) + 1;
    for (std::uint32_t i = 0; i < search->found_depth; ++i)
        length += std::strlen(search->folders[i]) + 1;
    char* path = static_cast<char*>(mem_alloc(length));
    if (!path)
        return nullptr;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < search->found_depth; ++i) {
        const std::size_t n = std::strlen(search->folders[i]);
        std::memcpy(path + at, search->folders[i], n);
        path[at + n] = '\\';
        at += n + 1;
    }
    std::memcpy(path + at, search->found.name, std::strlen(search->found.name) + 1);
    return path;
}

// Searches one level, `depth` below the root: its files, then the levels below it in record
// order, those off the boot path left unread. The level's node is let go before the levels
// below are read, so the search holds the subdirectory notes of the levels on its way down.
// Recursion is bounded by the reader, which refuses levels below iso_max_depth.
level_result level_search(primary_search* search, level here, std::uint32_t depth, std::size_t matched)
{
    const iso_dir* dir = here.dir.get();
    for (std::uint32_t i = 0; i < dir->file_count && stop_requested() == 0; ++i) {
        const iso_file_entry* entry = &dir->files[i];
        if (names_file(search, entry, matched) && image_probe_executable(search->reader.image, entry)) {
            search->found = *entry;
            search->found_depth = depth;
            search->found_path = path_of_found(search);
            return search->found_path ? level_result::found : level_result::no_memory;
        }
    }
    here.dir.reset();

    std::size_t at = 0;
    iso_subdir_ref ref;
    while (iso_subdir_next(&here.subdirs, &at, &ref)) {
        std::size_t below = matched;
        if (search->by_path) {
            if (!on_path(search, ref.name, matched))
                continue;
            below += std::strlen(ref.name) + 1;
        }
        level child;
        if (!level_read(&search->reader, ref.name, ref.name_length, ref.extent, depth + 1, &child))
            return level_result::unreadable;
        search->folders[depth] = ref.name;
        const level_result result = level_search(search, std::move(child), depth + 1, below);
        if (result != level_result::not_here)
            return result;
    }
    return level_result::not_here;
}

}  // namespace

image_search_result image_find_primary(disc_image image, image_candidate_list* out)
{
    if (!out)
        return IMAGE_UNREADABLE;
    primary_search search{};
    std::uint32_t root_extent = 0;
    if (!iso_tree_reader_begin(image, &search.reader, &root_extent))
        return IMAGE_UNREADABLE;
    const owned<iso_tree_reader, iso_tree_reader_end> ending(&search.reader);
    level root;
    if (!level_read(&search.reader, "/", 1, root_extent, 0, &root))
        return IMAGE_UNREADABLE;

    const char* name = nullptr;
    image_config_text config{};
    if (image_search_result rc = image_search_boot_name(image, root.dir.get(), &name, &config); rc != IMAGE_SEARCH_DONE)
        return rc;
    mem_ptr<char> config_text(config.text);
    search.boot_name = name;
    search.by_path = std::strchr(name, '\\') != nullptr;

    const level_result result = level_search(&search, std::move(root), 0, 0);
    mem_ptr<char> path(search.found_path);
    if (result == level_result::no_memory)
        return IMAGE_NO_MEMORY;
    if (result != level_result::found)
        return IMAGE_UNREADABLE;
    auto items = mem_alloc_owned<image_candidate>(sizeof(image_candidate));
    if (!items)
        return IMAGE_NO_MEMORY;
    items.get()[0] = {search.found, path.get(), 0};
    *out = {items.release(), 1, name, config_text.release(), config.size, path.release(), false, false, 0};
    return IMAGE_SEARCH_DONE;
}
