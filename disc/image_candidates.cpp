#include "disc/image_candidates.h"

#include "exec/boot_name.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr char config_name[] = "SYSTEM.CNF";
constexpr std::uint32_t largest_sector = 2336;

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

}  // namespace

int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name)
{
    if (!root || !out_name)
        return -1;
    const iso_file_entry* entry = nullptr;
    for (std::uint32_t i = 0; i < root->file_count && !entry; ++i)
        if (std::strcmp(root->files[i].name, config_name) == 0)
            entry = &root->files[i];
    if (!entry)
        return -1;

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
    *out_name = boot_name_image;
    return 0;
}

int image_probe_executable(disc_image image, const iso_file_entry* entry)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block == 0 || block > largest_sector)
        return 0;
    std::uint8_t sector[largest_sector];
    if (disc_image_read_sectors(image, entry->extent, 1, sector) != 1)
        return 0;
    std::int32_t v = elf_validate(sector, block, 1);
    if (v > 0) {
        // The program header table ends at byte v, past the first sector. v is below 2^31, so
        // (v / B + 1) * B stays below 2^32.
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

int image_collect_executables(disc_image image, elf_record*** out_records, iso_file_entry** out_entries,
                              std::uint32_t* out_count)
{
    if (!out_records || !out_entries || !out_count)
        return -2;
    tree_ptr root(iso_read_root(image));
    if (!root)
        return -2;

    const char* name = nullptr;
    switch (image_find_boot_name(image, root.get(), &name)) {
    case 0:
        break;
    case -1:
        return -1;
    case -2:
        return -3;  // no memory for the text
    default:
        return -2;  // SYSTEM.CNF unreadable
    }

    std::uint32_t count = 0;
    mem_ptr<const iso_file_entry*> matches(iso_tree_search(image, root.get(), image_probe_executable, &count));
    if (!matches)
        return -1;

    // The first match in search order that carries the boot name trades places with the first
    // match; the others keep theirs.
    std::uint32_t primary = 0;
    while (primary < count && std::strcmp(matches.get()[primary]->name, name) != 0)
        ++primary;
    if (primary == count)
        return -2;
    if (primary != 0) {
        const iso_file_entry* first = matches.get()[0];
        matches.get()[0] = matches.get()[primary];
        matches.get()[primary] = first;
    }

    std::size_t bytes = 0;
    mem_ptr<iso_file_entry> entries;
    if (array_bytes(count, sizeof(iso_file_entry), &bytes))
        entries.reset(static_cast<iso_file_entry*>(mem_alloc(bytes)));
    if (!entries)
        return -3;
    for (std::uint32_t i = 0; i < count; ++i)
        entries.get()[i] = *matches.get()[i];
    // From here on only the copies are used.
    root.reset();
    matches.reset();

    record_array records;
    if (array_bytes(count, sizeof(elf_record*), &bytes))
        records.records = static_cast<elf_record**>(mem_alloc(bytes));
    if (!records.records)
        return -3;
    for (std::uint32_t i = 0; i < count; ++i) {
        const iso_file_entry& entry = entries.get()[i];
        auto buffer = mem_alloc_owned<std::uint8_t>(entry.size);
        if (!buffer)
            return -3;
        if (iso_read_file(image, &entry, buffer.get()) != 1)
            return -2;
        elf_record* record = elf_record_create(buffer.get(), entry.size);
        if (!record)
            return -2;
        buffer.release();  // the record owns it now
        records.records[records.made++] = record;
    }

    *out_records = records.records;
    *out_entries = entries.release();
    *out_count = count;
    records.records = nullptr;
    records.made = 0;
    return 0;
}
