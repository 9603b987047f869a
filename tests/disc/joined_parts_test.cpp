// Split images read back as the file they were cut from, whichever part is opened, under each
// naming; every broken set refused with the message that names its part; the loader's ul.cfg
// entries and part names.
#include "disc/joined_parts.h"
#include "disc/ul_cfg.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Bytes that differ from part to part and from their neighbours, so that a part read in the
// wrong place or at the wrong offset shows.
bytes pattern(std::size_t size, std::uint32_t seed)
{
    // The same size and seed give the same bytes again, so a test can rebuild what it wrote
    // instead of keeping it.
    bytes out(size);
    // Unsigned 32-bit arithmetic wraps here and in the loop, which is well defined; a signed type
    // would overflow.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after very few
        // steps.
        out[i] = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

std::string in(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// Writes `whole` cut into `names.size()` parts of `part` bytes (the last takes the rest).
void write_parts(const std::string& folder, const std::vector<std::string>& names, const bytes& whole, std::size_t part)
{
    // The caller must pass at least (names - 1) * part bytes, or the iterators below run past the
    // end of `whole`.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t from = i * part;
        // With 2500 bytes, three names and parts of 1000 the cuts are 0-1000, 1000-2000 and
        // 2000-2500: the last part ends where the data does, not at a multiple of `part`.
        const std::size_t to = i + 1 == names.size() ? whole.size() : from + part;
        write_bytes(in(folder, names[i]), bytes(whole.begin() + static_cast<std::ptrdiff_t>(from),
                                                whole.begin() + static_cast<std::ptrdiff_t>(to)));
    }
}

// A ul.cfg entry laid out as the loader writes one.
bytes ul_entry(const std::string& name, const std::string& id, std::uint8_t parts, std::uint8_t media)
{
    // Starting from zeros leaves a short name or ID padded with NULs up to the end of its field.
    bytes entry(ul_entry_size, 0);
    // A name of 32 bytes fills its field and leaves no NUL, a case the checksum test depends on; a
    // longer one is cut.
    std::memcpy(entry.data(), name.data(), std::min<std::size_t>(name.size(), 32));
    std::memcpy(entry.data() + 32, "ul.", 3);
    // The ID field is bytes 35 to 46, directly before the part count at 47, so an ID of 12 bytes
    // has no terminator of its own either.
    std::memcpy(entry.data() + 35, id.data(), std::min<std::size_t>(id.size(), 12));
    entry[47] = parts;
    entry[48] = media;
    entry[53] = 0x08;
    return entry;
}

// An open joined source, closed by the destructor.
struct joined {
    // Holds an open source only when `result` is JOINED_PARTS_OPENED; the tests check that before
    // they use `source.ops`, which is otherwise still null from the initializer.
    byte_source source{};
    joined_parts_result result = JOINED_PARTS_NONE;
    // Starts as a text no case expects, so a test that wants an empty message also proves that the
    // open call wrote one.
    char message[joined_parts_message_size] = "unset";

    explicit joined(const std::string& path) { result = joined_parts_open(path.c_str(), &source, message); }
    joined(const std::string& cfg, const ul_game& game)
    {
        result = joined_parts_open_game(cfg.c_str(), game, &source, message);
    }
    // Runs at the end of each scope, so the part files are closed before the test removes their
    // folder. A close that reports failure fails the test from here.
    ~joined()
    {
        if (result == JOINED_PARTS_OPENED) {
            EXPECT_TRUE(source.ops->close(source.state));
        }
    }
    // A copy would close the same state a second time. Tests can still pick a constructor with ?:
    // because the chosen temporary is built directly in the variable.
    joined(const joined&) = delete;
    joined& operator=(const joined&) = delete;

    // Returns just the bytes that arrived. A failed read comes back empty, so comparing the result
    // with expected bytes also catches the failure.
    bytes read(std::uint64_t offset, std::uint32_t size, host_read_result* r = nullptr) const
    {
        bytes out(size);
        std::uint32_t got = 0;
        const host_read_result result_of_read = source.ops->read_at(source.state, offset, out.data(), size, &got);
        if (r)
            *r = result_of_read;
        // Cuts the buffer to what was read, so the zeros it was created with are not taken for
        // data near the end of the source.
        out.resize(result_of_read == HOST_READ_DONE ? got : 0);
        return out;
    }
};

// Keeps the fields as a list in the order they were reported, duplicates included, since the order
// of the "part" fields is itself checked.
struct described {
    std::vector<std::pair<std::string, std::string>> fields;
};

// Collects what a source says about itself. The callbacks capture nothing and reach the list
// through the context pointer, and numbers are stored as decimal text so that one comparison
// serves both kinds of field.
described describe(const byte_source& source)
{
    described d;
    byte_source_fields fields{
        &d,
        [](void* c, const char* key, const char* value) {
            static_cast<described*>(c)->fields.emplace_back(key, value);
        },
        [](void* c, const char* key, std::uint64_t value) {
            static_cast<described*>(c)->fields.emplace_back(key, std::to_string(value));
        }};
    source.ops->describe(source.state, &fields);
    return d;
}

// Gives each value reported under the key, in order. Comparing the result with a list of one
// therefore also fails if the field is absent or reported twice.
std::vector<std::string> values_of(const described& d, const std::string& key)
{
    std::vector<std::string> out;
    for (const auto& [k, v] : d.fields)
        if (k == key)
            out.push_back(v);
    return out;
}

// Builds consecutive part names in joining order: "game.iso." with "%03d", first 1 and count 4
// gives game.iso.001 to game.iso.004. With "%02x" the eleventh name from 0 ends in 0a, not 10.
std::vector<std::string> numbered(const std::string& stem, const char* format, int first, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, format, first + i);
        names.push_back(stem + suffix);
    }
    return names;
}

// Puts the one name that does not follow the numbering ahead of the rest, as in game.iso,
// game.i00, game.i01.
std::vector<std::string> with_first(std::string first, std::vector<std::string> rest)
{
    rest.insert(rest.begin(), std::move(first));
    return rest;
}

// --- sets that open ---

struct set_case {
    const char* name;
    // In joining order; the test cuts the image in this order and expects the source to report its
    // parts in the same one.
    std::vector<std::string> parts;
    const char* scheme;
};

const std::vector<set_case>& set_cases()
{
    // The long sets cross the point where ordering goes wrong easily: sorted as text, game.iso.10
    // would come before game.iso.2, and the ul names go from 09 to 0a because their numbers are
    // hexadecimal. Sets that start at 0, at 1 or with an unnumbered file are all listed, since the
    // first part has to be found from the names alone.
    static const std::vector<set_case> cases = {
        {"unpadded from 0", numbered("game.iso.", "%d", 0, 5), "numbered"},
        {"unpadded past 9", numbered("game.iso.", "%d", 0, 12), "numbered"},
        {"two digits from 00", numbered("game.iso.", "%02d", 0, 4), "numbered"},
        {"three digits from 001", numbered("game.iso.", "%03d", 1, 4), "numbered"},
        {"three digits from 000", numbered("game.iso.", "%03d", 0, 3), "numbered"},
        {"three digits past 009", numbered("game.iso.", "%03d", 1, 11), "numbered"},
        {"proper first, then i00", with_first("game.iso", numbered("game.i", "%02d", 0, 3)), "lettered"},
        {"numbered from i00", numbered("game.i", "%02d", 0, 3), "lettered"},
        {"upper case", with_first("GAME.ISO", numbered("GAME.I", "%02d", 0, 2)), "lettered"},
        {"bin first, then b00", with_first("track.bin", numbered("track.b", "%02d", 0, 2)), "lettered"},
        {"ul parts without ul.cfg", numbered("ul.973737E1.SLUS_209.46.", "%02x", 0, 3), "ul"},
        {"ul parts past 09", numbered("ul.973737E1.SLUS_209.46.", "%02x", 0, 12), "ul"},
    };
    return cases;
}

// Cuts one image under each naming, then opens the set through each of its files in turn. The
// answer must not depend on the file given: same size, same bytes, same list of parts.
TEST(JoinedParts, EverySetReadsAsItsWholeFromEachPart)
{
    for (const set_case& c : set_cases()) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp_folder("set");
        const std::size_t part = 1000;
        // The last part holds 321 bytes, so five parts make 4321. A source that took the last part
        // for a full one would report the wrong size.
        const std::size_t whole_size = part * (c.parts.size() - 1) + 321;
        const bytes whole = pattern(whole_size, 7);
        write_parts(folder, c.parts, whole, part);
        for (const std::string& given : c.parts) {
            SCOPED_TRACE(given);
            joined set(in(folder, given));
            ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
            EXPECT_EQ(set.source.size, whole_size);
            // A single read has to pass through all the parts, up to twelve of them.
            EXPECT_EQ(set.read(0, static_cast<std::uint32_t>(whole_size)), whole);
            // Reads that start in one part and end in the next, and one that ends past the end.
            for (std::uint64_t at : {std::uint64_t{part - 1}, std::uint64_t{part - 10}, std::uint64_t{2 * part - 1}}) {
                if (at + 30 > whole_size)
                    continue;
                // At 999 the read takes one byte from the first part and 29 from the second; at
                // 990 it takes 10 and 20; at 1999 it starts on the last byte of the second part.
                EXPECT_EQ(set.read(at, 30), bytes(whole.begin() + static_cast<std::ptrdiff_t>(at),
                                                  whole.begin() + static_cast<std::ptrdiff_t>(at + 30)));
            }
            // Asks for 100 bytes where 5 are left: the read is still done and is merely shorter.
            EXPECT_EQ(set.read(whole_size - 5, 100), bytes(whole.end() - 5, whole.end()));
            // Starting at the end or well beyond it gives no bytes. The helper returns empty for a
            // failed read too, so these two checks accept either outcome.
            EXPECT_TRUE(set.read(whole_size, 100).empty());
            EXPECT_TRUE(set.read(whole_size + 4096, 100).empty());

            const described d = describe(set.source);
            // Stops here on an empty list, because the next line indexes its first element.
            ASSERT_FALSE(d.fields.empty());
            EXPECT_EQ(d.fields[0], (std::pair<std::string, std::string>{"kind", "parts"}));
            EXPECT_EQ(values_of(d, "scheme"), std::vector<std::string>{c.scheme});
            EXPECT_EQ(values_of(d, "parts"), std::vector<std::string>{std::to_string(c.parts.size())});
            // The names are reported without their folder and begin with the first part, even when
            // the set was opened from a later one.
            EXPECT_EQ(values_of(d, "part"), c.parts);
        }
        std::filesystem::remove_all(folder);
    }
}

// Checks what a read costs and how a stretch of the joined image maps to a single part's file, on
// parts of 1000, 1000 and 500 bytes.
TEST(JoinedParts, CostAndFileRangesFollowTheParts)
{
    const std::string folder = temp_folder("cost");
    const auto names = numbered("game.iso.", "%d", 0, 3);
    const bytes whole = pattern(2500, 3);
    write_parts(folder, names, whole, 1000);
    {
        // Opened from the middle part, so that offsets counted from the opened file instead of
        // from the first part would show.
        joined set(in(folder, names[1]));
        ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
        // A read over a boundary is one read of each part.
        EXPECT_EQ(set.read(990, 20).size(), 20u);
        // The read at 990 took 10 bytes from each of two parts, which is the whole count: whatever
        // opening the set read is not included.
        const byte_source_stats stats = set.source.ops->statistics(set.source.state);
        EXPECT_EQ(stats.reads, 2u);
        EXPECT_EQ(stats.bytes_read, 20u);

        struct range_case {
            std::uint64_t offset, size;
            // True when the stretch lies inside one part. Otherwise no single file holds it and
            // `file_offset` is not looked at.
            bool within;
            std::uint64_t file_offset;
        };
        // 1500 lies 500 bytes into the second part, and 2000 with 500 bytes is exactly the last
        // one. 990 with 20 crosses a boundary, 2400 with 200 runs past the end at 2500, and 2500
        // is already there.
        const range_case ranges[] = {
            {0, 1000, true, 0}, {1000, 1000, true, 0}, {1500, 10, true, 500}, {2000, 500, true, 0},
            {990, 20, false, 0}, {2400, 200, false, 0}, {2500, 1, false, 0},
        };
        for (const range_case& r : ranges) {
            SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.size));
            byte_source_file_range out{};
            ASSERT_EQ(set.source.ops->file_range(set.source.state, r.offset, r.size, &out), r.within);
            if (!r.within)
                continue;
            EXPECT_EQ(out.offset, r.file_offset);
            std::uint8_t byte = 0;
            std::uint32_t got = 0;
            // The offset alone cannot tell the parts apart, since 0, 1000 and 2000 all map to
            // offset 0 of some file. Reading a byte through the returned handle shows it is the
            // right file; the set must still be open for this.
            ASSERT_EQ(host_file_read_at(out.file, out.offset, &byte, 1, &got), HOST_READ_DONE);
            EXPECT_EQ(byte, whole[r.offset]);
        }
    }  // the parts are closed before they are removed
    std::filesystem::remove_all(folder);
}

// --- files that are no part of a set ---

TEST(JoinedParts, AFileWithNoSiblingPartIsNoSet)
{
    // A name shaped like a part is not enough. Even game.iso.1 or game.i03, whose numbers suggest
    // earlier parts, gives "no set" and not "broken set" when no second part is found.
    const char* const lone[] = {"game.iso", "game.iso.0", "game.iso.1", "game.iso.001", "game.i00", "game.i03",
                                "ul.973737E1.SLUS_209.46.00", "plain.bin", "noextension", "v1.02", ".5"};
    for (const char* name : lone) {
        SCOPED_TRACE(name);
        const std::string folder = temp_folder("lone");
        write_bytes(in(folder, name), pattern(3000, 1));
        // Another game's part beside it is no sibling.
        write_bytes(in(folder, "other.iso.1"), pattern(100, 2));
        joined set(in(folder, name));
        EXPECT_EQ(set.result, JOINED_PARTS_NONE) << set.message;
        // "No set" is not an error, so the message is emptied and not left as it was.
        EXPECT_STREQ(set.message, "");
        std::filesystem::remove_all(folder);
    }
}

// --- broken sets ---

struct broken_case {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> files;  // name and size
    // The complete text, expected no matter which of the files was opened.
    const char* message;
};

// Each case is opened through each file it has, so a fault is reported the same way from a part
// before it, after it or at it.
TEST(JoinedParts, EveryBrokenSetNamesItsPart)
{
    // The total in a message counts up to the highest number present: files 0, 1, 3 and 4 make
    // five parts, of which the third is missing. The numbering tells where a set starts, so 002
    // and 003 lack 001, while 1 and 2 lack 0. Part 1 sets the size: middle parts must match it,
    // and the last may be shorter but neither longer nor empty.
    const broken_case cases[] = {
        {"missing in the middle",
         {{"game.iso.0", 100}, {"game.iso.1", 100}, {"game.iso.3", 100}, {"game.iso.4", 50}},
         "part 3 of 5 is missing: game.iso.2"},
        {"missing first", {{"game.iso.1", 100}, {"game.iso.2", 50}}, "part 1 of 3 is missing: game.iso.0"},
        {"missing first of 001", {{"game.iso.002", 100}, {"game.iso.003", 50}}, "part 1 of 3 is missing: game.iso.001"},
        {"missing i00 after the proper first",
         {{"game.iso", 100}, {"game.i01", 100}},
         "part 2 of 3 is missing: game.i00"},
        {"short in the middle",
         {{"game.iso.0", 100}, {"game.iso.1", 90}, {"game.iso.2", 100}, {"game.iso.3", 50}},
         "part 2 of 4 is short: game.iso.1 (90 bytes, part 1 has 100)"},
        {"too long in the middle",
         {{"game.iso.0", 100}, {"game.iso.1", 101}, {"game.iso.2", 50}},
         "part 2 of 3 is too long: game.iso.1 (101 bytes, part 1 has 100)"},
        {"last too long", {{"game.iso.0", 100}, {"game.iso.1", 150}}, "part 2 of 2 is too long: game.iso.1 (150 bytes, part 1 has 100)"},
        {"last empty", {{"game.iso.0", 100}, {"game.iso.1", 100}, {"game.iso.2", 0}}, "part 3 of 3 is empty: game.iso.2"},
        {"first empty", {{"game.i00", 0}, {"game.i01", 100}}, "part 1 of 2 is empty: game.i00"},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp_folder("broken");
        for (const auto& [name, size] : c.files)
            write_bytes(in(folder, name), pattern(size, 5));
        for (const auto& [name, size] : c.files) {
            SCOPED_TRACE(name);
            joined set(in(folder, name));
            EXPECT_EQ(set.result, JOINED_PARTS_BROKEN);
            EXPECT_STREQ(set.message, c.message);
        }
        std::filesystem::remove_all(folder);
    }
}

// One part more than the bound is refused outright; the set is not opened with its tail left off.
TEST(JoinedParts, MoreThanTheBoundOfPartsIsRefused)
{
    const std::string folder = temp_folder("many");
    // Makes 257 files, numbered 0 to 256, so the first one over the bound is game.iso.256. The
    // message below spells out both numbers and has to change together with the constant.
    const auto names = numbered("game.iso.", "%d", 0, static_cast<int>(joined_parts_max) + 1);
    for (const std::string& name : names)
        write_bytes(in(folder, name), bytes(2, 1));
    joined set(in(folder, names[5]));
    EXPECT_EQ(set.result, JOINED_PARTS_BROKEN);
    EXPECT_STREQ(set.message, "parts are more than 256: game.iso.256");
    std::filesystem::remove_all(folder);
}

// --- the loader's games ---

struct crc_case {
    const char* name;
    std::uint32_t crc;
};

// Known answers of the loader's own checksum function, built from its published source.
const crc_case crc_cases[] = {
    {"", 0x00000000u},
    {"A", 0x935FAD90u},
    {"Parts Test", 0x973737E1u},
    {"Split Game", 0xD4250D72u},
    {"Quorvane Test Disc", 0x308C7248u},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0xE221E678u},
    {"Caf\xc3\xa9", 0x282028C7u},
};

// The checksum becomes part of each ul file name, so one differing bit would mean that no part is
// found. The cases include an empty name, bytes above 127 and a name of the full 32 bytes.
TEST(UlCfg, NameChecksumIsTheLoaders)
{
    for (const crc_case& c : crc_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ul_name_crc(c.name), c.crc);
        // As an entry's field: NUL-padded, or filling all 32 bytes with no NUL.
        const ul_game game = ul_entry_parse(ul_entry(c.name, "SLUS_209.46", 1, ul_media_dvd).data());
        // The 32-letter name gives its checksum only if parsing ends it at its field; otherwise
        // the "ul." that follows in the entry would be counted in.
        EXPECT_EQ(ul_name_crc(game.name), c.crc);
    }
}

// Parses one ordinary entry, builds part names from it, then parses an ID that has no terminator.
TEST(UlCfg, EntryFieldsAndPartNames)
{
    const ul_game game = ul_entry_parse(ul_entry("Parts Test", "SLUS_209.46", 12, ul_media_cd).data());
    EXPECT_STREQ(game.name, "Parts Test");
    EXPECT_STREQ(game.id, "SLUS_209.46");
    EXPECT_EQ(game.parts, 12);
    EXPECT_EQ(game.media, ul_media_cd);
    EXPECT_TRUE(game.sound);
    // The part number is two lower-case hexadecimal digits after an upper-case checksum: 10
    // becomes 0a and 31 becomes 1f. The name is built even for 31, although this game lists 12
    // parts.
    const std::pair<std::uint32_t, const char*> names[] = {
        {0, "ul.973737E1.SLUS_209.46.00"}, {9, "ul.973737E1.SLUS_209.46.09"},
        {10, "ul.973737E1.SLUS_209.46.0a"}, {31, "ul.973737E1.SLUS_209.46.1f"}};
    for (const auto& [index, expected] : names) {
        char name[ul_part_name_size];
        ul_part_name(game, index, name);
        EXPECT_STREQ(name, expected) << index;
    }
    // A 12-byte ID fills its field with no NUL; the byte after it (the part count) is not read
    // into it.
    const ul_game full = ul_entry_parse(ul_entry("X", "ABCD_123.456", 3, ul_media_dvd).data());
    // Had the field's end been missed, the part count 3 would follow the ID as a thirteenth
    // character.
    EXPECT_STREQ(full.id, "ABCD_123.456");
    EXPECT_TRUE(full.sound);
}

// `sound` is the parser's verdict on whether an entry can be turned into part names; opening a
// game whose entry is not sound is refused in a later test.
TEST(UlCfg, EntriesThatCannotNameTheirPartsAreNotSound)
{
    // The ID goes into a file name, so a separator, a drive colon or dots could lead out of the
    // game's folder. An entry with no parts or no ID has nothing to open.
    const std::pair<const char*, bytes> cases[] = {
        {"no parts", ul_entry("Game", "SLUS_209.46", 0, ul_media_dvd)},
        {"empty ID", ul_entry("Game", "", 2, ul_media_dvd)},
        {"ID with a slash", ul_entry("Game", "../../x", 2, ul_media_dvd)},
        {"ID with a backslash", ul_entry("Game", "a\\b", 2, ul_media_dvd)},
        {"ID with a colon", ul_entry("Game", "C:x", 2, ul_media_dvd)},
        {"ID of dots", ul_entry("Game", "..", 2, ul_media_dvd)},
        {"ID with a control byte", ul_entry("Game", "SLUS\x01", 2, ul_media_dvd)},
    };
    for (const auto& [name, entry] : cases)
        EXPECT_FALSE(ul_entry_parse(entry.data()).sound) << name;
}

// Covers the three results of reading the list, that the outputs stay untouched on damage, and
// which paths count as a ul.cfg.
TEST(UlCfg, FileReadsEveryEntryOrSaysWhyNot)
{
    const std::string folder = temp_folder("cfg");
    bytes two = ul_entry("Parts Test", "SLUS_209.46", 3, ul_media_dvd);
    const bytes second = ul_entry("Split Game", "SLES_123.45", 1, ul_media_cd);
    two.insert(two.end(), second.begin(), second.end());
    struct file_case {
        const char* name;
        bytes content;
        ul_cfg_result result;
        std::uint32_t count;
    };
    // The file is a plain run of entries with no header, so an empty one is a valid list of no
    // games. A length that is not a multiple of the entry size is damage, and nothing is returned
    // even for the entries that are complete.
    const file_case cases[] = {
        {"two entries", two, UL_CFG_OK, 2},
        {"empty", {}, UL_CFG_OK, 0},
        {"a partial entry", bytes(two.begin(), two.end() - 1), UL_CFG_DAMAGED, 0},
        {"too many entries", bytes(std::size_t{ul_entry_size} * (ul_entries_max + 1), 0), UL_CFG_DAMAGED, 0},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = in(folder, "ul.cfg");
        write_bytes(path, c.content);
        // Its address serves as a pointer value the reader could not produce itself, so any write
        // to `games` on failure is noticed.
        static ul_game sentinel{};
        ul_game* games = &sentinel;  // untouched unless OK
        // Matches no case's count, so an unwanted write to it shows in the same way.
        std::uint32_t count = 99;
        ASSERT_EQ(ul_cfg_read(path.c_str(), &games, &count), c.result);
        if (c.result != UL_CFG_OK) {
            EXPECT_EQ(count, 99u);
            EXPECT_EQ(games, &sentinel);
            // Skips the release at the end of the loop: on failure `games` still points at the
            // sentinel, which was never allocated.
            continue;
        }
        EXPECT_EQ(count, c.count);
        if (c.count == 2) {
            EXPECT_STREQ(games[1].name, "Split Game");
            EXPECT_STREQ(games[1].id, "SLES_123.45");
            EXPECT_EQ(games[1].media, ul_media_cd);
        }
        // On success the array belongs to the caller, for an empty list as well.
        mem_free(games);
    }
    ul_game* games = nullptr;
    std::uint32_t count = 0;
    // A file that does not exist has its own result, distinct from damage.
    EXPECT_EQ(ul_cfg_read(in(folder, "absent.cfg").c_str(), &games, &count), UL_CFG_MISSING);
    std::filesystem::remove_all(folder);

    // The whole last component must be ul.cfg in either case of letters; a longer name that merely
    // begins or ends with it does not count.
    const std::pair<const char*, bool> paths[] = {{"ul.cfg", true}, {"UL.CFG", true}, {"x/ul.cfg", true},
                                                  {"ul.cfg.bak", false}, {"xul.cfg", false}, {"ul.cf", false}};
    for (const auto& [path, is_cfg] : paths)
        EXPECT_EQ(ul_cfg_path(path), is_cfg) << path;
}

// 973737E1 is the checksum of "Parts Test". Entries written by the tests below must carry that
// name and the ID SLUS_209.46, or these files would not be their parts.
const std::string ul_stem = "ul.973737E1.SLUS_209.46.";

// Opens the same game through its ul.cfg entry and through each of its files, and expects the same
// image and the same description.
TEST(JoinedParts, UlGameOpensAsManyPartsAsItsEntryLists)
{
    const std::string folder = temp_folder("ul");
    const bytes whole = pattern(2 * 1000 + 77, 9);
    write_parts(folder, numbered(ul_stem, "%02x", 0, 3), whole, 1000);
    write_bytes(in(folder, "ul.cfg"), ul_entry("Parts Test", "SLUS_209.46", 3, ul_media_dvd));
    const ul_game game = ul_entry_parse(ul_entry("Parts Test", "SLUS_209.46", 3, ul_media_dvd).data());
    // -1 stands for opening through the entry; 0 to 2 open that part's file directly.
    for (int from_part = -1; from_part < 3; ++from_part) {
        SCOPED_TRACE(from_part);
        joined set = from_part < 0 ? joined(in(folder, "ul.cfg"), game)
                                   : joined(in(folder, ul_stem + "0" + std::to_string(from_part)));
        ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
        // Asks for 5000 bytes of 2077, so the comparison also shows that nothing follows the last
        // part.
        EXPECT_EQ(set.read(0, 5000), whole);
        const described d = describe(set.source);
        EXPECT_EQ(values_of(d, "scheme"), std::vector<std::string>{"ul"});
        // The game's name and media type stand only in ul.cfg, not in the part names, so opening
        // from a part must have found the entry in the list beside it.
        EXPECT_EQ(values_of(d, "game"), std::vector<std::string>{"Parts Test"});
        EXPECT_EQ(values_of(d, "id"), std::vector<std::string>{"SLUS_209.46"});
        EXPECT_EQ(values_of(d, "media"), std::vector<std::string>{"dvd"});
        EXPECT_EQ(values_of(d, "part"), numbered(ul_stem, "%02x", 0, 3));
    }
    std::filesystem::remove_all(folder);
}

// A lone ul part is no set by itself, as tested above. With an entry that lists one part it
// becomes a complete game, by either route.
TEST(JoinedParts, UlGameOfOnePartOpens)
{
    const std::string folder = temp_folder("ul1");
    const bytes whole = pattern(1234, 4);
    write_bytes(in(folder, ul_stem + "00"), whole);
    const bytes entry = ul_entry("Parts Test", "SLUS_209.46", 1, ul_media_cd);
    write_bytes(in(folder, "ul.cfg"), entry);
    for (int through_cfg = 0; through_cfg < 2; ++through_cfg) {
        joined set = through_cfg ? joined(in(folder, "ul.cfg"), ul_entry_parse(entry.data()))
                                 : joined(in(folder, ul_stem + "00"));
        ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
        EXPECT_EQ(set.read(0, 2000), whole);
    }
    std::filesystem::remove_all(folder);
}

// With ul.cfg present its part count decides, so a missing last part can be told, which the file
// names alone could not show.
TEST(JoinedParts, UlGameWithMissingOrExtraPartsIsRefused)
{
    struct ul_case {
        const char* name;
        std::uint8_t listed;
        // Part numbers from 0, while the messages count from 1: file 02 is part 3.
        std::vector<int> present;
        const char* message;
    };
    // Extra files are found past a gap as well: with two parts listed and file 03 present, part 4
    // is reported although there is no 02.
    const ul_case cases[] = {
        {"last missing", 3, {0, 1}, "part 3 of 3 is missing: ul.973737E1.SLUS_209.46.02"},
        {"middle missing", 3, {0, 2}, "part 2 of 3 is missing: ul.973737E1.SLUS_209.46.01"},
        {"first missing", 2, {1}, "part 1 of 2 is missing: ul.973737E1.SLUS_209.46.00"},
        {"one extra", 2, {0, 1, 2}, "part 3 is extra: ul.973737E1.SLUS_209.46.02 (ul.cfg lists 2 parts)"},
        {"extra past a gap", 2, {0, 1, 3}, "part 4 is extra: ul.973737E1.SLUS_209.46.03 (ul.cfg lists 2 parts)"},
        {"extra to a game of one", 1, {0, 1}, "part 2 is extra: ul.973737E1.SLUS_209.46.01 (ul.cfg lists 1 part)"},
    };
    for (const ul_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp_folder("ulbroken");
        const bytes entry = ul_entry("Parts Test", "SLUS_209.46", c.listed, ul_media_dvd);
        write_bytes(in(folder, "ul.cfg"), entry);
        for (int index : c.present) {
            char suffix[4];
            std::snprintf(suffix, sizeof suffix, "%02x", index);
            write_bytes(in(folder, ul_stem + suffix), pattern(100, 1));
        }
        joined through_cfg(in(folder, "ul.cfg"), ul_entry_parse(entry.data()));
        EXPECT_EQ(through_cfg.result, JOINED_PARTS_BROKEN);
        EXPECT_STREQ(through_cfg.message, c.message);
        // Each file that is there must lead to the very message the entry gave, including a file
        // that is itself the extra one.
        for (int index : c.present) {
            char suffix[4];
            std::snprintf(suffix, sizeof suffix, "%02x", index);
            joined through_part(in(folder, ul_stem + suffix));
            EXPECT_EQ(through_part.result, JOINED_PARTS_BROKEN) << suffix;
            EXPECT_STREQ(through_part.message, c.message) << suffix;
        }
        std::filesystem::remove_all(folder);
    }
    // An entry that is not sound is refused with a message about the entry, naming the game and
    // not a part.
    const ul_game damaged = ul_entry_parse(ul_entry("Parts Test", "../x", 2, ul_media_dvd).data());
    char message[joined_parts_message_size];
    byte_source source{};
    EXPECT_EQ(joined_parts_open_game("ul.cfg", damaged, &source, message), JOINED_PARTS_BROKEN);
    EXPECT_STREQ(message, "ul.cfg's entry for Parts Test is damaged");
}

// Fails the first allocation, then the second and so on, until one run of opening gets through.
// Each run must end with as many live allocations as it began with.
TEST(JoinedParts, EveryAllocationFailureIsReportedAndReleased)
{
    const std::string folder = temp_folder("alloc");
    const auto names = numbered("game.iso.", "%d", 0, 3);
    write_parts(folder, names, pattern(2100, 2), 1000);
    for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        // Counted before the set is opened, as the level to return to after both a failed open and
        // a successful one.
        const std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(nth);
        joined_parts_result result;
        {
            // The inner scope closes the set before the live count is compared; a set still open
            // would look like a leak.
            joined set(in(folder, names[2]));
            result = set.result;
        }
        alloc_hook_fail_nth(0);
        EXPECT_EQ(alloc_hook_live(), live);
        // Success means opening makes fewer than `nth` allocations, so each of them has failed
        // once and the loop is done.
        if (result == JOINED_PARTS_OPENED)
            break;
        // Running out of memory must not be passed off as a broken set or as no set at all.
        ASSERT_EQ(result, JOINED_PARTS_NO_MEMORY);
        // Ends the loop if opening never succeeds, and so also holds it to at most nine
        // allocations.
        ASSERT_LT(nth, 10u);
    }
    std::filesystem::remove_all(folder);
}

// The loader's real part size: two sparse parts of 1 GiB and a short last one, with marked
// bytes on each side of both boundaries, read through reads that cross them.
TEST(JoinedParts, SparseGibibytePartsJoinAtTheirBoundaries)
{
    const std::string folder = temp_folder("gib");
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    const auto names = numbered(ul_stem, "%02x", 0, 3);
    // Marks before and after boundary b (1 and 2), at the end of part b - 1 and the start of b.
    const bytes before[3] = {{}, pattern(4096, 21), pattern(4096, 22)};
    const bytes after[3] = {{}, pattern(4096, 41), pattern(4096, 42)};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each file gets the marks that follow the boundary before it and those that lead up to
        // the one after it; the first part has only the latter and the last part only the former.
        std::FILE* f = std::fopen(in(folder, names[i]).c_str(), "wb");
        ASSERT_TRUE(f);
        if (i > 0) {
            ASSERT_EQ(std::fwrite(after[i].data(), 1, 4096, f), 4096u);
        }
        if (i < 2) {
#if defined(_WIN32)
            // Seeking forward and writing the last 4096 bytes gives the file its full 1 GiB
            // without writing the stretch between.
            ASSERT_EQ(_fseeki64(f, static_cast<long long>(gib - 4096), SEEK_SET), 0);
#else
            ASSERT_EQ(fseeko(f, static_cast<off_t>(gib - 4096), SEEK_SET), 0);
#endif
            ASSERT_EQ(std::fwrite(before[i + 1].data(), 1, 4096, f), 4096u);
        } else {
            // With the 4096 marked bytes already written this makes the last part 10000 bytes.
            const bytes tail(10000 - 4096, 0x5A);
            ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
        }
        std::fclose(f);
    }
    write_bytes(in(folder, "ul.cfg"), ul_entry("Parts Test", "SLUS_209.46", 3, ul_media_dvd));
    {
        joined set(in(folder, names[2]));
        ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
        // The total, 2147493648, no longer fits a signed 32-bit integer, so a size or offset kept
        // in one would show here.
        EXPECT_EQ(set.source.size, 2 * gib + 10000);
        for (std::size_t boundary = 1; boundary <= 2; ++boundary) {
            SCOPED_TRACE(boundary);
            bytes expected = before[boundary];
            expected.insert(expected.end(), after[boundary].begin(), after[boundary].end());
            // Starts 4096 bytes before the boundary and ends 4096 after it, so both halves are
            // checked in one read.
            EXPECT_EQ(set.read(boundary * gib - 4096, 8192), expected);
        }
        byte_source_file_range range{};
        // Five bytes past the first boundary is offset 5 in the second file; the stretch of 10
        // bytes below has five on each side and so lies in no single file.
        EXPECT_TRUE(set.source.ops->file_range(set.source.state, gib + 5, 4000, &range));
        EXPECT_EQ(range.offset, 5u);
        EXPECT_FALSE(set.source.ops->file_range(set.source.state, gib - 5, 10, &range));
    }  // the parts are closed before they are removed
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The sets that coreutils' split cut from a mastered image, each opened from every part, and
// the USB drive's games, each through its ul.cfg entry: all give back the image byte for byte.
TEST(JoinedParts, SplitsOfARealSplitterAndTheUlDriveGiveBackTheirImages)
{
    // Relative to the working directory, so the test must be run from a folder beside the
    // fixtures.
    const std::string fixtures = "../fixtures/";
    const bytes image = read_bytes(fixtures + "boot_genisoimage.iso");
    // Without this an image that came back empty could be compared with empty reads and prove
    // nothing.
    ASSERT_FALSE(image.empty());
    const std::pair<const char*, std::vector<std::string>> sets[] = {
        {"numbered-0", numbered("game.iso.", "%d", 0, 4)},
        {"numbered-001", numbered("game.iso.", "%03d", 1, 4)},
        {"lettered", numbered("game.i", "%02d", 0, 4)},
        {"lettered-first", with_first("game.iso", numbered("game.i", "%02d", 0, 3))},
    };
    for (const auto& [folder, names] : sets) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(folder) + "/" + name);
            joined set(fixtures + "boot_genisoimage.split/" + folder + "/" + name);
            ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
            EXPECT_EQ(values_of(describe(set.source), "part"), names);
            // Asks for one byte more than the image has, so a set with surplus data at its end
            // fails too.
            EXPECT_TRUE(set.read(0, static_cast<std::uint32_t>(image.size() + 1)) == image);
        }
    }

    const std::string cfg = fixtures + "ul_drive/ul.cfg";
    ul_game* games = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(ul_cfg_read(cfg.c_str(), &games, &count), UL_CFG_OK);
    // Must stop on any other count, because the loop below uses it to index the two expected
    // games.
    ASSERT_EQ(count, 2u);
    const std::pair<const char*, std::string> expected[] = {{"Quorvane Test Disc", "boot_genisoimage.iso"},
                                                            {"Split Game", "boot_xorriso.iso"}};
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(games[i].name);
        EXPECT_STREQ(games[i].name, expected[i].first);
        const bytes whole = read_bytes(fixtures + expected[i].second);
        // The list's path is passed along with the entry, as the parts are looked for beside
        // ul.cfg.
        joined set(cfg, games[i]);
        ASSERT_EQ(set.result, JOINED_PARTS_OPENED) << set.message;
        EXPECT_EQ(set.source.size, whole.size());
        EXPECT_TRUE(set.read(0, static_cast<std::uint32_t>(whole.size())) == whole);
    }
    mem_free(games);
}

}  // namespace
