#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"
#include "fuzz/fuzz_file.h"

#include "exec/boot_name.h"

#include "disc/image_candidates.h"
#include "disc/iso_file_stream.h"
#include "disc/iso_tree.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


namespace {

// A name as the tree stores it: there, and ended within 256 bytes.
bool name_terminated(const char* name)
{
    if (!name)
        return false;
    for (std::size_t i = 0; i < 256; ++i)
        if (name[i] == '\0')
            return true;
    return false;
}

// A candidate's name is the end of its path, which outlives the tree.
bool name_ends_path(const image_candidate& item)
{
    const std::size_t path = std::strlen(item.path);
    const std::size_t name = std::strlen(item.entry.name);
    return name <= path && item.entry.name == item.path + (path - name);
}

// Walks the tree checking what every reader of it relies on, and reads each file that is
// small enough to be worth it, so the file reader sees the same hostile extents.
void check_dir(disc_image image, const iso_dir* dir, std::uint32_t depth, std::vector<std::uint8_t>& scratch)
{
    FUZZ_CHECK(depth <= iso_max_depth);
    FUZZ_CHECK(name_terminated(dir->name));
    // Every record holds its fixed part and a name, so a directory's bytes bound its entries.
    FUZZ_CHECK(dir->file_count + dir->subdir_count <= iso_max_dir_entries);
    for (std::uint32_t i = 0; i < dir->file_count; ++i) {
        const iso_file_entry& entry = dir->files[i];
        FUZZ_CHECK(name_terminated(entry.name));
        if (entry.size <= (1u << 20)) {
            scratch.assign(entry.size + 16u, 0xA5);
            iso_read_file(image, &entry, scratch.data());
            for (std::size_t b = entry.size; b < scratch.size(); ++b)
                FUZZ_CHECK(scratch[b] == 0xA5);
        }
    }
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        check_dir(image, dir->subdirs[i], depth + 1, scratch);
}

// The primary's own search (extract's) against the whole search's result `whole` and its
// list: where the whole tree could be read, it reads some of the same folders in the same
// order, so it must give the same primary or fail the same way. Where the whole tree could not
// be read, any code of its table, and a primary SYSTEM.CNF names.
void check_primary(disc_image image, int whole, const image_candidate_list& all)
{
    image_candidate_list primary{};
    const int r = image_find_primary(image, &primary);
    FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == -3);
    if (whole == 0 || whole == -1)
        FUZZ_CHECK(r == whole);
    if (r != 0) {
        FUZZ_CHECK(primary.items == nullptr && primary.count == 0);
        return;
    }
    FUZZ_CHECK(primary.count == 1 && primary.items[0].layer == 0);
    FUZZ_CHECK(name_terminated(primary.items[0].entry.name) && name_ends_path(primary.items[0]));
    FUZZ_CHECK(boot_name_matches(primary.boot_name, primary.items[0].entry.name, primary.items[0].path));
    if (whole == 0) {
        FUZZ_CHECK(std::strcmp(primary.items[0].path, all.items[0].path) == 0);
        FUZZ_CHECK(primary.items[0].entry.extent == all.items[0].entry.extent);
        FUZZ_CHECK(primary.items[0].entry.size == all.items[0].entry.size);
    }
    image_candidate_list_free(&primary);
}

int collect_piece(void* context, const std::uint8_t* bytes, std::uint32_t size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + size);
    return 0;
}

// The streamed copy every save uses against a whole-file read of the same entry: the same
// bytes from the start and from the middle, or a failure in both.
void check_streamed(disc_image volume, const iso_file_entry& entry)
{
    if (entry.size > (1u << 20))
        return;
    std::vector<std::uint8_t> whole(entry.size + 1u, 0);
    const bool read = iso_read_file(volume, &entry, whole.data()) == 1;
    whole.resize(entry.size);
    for (const std::uint32_t from : {0u, entry.size / 2}) {
        std::vector<std::uint8_t> streamed;
        const int rc = iso_stream_file(volume, &entry, from, collect_piece, &streamed);
        FUZZ_CHECK(rc == 0 || rc == -2 || rc == -3);
        if (rc == -3)
            continue;
        FUZZ_CHECK((rc == 0) == read);
        if (rc == 0)
            FUZZ_CHECK(std::equal(streamed.begin(), streamed.end(), whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end()) &&
                       streamed.size() == entry.size - from);
    }
}

// The search alone: the primary is the file SYSTEM.CNF names, by its bare name or its path.
void check_found(disc_image image)
{
    image_candidate_list list{};
    int r = image_find_candidates(image, &list);
    FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == -3);
    check_primary(image, r, list);
    if (r != 0) {
        FUZZ_CHECK(list.items == nullptr && list.count == 0);
        return;
    }
    FUZZ_CHECK(list.count >= 1 && list.boot_name == boot_name_image);
    FUZZ_CHECK(boot_name_matches(list.boot_name, list.items[0].entry.name, list.items[0].path));
    FUZZ_CHECK(list.config_text[list.config_size] == '\0');
    for (std::uint32_t i = 0; i < list.count; ++i) {
        FUZZ_CHECK(name_terminated(list.items[i].entry.name) && name_ends_path(list.items[i]));
        // A candidate's recorded size holds at least the ELF header.
        FUZZ_CHECK(list.items[i].entry.size >= 52);
        if (i < 8)
            check_streamed(image_candidate_volume(image, &list, i), list.items[i].entry);
    }
    image_candidate_list_free(&list);
}

int count_piece(void* context, const std::uint8_t*, std::uint32_t size)
{
    *static_cast<std::uint64_t*>(context) += size;
    return 0;
}

// Every candidate as a save takes it: the search in both of its modes gives a code of its
// table, and each candidate it lists streams exactly the bytes its entry records, or fails
// with one of the stream's codes before passing on more.
void check_candidates(disc_image image)
{
    for (const image_search_mode mode : {image_search_mode::primary_required, image_search_mode::any_boot}) {
        image_candidate_list list{};
        const int r = image_find_candidates(image, &list, mode);
        FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == -3);
        if (r != 0) {
            FUZZ_CHECK(list.items == nullptr && list.count == 0);
            continue;
        }
        FUZZ_CHECK(list.count >= 1);
        FUZZ_CHECK(mode == image_search_mode::any_boot || list.boot == image_boot::primary);
        for (std::uint32_t i = 0; i < list.count; ++i) {
            const iso_file_entry& entry = list.items[i].entry;
            FUZZ_CHECK(name_terminated(entry.name));
            std::uint64_t passed = 0;
            const int rc = iso_stream_file(image_candidate_volume(image, &list, i), &entry, 0, count_piece, &passed);
            FUZZ_CHECK(rc == 0 || rc == -2 || rc == -3);
            FUZZ_CHECK(rc == 0 ? passed == entry.size : passed < entry.size || entry.size == 0);
        }
        image_candidate_list_free(&list);
    }
}

}  // namespace

namespace {

struct kind_text {
    char text[16];
};

bool source_kind_is(const byte_source& source, const char* kind)
{
    kind_text found{""};
    const byte_source_fields fields = {
        &found,
        [](void* context, const char* key, const char* value) {
            if (std::strcmp(key, "kind") == 0)
                std::snprintf(static_cast<kind_text*>(context)->text, sizeof(kind_text::text), "%s", value);
        },
        [](void*, const char*, std::uint64_t) {},
    };
    source.ops->describe(source.state, &fields);
    return std::strcmp(found.text, kind) == 0;
}

}  // namespace

int fuzz_image(const std::uint8_t* data, std::size_t size)
{
    const char* path = fuzz_file_write("image.img", data, size);
    if (!path)
        return 0;
    const std::int64_t live = alloc_hook_live();
    disc_image image{};
    int opened = disc_image_open(path, &image);
    FUZZ_CHECK(opened == 0 || opened == 1);
    if (opened == 1) {
        FUZZ_CHECK(image.format >= SECTOR_FORMAT_ISO && image.format <= SECTOR_FORMAT_MODE2_FORM2_SUB);
        // A plain file presents its own bytes, and only it lies as it is in a host file.
        const bool plain = source_kind_is(image.source, "file");
        FUZZ_CHECK(image.size == (plain ? size : image.source.size));
        FUZZ_CHECK(plain == (image.source.ops->file_range != nullptr));
        iso_dir* tree = iso_read_root(image);
        if (tree) {
            FUZZ_CHECK(std::strcmp(tree->name, "/") == 0);
            std::vector<std::uint8_t> scratch;
            check_dir(image, tree, 0, scratch);
        }
        iso_dir_free(tree);
        check_found(image);
        check_candidates(image);
        FUZZ_CHECK(disc_image_close(image) == 0);
    }
    // Whatever the input, everything the core allocated is given back.
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
