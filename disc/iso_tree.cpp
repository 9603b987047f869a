#include "disc/iso_tree.h"

#include "disc/extent_set.h"
#include "platform/alloc.h"
#include "platform/byte_order.h"
#include "platform/diagnostic.h"
#include "platform/owned.h"
#include "platform/stop_request.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t primary_descriptor_sector = 16;
// The root directory's record inside the primary volume descriptor starts at byte 156.
constexpr std::size_t descriptor_root_extent = 158;

// Directory record fields.
constexpr std::size_t record_extent = 2;
constexpr std::size_t record_data_length = 10;
constexpr std::size_t record_flags = 25;
constexpr std::size_t record_name_length = 32;
constexpr std::size_t record_fixed_part = 33;
constexpr std::uint8_t flag_directory = 2;
static_assert(iso_min_record_length == record_fixed_part + 1);

// The largest user-data size of a sector: the first sector of a directory is read into this
// much room before its length is known.
constexpr std::uint32_t max_block = 2336;

struct dir_deleter {
    void operator()(iso_dir* dir) const { iso_dir_free(dir); }
};
using dir_ptr = std::unique_ptr<iso_dir, dir_deleter>;

struct dir_record {
    const std::uint8_t* bytes;
    std::uint8_t length;
    std::uint8_t name_length;
    bool is_directory;
};

// Steps through the records of a directory in memory. The records of one sector never cross
// its end: a zero length byte is the padding after the sector's last record, and a record that
// would cross the end is not one, so both move on to the next sector. So does a length byte too
// small for the record's fixed part and name: stepping by it would read the bytes of one record
// as many (a sector of 0x01 bytes as 2,048 entries).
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
        const std::uint8_t length = bytes[0];
        if (room < record_fixed_part || length < record_fixed_part || length > room) {
            cursor->position = sector_end;
            continue;
        }
        const std::uint8_t name_length = bytes[record_name_length];
        if (name_length == 0)
            return false;
        if (name_length > length - record_fixed_part) {
            cursor->position = sector_end;
            continue;
        }
        *record = {bytes, length, name_length, (bytes[record_flags] & flag_directory) != 0};
        cursor->position += length;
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

// A subdirectory as its parent's record names it, kept while the parent's sectors are let go:
// the extent (4 bytes, in host order), the name's length (1 byte) and the name, packed one
// after another. Never longer than the record it comes from.
constexpr std::size_t subdir_note_fixed = 5;

// Walks the records of a directory in memory into `dir` (its files) and `notes` (its
// subdirectories, which the caller reads once the directory's sectors are released).
void dir_fill(const iso_tree_reader* tree, iso_dir* dir, const std::uint8_t* bytes, std::size_t walk_end, std::uint8_t* notes)
{
    record_cursor cursor = records_after_first_two(bytes, walk_end, tree->block);
    dir_record record;
    std::size_t noted = 0;
    while (record_next(&cursor, &record)) {
        const std::uint8_t* identifier = record.bytes + record_fixed_part;
        const std::uint32_t extent = read_le32(record.bytes, record_fixed_part, record_extent);
        if (record.is_directory) {
            std::memcpy(notes + noted, &extent, 4);
            notes[noted + 4] = record.name_length;
            std::memcpy(notes + noted + subdir_note_fixed, identifier, record.name_length);
            noted += subdir_note_fixed + record.name_length;
        } else {
            iso_file_entry* entry = &dir->files[dir->file_count++];
            name_copy(entry->name, identifier, record.name_length);
            name_strip_version(entry->name);
            entry->extent = extent;
            entry->size = read_le32(record.bytes, record_fixed_part, record_data_length);
        }
    }
}

// The directory's sectors in one buffer of whole sectors (mem_alloc), the walk's length in
// `out_length`; null when the directory is refused or cannot be read. Only its own first
// record, in its first sector, says how long a directory is, so that sector is read alone and
// the rest once the length is checked; each sector counts as read before it is read. So no
// sector is read twice or past the directory, whatever a parent's record claims.
std::uint8_t* dir_sectors_read(iso_tree_reader* tree, std::uint32_t extent, std::size_t* out_length)
{
    const std::uint32_t block = tree->block;
    if (extent >= tree->sectors || block > max_block)
        return nullptr;
    const std::uint64_t room = tree->sectors - extent;
    std::uint8_t first[max_block];
    if (extent_set_add(&tree->read, extent, 1) != EXTENT_ADDED ||
        disc_image_read_sectors(tree->image, extent, 1, first) != 1)
        return nullptr;
    const std::uint32_t length = read_le32(first, block, record_data_length);
    if (length > iso_max_dir_length)
        return nullptr;
    const std::uint32_t needed = length == 0 ? 1 : sectors_for(length, block);
    if (needed > room || (needed > 1 && extent_set_add(&tree->read, extent + 1, needed - 1) != EXTENT_ADDED))
        return nullptr;
    auto bytes = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(needed) * block);
    if (!bytes)
        return nullptr;
    std::memcpy(bytes.get(), first, block);
    if (needed > 1 && disc_image_read_sectors(tree->image, extent + 1, needed - 1, bytes.get() + block) != 1)
        return nullptr;
    *out_length = length;
    return bytes.release();
}

// The directory's node, with its files, and the notes of its subdirectories: where the whole
// read and the level read share every rule. The node has room for the subdirectories' nodes
// when `with_subdirs`. Null, with nothing held, when the directory is refused or unreadable.
iso_dir* dir_level_read(iso_tree_reader* tree, const char* name, std::uint32_t name_length, std::uint32_t extent,
                        bool with_subdirs, iso_subdir_notes* out_subdirs)
{
    if (tree->depth > iso_max_depth)
        return nullptr;
    std::size_t walk_end = 0;
    mem_ptr<std::uint8_t> bytes(dir_sectors_read(tree, extent, &walk_end));
    if (!bytes)
        return nullptr;

    std::uint32_t files = 0;
    std::uint32_t subdirs = 0;
    std::size_t notes_size = 0;
    record_cursor counter = records_after_first_two(bytes.get(), walk_end, tree->block);
    dir_record record;
    while (record_next(&counter, &record)) {
        if (!record.is_directory) {
            ++files;
            continue;
        }
        // Extent 0 would mean "the root" to the reader: a loop, never a real directory.
        const std::uint32_t child = read_le32(record.bytes, record_fixed_part, record_extent);
        if (child == 0 || (tree->second_layer && child <= primary_descriptor_sector))
            return nullptr;
        ++subdirs;
        notes_size += subdir_note_fixed + record.name_length;
    }

    dir_ptr dir(dir_node_alloc(files, with_subdirs ? subdirs : 0));
    if (!dir)
        return nullptr;
    name_copy(dir->name, name, name_length);
    mem_ptr<std::uint8_t> notes;
    if (subdirs != 0) {
        notes = mem_alloc_owned<std::uint8_t>(notes_size);
        if (!notes)
            return nullptr;
    }
    dir_fill(tree, dir.get(), bytes.get(), walk_end, notes.get());
    *out_subdirs = {notes.release(), notes_size, subdirs};
    return dir.release();
}

iso_dir* dir_read(iso_tree_reader* tree, const char* name, std::uint32_t name_length, std::uint32_t extent)
{
    iso_subdir_notes notes{};
    // While the subtree below is read, only the notes of this directory's subdirectories are
    // held, not its sectors: a chain of long directories costs its names, not its length.
    dir_ptr dir(dir_level_read(tree, name, name_length, extent, true, &notes));
    if (!dir)
        return nullptr;
    mem_ptr<std::uint8_t> notes_held(notes.bytes);

    ++tree->depth;
    std::size_t at = 0;
    std::uint32_t left_out = 0;
    iso_subdir_ref child_ref;
    while (iso_subdir_next(&notes, &at, &child_ref) && stop_requested() == 0) {
        // Real second layers give a folder the root's extent: its entries are listed once.
        if (tree->second_layer && extent_set_holds(&tree->read, child_ref.extent)) {
            ++left_out;
            continue;
        }
        iso_dir* child = dir_read(tree, child_ref.name, child_ref.name_length, child_ref.extent);
        if (!child)
            break;
        dir->subdirs[dir->subdir_count++] = child;
    }
    --tree->depth;
    if (dir->subdir_count + left_out != notes.count)
        return nullptr;
    return dir.release();
}

// Starts a reader and, for `extent` 0, takes the root's extent from the primary volume
// descriptor. False when there is no block size or the descriptor cannot be read.
bool reader_start(disc_image image, bool second_layer, iso_tree_reader* tree, std::uint32_t* extent)
{
    *tree = {image, disc_image_sector_size(image), disc_image_sector_count(image), extent_set{}, 0, second_layer};
    if (tree->block == 0)
        return false;
    // Sector numbers are 32-bit: whatever lies beyond is never addressed.
    if (tree->sectors > std::uint64_t{UINT32_MAX} + 1)
        tree->sectors = std::uint64_t{UINT32_MAX} + 1;
    if (*extent != 0)
        return true;
    mem_ptr<std::uint8_t> descriptor = mem_alloc_owned<std::uint8_t>(tree->block);
    if (!descriptor || disc_image_read_sectors(image, primary_descriptor_sector, 1, descriptor.get()) != 1)
        return false;
    *extent = read_le32(descriptor.get(), tree->block, descriptor_root_extent);
    return !(second_layer && *extent <= primary_descriptor_sector);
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
    iso_tree_reader tree;
    if (!reader_start(image, second_layer, &tree, &extent))
        return nullptr;
    iso_dir* dir = dir_read(&tree, name, name_length, extent);
    extent_set_free(&tree.read);
    return dir;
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

bool iso_tree_reader_begin(disc_image image, iso_tree_reader* reader, std::uint32_t* out_root_extent)
{
    if (!reader || !out_root_extent)
        return false;
    std::uint32_t extent = 0;
    if (!reader_start(image, false, reader, &extent))
        return false;
    *out_root_extent = extent;
    return true;
}

void iso_tree_reader_end(iso_tree_reader* reader)
{
    if (reader)
        extent_set_free(&reader->read);
}

iso_dir* iso_read_level(iso_tree_reader* reader, const char* name, std::uint32_t name_length, std::uint32_t extent,
                        std::uint32_t depth, iso_subdir_notes* out_subdirs)
{
    if (!reader || !out_subdirs || (!name && name_length != 0))
        return nullptr;
    reader->depth = depth;
    return dir_level_read(reader, name, name_length, extent, false, out_subdirs);
}

bool iso_subdir_next(const iso_subdir_notes* notes, std::size_t* at, iso_subdir_ref* out)
{
    if (!notes || !notes->bytes || !at || *at > notes->size || notes->size - *at < subdir_note_fixed)
        return false;
    const std::uint8_t* note = notes->bytes + *at;
    const std::uint8_t name_length = note[4];
    if (name_length > notes->size - *at - subdir_note_fixed)
        return false;
    std::memcpy(&out->extent, note, 4);
    out->name_length = name_length;
    name_copy(out->name, note + subdir_note_fixed, name_length);
    *at += subdir_note_fixed + name_length;
    return true;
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
