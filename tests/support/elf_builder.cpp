/*
 * Lays out an ELF file by appending to one growing byte vector and patching the header fields once
 * each offset is known. build does the work from a layout and returns the bytes with the offsets
 * it chose, while executable and module are fixed layouts passed through it. far_table_executable
 * edits a finished file from executable. Data bytes come from a generator driven by the seed, so
 * equal arguments give equal files.
 */
#include "tests/support/elf_builder.h"

namespace elf_builder {

namespace {

void align(bytes& b, std::size_t to)
{
    while (b.size() % to != 0)
        b.push_back(0);
}

// Repeatable filler from a linear congruential generator in wrapping 32-bit arithmetic. The top
// byte is taken because the low bits of such a generator repeat after short periods.
void append_pattern(bytes& b, std::uint32_t size, unsigned seed)
{
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<std::uint8_t>(x >> 24));
    }
}

}  // namespace

// Grows the buffer with zeros when the field lies past its end, unlike get_le32, which throws
// there.
void put_le16(bytes& b, std::size_t offset, std::uint16_t value)
{
    if (b.size() < offset + 2)
        b.resize(offset + 2, 0);
    b[offset] = static_cast<std::uint8_t>(value);
    b[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(bytes& b, std::size_t offset, std::uint32_t value)
{
    if (b.size() < offset + 4)
        b.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le32(const bytes& b, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | b.at(offset + static_cast<std::size_t>(i));
    return v;
}

built build(const layout& plan)
{
    // Value-initialised, so section_headers and names_offset stay 0 when the plan has no sections.
    built out{};
    bytes& f = out.file;
    f.assign(52, 0);
    f[0] = 0x7F;
    f[1] = 'E';
    f[2] = 'L';
    f[3] = 'F';
    f[4] = 1;  // ELF32
    f[5] = 1;  // little-endian
    f[6] = 1;
    put_le16(f, 0x10, 2);  // ET_EXEC
    put_le16(f, 0x12, 8);  // EM_MIPS
    put_le32(f, 0x14, 1);
    put_le32(f, 0x18, plan.entry);
    put_le32(f, 0x1C, plan.segments.empty() ? 0 : 52);
    put_le16(f, 0x28, 52);
    put_le16(f, 0x2A, 32);
    put_le16(f, 0x2C, static_cast<std::uint16_t>(plan.segments.size()));
    put_le16(f, 0x2E, 40);
    // The program header table gets its full space before any data is appended, because its
    // entries are filled in while the data after it grows.
    f.resize(52 + 32 * plan.segments.size(), 0);

    unsigned seed = plan.seed;
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        align(f, 16);
        const segment_spec& s = plan.segments[i];
        const auto offset = static_cast<std::uint32_t>(f.size());
        out.segment_offsets.push_back(offset);
        // Each piece of data takes the next seed, so segments and sections differ from one another
        // within a file.
        append_pattern(f, s.file_size, seed++);
        const std::size_t ph = 52 + 32 * i;
        put_le32(f, ph + 0, s.type);
        put_le32(f, ph + 4, offset);
        put_le32(f, ph + 8, s.vaddr);
        put_le32(f, ph + 12, s.vaddr);
        put_le32(f, ph + 16, s.file_size);
        // The memory size equals the file size, so no segment has a zero-filled tail.
        put_le32(f, ph + 20, s.file_size);
        put_le32(f, ph + 24, s.flags);
        put_le32(f, ph + 28, 16);
    }

    if (!plan.sections.empty()) {
        for (const section_spec& s : plan.sections) {
            align(f, 16);
            out.section_offsets.push_back(static_cast<std::uint32_t>(f.size()));
            append_pattern(f, s.size, seed++);
        }
        align(f, 16);
        out.names_offset = static_cast<std::uint32_t>(f.size());
        std::vector<std::uint32_t> name_at;
        // Offset 0 of the name table is the empty name, which the null section header refers to.
        f.push_back(0);
        for (const section_spec& s : plan.sections) {
            name_at.push_back(static_cast<std::uint32_t>(f.size() - out.names_offset));
            f.insert(f.end(), s.name.begin(), s.name.end());
            f.push_back(0);
        }
        // For .symtab and .strtab the names start at 1 and 9, so .shstrtab starts at 17 and the
        // table takes 27 bytes.
        const auto names_name = static_cast<std::uint32_t>(f.size() - out.names_offset);
        const std::string shstrtab = ".shstrtab";
        f.insert(f.end(), shstrtab.begin(), shstrtab.end());
        f.push_back(0);
        const auto names_size = static_cast<std::uint32_t>(f.size() - out.names_offset);

        align(f, 16);
        out.section_headers = static_cast<std::uint32_t>(f.size());
        // Two more than the named sections: the null header in front and the name table's own
        // header at the end.
        const std::size_t count = plan.sections.size() + 2;
        f.resize(f.size() + 40 * count, 0);
        for (std::size_t i = 0; i < plan.sections.size(); ++i) {
            // Index 0 is left zeroed as the null header, so section i uses header i + 1.
            const std::size_t sh = out.section_headers + 40 * (i + 1);
            put_le32(f, sh + 0, name_at[i]);
            put_le32(f, sh + 4, plan.sections[i].name == ".symtab" ? 2 : 3);
            put_le32(f, sh + 16, out.section_offsets[i]);
            put_le32(f, sh + 20, plan.sections[i].size);
        }
        const std::size_t names_header = out.section_headers + 40 * (count - 1);
        put_le32(f, names_header + 0, names_name);
        put_le32(f, names_header + 4, 3);
        put_le32(f, names_header + 16, out.names_offset);
        put_le32(f, names_header + 20, names_size);
        put_le32(f, 0x20, out.section_headers);
        put_le16(f, 0x30, static_cast<std::uint16_t>(count));
        // The index of the name table's header, which is the last one: 3 when there are two named
        // sections.
        put_le16(f, 0x32, static_cast<std::uint16_t>(count - 1));
    }
    // Only extends: a min_size below the natural size changes nothing.
    if (f.size() < plan.min_size)
        append_pattern(f, static_cast<std::uint32_t>(plan.min_size - f.size()), seed++);
    return out;
}

bytes executable(std::uint32_t min_size, unsigned seed)
{
    layout plan;
    // Flags 5 are read and execute, 6 read and write. The first segment ends at 0x00100258, below
    // the second, and its data lands at file offset 128. With the two sections the file takes 1248
    // bytes before any padding.
    plan.segments = {{1, 0x00100000, 5, 600}, {1, 0x00100400, 6, 200}};
    plan.sections = {{".symtab", 64}, {".strtab", 40}};
    plan.min_size = min_size;
    plan.seed = seed;
    return build(plan).file;
}

bytes module(std::uint32_t min_size, unsigned seed)
{
    layout plan;
    plan.segments = {{1, 0, 7, 500}};
    plan.entry = 0;
    plan.min_size = min_size;
    plan.seed = seed;
    return build(plan).file;
}

bytes far_table_executable(std::uint32_t table_at, std::uint32_t size, unsigned seed)
{
    bytes b = executable(size, seed);
    const std::uint32_t table_size = 32 * 2;  // the two program headers of executable()
    // Copies over whatever data lies at table_at and leaves the table at 52 in place. The file is
    // not extended: at() throws if the copy would pass its end.
    for (std::uint32_t i = 0; i < table_size; ++i)
        b.at(table_at + i) = b[52 + i];
    put_le32(b, 0x1C, table_at);
    return b;
}

}  // namespace elf_builder
