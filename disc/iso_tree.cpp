#include "disc/iso_tree.h"

#include "platform/alloc.h"
#include "platform/byte_order.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Every directory is read as this many sectors, whatever its recorded length.
constexpr std::uint32_t dir_read_sectors = 8;
constexpr std::uint32_t primary_descriptor_sector = 16;
constexpr std::size_t descriptor_root_extent = 158;

// Directory record fields.
constexpr std::size_t record_extent = 2;
constexpr std::size_t record_data_length = 10;
constexpr std::size_t record_flags = 25;
constexpr std::size_t record_name_length = 32;
constexpr std::size_t record_fixed_part = 33;
constexpr std::uint8_t flag_directory = 2;

// The extents from the starting directory down to the one being read: a subdirectory that
// points at one of them would lead the walk round in a circle.
struct dir_path {
    std::uint32_t extent[iso_max_depth + 1];
    std::uint32_t depth;
};

struct dir_record {
    const std::uint8_t* bytes;
    std::uint8_t length;
    std::uint8_t name_length;
    bool is_directory;
};

// The record at `position`, or false where the walk ends: at the end of the walked bytes, at a
// zero length or identifier length, or at a record whose fixed part and identifier would reach
// past the bytes read.
bool record_at(const std::uint8_t* buffer, std::size_t buffer_size, std::size_t walk_end,
               std::size_t position, dir_record* record)
{
    if (position >= walk_end || buffer_size - position < record_fixed_part)
        return false;
    const std::uint8_t* bytes = buffer + position;
    std::uint8_t length = bytes[0];
    std::uint8_t name_length = bytes[record_name_length];
    if (length == 0 || name_length == 0 || name_length > buffer_size - position - record_fixed_part)
        return false;
    *record = {bytes, length, name_length, (bytes[record_flags] & flag_directory) != 0};
    return true;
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

iso_dir* dir_read(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent,
                  dir_path* path);

// Walks the records of a directory already in `buffer` into `dir`, reading subdirectories on
// the way. False when a subdirectory fails; the children read so far stay in `dir`.
bool dir_fill(disc_image image, iso_dir* dir, const std::uint8_t* buffer, std::size_t buffer_size,
              std::size_t walk_end, dir_path* path)
{
    // The first two records (the directory itself and its parent) are skipped by position,
    // whatever they are called.
    std::size_t position = buffer[0];
    position += buffer[position];
    dir_record record;
    for (; record_at(buffer, buffer_size, walk_end, position, &record); position += record.length) {
        const char* identifier = reinterpret_cast<const char*>(record.bytes + record_fixed_part);
        std::uint32_t record_extent_value = read_le32(record.bytes, record_fixed_part, record_extent);
        if (record.is_directory) {
            // Extent 0 would mean "the root" to the reader: a loop, never a real directory.
            if (record_extent_value == 0)
                return false;
            iso_dir* child = dir_read(image, identifier, record.name_length, record_extent_value, path);
            if (!child)
                return false;
            dir->subdirs[dir->subdir_count++] = child;
        } else {
            iso_file_entry* entry = &dir->files[dir->file_count++];
            name_copy(entry->name, identifier, record.name_length);
            name_strip_version(entry->name);
            entry->extent = record_extent_value;
            entry->size = read_le32(record.bytes, record_fixed_part, record_data_length);
        }
    }
    return true;
}

bool path_holds(const dir_path* path, std::uint32_t extent)
{
    for (std::uint32_t i = 0; i < path->depth; ++i)
        if (path->extent[i] == extent)
            return true;
    return false;
}

iso_dir* dir_read(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent,
                  dir_path* path)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (block == 0)
        return nullptr;
    const std::size_t buffer_size = static_cast<std::size_t>(block) * dir_read_sectors;
    auto* buffer = static_cast<std::uint8_t*>(mem_alloc(buffer_size));
    if (!buffer)
        return nullptr;

    iso_dir* dir = nullptr;
    bool read_ok = true;
    if (extent == 0) {
        read_ok = disc_image_read_sectors(image, primary_descriptor_sector, 1, buffer) == 1;
        extent = read_le32(buffer, block, descriptor_root_extent);
    }
    if (read_ok && path->depth <= iso_max_depth && !path_holds(path, extent) &&
        disc_image_read_sectors(image, extent, dir_read_sectors, buffer) == 1) {
        // The walk covers the directory's own recorded length, never more than was read.
        std::size_t walk_end = read_le32(buffer, buffer_size, record_data_length);
        if (walk_end > buffer_size)
            walk_end = buffer_size;

        std::uint32_t files = 0;
        std::uint32_t subdirs = 0;
        std::size_t position = buffer[0];
        position += buffer[position];
        dir_record record;
        for (; record_at(buffer, buffer_size, walk_end, position, &record); position += record.length)
            ++(record.is_directory ? subdirs : files);

        dir = dir_node_alloc(files, subdirs);
        if (dir) {
            name_copy(dir->name, name, name_length);
            path->extent[path->depth++] = extent;
            bool filled = dir_fill(image, dir, buffer, buffer_size, walk_end, path);
            --path->depth;
            if (!filled) {
                iso_dir_free(dir);
                dir = nullptr;
            }
        }
    }
    mem_free(buffer);
    return dir;
}

}  // namespace

iso_dir* iso_read_root(disc_image image)
{
    return iso_read_dir(image, "/", 1, 0);
}

iso_dir* iso_read_dir(disc_image image, const char* name, std::uint32_t name_length, std::uint32_t extent)
{
    if (!name && name_length != 0)
        return nullptr;
    dir_path path{};
    return dir_read(image, name, name_length, extent, &path);
}

void iso_dir_free(iso_dir* dir)
{
    if (!dir)
        return;
    for (std::uint32_t i = 0; i < dir->subdir_count; ++i)
        iso_dir_free(dir->subdirs[i]);
    mem_free(dir);
}

int iso_read_file(disc_image image, const iso_file_entry* entry, void* destination)
{
    const std::uint32_t block = disc_image_sector_size(image);
    if (!entry || block == 0 || (!destination && entry->size != 0))
        return 0;
    const std::uint32_t whole = entry->size / block;
    const std::uint32_t rest = entry->size % block;
    auto* out = static_cast<std::uint8_t*>(destination);

    if (whole != 0 && disc_image_read_sectors(image, entry->extent, whole, out) != 1) {
        std::printf(">>failed reading sectors\n");
        return 0;
    }
    if (rest != 0) {
        std::uint8_t last[2336];
        // A last sector whose number does not fit 32 bits is not on any disc.
        if (whole > UINT32_MAX - entry->extent || disc_image_read_sectors(image, entry->extent + whole, 1, last) != 1) {
            std::printf(">>failed reading sectors\n");
            return 0;
        }
        std::memcpy(out + static_cast<std::size_t>(whole) * block, last, rest);
    }
    return 1;
}
