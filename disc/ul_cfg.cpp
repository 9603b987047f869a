/*
 * Reads the game list of a USB drive and works out the file names of each game's parts.
 * ul_cfg_read loads the whole file and turns each 64-byte entry into a ul_game through
 * ul_entry_parse, which also judges whether the entry can name its parts. ul_part_name then joins
 * the checksum of the name, the ID and the part number.
 */
#include "disc/ul_cfg.h"

#include "platform/host_file.h"
#include "platform/owned.h"

#include <cstdio>
#include <cstring>

namespace {

struct crc_table {
    std::uint32_t entry[256];
};

// The loader's table: entry 255 - t is t shifted through eight steps that feed the polynomial
// back when the top bit is clear (the common CRC feeds it back when the bit is set).
crc_table make_crc_table()
{
    crc_table table{};
    for (std::uint32_t t = 0; t < 256; ++t) {
        std::uint32_t crc = t << 24;
        // For t = 254 the top bit is set for seven steps, which shift everything out; the eighth
        // finds it clear and leaves 0x04C11DB7 in entry 1.
        for (int step = 0; step < 8; ++step)
            crc = (crc & 0x80000000u) ? crc << 1 : (crc << 1) ^ 0x04C11DB7u;
        table.entry[255 - t] = crc;
    }
    return table;
}

bool id_byte_allowed(unsigned char c)
{
    return c > 0x20 && c < 0x7F && c != '/' && c != '\\' && c != ':' && c != '*' && c != '?' && c != '"' &&
           c != '<' && c != '>' && c != '|';
}

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::uint32_t ul_name_crc(const char* name)
{
    static const crc_table table = make_crc_table();
    // The register starts where building the table left it, the value computed for t = 255,
    // which is 0.
    std::uint32_t crc = table.entry[0];
    // Runs one step past the field so that a name filling all 32 bytes still gets its closing
    // zero; `name[32]` itself is not read. An empty name takes a single step and gives 0.
    for (std::uint32_t i = 0; i <= ul_name_size; ++i) {
        const unsigned char byte = i < ul_name_size ? static_cast<unsigned char>(name[i]) : 0;
        crc = table.entry[byte ^ (crc >> 24)] ^ (crc << 8);
        if (byte == 0)
            break;
    }
    return crc;
}

void ul_part_name(const ul_game& game, std::uint32_t index, char* out)
{
    // The mask holds the number to two digits, so the name fits ul_part_name_size; part 10 ends in
    // "0a".
    std::snprintf(out, ul_part_name_size, "ul.%08X.%s.%02x", static_cast<unsigned>(ul_name_crc(game.name)), game.id,
                  static_cast<unsigned>(index & 0xFF));
}

ul_game ul_entry_parse(const std::uint8_t* entry)
{
    ul_game game{};
    std::memcpy(game.name, entry, ul_name_size);
    // The field may use all its bytes, so the copy has one more for the NUL. The same holds for
    // the ID.
    game.name[ul_name_size] = '\0';
    std::memcpy(game.id, entry + ul_id_offset, ul_id_size);
    game.id[ul_id_size] = '\0';
    game.parts = entry[ul_parts_offset];
    game.media = entry[ul_media_offset];
    const std::size_t id_length = std::strlen(game.id);
    bool id_sound = id_length > 0 && std::strcmp(game.id, ".") != 0 && std::strcmp(game.id, "..") != 0;
    // Checks up to the first NUL only; bytes after it in the field play no part in the file name.
    for (std::size_t i = 0; i < id_length && id_sound; ++i)
        id_sound = id_byte_allowed(static_cast<unsigned char>(game.id[i]));
    game.sound = id_sound && game.parts > 0;
    return game;
}

ul_cfg_result ul_cfg_read(const char* path, ul_game** out_games, std::uint32_t* out_count)
{
    host_file file;
    if (!path || !host_file_open(path, &file))
        return UL_CFG_MISSING;
    // Closes the file on every return from here on.
    struct file_closer {
        host_file file;
        ~file_closer() { host_file_close(file); }
    } closer{file};
    std::uint64_t size = 0;
    if (!host_file_size(file, &size))
        return UL_CFG_UNREADABLE;
    // The limit of 4096 entries caps the size at 262144 bytes, so the casts to 32 bits below lose
    // nothing.
    if (size % ul_entry_size != 0 || size / ul_entry_size > ul_entries_max)
        return UL_CFG_DAMAGED;
    const auto count = static_cast<std::uint32_t>(size / ul_entry_size);
    if (count == 0) {
        *out_games = nullptr;
        *out_count = 0;
        return UL_CFG_OK;
    }
    mem_ptr<std::uint8_t> bytes = mem_alloc_owned<std::uint8_t>(static_cast<std::size_t>(size));
    mem_ptr<ul_game> games = mem_alloc_owned<ul_game>(std::size_t{count} * sizeof(ul_game));
    if (!bytes || !games)
        return UL_CFG_NO_MEMORY;
    std::uint32_t got = 0;
    if (host_file_read_at(file, 0, bytes.get(), static_cast<std::uint32_t>(size), &got) != HOST_READ_DONE || got != size)
        return UL_CFG_UNREADABLE;
    // Entries that are not sound are kept as well, so a caller must look at `sound` before using
    // the part names.
    for (std::uint32_t i = 0; i < count; ++i)
        games.get()[i] = ul_entry_parse(bytes.get() + std::size_t{i} * ul_entry_size);
    *out_games = games.release();
    *out_count = count;
    return UL_CFG_OK;
}

bool ul_cfg_path(const char* path)
{
    if (!path)
        return false;
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
#if defined(_WIN32)
        if (*c == '/' || *c == '\\' || *c == ':')
            name = c + 1;
#else
        if (*c == '/')
            name = c + 1;
#endif
    }
    static constexpr char wanted[] = "ul.cfg";
    // `sizeof wanted` includes the NUL, so "ul.cfg2" fails at its last character. A shorter name
    // fails at its own NUL, before anything beyond it is read.
    for (std::size_t i = 0; i < sizeof wanted; ++i)
        if (lower_ascii(name[i]) != wanted[i])
            return false;
    return true;
}
