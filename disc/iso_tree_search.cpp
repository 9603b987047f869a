#include "disc/iso_tree_search.h"

#include "platform/owned.h"

namespace {

// The files of `dir` and its subtree. The tree's depth is bounded by its reader
// (iso_max_depth), and so is this recursion; its entries by iso_max_tree_entries, so the count
// stays far below 2^32.
std::uint64_t files_below(const iso_dir* dir)
{
    std::uint64_t count = dir->file_count;
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        count += files_below(dir->subdirs[i]);
    return count;
}

void collect(disc_image image, const iso_dir* dir, iso_entry_filter filter, const iso_file_entry** out,
             std::uint32_t* count)
{
    for (std::uint32_t i = 0; i < dir->file_count; ++i)
        if (filter(image, &dir->files[i]))
            out[(*count)++] = &dir->files[i];
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        collect(image, dir->subdirs[i], filter, out, count);
}

}  // namespace

const iso_file_entry** iso_tree_search(disc_image image, const iso_dir* dir, iso_entry_filter filter,
                                       std::uint32_t* out_count)
{
    if (!dir || !filter || !out_count)
        return nullptr;
    const std::uint64_t files = files_below(dir);
    std::size_t bytes = 0;
    if (files > UINT32_MAX || !array_bytes(files, sizeof(const iso_file_entry*), &bytes))
        return nullptr;
    auto* matches = static_cast<const iso_file_entry**>(mem_alloc(bytes));
    if (!matches)
        return nullptr;
    std::uint32_t count = 0;
    collect(image, dir, filter, matches, &count);
    *out_count = count;
    return matches;
}
