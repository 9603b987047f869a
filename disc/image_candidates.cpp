#include "disc/image_candidates.h"

#include "disc/image_boot_name.h"
#include "disc/image_executable.h"
#include "disc/iso_dir_ptr.h"
#include "disc/iso_tree_search.h"
#include "exec/boot_name.h"
#include "platform/byte_order.h"
#include "platform/owned.h"
#include "platform/stop_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Which folder holds each file of a tree, and the folders' parents: what names a file the
// search found by its path. The search hands out references into the folders' arrays of files,
// so a reference is placed by where it lies, whatever the order of the search.
struct tree_folder {
    const iso_dir* node;
    std::uint32_t parent;  // index of the parent; the root is its own
};
struct folder_index {
    mem_ptr<tree_folder> folders;  // the root first
    mem_ptr<std::uint32_t> by_files;  // the folders that hold files, by their arrays' addresses
    std::uint32_t folder_count = 0;
    std::uint32_t holding = 0;  // elements of by_files
};

std::uintptr_t files_address(const iso_dir* dir)
{
    return reinterpret_cast<std::uintptr_t>(dir->files);
}

// Counts the folders below and with `dir`, the tree's depth bounding the recursion. False when
// the count would pass 32 bits.
bool folder_count(const iso_dir* dir, std::uint64_t* count)
{
    if (++*count > UINT32_MAX)
        return false;
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        if (!folder_count(dir->subdirs[i], count))
            return false;
    return true;
}

void folders_list(const iso_dir* dir, std::uint32_t parent, folder_index* index)
{
    const std::uint32_t at = index->folder_count++;
    index->folders.get()[at] = {dir, parent};
    if (dir->file_count > 0)
        index->by_files.get()[index->holding++] = at;
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        folders_list(dir->subdirs[i], at, index);
}

bool folder_index_make(const iso_dir* root, folder_index* index)
{
    std::uint64_t count = 0;
    std::size_t bytes = 0;
    if (!folder_count(root, &count) || !array_bytes(count, sizeof(tree_folder), &bytes))
        return false;
    index->folders.reset(static_cast<tree_folder*>(mem_alloc(bytes)));
    index->by_files.reset(static_cast<std::uint32_t*>(mem_alloc(static_cast<std::size_t>(count) * sizeof(std::uint32_t))));
    if (!index->folders || !index->by_files)
        return false;
    folders_list(root, 0, index);
    const tree_folder* folders = index->folders.get();
    std::sort(index->by_files.get(), index->by_files.get() + index->holding, [folders](std::uint32_t a, std::uint32_t b) {
        return files_address(folders[a].node) < files_address(folders[b].node);
    });
    return true;
}

// The folder whose array of files holds `entry`, a reference into the tree: the last one whose
// array starts at or before it (arrays of distinct folders never overlap).
std::uint32_t folder_of(const folder_index& index, const iso_file_entry* entry)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(entry);
    const tree_folder* folders = index.folders.get();
    const std::uint32_t* first = index.by_files.get();
    const std::uint32_t* after = std::upper_bound(first, first + index.holding, at, [folders](std::uintptr_t address, std::uint32_t f) {
        return address < files_address(folders[f].node);
    });
    return after == first ? 0 : after[-1];
}

// The file's path from the root: folder names and its own joined by '\\'. Writes it and a
// zero byte at `out`, which has room for them, or only counts when `out` is null; returns its
// length.
std::size_t file_path(const folder_index& index, const iso_file_entry* entry, char* out)
{
    // The folders from the root's child down to the file's own, at most the tree's depth.
    std::uint32_t chain[iso_max_depth + 2];
    std::uint32_t folders = 0;
    for (std::uint32_t at = folder_of(index, entry); at != 0 && folders < iso_max_depth + 2;
         at = index.folders.get()[at].parent)
        chain[folders++] = at;
    std::size_t length = 0;
    auto put = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        if (out)
            std::memcpy(out + length, text, n);
        length += n;
    };
    while (folders > 0) {
        put(index.folders.get()[chain[--folders]].node->name);
        put("\\");
    }
    put(entry->name);
    if (out)
        out[length] = '\0';
    return length;
}

// The search keeps every file; which of them are executables is for the probe, in the order
// that suits the caller.
int every_file(disc_image, const iso_file_entry*)
{
    return 1;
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
bool names_file(const char* boot_name, const folder_index& index, const iso_file_entry* entry)
{
    if (!std::strchr(boot_name, '\\'))
        return boot_name_matches(boot_name, entry->name, nullptr);
    if (file_path(index, entry, nullptr) >= boot_name_size)
        return false;
    char path[boot_name_size];
    file_path(index, entry, path);
    return boot_name_matches(boot_name, entry->name, path);
}

// One volume's files in search order, and which of them are executables.
struct layer_files {
    disc_image volume;
    iso_dir_ptr root;
    mem_ptr<const iso_file_entry*> found;
    std::uint32_t files = 0;
    folder_index folders;
    mem_ptr<std::uint8_t> is_candidate;
    std::uint32_t count = 0;
};

// Every file of the layer's tree, none marked yet. False when memory ran out.
bool layer_search(layer_files* layer)
{
    layer->found.reset(iso_tree_search(layer->volume, layer->root.get(), every_file, &layer->files));
    if (!layer->found || !folder_index_make(layer->root.get(), &layer->folders))
        return false;
    layer->is_candidate = mem_alloc_owned<std::uint8_t>(layer->files);
    if (!layer->is_candidate)
        return false;
    std::memset(layer->is_candidate.get(), 0, layer->files);
    return true;
}

// Marks every executable of the layer. The probe reads every file's first sector: in the order
// of the sectors, so that a drive or a disk sweeps once across the disc instead of jumping to
// and fro, and once for all the records that start there. A file that starts where one of
// `taken` (sorted image sectors, `taken_count` of them, counted from the image's start) does,
// `offset` being where the layer's sector numbers start, is no candidate of this layer: it was
// one of a layer before. False when memory ran out.
bool layer_probe_all(layer_files* layer, std::uint64_t offset = 0, const std::uint64_t* taken = nullptr,
                     std::uint32_t taken_count = 0)
{
    const std::uint32_t files = layer->files;
    const iso_file_entry* const* file_at = layer->found.get();
    std::size_t bytes = 0;
    mem_ptr<std::uint32_t> by_sector;
    if (array_bytes(files, sizeof(std::uint32_t), &bytes))
        by_sector.reset(static_cast<std::uint32_t*>(mem_alloc(bytes)));
    if (!by_sector)
        return false;
    for (std::uint32_t i = 0; i < files; ++i)
        by_sector.get()[i] = i;
    std::sort(by_sector.get(), by_sector.get() + files, [file_at](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ea = file_at[a]->extent;
        const std::uint32_t eb = file_at[b]->extent;
        return ea != eb ? ea < eb : a < b;
    });
    image_probe_memo memo;
    image_probe_memo_start(&memo);
    for (std::uint32_t k = 0; k < files; ++k) {
        if (stop_requested() != 0)
            return false;
        const std::uint32_t i = by_sector.get()[k];
        if (taken && std::binary_search(taken, taken + taken_count, offset + file_at[i]->extent))
            continue;
        layer->is_candidate.get()[i] = static_cast<std::uint8_t>(image_probe_executable(layer->volume, file_at[i], &memo));
        layer->count += layer->is_candidate.get()[i];
    }
    return true;
}

// Primary volume descriptor fields.
constexpr std::uint32_t descriptor_sector = 16;
constexpr std::size_t descriptor_volume_size = 80;
constexpr std::size_t descriptor_block_size = 128;

// Where a second layer's volume would start, when the image is longer than the first volume, the
// first layer's directories end inside it (`first_tree_end`), and a valid primary volume
// descriptor (type 1, "CD001", version 1, the image's block size) stands right behind it; 0
// when there is none.
std::uint32_t second_layer_start(disc_image image, std::uint64_t first_tree_end)
{
    const std::uint32_t block = disc_image_sector_size(image);
    std::uint8_t sector[2336];
    if (block == 0 || block > sizeof sector || disc_image_read_sectors(image, descriptor_sector, 1, sector) != 1)
        return 0;
    const std::uint32_t first_size = read_le32(sector, block, descriptor_volume_size);
    // The first layer's directories lie inside its own volume, or there is no second one to
    // speak of: its tree would be read through the other's sectors.
    if (first_size <= descriptor_sector || disc_image_sector_count(image) <= first_size || first_tree_end > first_size)
        return 0;
    if (disc_image_read_sectors(image, first_size, 1, sector) != 1)
        return 0;
    static constexpr std::uint8_t identifier[7] = {1, 'C', 'D', '0', '0', '1', 1};
    if (std::memcmp(sector, identifier, sizeof identifier) != 0 ||
        read_le16(sector, block, descriptor_block_size) != block)
        return 0;
    return first_size - descriptor_sector;
}

// Bytes in hundredths of 10^9, rounded down or up, as "I.FF".
std::string gigabytes(std::uint64_t bytes, bool up)
{
    constexpr std::uint64_t hundredth = 10000000;
    const std::uint64_t hundredths = bytes / hundredth + (up && bytes % hundredth != 0 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

}  // namespace

namespace {

// The file of the first layer a PlayStation BOOT line names, when it is a PS-X EXE: the one
// candidate of such a disc, its recorded size cut to the header's.
bool playstation_executable(const layer_files& layer, const char* config_text, std::uint32_t config_size,
                            image_candidate* out, const iso_file_entry** out_file)
{
    if (!config_text || boot_name_parse_playstation(config_text, config_size, boot_name_image) != 0)
        return false;
    const iso_file_entry* const* file_at = layer.found.get();
    for (std::uint32_t i = 0; i < layer.files; ++i) {
        std::uint32_t size = 0, entry = 0;
        if (!names_file(boot_name_image, layer.folders, file_at[i]) ||
            !image_probe_playstation(layer.volume, file_at[i], &size, &entry))
            continue;
        *out = {*file_at[i], nullptr, 0, image_executable_format::ps_x_exe};
        out->entry.size = size;
        *out_file = file_at[i];
        return true;
    }
    return false;
}

}  // namespace

image_search_result image_find_candidates(disc_image image, image_candidate_list* out, image_search_mode mode)
{
    if (!out)
        return IMAGE_UNREADABLE;
    layer_files first;
    first.volume = image;
    iso_tree_outcome outcome{};
    first.root.reset(iso_read_root(image, &outcome));
    if (!first.root)
        return outcome.failure == ISO_TREE_NO_MEMORY ? IMAGE_NO_MEMORY : IMAGE_UNREADABLE;
    const std::uint64_t first_tree_end = outcome.end_sector;

    const bool any_boot = mode == image_search_mode::any_boot;
    const char* name = nullptr;
    image_config_text config{};
    image_boot boot = image_boot::primary;
    if (image_search_result rc = image_search_boot_name(image, first.root.get(), &name, &config);
        rc == IMAGE_NOT_A_DISC && any_boot) {
        // No name to follow: SYSTEM.CNF is read again for its text, which the lookup let go.
        const image_boot_name_result read = image_read_config(image, first.root.get(), &config);
        if (read == BOOT_NAME_NO_MEMORY)
            return IMAGE_NO_MEMORY;
        if (read == BOOT_NAME_UNREADABLE)
            return IMAGE_UNREADABLE;
        boot = read == BOOT_NAME_NONE ? image_boot::no_config : image_boot::no_boot_line;
    } else if (rc != IMAGE_SEARCH_DONE) {
        return rc;
    }
    mem_ptr<char> config_text(config.text);

    if (!layer_search(&first))
        return IMAGE_NOT_A_DISC;
    const iso_file_entry* const* file_at = first.found.get();
    if (!layer_probe_all(&first))
        return IMAGE_NOT_A_DISC;

    // The first candidate in search order that the boot name names trades places with the first
    // candidate; the others keep theirs. SYSTEM.CNF is the first layer's, and so is its file.
    std::uint64_t path_bytes = 0;
    std::uint32_t primary = first.count;
    for (std::uint32_t i = 0, seen = 0; i < first.files; ++i) {
        if (!first.is_candidate.get()[i])
            continue;
        path_bytes += file_path(first.folders, file_at[i], nullptr) + 1;
        if (name && primary == first.count && names_file(name, first.folders, file_at[i]))
            primary = seen;
        ++seen;
    }
    if (name && primary == first.count) {
        // A file of that name that is no executable (or whose first sector cannot be read) is
        // a disc that does not boot: only a name that no file carries leaves the rest to list.
        if (!any_boot)
            return IMAGE_UNREADABLE;
        for (std::uint32_t i = 0; i < first.files; ++i)
            if (names_file(name, first.folders, file_at[i]))
                return IMAGE_UNREADABLE;
        boot = image_boot::not_on_disc;
    }
    if (boot != image_boot::primary)
        primary = 0;

    // A PlayStation disc holds no ELF; its BOOT line names its one executable.
    if (boot == image_boot::no_boot_line && first.count == 0) {
        image_candidate ps1{};
        const iso_file_entry* in_tree = nullptr;
        if (playstation_executable(first, config_text.get(), config.size, &ps1, &in_tree)) {
            auto items = mem_alloc_owned<image_candidate>(sizeof(image_candidate));
            auto path = mem_alloc_owned<char>(file_path(first.folders, in_tree, nullptr) + 1);
            if (!items || !path)
                return IMAGE_NO_MEMORY;
            const std::size_t length = file_path(first.folders, in_tree, path.get());
            ps1.path = path.get();
            // The copy's name is the end of its path, which the list owns: the tree goes.
            ps1.entry.name = path.get() + length - std::strlen(in_tree->name);
            items.get()[0] = ps1;
            *out = {items.release(), 1, boot_name_image, config_text.release(), config.size, path.release(),
                    false, false, 0, image_boot::playstation};
            return IMAGE_SEARCH_DONE;
        }
    }

    // A second layer's executables follow all of the first's. Whatever is wrong with it (its
    // tree unreadable, a loop, a root outside the image) costs only its own executables.
    layer_files second;
    bool second_lost = false;
    const std::uint32_t second_start = second_layer_start(image, first_tree_end);
    if (second_start != 0) {
        // The first layer's executables by where they start: a file of the second layer that
        // starts at one of them is that executable again, listed once.
        std::size_t bytes = 0;
        mem_ptr<std::uint64_t> taken;
        if (array_bytes(std::uint64_t{first.count} + 1, sizeof(std::uint64_t), &bytes))
            taken.reset(static_cast<std::uint64_t*>(mem_alloc(bytes)));
        if (!taken)
            return IMAGE_NOT_A_DISC;
        std::uint32_t taken_count = 0;
        for (std::uint32_t i = 0; i < first.files; ++i)
            if (first.is_candidate.get()[i])
                taken.get()[taken_count++] = file_at[i]->extent;
        std::sort(taken.get(), taken.get() + taken_count);
        second.volume = disc_image_volume_at(image, second_start);
        second.root.reset(iso_read_second_layer_root(second.volume, &outcome));
        if (!second.root && outcome.failure == ISO_TREE_NO_MEMORY)
            return IMAGE_NO_MEMORY;
        second_lost = !second.root;
        if (second.root && (!layer_search(&second) || !layer_probe_all(&second, second_start, taken.get(), taken_count)))
            return IMAGE_NOT_A_DISC;
        for (std::uint32_t i = 0; i < second.files; ++i)
            if (second.is_candidate.get()[i])
                path_bytes += file_path(second.folders, second.found.get()[i], nullptr) + 1;
    }

    const std::uint32_t count = first.count + second.count;
    if (count == 0)
        return boot == image_boot::not_on_disc ? IMAGE_UNREADABLE : IMAGE_NOT_A_DISC;
    std::size_t bytes = 0;
    mem_ptr<image_candidate> items;
    mem_ptr<char> paths;
    if (array_bytes(count, sizeof(image_candidate), &bytes))
        items.reset(static_cast<image_candidate*>(mem_alloc(bytes)));
    if (path_bytes <= SIZE_MAX)
        paths.reset(static_cast<char*>(mem_alloc(static_cast<std::size_t>(path_bytes))));
    if (!items || !paths)
        return IMAGE_NO_MEMORY;
    char* next_path = paths.get();
    std::uint32_t made = 0;
    for (const layer_files* layer : {&first, &second}) {
        for (std::uint32_t i = 0; i < layer->files; ++i) {
            if (!layer->is_candidate.get()[i])
                continue;
            const iso_file_entry* entry = layer->found.get()[i];
            const std::size_t length = file_path(layer->folders, entry, next_path);
            // The copy's name is the end of its path, which the list owns: the tree goes.
            items.get()[made] = {*entry, next_path, layer == &second ? 1u : 0u};
            items.get()[made++].entry.name = next_path + length - std::strlen(entry->name);
            next_path += length + 1;
        }
    }
    if (primary != 0)
        std::swap(items.get()[0], items.get()[primary]);

    *out = {items.release(), count, name, config_text.release(), config.size, paths.release(),
            second_start != 0 && !second_lost, second_lost, second_start, boot};
    return IMAGE_SEARCH_DONE;
}

disc_image image_candidate_volume(disc_image image, const image_candidate_list* list, std::uint32_t index)
{
    if (!list || index >= list->count || list->items[index].layer == 0)
        return image;
    return disc_image_volume_at(image, list->second_layer_start);
}

bool image_cut_short(disc_image image, char* text)
{
    const std::uint32_t block = disc_image_sector_size(image);
    const std::uint64_t sectors = disc_image_sector_count(image);
    std::uint8_t sector[2336];
    if (block == 0 || block > sizeof sector || disc_image_read_sectors(image, descriptor_sector, 1, sector) != 1)
        return false;
    static constexpr std::uint8_t identifier[7] = {1, 'C', 'D', '0', '0', '1', 1};
    if (std::memcmp(sector, identifier, sizeof identifier) != 0)
        return false;
    std::uint64_t volume_end = read_le32(sector, block, descriptor_volume_size);
    // A DVD-9's first volume ends where its second begins, the second's own descriptor standing
    // right behind it: the disc ends where that volume does.
    if (volume_end > descriptor_sector && volume_end < sectors &&
        disc_image_read_sectors(image, static_cast<std::uint32_t>(volume_end), 1, sector) == 1 &&
        std::memcmp(sector, identifier, sizeof identifier) == 0 &&
        read_le16(sector, block, descriptor_block_size) == block) {
        const std::uint32_t second = read_le32(sector, block, descriptor_volume_size);
        if (second > descriptor_sector)
            volume_end += second - descriptor_sector;
    }
    if (volume_end <= sectors)
        return false;
    std::snprintf(text, image_cut_short_text_size,
                  "the image ends at %s GB but its volume is %s GB long: it is cut short, or one part of a split image",
                  gigabytes(sectors * block, false).c_str(), gigabytes(volume_end * block, true).c_str());
    return true;
}
