#include "disc/image_candidates.h"

#include "exec/boot_name.h"
#include "platform/owned.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char config_name[] = "SYSTEM.CNF";
constexpr std::uint32_t largest_sector = 2336;
constexpr std::uint32_t elf_header_size = 52;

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

// A product of an element count and size that fits size_t, or false.
bool array_bytes(std::uint64_t count, std::size_t element, std::size_t* out_bytes)
{
    if (count > SIZE_MAX / element)
        return false;
    *out_bytes = static_cast<std::size_t>(count) * element;
    return true;
}

// SYSTEM.CNF among the root's own files, read with a zero byte behind it, and the boot name
// taken from it. 0: `out_text` receives the text (mem_alloc), `out_size` its recorded size and
// `out_name` the name. The codes are image_find_boot_name's.
int boot_config_read(disc_image image, const iso_dir* root, char** out_text, std::uint32_t* out_size,
                     const char** out_name)
{
    const iso_file_entry* entry = nullptr;
    for (std::uint32_t i = 0; i < root->file_count && !entry; ++i)
        if (std::strcmp(root->files[i].name, config_name) == 0)
            entry = &root->files[i];
    if (!entry)
        return -1;
    // A size that reaches past the end of the image is a damaged disc, not a reason to ask
    // for up to 4 GiB.
    if (!iso_file_in_image(image, entry))
        return -3;

    // size + 1 bytes, counted in 64 bits: a size near 2^32 must not wrap into a small buffer.
    const std::uint64_t text_size = std::uint64_t{entry->size} + 1;
    if (text_size > SIZE_MAX)
        return -2;
    auto text = mem_alloc_owned<char>(static_cast<std::size_t>(text_size));
    if (!text)
        return -2;
    if (iso_read_file(image, entry, text.get()) != 1)
        return -3;
    text.get()[entry->size] = '\0';
    // The bound is the recorded size, so the ';' is found even behind a zero byte in the file.
    if (boot_name_parse(text.get(), entry->size, boot_name_image) != 0)
        return -1;
    *out_text = text.release();
    *out_size = entry->size;
    *out_name = boot_name_image;
    return 0;
}

}  // namespace

int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name)
{
    if (!root || !out_name)
        return -1;
    char* text = nullptr;
    std::uint32_t size = 0;
    int r = boot_config_read(image, root, &text, &size, out_name);
    mem_free(text);
    return r;
}

int image_probe_executable(disc_image image, const iso_file_entry* entry)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block == 0 || block > largest_sector || entry->size < elf_header_size)
        return 0;
    std::uint8_t sector[largest_sector];
    if (disc_image_read_sectors(image, entry->extent, 1, sector) != 1)
        return 0;
    // A file shorter than a sector is judged on its own bytes, not on what follows it.
    std::int32_t v = elf_validate(sector, entry->size < block ? entry->size : block, 1);
    if (v > 0) {
        // The program header table ends at byte v, past what was looked at.
        if (static_cast<std::uint32_t>(v) > entry->size)
            return 0;
        // v is below 2^31, so (v / B + 1) * B stays below 2^32.
        const std::uint32_t further = static_cast<std::uint32_t>(v) / block;
        std::size_t bytes = 0;
        if (entry->extent == UINT32_MAX || !array_bytes(std::uint64_t{further} + 1, block, &bytes))
            return 0;
        auto longer = mem_alloc_owned<std::uint8_t>(bytes);
        if (!longer)
            return 0;
        std::memcpy(longer.get(), sector, block);
        if (disc_image_read_sectors(image, entry->extent + 1, further, longer.get() + block) == 1)
            v = elf_validate(longer.get(), static_cast<std::uint32_t>(v), 1);
    }
    return v == 0 ? 1 : 0;
}

void iso_entry_list_free(iso_entry_list* list)
{
    if (!list)
        return;
    while (iso_entry_node* node = list->head) {
        list->head = node->next;
        mem_free(node);
    }
    list->tail = nullptr;
}

int iso_tree_collect(disc_image image, const iso_dir* dir, iso_entry_filter filter, iso_entry_list* list)
{
    for (std::uint32_t i = 0; i < dir->file_count; ++i) {
        if (!filter(image, &dir->files[i]))
            continue;
        auto* node = static_cast<iso_entry_node*>(mem_alloc(sizeof(iso_entry_node)));
        if (!node)
            return 0;
        *node = {&dir->files[i], nullptr};
        if (list->tail)
            list->tail->next = node;
        else
            list->head = node;
        list->tail = node;
    }
    // The tree's depth is bounded by its reader (iso_max_depth), so this recursion is too.
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        if (!iso_tree_collect(image, dir->subdirs[i], filter, list))
            return 0;
    return 1;
}

const iso_file_entry** iso_tree_search(disc_image image, const iso_dir* dir, iso_entry_filter filter,
                                       std::uint32_t* out_count)
{
    if (!dir || !filter || !out_count)
        return nullptr;
    iso_entry_list list{nullptr, nullptr};
    if (!iso_tree_collect(image, dir, filter, &list)) {
        iso_entry_list_free(&list);
        return nullptr;
    }
    std::uint32_t count = 0;
    for (const iso_entry_node* node = list.head; node; node = node->next)
        ++count;
    std::size_t bytes = 0;
    const iso_file_entry** matches = nullptr;
    if (array_bytes(count, sizeof *matches, &bytes))
        matches = static_cast<const iso_file_entry**>(mem_alloc(bytes));
    if (!matches) {
        iso_entry_list_free(&list);
        return nullptr;
    }
    std::uint32_t i = 0;
    while (iso_entry_node* node = list.head) {
        matches[i++] = node->entry;
        list.head = node->next;
        mem_free(node);
    }
    *out_count = count;
    return matches;
}

namespace {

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

int image_load_candidate(disc_image image, const iso_file_entry* entry, elf_record** out_record)
{
    if (!entry || !out_record)
        return -2;
    if (!iso_file_in_image(image, entry))
        return -2;
    auto buffer = mem_alloc_owned<std::uint8_t>(entry->size);
    if (!buffer)
        return -3;
    if (iso_read_file(image, entry, buffer.get()) != 1)
        return -2;
    elf_record* record = elf_record_create(buffer.get(), entry->size);
    if (!record) {
        // The record refuses only what the mode-1 check refuses too: past that check, a null
        // record means its segments found no memory.
        return elf_validate(buffer.get(), entry->size, 1) == 0 ? -3 : -2;
    }
    buffer.release();  // the record owns it now
    *out_record = record;
    return 0;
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
