// elf_probe_file and elf_load_file on host files: the real MIPS executables linked at build
// time, judged against what readelf says about them, and exact files written here.
#include "exec/elf.h"
#include "platform/alloc_hook.h"
#include "tests/support/elf_builder.h"
#include "tests/support/elf_record_ptr.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using elf_builder::bytes;
using elf_builder::far_table_executable;

namespace {

// The path is relative, so the tests find their fixtures only when run from a folder that has
// `fixtures` as a sibling.
std::string fixture_elf(const std::string& name)
{
    return "../fixtures/elf/" + name + ".elf";
}

// What readelf reported about a fixture (tests/fixtures/mips/elf_facts.py).
struct elf_facts {
    std::uint32_t entry = 0;
    // Kept in the order of the facts file's lines, because the test compares them with the
    // record's segments index by index.
    std::vector<elf_segment> loads;
    // False means more than "unknown": the loader must then give a null symbol table and a count
    // of zero.
    bool has_symtab = false;
    std::uint32_t symtab_offset = 0;
    // In bytes, not in entries.
    std::uint32_t symtab_size = 0;
    bool has_strtab = false;
    std::uint32_t strtab_offset = 0;
};

// Takes one fact per line, a keyword followed by its numbers, and skips lines with other keywords.
// A file that cannot be opened is only a non-fatal failure here: the caller still gets the zeroed
// defaults, so further mismatches follow from it.
elf_facts read_facts(const std::string& name)
{
    elf_facts facts;
    std::ifstream in("../fixtures/elf/" + name + ".facts");
    EXPECT_TRUE(in.good()) << name;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // Consumes the next field of the line. Base 0 lets the text be decimal or 0x-prefixed hex;
        // a missing field leaves the text empty, and std::stoul then throws.
        auto number = [&fields]() {
            std::string text;
            fields >> text;
            return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
        };
        if (key == "entry") {
            facts.entry = number();
        } else if (key == "load") {
            // Each call advances through the line, so these four statements must stay in the order
            // of the fields.
            std::uint32_t offset = number();
            std::uint32_t vaddr = number();
            std::uint32_t size = number();
            std::uint32_t exec = number();
            // The delta is what to add to a file offset to get its address. The subtraction wraps
            // as unsigned before the cast, so an address below its offset gives a negative delta:
            // vaddr 0 at offset 0x60 becomes 0xFFFFFFA0, which is -96.
            facts.loads.push_back({offset, static_cast<std::int32_t>(vaddr - offset), size, static_cast<std::int32_t>(exec)});
        } else if (key == "symtab") {
            facts.has_symtab = true;
            facts.symtab_offset = number();
            facts.symtab_size = number();
        } else if (key == "strtab") {
            facts.has_strtab = true;
            facts.strtab_offset = number();
        }
    }
    return facts;
}

// Computes the expected checksum independently of the loader: the XOR of the little-endian 32-bit
// words, with one to three trailing bytes left out. The bytes 01 02 03 04 05 give 0x04030201. The
// top byte is widened to unsigned before its shift, so that it never moves into an int's sign bit.
std::uint32_t xor_of_words(const bytes& b)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
        sum ^= static_cast<std::uint32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16) | static_cast<std::uint32_t>(b[i + 3]) << 24;
    return sum;
}

// Works on its own copy, so the caller's bytes stay whole; the argument must not be empty.
bytes without_last_byte(bytes b)
{
    b.pop_back();
    return b;
}

}  // namespace

TEST(ElfFile, RealExecutablesMatchReadelf)
{
    const struct {
        const char* name;
        bool candidate;  // mode 1 accepts it
    } cases[] = {
        {"two_load", true}, {"one_load", true}, {"stripped", true},
        {"far_table", true}, {"large", true}, {"iop_module", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fixture_elf(c.name);
        const bytes file = read_bytes(path);
        // Above the probe's minimum size, so a refusal of iop_module cannot be put down to a short
        // file.
        ASSERT_GT(file.size(), 2048u);
        const elf_facts facts = read_facts(c.name);
        EXPECT_EQ(elf_probe_file(path.c_str()), c.candidate);

        record_ptr record(elf_load_file(path.c_str(), c.candidate ? 1 : 2));
        ASSERT_NE(record, nullptr);
        // The opposite mode must refuse the same file. The result is wrapped so that a record
        // returned by mistake is still released.
        EXPECT_EQ(record_ptr(elf_load_file(path.c_str(), c.candidate ? 2 : 1)), nullptr);
        // Fatal on a mismatch, because the comparison below reads file.size() bytes from the
        // record's buffer.
        ASSERT_EQ(record->size, file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), record->buffer));
        EXPECT_EQ(record->checksum, xor_of_words(file));
        EXPECT_EQ(record->entry, facts.entry);
        // Fatal as well, since the loop indexes the record's segments by the expected count.
        ASSERT_EQ(record->segment_count, facts.loads.size());
        for (std::size_t i = 0; i < facts.loads.size(); ++i) {
            EXPECT_EQ(record->segments[i].file_offset, facts.loads[i].file_offset) << "segment " << i;
            EXPECT_EQ(record->segments[i].address_delta, facts.loads[i].address_delta) << "segment " << i;
            EXPECT_EQ(record->segments[i].file_size, facts.loads[i].file_size) << "segment " << i;
            EXPECT_EQ(record->segments[i].executable, facts.loads[i].executable) << "segment " << i;
        }
        if (facts.has_symtab) {
            // The tables are pointers into the record's own buffer, not copies, so they are valid
            // only as long as the record is.
            EXPECT_EQ(record->symbol_table, record->buffer + facts.symtab_offset);
            // A 32-bit ELF symbol takes 16 bytes, so a table of 0x200 bytes holds 32 symbols.
            EXPECT_EQ(record->symbol_count, facts.symtab_size / 16);
        } else {
            EXPECT_EQ(record->symbol_table, nullptr);
            EXPECT_EQ(record->symbol_count, 0u);
        }
        if (facts.has_strtab)
            EXPECT_EQ(record->string_table, record->buffer + facts.strtab_offset);
        else
            EXPECT_EQ(record->string_table, nullptr);
    }
}

TEST(ElfFile, ProbeReadsTheFirst2048BytesAndTheRestOfTheTable)
{
    // The far tables are 64 bytes, two program headers of 32 bytes: at 3000 they end at 3064, and
    // one byte less cuts the last header. The table at 2000 ends at 2064, so it begins inside the
    // first 2048 bytes and runs 16 bytes past them.
    const struct {
        const char* name;
        bytes file;
        bool expected;
    } cases[] = {
        {"executable shorter than 2048 bytes", elf_builder::executable(0), false},
        {"2047 bytes", elf_builder::executable(2047), false},
        {"exactly 2048 bytes", elf_builder::executable(2048), true},
        {"module of 4000 bytes", elf_builder::module(4000), false},
        {"table at 3000 in a 6000-byte file", far_table_executable(3000, 6000), true},
        {"table ending exactly at the end of the file", far_table_executable(3000, 3064), true},
        {"table one byte past the end of the file", without_last_byte(far_table_executable(3000, 3064)), false},
        {"table just past byte 2048", far_table_executable(2000, 5000), true},
        {"not an ELF file", bytes(4096, 0x41), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = temp_path("probe.elf");
        write_bytes(path, cases[i].file);
        // Taken just before the probe, so a difference afterwards is memory that the probe kept,
        // whether it accepted the file or not.
        std::int64_t live = alloc_hook_live();
        EXPECT_EQ(elf_probe_file(path.c_str()), cases[i].expected) << "case " << i << ": " << cases[i].name;
        EXPECT_EQ(alloc_hook_live(), live) << "case " << i;
        remove_file(path);
    }
}

TEST(ElfFile, ProbeAndLoadOfWhatIsNoFile)
{
    const std::string missing = temp_path("missing.elf");
    EXPECT_FALSE(elf_probe_file(missing.c_str()));
    EXPECT_EQ(elf_load_file(missing.c_str(), 1), nullptr);
    EXPECT_FALSE(elf_probe_file(nullptr));
    EXPECT_EQ(elf_load_file(nullptr, 1), nullptr);

    const std::string folder = temp_path("folder");
    // POSIX systems may let a folder be opened for reading where Windows refuses, so the refusal
    // can come at different steps; the result and the memory balance must be the same.
    std::filesystem::create_directory(folder);
    std::int64_t live = alloc_hook_live();
    EXPECT_FALSE(elf_probe_file(folder.c_str()));
    EXPECT_EQ(elf_load_file(folder.c_str(), 1), nullptr);
    EXPECT_EQ(alloc_hook_live(), live);
    std::filesystem::remove(folder);

    const std::string empty = temp_path("empty.elf");
    write_bytes(empty, {});
    EXPECT_FALSE(elf_probe_file(empty.c_str()));
    // Mode 0 also takes files that are neither executable nor module, so here the emptiness itself
    // has to be the reason for the refusal.
    EXPECT_EQ(elf_load_file(empty.c_str(), 0), nullptr);
    EXPECT_EQ(alloc_hook_live(), live);
    remove_file(empty);
}

TEST(ElfFile, LoadChecksTheModeAndKeepsShortFiles)
{
    const struct {
        const char* name;
        bytes file;
        std::int32_t mode;
        bool loads;
        // Compared only when a record comes back; the zeros in the refused rows are placeholders.
        std::uint32_t segments;
    } cases[] = {
        {"short executable, mode 1: no 2048-byte minimum here", elf_builder::executable(0), 1, true, 2},
        {"module, mode 1", elf_builder::module(3000), 1, false, 0},
        {"module, mode 2", elf_builder::module(3000), 2, true, 1},
        {"magic only, mode 0", [] {
             // Sixty bytes cover the whole 52-byte ELF32 header, so the header is complete and its
             // program header fields are simply zero.
             bytes b(60, 0);
             b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
             return b;
         }(), 0, false, 0},  // mode 0 passes, but the record needs a program header table
        {"table ending exactly at the end, mode 1", far_table_executable(3000, 3064), 1, true, 2},
        {"table one byte past the end, mode 1", without_last_byte(far_table_executable(3000, 3064)), 1, false, 0},
        {"not ELF", bytes(3000, 7), 0, false, 0},
        {"51 bytes", bytes(51, 0x7F), 0, false, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = temp_path("load.elf");
        write_bytes(path, cases[i].file);
        std::int64_t live = alloc_hook_live();
        record_ptr record(elf_load_file(path.c_str(), cases[i].mode));
        EXPECT_EQ(record != nullptr, cases[i].loads) << "case " << i << ": " << cases[i].name;
        if (record) {
            EXPECT_EQ(record->size, cases[i].file.size()) << "case " << i;
            EXPECT_EQ(record->segment_count, cases[i].segments) << "case " << i;
        }
        // The record has to go before the balance is checked, or its own memory would count as
        // left behind.
        record.reset();
        EXPECT_EQ(alloc_hook_live(), live) << "case " << i;
        remove_file(path);
    }
}

TEST(ElfFile, EveryAllocationFailureReleasesEverything)
{
    const std::string far = fixture_elf("far_table");
    const std::string plain = fixture_elf("two_load");
    // The probe of a file whose table lies beyond 2048 bytes reads the table alone, into room
    // of the table's bounded size: it allocates nothing, so a lack of memory cannot cost the
    // file its place.
    {
        std::int64_t live = alloc_hook_live();
        std::uint64_t calls = alloc_hook_calls();
        // Arms a failure of the very next allocation. The probe must succeed all the same, and the
        // unchanged call count shows that it did not even try to allocate.
        alloc_hook_fail_nth(1);
        EXPECT_TRUE(elf_probe_file(far.c_str()));
        alloc_hook_fail_nth(0);
        EXPECT_EQ(alloc_hook_calls(), calls) << "a table beyond the first 2048 bytes needs no memory";
        EXPECT_EQ(alloc_hook_live(), live);
        calls = alloc_hook_calls();
        EXPECT_TRUE(elf_probe_file(plain.c_str()));
        EXPECT_EQ(alloc_hook_calls(), calls) << "a table inside the first 2048 bytes needs no memory";
        // A header that claims a table far past the end of the file is refused unallocated.
        std::vector<std::uint8_t> claim = read_bytes(far);
        const std::uint32_t phoff = 0x70000000;
        // Overwrites e_phoff, the little-endian table offset at 0x1C of the header, with the bytes
        // 00 00 00 70; the rest of the file stays as it was.
        for (std::size_t b = 0; b < 4; ++b)
            claim[0x1C + b] = static_cast<std::uint8_t>(phoff >> (8 * b));
        const std::string claiming = temp_path("claims_far.elf");
        write_bytes(claiming, claim);
        calls = alloc_hook_calls();
        EXPECT_FALSE(elf_probe_file(claiming.c_str()));
        EXPECT_EQ(alloc_hook_calls(), calls) << "a table the file cannot hold needs no memory";
        remove_file(claiming);
    }
    // The load: the file buffer, the record, its segment array.
    int failures = 0;
    // Fails the first allocation of a load, then the second, and so on, until a load gets through
    // with its nth allocation never reached. The bound of 10 only ends the loop if no load ever
    // succeeds.
    for (std::uint64_t n = 1; n < 10; ++n) {
        std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(n);
        elf_record* record = elf_load_file(plain.c_str(), 1);
        // Disarmed at once, so that a failure still pending after a successful load cannot hit a
        // later allocation.
        alloc_hook_fail_nth(0);
        if (record) {
            elf_record_free(record);
            EXPECT_EQ(alloc_hook_live(), live);
            break;
        }
        ++failures;
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << n << " failed and left memory behind";
    }
    // Rounds 1 to 3 fail and round 4 loads. An allocation added to the load, or one whose failure
    // goes unnoticed, changes this count.
    EXPECT_EQ(failures, 3);
}
