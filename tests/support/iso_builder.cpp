#include "tests/support/iso_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace iso_builder {

namespace {

// ISO 9660 stores such numbers twice, little-endian and then big-endian: 0x12345678 becomes 78 56
// 34 12 12 34 56 78.
void put_both_endian32(bytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        out[at + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The same double form in four bytes: 2048 becomes 00 08 08 00.
void put_both_endian16(bytes& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
    out[at + 2] = static_cast<std::uint8_t>(value >> 8);
    out[at + 3] = static_cast<std::uint8_t>(value);
}

// Gives 0 for no bytes, so callers that need a sector of their own for empty data raise the result
// to 1.
std::uint32_t sectors_for(std::size_t size, std::uint32_t block)
{
    return static_cast<std::uint32_t>((size + block - 1) / block);
}

// Bytes a directory's records take once packed into sectors.
std::uint32_t directory_sectors(const std::vector<bytes>& records, std::uint32_t block)
{
    // The packing must stay the same as in put_directory, since build_tree reserves space by this
    // count. A record never crosses a sector: with 48-byte records, 42 fill 2016 of 2048 bytes and
    // the 43rd starts a new sector.
    std::uint32_t sectors = 1;
    std::size_t used = 0;
    for (const bytes& r : records) {
        if (used + r.size() > block) {
            ++sectors;
            used = 0;
        }
        used += r.size();
    }
    return sectors;
}

// The parent is an index because the list still grows while directories are being placed, which
// would invalidate pointers into it. The root is its own parent, at index 0.
struct placed_dir {
    const dir_spec* source;
    std::string path;
    std::uint32_t extent;
    std::uint32_t sectors;
    std::size_t parent;  // index in the placement list
};

// The extent and size lists run parallel to dir.dirs and dir.files. Record lengths do not depend
// on these values, so build_tree can first call this with zeros to measure a directory.
std::vector<bytes> records_of(const dir_spec& dir, const std::vector<std::uint32_t>& sub_extents,
                              const std::vector<std::uint32_t>& sub_sizes, const std::vector<std::uint32_t>& file_extents,
                              std::uint32_t self_extent, std::uint32_t self_size, std::uint32_t parent_extent,
                              std::uint32_t parent_size)
{
    std::vector<bytes> records;
    // A directory lists itself under the one-byte name 0 and its parent under the name 1. The
    // explicit length is needed because a plain string would end at the zero byte.
    records.push_back(dir_record(self_extent, self_size, 2, std::string_view("\0", 1)));
    records.push_back(dir_record(parent_extent, parent_size, 2, std::string_view("\1", 1)));
    // Tools sort records by name; tests list them in the order they want on disc.
    for (std::size_t i = 0; i < dir.files.size(); ++i)
        records.push_back(dir_record(file_extents[i], static_cast<std::uint32_t>(dir.files[i].data.size()), 0,
                                     dir.files[i].identifier));
    for (std::size_t i = 0; i < dir.dirs.size(); ++i)
        records.push_back(dir_record(sub_extents[i], sub_sizes[i], 2, dir.dirs[i].identifier));
    return records;
}

}  // namespace

volume volume_new(std::uint32_t block, std::uint32_t sectors)
{
    return volume{block, bytes(static_cast<std::size_t>(block) * sectors, 0), {}};
}

void volume_put(volume& v, std::uint32_t sector, std::size_t offset, const bytes& source)
{
    std::size_t at = static_cast<std::size_t>(sector) * v.block + offset;
    // Growth is rounded up to a whole block, so size divided by block stays an exact sector count.
    // 3000 bytes at sector 20 of a 2048-byte volume end at 43960, and the data grows to 45056, or
    // 22 sectors.
    if (v.data.size() < at + source.size()) {
        std::size_t end = at + source.size();
        v.data.resize((end + v.block - 1) / v.block * v.block, 0);
    }
    std::memcpy(v.data.data() + at, source.data(), source.size());
}

void volume_put_le32(volume& v, std::uint32_t sector, std::size_t offset, std::uint32_t value)
{
    volume_put(v, sector, offset,
               bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

bytes dir_record(std::uint32_t extent, std::uint32_t size, std::uint8_t flags, std::string_view identifier)
{
    std::size_t length = 33 + identifier.size();
    // Records have an even length, and that length must fit in the first byte. An identifier of
    // 221 characters gives 254; one of 222 gives 255, is rounded to 256 and throws.
    length += length % 2;
    if (length > 255)
        throw std::invalid_argument("identifier too long for a directory record");
    bytes r(length, 0);
    r[0] = static_cast<std::uint8_t>(length);
    put_both_endian32(r, 2, extent);
    put_both_endian32(r, 10, size);
    r[18] = 126;  // recording date: 2026-01-01 00:00:00 GMT
    r[19] = 1;
    r[20] = 1;
    r[25] = flags;
    put_both_endian16(r, 28, 1);  // volume sequence number
    r[32] = static_cast<std::uint8_t>(identifier.size());
    std::memcpy(r.data() + 33, identifier.data(), identifier.size());
    return r;
}

// Writes the primary descriptor to sector 16 and the terminator to sector 17, replacing what was
// there, so it can be called again after a volume has been changed.
void put_descriptor(volume& v, std::uint32_t root_extent, std::uint32_t root_size, std::uint16_t block_size_field)
{
    bytes pvd(2048, 0);
    const char ident[] = "CD001";
    pvd[0] = 1;
    std::memcpy(pvd.data() + 1, ident, 5);
    pvd[6] = 1;
    // Text fields are padded with spaces, not zeros, so the field is filled before the name is
    // copied in.
    std::memset(pvd.data() + 8, ' ', 32);
    std::memcpy(pvd.data() + 8, "PLAYSTATION", 11);
    std::memset(pvd.data() + 40, ' ', 32);
    std::memcpy(pvd.data() + 40, "QUORVANE_TEST", 13);
    // The volume's sector count, taken from the data as it is now; a later resize leaves it out of
    // date until this runs again.
    put_both_endian32(pvd, 80, static_cast<std::uint32_t>(v.data.size() / v.block));
    put_both_endian16(pvd, 120, 1);
    put_both_endian16(pvd, 124, 1);
    put_both_endian16(pvd, 128, block_size_field);
    bytes root = dir_record(root_extent, root_size, 2, std::string_view("\0", 1));
    // The root's record has a one-byte identifier and is therefore exactly 34 bytes, the space the
    // descriptor keeps for it.
    std::memcpy(pvd.data() + 156, root.data(), 34);
    pvd[881] = 1;
    bytes terminator(2048, 0);
    terminator[0] = 255;
    std::memcpy(terminator.data() + 1, ident, 5);
    terminator[6] = 1;
    // Descriptors are 2048 bytes whatever the block; the rest of a larger block stays zero.
    volume_put(v, 16, 0, pvd);
    volume_put(v, 17, 0, terminator);
}

// Returns the number of sectors used. Filling the tail with zeros matters because a zero length
// byte is what ends the records of a sector.
std::uint32_t put_directory(volume& v, std::uint32_t extent, const std::vector<bytes>& records)
{
    std::uint32_t sector = extent;
    std::size_t used = 0;
    for (const bytes& r : records) {
        if (used + r.size() > v.block) {
            ++sector;
            used = 0;
        }
        volume_put(v, sector, used, r);
        used += r.size();
    }
    // The rest of the last sector is zeros, as on disc.
    volume_put(v, sector, used, bytes(v.block - used, 0));
    return sector - extent + 1;
}

volume build_tree(const dir_spec& root, std::uint32_t block)
{
    // Pass 1: every directory's place and size. Sizes depend on identifiers only.
    std::vector<placed_dir> dirs;
    dirs.push_back({&root, "", 0, 0, 0});
    // The list grows as it is walked, giving breadth-first order: a parent comes before its
    // children, and siblings keep their order in the tree. Entries are reached by index because
    // push_back may move them.
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        const dir_spec& dir = *dirs[i].source;
        std::vector<std::uint32_t> zeros_sub(dir.dirs.size(), 0), zeros_files(dir.files.size(), 0);
        dirs[i].sectors = directory_sectors(records_of(dir, zeros_sub, zeros_sub, zeros_files, 0, 0, 0, 0), block);
        for (const dir_spec& child : dir.dirs)
            dirs.push_back({&child, dirs[i].path + child.identifier + "/", 0, 0, i});
    }
    // Directories follow the two descriptors directly. A root holding a 3000-byte file and one
    // subdirectory with an empty file gives extents 18 and 19 for the directories, 20 for the
    // first file and 22 for the second.
    std::uint32_t next = 18;
    for (placed_dir& d : dirs) {
        d.extent = next;
        next += d.sectors;
    }
    volume v = volume_new(block, next);
    std::vector<std::vector<std::uint32_t>> file_extents(dirs.size());
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        for (const file_spec& f : dirs[i].source->files) {
            file_extents[i].push_back(next);
            v.placed.emplace_back(dirs[i].path + f.identifier, next);
            // An empty file writes nothing but still takes a sector below, so no two files share
            // an extent.
            if (!f.data.empty())
                volume_put(v, next, 0, f.data);
            next += std::max<std::uint32_t>(1, sectors_for(f.data.size(), block));
        }
        // Directory paths end in a slash, and the root's path is the empty string.
        v.placed.emplace_back(dirs[i].path, dirs[i].extent);
    }
    // Pass 2: the records, now that every extent is known.
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        const placed_dir& d = dirs[i];
        const placed_dir& parent = dirs[d.parent];
        std::vector<std::uint32_t> sub_extents, sub_sizes;
        for (std::size_t j = 0; j < dirs.size(); ++j)
            if (j != 0 && dirs[j].parent == i) {
                sub_extents.push_back(dirs[j].extent);
                sub_sizes.push_back(dirs[j].sectors * block);
            }
        put_directory(v, d.extent,
                      records_of(*d.source, sub_extents, sub_sizes, file_extents[i], d.extent, d.sectors * block,
                                 parent.extent, parent.sectors * block));
    }
    // Mastering tools pad the end with 150 sectors; the reader counts on that when it takes
    // eight sectors of a directory that lies near the end.
    v.data.resize(std::max<std::size_t>(v.data.size(), static_cast<std::size_t>(next + 150) * block), 0);
    put_descriptor(v, dirs[0].extent, dirs[0].sectors * block, static_cast<std::uint16_t>(block));
    return v;
}

// A and B in each directory point to the same next directory, so the number of paths doubles at
// each level while the directories grow by one: 3 levels make 4 directories but 8 paths to the
// leaf. Nothing is added to placed, so file_extent finds no path in this volume.
volume shared_directory_chain(std::uint32_t levels)
{
    constexpr std::uint32_t first = 18;
    volume v = volume_new(2048, first + levels + 1 + 150);
    for (std::uint32_t level = 0; level <= levels; ++level) {
        const std::uint32_t here = first + level;
        std::vector<bytes> records = {dir_record(here, 2048, 2, std::string_view("\0", 1)),
                                      dir_record(level == 0 ? here : here - 1, 2048, 2, std::string_view("\1", 1))};
        if (level < levels) {
            records.push_back(dir_record(here + 1, 2048, 2, "A"));
            records.push_back(dir_record(here + 1, 2048, 2, "B"));
        } else {
            // The leaf's one byte lies in the sector right after the last directory, which is
            // already there as zeros.
            records.push_back(dir_record(first + levels + 1, 1, 0, "LEAF.BIN;1"));
        }
        put_directory(v, here, records);
    }
    put_descriptor(v, first, 2048, 2048);
    return v;
}

std::uint32_t file_extent(const volume& v, const std::string& path)
{
    for (const auto& [name, extent] : v.placed)
        if (name == path)
            return extent;
    // Marks the test as failed but does not stop it; the caller goes on with extent 0.
    ADD_FAILURE() << "nothing placed at " << path;
    return 0;
}

// Returns a byte offset into the volume's data, ready for patching a field. It searches the
// directory's first sector only, stepping by each record's length byte until that byte is 0.
std::size_t record_offset(const volume& v, std::uint32_t extent, std::string_view identifier)
{
    const std::size_t start = static_cast<std::size_t>(extent) * v.block;
    for (std::size_t at = start; at + 33 <= start + v.block && v.data[at] != 0; at += v.data[at])
        if (std::string_view(reinterpret_cast<const char*>(&v.data[at + 33]), v.data[at + 32]) == identifier)
            return at;
    ADD_FAILURE() << "no record " << identifier << " in the directory at " << extent;
    // After the failure is recorded, the caller gets the offset of the directory's first record.
    return start;
}

// Moves the root to the end of the volume, with its first sector copied and the others filled with
// the given byte. A length of 5000 takes 3 sectors: one copied and two filled. The volume is
// passed by value, so the caller's own is untouched.
volume with_long_root(volume v, std::uint32_t length, std::uint8_t fill)
{
    const std::size_t descriptor = static_cast<std::size_t>(16) * v.block;
    std::uint32_t old_root = 0;
    // Reads the little-endian half of the extent in the descriptor's root record, bytes 158 to
    // 161, from the highest down.
    for (std::size_t i = 4; i > 0; --i)
        old_root = old_root << 8 | v.data[descriptor + 157 + i];
    const std::size_t old_at = static_cast<std::size_t>(old_root) * v.block;
    // A copy, because volume_put below may reallocate the data it comes from.
    const bytes first(v.data.begin() + static_cast<std::ptrdiff_t>(old_at),
                      v.data.begin() + static_cast<std::ptrdiff_t>(old_at + v.block));
    const std::uint32_t root = static_cast<std::uint32_t>(v.data.size() / v.block);
    const std::uint32_t sectors = std::max<std::uint32_t>(1, sectors_for(length, v.block));
    volume_put(v, root, 0, first);
    if (sectors > 1)
        volume_put(v, root + 1, 0, bytes(static_cast<std::size_t>(sectors - 1) * v.block, fill));
    const std::size_t self = static_cast<std::size_t>(root) * v.block;
    // The copied sector still describes the old place, so its own record gets the new extent and
    // length.
    put_both_endian32(v.data, self + 2, root);
    put_both_endian32(v.data, self + 10, length);
    v.data.resize(v.data.size() + static_cast<std::size_t>(150) * v.block, 0);
    // Comes after the padding is added, so the sector count includes it.
    put_descriptor(v, root, length, static_cast<std::uint16_t>(v.block));
    return v;
}

// Nests directories D0, D1 and so on, each really one sector long, then overwrites the size in
// each parent's record and in the descriptor with the claimed length. The records that directories
// hold for themselves keep the true size.
volume claimed_length_chain(std::uint32_t levels, std::uint32_t claimed)
{
    dir_spec root;
    dir_spec* at = &root;
    for (std::uint32_t i = 0; i < levels; ++i) {
        at->dirs.push_back({"D" + std::to_string(i), {}, {}});
        // The pointer stays valid because each directory receives only this one child, so its
        // vector does not grow again.
        at = &at->dirs.back();
    }
    at->files.push_back({"LEAF.BIN;1", bytes(100, 0x4C)});
    volume v = build_tree(root, 2048);
    std::string path;
    std::uint32_t parent = file_extent(v, "");
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::string identifier = "D" + std::to_string(i);
        // Byte 10 of a record is its size field. The lookup needs the parent's extent, so the loop
        // walks down from the root and leaves parent at the deepest directory.
        put_both_endian32(v.data, record_offset(v, parent, identifier) + 10, claimed);
        path += identifier + "/";
        parent = file_extent(v, path);
    }
    // Every claim, read from any of the directories, lies inside the volume.
    const std::size_t needed = (static_cast<std::size_t>(parent) + sectors_for(claimed, v.block) + 1) * v.block;
    v.data.resize(std::max(v.data.size(), needed), 0);
    put_descriptor(v, file_extent(v, ""), claimed, 2048);
    return v;
}

// Any block size other than 2336 or 2324 maps to the plain layout, which image_bytes then accepts
// only for 2048.
sector_format format_for(std::uint32_t block)
{
    return block == 2336 ? SECTOR_FORMAT_MODE2 : block == 2324 ? SECTOR_FORMAT_MODE2_FORM2 : SECTOR_FORMAT_ISO;
}

bytes image_bytes(const volume& v, sector_format format)
{
    static const std::uint32_t data_offset[10] = {0, 0, 16, 16, 24, 24, 16, 16, 24, 24};
    static const std::uint32_t data_size[10] = {0, 2048, 2048, 2336, 2048, 2324, 2048, 2336, 2048, 2324};
    if (format < SECTOR_FORMAT_ISO || format > SECTOR_FORMAT_MODE2_FORM2_SUB || data_size[format] != v.block)
        throw std::invalid_argument("volume block does not match the sector layout");
    if (format == SECTOR_FORMAT_ISO)
        return v.data;
    const bool subchannel = format >= SECTOR_FORMAT_MODE1_SUB;
    const sector_format raw_format = subchannel ? static_cast<sector_format>(format - 4) : format;
    const std::size_t stride = subchannel ? 2448 : 2352;
    const std::size_t sectors = v.data.size() / v.block;
    bytes out(sectors * stride, 0);
    for (std::size_t s = 0; s < sectors; ++s) {
        std::uint8_t* raw = out.data() + s * stride;
        raw[0] = 0x00;
        std::memset(raw + 1, 0xFF, 10);
        raw[11] = 0x00;
        // Header: the sector's address as minutes, seconds, frames in BCD (150 frames of lead-in).
        std::size_t lba = s + 150;
        auto bcd = [](std::size_t n) { return static_cast<std::uint8_t>((n / 10) << 4 | (n % 10)); };
        raw[12] = bcd(lba / (60 * 75));
        raw[13] = bcd(lba / 75 % 60);
        raw[14] = bcd(lba % 75);
        raw[15] = raw_format == SECTOR_FORMAT_MODE1 ? 1 : 2;
        if (raw_format == SECTOR_FORMAT_MODE2_FORM1 || raw_format == SECTOR_FORMAT_MODE2_FORM2) {
            std::uint8_t submode = raw_format == SECTOR_FORMAT_MODE2_FORM2 ? 0x28 : 0x08;
            raw[18] = raw[22] = submode;
        }
        std::memcpy(raw + data_offset[format], v.data.data() + s * v.block, v.block);
        // EDC and ECC stay zero: no reader here checks them. The subchannel is never zero and
        // differs from sector to sector, so a reader that takes it for user data shows.
        for (std::size_t i = 2352; i < stride; ++i)
            raw[i] = static_cast<std::uint8_t>(0x80 | ((s + i) & 0x7F));
    }
    return out;
}

void write_image(const volume& v, sector_format format, const std::string& path)
{
    bytes image = image_bytes(v, format);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Rounds the data up to whole sectors, as the other functions expect: 5000 bytes become 6144. No
// paths are placed, so file_extent finds nothing here.
volume volume_from_iso(const bytes& iso)
{
    volume v{2048, iso, {}};
    v.data.resize((iso.size() + 2047) / 2048 * 2048, 0);
    return v;
}

volume files_sharing_sectors(std::uint32_t files, std::uint32_t first, std::uint32_t spread,
                             std::uint32_t config_sector, std::uint32_t sectors)
{
    const std::string config = "BOOT2 = cdrom0:\\F00000.ELF;1\r\n";
    const auto root_records = [&](std::uint32_t root_bytes) {
        std::vector<bytes> records = {dir_record(18, root_bytes, 2, std::string_view("\0", 1)),
                                      dir_record(18, root_bytes, 2, std::string_view("\1", 1))};
        records.push_back(dir_record(config_sector, static_cast<std::uint32_t>(config.size()), 0, "SYSTEM.CNF;1"));
        for (std::uint32_t i = 0; i < files; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "F%05u.ELF;1", i);
            records.push_back(dir_record(first + i % spread, 100, 0, name));
        }
        return records;
    };
    volume v = volume_new(2048, sectors);
    // Record lengths do not depend on the root's length: a first pass counts its sectors.
    const std::uint32_t root_sectors = put_directory(v, 18, root_records(0));
    if (18 + root_sectors > first)
        return {};
    put_directory(v, 18, root_records(root_sectors * 2048));
    put_descriptor(v, 18, root_sectors * 2048, 2048);
    volume_put(v, config_sector, 0, bytes(config.begin(), config.end()));
    return v;
}

}  // namespace iso_builder
