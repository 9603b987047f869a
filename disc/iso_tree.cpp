#include "disc/iso_tree.h"

#include "platform/alloc.h"
#include "platform/byte_order.h"
#include "platform/diagnostic.h"
#include "platform/owned.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t primary_descriptor_sector = 16;
// The root directory's record inside the primary volume descriptor starts at byte 156.
constexpr std::size_t descriptor_root_extent = 158;
constexpr std::size_t descriptor_root_length = 166;

// Directory record fields.
constexpr std::size_t record_extent = 2;
constexpr std::size_t record_data_length = 10;
constexpr std::size_t record_flags = 25;
constexpr std::size_t record_name_length = 32;
constexpr std::size_t record_fixed_part = 33;
constexpr std::uint8_t flag_directory = 2;

// What one tree read carries from directory to directory: one bit per sector of the image
// for every directory sector read so far, and how deep the read is.
struct tree_read {
    disc_image image;
    std::uint32_t block;
    std::uint64_t sectors;  // in the image, at most 2^32
    std::uint8_t* read_sectors;
    std::uint32_t depth;
    // A second layer's rules: a directory whose first sector was read already is left out,
    // and none may start at or before the volume's descriptor.
    bool second_layer;
};

// Marks `count` sectors from `first` as read; false, marking nothing, when one already is.
bool mark_read(tree_read* tree, std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t sector = std::uint64_t{first} + i;
        if (tree->read_sectors[sector / 8] & (1u << (sector % 8)))
            return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t sector = std::uint64_t{first} + i;
        tree->read_sectors[sector / 8] = static_cast<std::uint8_t>(tree->read_sectors[sector / 8] | (1u << (sector % 8)));
    }
    return true;
}

struct dir_record {
    const std::uint8_t* bytes;
    std::uint8_t length;
    std::uint8_t name_length;
    bool is_directory;
};

// Steps through the records of a directory in memory. The records of one sector never cross
// its end: a zero length byte is the padding after the sector's last record, and a record that
// would cross the end is not one, so both move on to the next sector.
struct record_cursor {
    const std::uint8_t* bytes;
    std::size_t walk_end;   // the directory's data length; the buffer holds its whole sectors
    std::uint32_t block;
    std::size_t position;
};

// The cursor at the third record: the first two (the directory itself and its parent) are
// skipped by position, whatever they are called. Both lengths lie in the first sector.
record_cursor records_after_first_two(const std::uint8_t* bytes, std::size_t walk_end, std::uint32_t block)
{
    std::size_t position = bytes[0];
    position += bytes[position];
    return {bytes, walk_end, block, position};
}

// The next record, or false where the walk ends: at the directory's data length, or at a
// record whose identifier length is zero.
bool record_next(record_cursor* cursor, dir_record* record)
{
    while (cursor->position < cursor->walk_end) {
        const std::size_t sector_end = (cursor->position / cursor->block + 1) * cursor->block;
        const std::size_t room = sector_end - cursor->position;
        const std::uint8_t* bytes = cursor->bytes + cursor->position;
        if (bytes[0] == 0 || room < record_fixed_part || bytes[0] > room) {
            cursor->position = sector_end;
            continue;
        }
        const std::uint8_t name_length = bytes[record_name_length];
        if (name_length == 0)
            return false;
        if (name_length > room - record_fixed_part) {
            cursor->position = sector_end;
            continue;
        }
        *record = {bytes, bytes[0], name_length, (bytes[record_flags] & flag_directory) != 0};
        cursor->position += bytes[0];
        return true;
    }
    return false;
}

// Zero-fills a 256-byte name and copies up to `length` bytes of `source`, stopping at a zero.
void name_copy(char (&name)[256], const void* source, std::uint32_t length)
{
    std::memset(name, 0, sizeof name);
    if (length > sizeof name - 1)
        length = sizeof name - 1;
    const auto* from = static_cast<const char*>(source);
    for (std::uint32_t i = 0; i < length && from[i] != '\0'; ++i)
        name[i] = from[i];
}

// Drops the ";version" suffix: the last semicolon ends the name unless it is the first character.
void name_strip_version(char (&name)[256])
{
    std::size_t length = std::strlen(name);
    for (std::size_t i = length; i > 1; --i) {
        if (name[i - 1] == ';') {
            name[i - 1] = '\0';
            return;
        }
    }
}

// A node with room for exactly the entries counted, in one allocation.
iso_dir* dir_node_alloc(std::uint32_t file_count, std::uint32_t subdir_count)
{
    constexpr std::size_t align = alignof(iso_dir*);
    const std::size_t files_at = (sizeof(iso_dir) + align - 1) / align * align;
    const std::size_t files_size = static_cast<std::size_t>(file_count) * sizeof(iso_file_entry);
    const std::size_t subdirs_at = (files_at + files_size + align - 1) / align * align;
    const std::size_t total = subdirs_at + static_cast<std::size_t>(subdir_count) * sizeof(iso_dir*);
    auto* block = static_cast<std::uint8_t*>(mem_alloc(total));
    if (!block)
        return nullptr;
    auto* dir = reinterpret_cast<iso_dir*>(block);
    dir->files = reinterpret_cast<iso_file_entry*>(block + files_at);
    dir->file_count = 0;
    dir->subdirs = reinterpret_cast<iso_dir**>(block + subdirs_at);
    dir->subdir_count = 0;
    return dir;
}

std::uint32_t sectors_for(std::uint64_t length, std::uint32_t block)
{
    return static_cast<std::uint32_t>((length + block - 1) / block);
}

iso_dir* dir_read(tree_read* tree, const char* name, std::uint32_t name_length, std::uint32_t extent,
                  std::uint32_t length_hint);

// Walks the records of a directory already in memory into `dir`, reading subdirectories on
// the way. False when a subdirectory fails; the children read so far stay in `dir`.
bool dir_fill(tree_read* tree, iso_dir* dir, const std::uint8_t* bytes, std::size_t walk_end)
{
    record_cursor cursor = records_after_first_two(bytes, walk_end, tree->block);
    dir_record record;
    while (record_next(&cursor, &record)) {
        const char* identifier = reinterpret_cast<const char*>(record.bytes + record_fixed_part);
        const std::uint32_t extent = read_le32(record.bytes, record_fixed_part, record_extent);
        const std::uint32_t length = read_le32(record.bytes, record_fixed_part, record_data_length);
        if (record.is_directory) {
            // Extent 0 would mean "the root" to the reader: a loop, never a real directory.
            if (extent == 0 || (tree->second_layer && extent <= primary_descriptor_sector))
                return false;
            // Real second layers give a folder the root's extent: its entries are listed once.
            if (tree->second_layer && extent < tree->sectors &&
                (tree->read_sectors[extent / 8] & (1u << (extent % 8))) != 0)
                continue;
            iso_dir* child = dir_read(tree, identifier, record.name_length, extent, length);
            if (!child)
                return false;
            dir->subdirs[dir->subdir_count++] = child;
        } else {
            iso_file_entry* entry = &dir->files[dir->file_count++];
            name_copy(entry->name, identifier, record.name_length);
            name_strip_version(entry->name);
            entry->extent = extent;
            entry->size = length;
        }
    }
    return true;
}

// The directory's sectors in one buffer of whole sectors (mem_alloc), the walk's length in
// `out_length`; null when the directory is refused or cannot be read. The parent's record
// tells how long the directory probably is, so it is usually read in one go; its own first
// record decides.
std::uint8_t* dir_sectors_read(tree_read* tree, std::uint32_t extent, std::uint32_t length_hint,
                               std::size_t* out_length)
{
    const std::uint32_t block = tree->block;
    if (extent >= tree->sectors)
        return nullptr;
    const std::uint64_t room = tree->sectors - extent;
    std::uint32_t first_read = sectors_for(length_hint > iso_max_dir_length ? iso_max_dir_length : length_hint, block);
    if (first_read == 0)
        first_read = 1;
    if (first_read > room)
        first_read = static_cast<std::uint32_t>(room);

    auto bytes = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(first_read) * block);
    if (!bytes || disc_image_read_sectors(tree->image, extent, first_read, bytes.get()) != 1)
        return nullptr;
    const std::uint32_t length = read_le32(bytes.get(), block, record_data_length);
    if (length > iso_max_dir_length)
        return nullptr;
    const std::uint32_t needed = length == 0 ? 1 : sectors_for(length, block);
    if (needed > room || !mark_read(tree, extent, needed))
        return nullptr;
    if (needed > first_read) {
        auto longer = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(needed) * block);
        if (!longer)
            return nullptr;
        std::memcpy(longer.get(), bytes.get(), static_cast<std::size_t>(first_read) * block);
        if (disc_image_read_sectors(tree->image, extent + first_read, needed - first_read,
                                    longer.get() + static_cast<std::size_t>(first_read) * block) != 1)
            return nullptr;
        bytes = std::move(longer);
    }
    *out_length = length;
    return bytes.release();
}

iso_dir* dir_read(tree_read* tree, const char* name, std::uint32_t name_length, std::uint32_t extent,
                  std::uint32_t length_hint)
{
    if (tree->depth > iso_max_depth)
        return nullptr;
    std::size_t walk_end = 0;
    mem_ptr<std::uint8_t> bytes(dir_sectors_read(tree, extent, length_hint, &walk_end));
    if (!bytes)
        return nullptr;

    std::uint32_t files = 0;
    std::uint32_t subdirs = 0;
    record_cursor counter = records_after_first_two(bytes.get(), walk_end, tree->block);
    dir_record record;
    while (record_next(&counter, &record))
        ++(record.is_directory ? subdirs : files);

    iso_dir* dir = dir_node_alloc(files, subdirs);
    if (!dir)
        return nullptr;
    name_copy(dir->name, name, name_length);
    ++tree->depth;
    const bool filled = dir_fill(tree, dir, bytes.get(), walk_end);
    --tree->depth;
    if (!filled) {
        iso_dir_free(dir);
        return nullptr;
    }
    return dir;
}

}  // namespace

iso_dir* iso_read_root(disc_image image)
{
    return iso_read_dir(image, "/", 1, 0);
}

namespace {

iso_dir* tree_read_from(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent,
                        bool second_layer)
{
    if (!name && name_length != 0)
        return nullptr;
    tree_read tree{image, disc_image_sector_size(image), disc_image_sector_count(image), nullptr, 0, second_layer};
    if (tree.block == 0)
        return nullptr;
    // Sector numbers are 32-bit: whatever lies beyond is never addressed.
    if (tree.sectors > std::uint64_t{UINT32_MAX} + 1)
        tree.sectors = std::uint64_t{UINT32_MAX} + 1;

    std::uint32_t length_hint = 0;
    if (extent == 0) {
        mem_ptr<std::uint8_t> descriptor = mem_alloc_owned<std::uint8_t>(tree.block);
        if (!descriptor || disc_image_read_sectors(image, primary_descriptor_sector, 1, descriptor.get()) != 1)
            return nullptr;
        extent = read_le32(descriptor.get(), tree.block, descriptor_root_extent);
        length_hint = read_le32(descriptor.get(), tree.block, descriptor_root_length);
        if (second_layer && extent <= primary_descriptor_sector)
            return nullptr;
    }
    mem_ptr<std::uint8_t> read_sectors = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>((tree.sectors + 7) / 8));
    if (!read_sectors)
        return nullptr;
    std::memset(read_sectors.get(), 0, static_cast<std::size_t>((tree.sectors + 7) / 8));
    tree.read_sectors = read_sectors.get();
    return dir_read(&tree, name, name_length, extent, length_hint);
}

}  // namespace

iso_dir* iso_read_dir(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent)
{
    return tree_read_from(image, name, name_length, extent, false);
}

iso_dir* iso_read_second_layer_root(disc_image volume)
{
    return tree_read_from(volume, "/", 1, 0, true);
}

void iso_dir_free(iso_dir* dir)
{
    if (!dir)
        return;
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        iso_dir_free(dir->subdirs[i]);
    mem_free(dir);
}

bool iso_file_in_image(disc_image image, const iso_file_entry* entry)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block == 0)
        return false;
    // An empty file reads nothing, wherever its extent points.
    const std::uint64_t sectors = sectors_for(entry->size, block);
    if (sectors == 0 || std::uint64_t{entry->extent} + sectors <= disc_image_sector_count(image))
        return true;
    diagnostic_print(">>failed reading sectors\n");
    return false;
}

int iso_read_file(disc_image image, const iso_file_entry* entry, void* destination)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block == 0 || (!destination && entry->size != 0))
        return 0;
    if (!iso_file_in_image(image, entry))
        return 0;
    const std::uint32_t whole = entry->size / block;
    const std::uint32_t rest = entry->size % block;
    auto* out = static_cast<std::uint8_t*>(destination);

    if (whole != 0 && disc_image_read_sectors(image, entry->extent, whole, out) != 1) {
        diagnostic_print(">>failed reading sectors\n");
        return 0;
    }
    if (rest != 0) {
        std::uint8_t last[2336];
        if (disc_image_read_sectors(image, entry->extent + whole, 1, last) != 1) {
            diagnostic_print(">>failed reading sectors\n");
            return 0;
        }
        std::memcpy(out + static_cast<std::size_t>(whole) * block, last, rest);
    }
    return 1;
}
