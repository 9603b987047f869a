#include "disc/image_candidates.h"

#include "disc/image_boot_name.h"
#include "disc/image_executable.h"
#include "disc/iso_tree_search.h"
#include "exec/boot_name.h"
#include "platform/owned.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct tree_deleter {
    void operator()(iso_dir* dir) const { iso_dir_free(dir); }
};
using tree_ptr = std::unique_ptr<iso_dir, tree_deleter>;

// The records read so far, released latest first unless ownership passes to the caller.
struct record_array {
    elf_record** records = nullptr;
    std::uint32_t made = 0;

    ~record_array()
    {
        while (made > 0)
            elf_record_free(records[--made]);
        mem_free(records);
    }
};

// The files of a tree in search order, each with the folder it is in, and the folders with
// their parents: enough to probe the files in any order and to name each by its path.
struct tree_dir {
    const iso_dir* node;
    std::uint32_t parent;  // index of the parent; the root is its own
};
struct tree_file {
    const iso_file_entry* entry;
    std::uint32_t dir;
};
struct flat_tree {
    mem_ptr<tree_dir> dirs;
    mem_ptr<tree_file> files;
    std::uint32_t dir_count = 0;
    std::uint32_t file_count = 0;
};

// Counts the folders and files below `dir`, the tree's depth bounding the recursion. False when
// a count would pass 32 bits.
bool tree_count(const iso_dir* dir, std::uint64_t* dirs, std::uint64_t* files)
{
    *dirs += 1;
    *files += dir->file_count;
    if (*dirs > UINT32_MAX || *files > UINT32_MAX)
        return false;
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        if (!tree_count(dir->subdirs[i], dirs, files))
            return false;
    return true;
}

// A folder's files before anything in its subfolders, the subfolders in record order: the
// designed search order.
void tree_flatten(const iso_dir* dir, std::uint32_t parent, flat_tree* flat)
{
    const std::uint32_t index = flat->dir_count++;
    flat->dirs.get()[index] = {dir, parent};
    for (std::uint32_t i = 0; i < dir->file_count; ++i)
        flat->files.get()[flat->file_count++] = {&dir->files[i], index};
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        tree_flatten(dir->subdirs[i], index, flat);
}

bool flat_tree_make(const iso_dir* root, flat_tree* flat)
{
    std::uint64_t dirs = 0;
    std::uint64_t files = 0;
    std::size_t dir_bytes = 0;
    std::size_t file_bytes = 0;
    if (!tree_count(root, &dirs, &files) || !array_bytes(dirs, sizeof(tree_dir), &dir_bytes) ||
        !array_bytes(files, sizeof(tree_file), &file_bytes))
        return false;
    flat->dirs.reset(static_cast<tree_dir*>(mem_alloc(dir_bytes)));
    flat->files.reset(static_cast<tree_file*>(mem_alloc(file_bytes)));
    if (!flat->dirs || !flat->files)
        return false;
    tree_flatten(root, 0, flat);
    return true;
}

// The folders from the root's child down to the file's own, at most the tree's depth.
std::uint32_t folder_chain(const flat_tree& flat, const tree_file& file, std::uint32_t (&chain)[iso_max_depth + 2])
{
    std::uint32_t length = 0;
    for (std::uint32_t at = file.dir; at != 0 && length < iso_max_depth + 2; at = flat.dirs.get()[at].parent)
        chain[length++] = at;
    return length;
}

// The file's path from the root: folder names and its own joined by '\\'. Writes it and a
// zero byte at `out`, which has room for them, or only counts when `out` is null; returns its
// length.
std::size_t file_path(const flat_tree& flat, const tree_file& file, char* out)
{
    std::uint32_t chain[iso_max_depth + 2];
    std::uint32_t folders = folder_chain(flat, file, chain);
    std::size_t length = 0;
    auto put = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        if (out)
            std::memcpy(out + length, text, n);
        length += n;
    };
    while (folders > 0) {
        put(flat.dirs.get()[chain[--folders]].node->name);
        put("\\");
    }
    put(file.entry->name);
    if (out)
        out[length] = '\0';
    return length;
}

}  // namespace

void image_candidate_list_free(image_candidate_list* list)
{
    if (!list)
        return;
    mem_free(list->items);
    mem_free(list->config_text);
    mem_free(list->paths);
    *list = {};
}

namespace {

// True when the boot name names the file: by its bare name, or by its path from the root.
bool names_file(const char* boot_name, const flat_tree& flat, const tree_file& file)
{
    if (!std::strchr(boot_name, '\\'))
        return boot_name_matches(boot_name, file.entry->name, nullptr);
    if (file_path(flat, file, nullptr) >= boot_name_size)
        return false;
    char path[boot_name_size];
    file_path(flat, file, path);
    return boot_name_matches(boot_name, file.entry->name, path);
}

// The search behind image_find_candidates and image_find_primary.
int find_candidates(disc_image image, bool primary_only, image_candidate_list* out)
{
    if (!out)
        return -2;
    tree_ptr root(iso_read_root(image));
    if (!root)
        return -2;

    char* text = nullptr;
    std::uint32_t config_size = 0;
    const char* name = nullptr;
    switch (boot_config_read(image, root.get(), &text, &config_size, &name)) {
    case 0:
        break;
    case -1:
        return -1;
    case -2:
        return -3;  // no memory for the text
    default:
        return -2;  // SYSTEM.CNF unreadable
    }
    mem_ptr<char> config_text(text);

    flat_tree flat;
    if (!flat_tree_make(root.get(), &flat))
        return -1;
    const std::uint32_t files = flat.file_count;
    const tree_file* file_at = flat.files.get();
    auto is_candidate = mem_alloc_owned<std::uint8_t>(files);
    if (!is_candidate)
        return -1;
    std::memset(is_candidate.get(), 0, files);
    std::uint32_t count = 0;
    std::size_t bytes = 0;

    if (primary_only) {
        // The primary is the first candidate in search order that the boot name names: the
        // files it does not name cannot change which one that is, so they are not read at all.
        for (std::uint32_t i = 0; i < files && count == 0; ++i)
            if (names_file(name, flat, file_at[i]) && image_probe_executable(image, file_at[i].entry)) {
                is_candidate.get()[i] = 1;
                count = 1;
            }
    } else {
        // The probe reads every file's first sector: in the order of the sectors, so that a
        // drive or a disk sweeps once across the disc instead of jumping to and fro.
        mem_ptr<std::uint32_t> by_sector;
        if (array_bytes(files, sizeof(std::uint32_t), &bytes))
            by_sector.reset(static_cast<std::uint32_t*>(mem_alloc(bytes)));
        if (!by_sector)
            return -1;
        for (std::uint32_t i = 0; i < files; ++i)
            by_sector.get()[i] = i;
        std::sort(by_sector.get(), by_sector.get() + files, [file_at](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t ea = file_at[a].entry->extent;
            const std::uint32_t eb = file_at[b].entry->extent;
            return ea != eb ? ea < eb : a < b;
        });
        for (std::uint32_t k = 0; k < files; ++k) {
            const std::uint32_t i = by_sector.get()[k];
            is_candidate.get()[i] = static_cast<std::uint8_t>(image_probe_executable(image, file_at[i].entry));
            count += is_candidate.get()[i];
        }
    }

    // The first candidate in search order that the boot name names trades places with the first
    // candidate; the others keep theirs.
    std::uint64_t path_bytes = 0;
    std::uint32_t primary = count;
    for (std::uint32_t i = 0, seen = 0; i < files; ++i) {
        if (!is_candidate.get()[i])
            continue;
        path_bytes += file_path(flat, file_at[i], nullptr) + 1;
        if (primary == count && names_file(name, flat, file_at[i]))
            primary = seen;
        ++seen;
    }
    if (primary == count)
        return -2;

    mem_ptr<image_candidate> items;
    mem_ptr<char> paths;
    if (array_bytes(count, sizeof(image_candidate), &bytes))
        items.reset(static_cast<image_candidate*>(mem_alloc(bytes)));
    if (path_bytes <= SIZE_MAX)
        paths.reset(static_cast<char*>(mem_alloc(static_cast<std::size_t>(path_bytes))));
    if (!items || !paths)
        return -3;
    char* next_path = paths.get();
    for (std::uint32_t i = 0, made = 0; i < files; ++i) {
        if (!is_candidate.get()[i])
            continue;
        items.get()[made] = {*file_at[i].entry, next_path};
        next_path += file_path(flat, file_at[i], next_path) + 1;
        ++made;
    }
    if (primary != 0)
        std::swap(items.get()[0], items.get()[primary]);

    *out = {items.release(), count, name, config_text.release(), config_size, paths.release()};
    return 0;
}

}  // namespace

int image_find_candidates(disc_image image, image_candidate_list* out)
{
    return find_candidates(image, false, out);
}

int image_find_primary(disc_image image, image_candidate_list* out)
{
    return find_candidates(image, true, out);
}

int image_collect_executables(disc_image image, elf_record*** out_records, iso_file_entry** out_entries,
                              std::uint32_t* out_count)
{
    if (!out_records || !out_entries || !out_count)
        return -2;
    image_candidate_list found{};
    int r = image_find_candidates(image, &found);
    if (r != 0)
        return r;
    struct list_release {
        image_candidate_list* list;
        ~list_release() { image_candidate_list_free(list); }
    } release_found{&found};

    std::size_t bytes = 0;
    mem_ptr<iso_file_entry> entries;
    if (array_bytes(found.count, sizeof(iso_file_entry), &bytes))
        entries.reset(static_cast<iso_file_entry*>(mem_alloc(bytes)));
    if (!entries)
        return -3;
    record_array records;
    if (array_bytes(found.count, sizeof(elf_record*), &bytes))
        records.records = static_cast<elf_record**>(mem_alloc(bytes));
    if (!records.records)
        return -3;
    for (std::uint32_t i = 0; i < found.count; ++i) {
        const iso_file_entry& entry = found.items[i].entry;
        elf_record* record = nullptr;
        r = image_load_candidate(image, &entry, &record);
        if (r == -3)
            return -3;
        // One damaged file does not sink the disc; the executable it boots does.
        if (r != 0 && i == 0)
            return -2;
        if (r != 0)
            continue;
        entries.get()[records.made] = entry;
        records.records[records.made++] = record;
    }

    *out_records = records.records;
    *out_entries = entries.release();
    *out_count = records.made;
    records.records = nullptr;
    records.made = 0;
    return 0;
}
