// The ELF check and the executable record, on exact files from the test builder: every edge of
// the check's rules, every header value that could lead a read outside the buffer, and every
// allocation failing once.
#include "exec/elf.h"
#include "exec/elf_checksum.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/elf_builder.h"
#include "tests/support/elf_record_ptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using elf_builder::built;
using elf_builder::bytes;
using elf_builder::layout;
using elf_builder::put_le16;
using elf_builder::put_le32;
using elf_builder::segment_spec;

namespace {

constexpr std::uint32_t PT_LOAD = 1;
// Stands for a program header that is not loaded: it takes a place in the table but must not be
// counted as a segment.
constexpr std::uint32_t PT_NOTE = 4;

// Builds a file with program headers but no sections. A segment is given as type, address, flags
// and size in the file; flags 5 are read and execute, 6 read and write, 7 all three.
bytes elf_of(std::vector<segment_spec> segments)
{
    layout plan;
    plan.segments = std::move(segments);
    return elf_builder::build(plan).file;
}

// Takes the file by value, so the shared constants below stay unchanged and patches can be nested,
// as in with16(with16(...)).
bytes with16(bytes b, std::size_t offset, std::uint16_t value)
{
    put_le16(b, offset, value);
    return b;
}

bytes with32(bytes b, std::size_t offset, std::uint32_t value)
{
    put_le32(b, offset, value);
    return b;
}

// Drops the end of the file while the header keeps its values, so the header may then describe a
// table that no longer fits.
bytes cut(bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}

// A heap block of exactly the buffer's size, so that the sanitizers see any read past its end.
struct exact_block {
    // Owned by the block until release() sets it to null; the destructor's mem_free then has
    // nothing to free.
    std::uint8_t* data;
    std::uint32_t size;
    explicit exact_block(const bytes& b) : data(static_cast<std::uint8_t*>(mem_alloc(b.size()))), size(static_cast<std::uint32_t>(b.size()))
    {
        // An empty vector may have a null data pointer, which must not be passed to memcpy even
        // for zero bytes.
        if (!b.empty())
            std::memcpy(data, b.data(), b.size());
    }
    ~exact_block() { mem_free(data); }
    // Gives the memory away without freeing it. Call it only after a record has taken the buffer
    // over, or the block leaks.
    std::uint8_t* release()
    {
        std::uint8_t* d = data;
        data = nullptr;
        return d;
    }
    // Two copies would free the same memory twice.
    exact_block(const exact_block&) = delete;
    exact_block& operator=(const exact_block&) = delete;
};

// A record over a copy of `b`; the copy is released here when creation refuses it.
record_ptr record_of(const bytes& b)
{
    // elf_record_create takes the buffer over only when it succeeds. On success the block lets go
    // of it; on refusal the block still owns it and frees it on return, and the caller gets an
    // empty record_ptr.
    exact_block block(b);
    elf_record* record = elf_record_create(block.data, block.size);
    if (record)
        block.release();
    return record_ptr(record);
}

// The header takes 52 bytes and the two program headers 32 each, so the table ends at 116. The
// sizes used with cut() below are chosen around that number.
const bytes two_loads = elf_of({{PT_LOAD, 0x00100000, 5, 64}, {PT_LOAD, 0x00100400, 6, 32}});
// With two loadable segments the address does not matter, which this file shows against the
// single-segment ones.
const bytes two_loads_at_zero = elf_of({{PT_LOAD, 0, 5, 64}, {PT_LOAD, 0, 6, 32}});
const bytes one_load_at_zero = elf_of({{PT_LOAD, 0, 7, 64}});
const bytes one_load_high = elf_of({{PT_LOAD, 0x00100000, 7, 64}});
// Its first address is not 0, so its acceptance in mode 2 must come from having no PT_LOAD at all.
const bytes no_load = elf_of({{PT_NOTE, 0x00100000, 0, 16}, {PT_NOTE, 0x00200000, 0, 16}});
// The single PT_LOAD is second; the first program header's address is what counts.
const bytes load_second_first_at_zero = elf_of({{PT_NOTE, 0, 0, 16}, {PT_LOAD, 0x00100000, 7, 64}});
// The mirror image of the file above: the loadable segment is at 0 but the first header is not, so
// the expected modes swap.
const bytes load_second_first_high = elf_of({{PT_NOTE, 0x00100000, 0, 16}, {PT_LOAD, 0, 7, 64}});

// The size must be at least 4. The remaining header fields are zero, so there is no program header
// table.
bytes magic_only(std::size_t size)
{
    bytes b(size, 0);
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    return b;
}

struct validate_case {
    const char* name;
    bytes file;
    std::int32_t mode;
    // 0 means accepted, -1 fewer than 52 bytes, -2 wrong magic, and -3 a header or segment layout
    // the mode refuses. A positive value is the number of bytes the buffer would need to hold the
    // whole table.
    std::int32_t expected;
};

}  // namespace

// Mode 1 takes files with two PT_LOAD headers, or with one if the first header's address is not 0.
// Mode 2 takes those with no PT_LOAD, or with one if that first address is 0. Mode 0 stops after
// the magic. Other modes accept nothing, but still report a buffer that is too short.
TEST(ElfValidate, RulesOfEachMode)
{
    // Some rows in numbers: e_phentsize 4 asks for 52 + 2 * 4 = 60 bytes and fits into 64, but
    // walking two headers by 32 would reach 116. e_phoff 0xFFFFFFF0 plus 64 wraps to 48, which
    // looks small enough. An end of 0x7FFFFFFF is the largest that can be returned as a positive
    // needed size; from 0x80000000 on it would turn negative, so -3 is returned.
    const validate_case cases[] = {
        {"51 bytes", cut(two_loads, 51), 0, -1},
        {"51 bytes, mode 1", cut(two_loads, 51), 1, -1},
        {"empty", bytes{}, 1, -1},
        {"52 bytes of magic, mode 0", magic_only(52), 0, 0},
        {"52 bytes of magic, mode 1: no table", magic_only(52), 1, -3},
        {"wrong first magic byte", with16(two_loads, 0, 0x457E), 1, -2},
        {"wrong fourth magic byte", with32(two_loads, 0, 0x474C457F), 0, -2},
        {"other e_ident bytes are not looked at", with32(two_loads, 4, 0xFFFFFFFF), 1, 0},
        {"e_phoff 0, mode 1", with32(two_loads, 0x1C, 0), 1, -3},
        {"e_phoff 0, mode 2", with32(two_loads, 0x1C, 0), 2, -3},
        {"e_phoff 0, mode 0 only checks the magic", with32(two_loads, 0x1C, 0), 0, 0},
        {"e_phnum 0", with16(two_loads, 0x2C, 0), 1, -3},
        {"e_phentsize 0", with16(two_loads, 0x2A, 0), 2, -3},
        {"table ends past the buffer: the size it needs", cut(two_loads, 100), 1, 52 + 2 * 32},
        {"table one byte short", cut(two_loads, 115), 1, 116},
        {"table ends exactly at the end", cut(two_loads, 116), 1, 0},
        {"short buffer in mode 2 too", cut(two_loads, 60), 2, 116},
        {"short buffer, unknown mode", cut(two_loads, 60), 7, 116},
        {"need uses e_phentsize, the walk steps by 32", with16(cut(two_loads, 116), 0x2A, 64), 1, 52 + 2 * 64},
        {"larger e_phentsize inside the buffer", with16(two_loads, 0x2A, 40), 1, 0},
        {"two PT_LOAD, mode 1", two_loads, 1, 0},
        {"two PT_LOAD, mode 2", two_loads, 2, -3},
        {"two PT_LOAD at address 0, mode 1", two_loads_at_zero, 1, 0},
        {"one PT_LOAD at 0, mode 1", one_load_at_zero, 1, -3},
        {"one PT_LOAD at 0, mode 2", one_load_at_zero, 2, 0},
        {"one PT_LOAD high, mode 1", one_load_high, 1, 0},
        {"one PT_LOAD high, mode 2", one_load_high, 2, -3},
        {"one PT_LOAD high, address 1", with32(one_load_at_zero, 52 + 8, 1), 1, 0},
        {"no PT_LOAD, mode 1", no_load, 1, -3},
        {"no PT_LOAD, mode 2", no_load, 2, 0},
        {"single PT_LOAD second, first header at 0, mode 1", load_second_first_at_zero, 1, -3},
        {"single PT_LOAD second, first header at 0, mode 2", load_second_first_at_zero, 2, 0},
        {"single PT_LOAD at 0 second, first header high, mode 1", load_second_first_high, 1, 0},
        {"single PT_LOAD at 0 second, first header high, mode 2", load_second_first_high, 2, -3},
        {"mode 3 accepts nothing", two_loads, 3, -3},
        {"mode 3, module", one_load_at_zero, 3, -3},
        {"mode -1 accepts nothing", no_load, -1, -3},
        // Header values that would take the walk outside the buffer: refused, never followed.
        {"e_phentsize 31", with16(two_loads, 0x2A, 31), 1, -3},
        {"e_phentsize 4 makes the sized table fit but not the walk", with16(cut(two_loads, 64), 0x2A, 4), 1, -3},
        {"table end wraps 32 bits", with32(two_loads, 0x1C, 0xFFFFFFF0), 1, -3},
        {"table end wraps 32 bits, mode 2", with32(cut(two_loads, 64), 0x1C, 0xFFFFFFF0), 2, -3},
        {"table end beyond 2^31", with32(two_loads, 0x1C, 0x80000000), 1, -3},
        {"table end just below 2^31", with32(two_loads, 0x1C, 0x7FFFFFFF - 64), 1, 0x7FFFFFFF},
        {"largest e_phnum and e_phentsize", with16(with16(two_loads, 0x2C, 0xFFFF), 0x2A, 0xFFFF), 1, -3},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const validate_case& c = cases[i];
        // Allocated anew at each file's exact size, so a read behind a shortened table falls
        // outside the block and not into leftover bytes.
        exact_block block(c.file);
        EXPECT_EQ(elf_validate(block.data, block.size, c.mode), c.expected) << "case " << i << ": " << c.name;
    }
}

TEST(ElfValidate, SizeArgumentBoundsTheBuffer)
{
    // The buffer holds the whole file, but only the first 60 bytes are said to be there.
    exact_block block(two_loads);
    // The bytes up to 116 exist, but the answer must depend on the size argument, so the full need
    // is reported.
    EXPECT_EQ(elf_validate(block.data, 60, 1), 116);
    EXPECT_EQ(elf_validate(block.data, 51, 0), -1);
    EXPECT_EQ(elf_validate(nullptr, 0, 1), -1);
}

TEST(ElfRecord, FieldsOfATwoSegmentExecutable)
{
    layout plan;
    // The PT_NOTE in the middle is left out of the record. Segment 1 of the record therefore comes
    // from program header 2, and the offsets below use index 2 for it.
    plan.segments = {{PT_LOAD, 0x00100000, 5, 600}, {PT_NOTE, 0, 0, 8}, {PT_LOAD, 0x00200000, 6, 200}};
    // The symbol table is 117 bytes long, 5 more than seven whole entries, to show that a partial
    // entry is not counted.
    plan.sections = {{".text", 32}, {".symtab", 16 * 7 + 5}, {".strtab", 40}, {".comment", 9}};
    plan.entry = 0x00100123;
    const built file = elf_builder::build(plan);
    record_ptr record = record_of(file.file);
    ASSERT_NE(record, nullptr);
    const std::uint8_t* base = record->buffer;
    EXPECT_EQ(record->size, file.file.size());
    EXPECT_EQ(std::memcmp(base, file.file.data(), file.file.size()), 0);
    EXPECT_EQ(record->entry, 0x00100123u);
    ASSERT_EQ(record->segment_count, 2u);
    ASSERT_NE(record->segments, nullptr);
    const elf_segment& text = record->segments[0];
    EXPECT_EQ(text.file_offset, file.segment_offsets[0]);
    EXPECT_EQ(text.address_delta, static_cast<std::int32_t>(0x00100000 - file.segment_offsets[0]));
    EXPECT_EQ(text.file_size, 600u);
    // Taken from the execute bit of the flags: 5 has it set, and 6 for the data segment does not.
    EXPECT_EQ(text.executable, 1);
    const elf_segment& data = record->segments[1];
    EXPECT_EQ(data.file_offset, file.segment_offsets[2]);
    EXPECT_EQ(data.address_delta, static_cast<std::int32_t>(0x00200000 - file.segment_offsets[2]));
    EXPECT_EQ(data.file_size, 200u);
    EXPECT_EQ(data.executable, 0);
    // The table pointers refer into the record's buffer, so they stay valid only as long as the
    // record does.
    EXPECT_EQ(record->symbol_table, base + file.section_offsets[1]);
    EXPECT_EQ(record->symbol_count, 7u);  // 117 / 16, rounded down
    EXPECT_EQ(record->string_table, base + file.section_offsets[2]);
}

TEST(ElfRecord, AddressDeltaWrapsModulo32Bits)
{
    // The first address is smaller than the segment's file offset, so the delta is negative: with
    // an offset of 116 it would be 0x10 - 116 = -100, or 0xFFFFFF9C unsigned. The second address
    // has its top bit set.
    bytes b = elf_of({{PT_LOAD, 0x10, 1, 16}, {PT_LOAD, 0xFFFFFFF0, 0, 16}});
    record_ptr record = record_of(b);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->segment_count, 2u);
    const std::uint32_t offset = record->segments[0].file_offset;
    EXPECT_EQ(static_cast<std::uint32_t>(record->segments[0].address_delta), 0x10u - offset);
    // Unsigned addition wraps, so offset plus delta gives the address again even where the delta
    // is negative.
    EXPECT_EQ(static_cast<std::uint32_t>(record->segments[0].address_delta) + offset, 0x10u);
    EXPECT_EQ(static_cast<std::uint32_t>(record->segments[1].address_delta) + record->segments[1].file_offset,
              0xFFFFFFF0u);
}

TEST(ElfRecord, ChecksumIsTheXorOfWholeWords)
{
    // 13 words then one byte: the header itself, with the program header table overlapping it
    // at offset 20 so that 53 bytes are a file the record accepts.
    bytes b53 = magic_only(53);
    put_le32(b53, 0x04, 0x00010101);
    put_le32(b53, 0x14, 0x00000000);  // first program header: type 0, so no PT_LOAD
    put_le32(b53, 0x18, 0x00100008);
    // e_phoff 20 places the single 32-byte program header at bytes 20 to 51, so the table ends at
    // 52 and fits into 53 bytes. Its fields share their bytes with the ELF header, so changing
    // either changes both.
    put_le32(b53, 0x1C, 20);
    put_le16(b53, 0x2A, 32);
    put_le16(b53, 0x2C, 1);
    // With no section headers and no name table index, the record has no symbol tables to look
    // for.
    put_le32(b53, 0x30, 0xFFFF0000);  // e_shnum 0, e_shstrndx 0xFFFF
    b53[52] = 0xEE;
    // Words: 0x464C457F, 0x00010101, 0 x 4, 0x00100008, 20, 0, 0, 0x00200000 (e_phentsize at
    // 0x2A), 0x00000001 (e_phnum), 0xFFFF0000.
    const std::uint32_t expected53 = 0x464C457Fu ^ 0x00010101u ^ 0x00100008u ^ 20u ^ 0x00200000u ^ 1u ^ 0xFFFF0000u;
    bytes b56 = b53;
    // Completes the 14th word, which becomes EE 11 00 80 in memory, or 0x800011EE read low byte
    // first.
    b56.resize(56, 0);
    b56[53] = 0x11;
    b56[55] = 0x80;
    // Worked out, the 53-byte file sums to 0xB9824463, and the added word turns that into
    // 0x3982558D.
    const struct {
        const char* name;
        bytes file;
        std::uint32_t expected;
    } cases[] = {
        {"53 bytes: the last byte plays no part", b53, expected53},
        {"56 bytes: all 14 words", b56, expected53 ^ 0x800011EEu},
    };
    for (const auto& c : cases) {
        record_ptr record = record_of(c.file);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->checksum, c.expected) << c.name;
        EXPECT_EQ(record->segment_count, 0u) << c.name;
    }
}

namespace {

// The checksum by its definition, a byte at a time: word i is bytes 4i to 4i+3, low byte first.
std::uint32_t checksum_by_definition(const std::uint8_t* bytes, std::uint32_t size)
{
    std::uint32_t sum = 0;
    // With fewer than 4 bytes the loop does not run and the sum stays 0. With 15 bytes it takes
    // the words at 0, 4 and 8 and leaves out the last three bytes.
    for (std::uint32_t i = 0; i + 4 <= size; i += 4)
        sum ^= static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[i + 2]) << 16 | static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    return sum;
}

}  // namespace

TEST(ElfChecksum, MatchesTheDefinitionOnEverySizeAndAlignment)
{
    // Every size up to four pairs of words and past, around the 8-byte steps, and large odd
    // ones; each at every start offset within 8 bytes, since records start anywhere.
    std::vector<std::uint32_t> sizes;
    // Covers sizes with each remainder modulo 8, from no full 8-byte step up to five of them.
    for (std::uint32_t n = 0; n <= 41; ++n)
        sizes.push_back(n);
    for (std::uint32_t n : {1001u, 4093u, 4099u, 65535u, 65541u, (1u << 20) + 3u})
        sizes.push_back(n);
    // The furthest read is start 7 plus 2^20 + 3 bytes, which ends at 2^20 + 10 and so stays
    // inside the pool.
    std::vector<std::uint8_t> pool((1u << 20) + 16);
    // The fixed seed makes the bytes the same in every run, so a mismatch can be reproduced. Bits
    // 16 to 23 are used because the low bits of such a generator repeat after a short period.
    std::uint32_t state = 12345;
    for (std::uint8_t& b : pool) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    for (std::uint32_t size : sizes)
        for (std::size_t start = 0; start < 8; ++start)
            ASSERT_EQ(elf_checksum(pool.data() + start, size), checksum_by_definition(pool.data() + start, size))
                << "size " << size << " at offset " << start;
    // A tail byte of all ones must not leak into the sum.
    const std::uint8_t tail[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0xFF, 0xFF};
    // The three whole words give 0x000F0E0D; any of the 0xFF bytes taken in would change that.
    EXPECT_EQ(elf_checksum(tail, 15), 0x04030201u ^ 0x08070605u ^ 0x0C0B0A09u);
    EXPECT_EQ(elf_checksum(tail, 3), 0u);
}

TEST(ElfRecord, SymbolTableRules)
{
    // Returns the builder's whole result and not just the file, since the checks need the section
    // offsets.
    auto make = [](std::vector<elf_builder::section_spec> sections) {
        layout plan;
        plan.segments = {{PT_LOAD, 0x00100000, 5, 64}, {PT_LOAD, 0x00100100, 6, 64}};
        plan.sections = std::move(sections);
        return elf_builder::build(plan);
    };
    // A later section whose name merely begins with ".symtab" replaces the symbol table.
    const built later = make({{".symtab", 160}, {".strtab", 8}, {".symtab_shndx", 48}, {".strtabX", 4}});
    {
        record_ptr record = record_of(later.file);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->symbol_table, record->buffer + later.section_offsets[2]);
        // 48 / 16 = 3, the count of the later section. The first .symtab would have given 160 / 16
        // = 10, so pointer and count must be replaced together.
        EXPECT_EQ(record->symbol_count, 3u);
        EXPECT_EQ(record->string_table, record->buffer + later.section_offsets[3]);
    }
    // e_shstrndx 0xFFFF: no name table, so no symbol tables, although the sections are there.
    {
        bytes b = later.file;
        // e_shstrndx, at 0x32, names the section that holds the section names; without it no
        // section can be recognised by name.
        put_le16(b, 0x32, 0xFFFF);
        record_ptr record = record_of(b);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->symbol_table, nullptr);
        EXPECT_EQ(record->symbol_count, 0u);
        EXPECT_EQ(record->string_table, nullptr);
        // Segments come from the program headers and do not depend on the section names.
        EXPECT_EQ(record->segment_count, 2u);
    }
    // Names shorter than the 7 compared characters do not match.
    {
        // ".symta" has six characters, so the seventh byte compared is its terminating zero and
        // not 'b'.
        const built shorter = make({{".symta", 32}, {".strta", 32}, {".sym", 32}});
        record_ptr record = record_of(shorter.file);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->symbol_table, nullptr);
        EXPECT_EQ(record->string_table, nullptr);
    }
    // No sections at all.
    {
        record_ptr record = record_of(elf_of({{PT_LOAD, 0x00100000, 5, 64}}));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->symbol_table, nullptr);
        EXPECT_EQ(record->string_table, nullptr);
    }
}

TEST(ElfRecord, NoLoadSegmentGivesAnEmptySegmentArray)
{
    exact_block block(no_load);
    // Mode 0 lets such a file through, and the record takes it as it is.
    EXPECT_EQ(elf_validate(block.data, block.size, 0), 0);
    record_ptr record(elf_record_create(block.data, block.size));
    ASSERT_NE(record, nullptr);
    // The record now owns the buffer, so the block must give it up or it would be freed twice. If
    // creation had failed, the assertion above would have returned with the block still owning it.
    block.release();
    EXPECT_EQ(record->segment_count, 0u);
    // Zero segments still yield an array pointer, so a null here cannot be read as "no segments".
    EXPECT_NE(record->segments, nullptr);
}

// Files the record refuses: their program header table cannot be walked inside the buffer.
TEST(ElfRecord, RefusedHeaders)
{
    // In the wrapping row, 0xFFFFFFE0 + 64 becomes 32, which looks like a table inside the file.
    // With e_phnum 200 the table would end at 52 + 200 * 32 = 6452. An e_phentsize of 16 keeps the
    // sized table inside the file but is smaller than the 32-byte step of the walk.
    const struct {
        const char* name;
        bytes file;
    } cases[] = {
        {"no magic", with32(two_loads, 0, 0)},
        {"51 bytes", cut(two_loads, 51)},
        {"3 bytes", bytes{0x7F, 'E', 'L'}},
        {"e_phoff 0", with32(two_loads, 0x1C, 0)},
        {"e_phnum 0", with16(two_loads, 0x2C, 0)},
        {"e_phentsize 0", with16(two_loads, 0x2A, 0)},
        {"e_phentsize 16", with16(two_loads, 0x2A, 16)},
        {"table past the end", cut(two_loads, 115)},
        {"table end wraps 32 bits", with32(two_loads, 0x1C, 0xFFFFFFE0)},
        {"e_phnum beyond the file", with16(two_loads, 0x2C, 200)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        exact_block block(cases[i].file);
        // Sampled after the block was allocated, so an equal count afterwards means that the
        // refusal neither kept memory nor freed the caller's buffer.
        std::int64_t live = alloc_hook_live();
        EXPECT_EQ(elf_record_create(block.data, block.size), nullptr) << "case " << i << ": " << cases[i].name;
        EXPECT_EQ(alloc_hook_live(), live) << "case " << i << ": " << cases[i].name;
    }
    EXPECT_EQ(elf_record_create(nullptr, 100), nullptr);
    elf_record_free(nullptr);  // ignored, like mem_free
}

// Section header values that point outside the file: the record is made, its segments are
// right, and only the symbol or string table is left unset.
TEST(ElfRecord, SectionDataOutsideTheFileLeavesTablesUnset)
{
    layout plan;
    plan.segments = {{PT_LOAD, 0x00100000, 5, 64}, {PT_LOAD, 0x00100100, 6, 64}};
    plan.sections = {{".symtab", 64}, {".strtab", 32}};
    const built base = elf_builder::build(plan);
    const std::size_t sh = base.section_headers;
    // A section header has 40 bytes and index 0 is the reserved empty one, so .symtab is header 1,
    // .strtab header 2 and the name table header 3.
    const std::size_t symtab_header = sh + 40;
    const std::size_t strtab_header = sh + 80;
    const std::size_t names_header = sh + 120;
    const auto size = static_cast<std::uint32_t>(base.file.size());

    // The untouched file has both tables.
    {
        // Both tables must be found before anything is patched; otherwise the null results below
        // would prove nothing about the patches.
        record_ptr record = record_of(base.file);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->symbol_table, nullptr);
        ASSERT_NE(record->string_table, nullptr);
    }
    // Within a section header, offset 0 is the name, 16 the data's file offset and 20 its size.
    // The cut-off name starts at size - 3, which leaves three of the seven compared characters.
    // Damage to the headers or the name table loses both tables, while damage to one section's own
    // header loses just that table.
    const struct {
        const char* name;
        bytes file;
        bool symbol_table;
        bool string_table;
    } cases[] = {
        {"section headers start past the end", with32(base.file, 0x20, size + 4), false, false},
        {"section header table ends past the end", with16(base.file, 0x30, 5), false, false},
        {"section header table end wraps 32 bits", with32(base.file, 0x20, 0xFFFFFFF0), false, false},
        {"name table index beyond the headers", with16(base.file, 0x32, 4), false, false},
        {"name table offset past the end", with32(base.file, names_header + 16, size + 100), false, false},
        {"name table offset wraps with sh_name", with32(base.file, names_header + 16, 0xFFFFFFFF), false, false},
        {"a name offset past the end", with32(base.file, symtab_header, 0x7FFFFFF0), false, true},
        {"a name cut off by the end of the file", with32(base.file, symtab_header, size - 3 - base.names_offset), false, true},
        {"symbol table data past the end", with32(base.file, symtab_header + 16, size - 8), false, true},
        {"symbol table size past the end", with32(base.file, symtab_header + 20, size), false, true},
        {"symbol table end wraps 32 bits", with32(base.file, symtab_header + 20, 0xFFFFFFF0), false, true},
        {"string table offset past the end", with32(base.file, strtab_header + 16, size + 1), true, false},
        {"string table ending exactly at the end", with32(base.file, strtab_header + 20, size - base.section_offsets[1]), true, true},
        {"e_shnum 0", with16(base.file, 0x30, 0), false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        record_ptr record = record_of(c.file);
        ASSERT_NE(record, nullptr) << "case " << i << ": " << c.name;
        EXPECT_EQ(record->segment_count, 2u) << "case " << i << ": " << c.name;
        EXPECT_EQ(record->symbol_table != nullptr, c.symbol_table) << "case " << i << ": " << c.name;
        // Pointer and count must agree: an unset symbol table has a count of 0, and a present one
        // has at least one entry.
        EXPECT_EQ(record->symbol_count != 0, c.symbol_table) << "case " << i << ": " << c.name;
        EXPECT_EQ(record->string_table != nullptr, c.string_table) << "case " << i << ": " << c.name;
    }
}

TEST(ElfRecord, EveryAllocationFailureLeavesTheBufferToTheCaller)
{
    const bytes file = elf_builder::executable(3000);
    int failures = 0;
    for (std::uint64_t n = 1; n < 10; ++n) {
        // A new block for each run, because a successful creation takes the buffer away from it.
        exact_block block(file);
        std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(n);
        elf_record* record = elf_record_create(block.data, block.size);
        alloc_hook_fail_nth(0);
        if (record) {
            // Must come before elf_record_free, which frees the buffer along with the record; the
            // block would otherwise free it again.
            block.release();
            EXPECT_EQ(record->segment_count, 2u);
            elf_record_free(record);
            // `live` already included the buffer, so freeing the record together with it leaves
            // one allocation fewer than at the start of the run.
            EXPECT_EQ(alloc_hook_live(), live - 1) << "the record released the buffer with itself";
            break;
        }
        ++failures;
        // The buffer is still ours (exact_block frees it) and nothing else is held.
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << n << " failed and left memory behind";
    }
    EXPECT_EQ(failures, 2);  // the record, then its segment array
}
