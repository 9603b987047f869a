// The pointer files of the burning tools' images: Alcohol descriptors, CloneCD control files and
// Nero footers as the fixture writer makes them (which Debian's readers and chdman read back),
// where each puts the data track; the damaged ones' table for each; the data file's path; and
// which detected layouts a track's sector size and mode allow.
#include "disc/ccd_control.h"
#include "disc/mds_descriptor.h"
#include "disc/nrg_footer.h"
#include "disc/pointer_track.h"
#include "disc/slice_source.h"
#include "tests/support/memory_source.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

namespace {

const std::string fixtures = "../fixtures/";

// Overwrites four bytes in place, lowest first, as the Alcohol descriptor stores its numbers. The
// caller must leave room for all four; nothing is checked.
void put_le32(bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The same with the highest byte first, the order of the Nero chunks.
void put_be32(bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Each byte is widened before it is shifted: left as an int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t le32(const bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The user data of the track a pointer names, through a slice of its data file: must be the ISO.
bytes track_user_data(const bytes& data_file, const pointer_track& t)
{
    // Must outlive the slice, which reads from it and closes it.
    memory_source_state inner;
    inner.bytes = data_file;
    byte_source slice{};
    // The slice runs from the track's start to the end of the file, not to the end of the track,
    // so whatever follows the track comes out as sectors too.
    if (!slice_source_open(memory_source(&inner), t.offset, data_file.size() - t.offset, "test", &slice))
        return {};
    // Where the 2048 user bytes begin: at once in a bare sector, after 12 sync and 4 header bytes
    // in Mode 1, and after another 8 bytes of subheader in Mode 2.
    const std::uint32_t at = t.sector_size == 2048 ? 0 : t.mode == POINTER_MODE1 ? 16 : 24;
    bytes out;
    std::vector<std::uint8_t> sector(t.sector_size);
    // Only whole sectors are taken: 5000 bytes of 2352-byte sectors give two, and the remaining
    // 296 bytes are left out.
    for (std::uint64_t s = 0; (s + 1) * t.sector_size <= slice.size; ++s) {
        std::uint32_t got = 0;
        if (slice.ops->read_at(slice.state, s * t.sector_size, sector.data(), t.sector_size, &got) != HOST_READ_DONE ||
            got != t.sector_size)
            break;
        // Whatever stands after the user data, such as error correction or subchannel bytes, is
        // dropped here.
        out.insert(out.end(), sector.begin() + static_cast<std::ptrdiff_t>(at), sector.begin() + static_cast<std::ptrdiff_t>(at) + 2048);
    }
    slice.ops->close(slice.state);
    // Closing the slice has to close the source beneath it as well, since nothing else here does.
    EXPECT_TRUE(inner.closed);
    return out;
}

}  // namespace

// Parses each descriptor and then extracts the user data through the result, so a wrong offset,
// size or mode shows as a wrong image and not merely as a wrong number.
TEST(MdsDescriptor, WrittenDescriptorsNameTheirTrackAndFile)
{
    const bytes iso = read_bytes(fixtures + "bootpath_xorriso.iso");
    const struct {
        const char* descriptor;
        const char* data;
        std::uint32_t sector_size;
        const char* file;       // as named, or empty for the own base name
        // Set when the descriptor names no file of its own: the data file then has the
        // descriptor's base name with this extension. When a name is given, this is empty.
        const char* extension;
    } cases[] = {
        {"bootpath_xorriso.mds", "bootpath_xorriso.mdf", 2352, "", ".mdf"},
        {"bootpath_xorriso-sub.mds", "bootpath_xorriso-sub.mdf", 2448, "", ".mdf"},
        {"bootpath_xorriso-named.mds", "bootpath_xorriso data.mdf", 2352, "bootpath_xorriso data.mdf", ""},
    };
    for (const auto& c : cases) {
        const bytes d = read_bytes(fixtures + c.descriptor);
        pointer_track t{};
        const char* reason = nullptr;
        ASSERT_EQ(mds_descriptor_parse(d.data(), d.size(), &t, &reason), MDS_OK) << c.descriptor << (reason ? reason : "");
        // 2448 is a 2352-byte sector with 96 bytes of subchannel data behind it.
        EXPECT_EQ(t.sector_size, c.sector_size) << c.descriptor;
        EXPECT_EQ(t.mode, POINTER_MODE1) << c.descriptor;
        EXPECT_EQ(t.offset, 0u) << c.descriptor;
        EXPECT_EQ(t.number, 1u) << c.descriptor;
        EXPECT_STREQ(t.file, c.file) << c.descriptor;
        EXPECT_STREQ(t.extension, c.extension) << c.descriptor;
        EXPECT_TRUE(track_user_data(read_bytes(fixtures + c.data), t) == iso) << c.descriptor;
    }
}

// Starts from a good descriptor and damages one field per case, so the reason given can come from
// that field alone.
TEST(MdsDescriptor, DamagedDescriptorsAreRefusedWithTheirReason)
{
    const bytes good = read_bytes(fixtures + "bootpath_xorriso.mds");
    const bytes named = read_bytes(fixtures + "bootpath_xorriso-named.mds");
    // The patches below use fixed positions, the highest being the four bytes at 0x1B8; a shorter
    // fixture must stop the test before they are written.
    ASSERT_GE(good.size(), 0x1C8u);
    // The fourth 80-byte block of a table that begins at 0x70, which is 0x160. The footer, sector
    // size and audio cases all patch this block.
    const std::size_t track = 0x70 + 3 * 80;
    // Takes the descriptor by value, so each case damages a fresh copy. The width is 1, 2 or 4
    // bytes, low byte first.
    auto with = [](bytes b, std::size_t at, std::uint32_t value, int width) {
        if (width == 1)
            b[at] = static_cast<std::uint8_t>(value);
        else if (width == 2)
            b[at] = static_cast<std::uint8_t>(value), b[at + 1] = static_cast<std::uint8_t>(value >> 8);
        else
            put_le32(b, at, value);
        return b;
    };
    bytes unterminated = good;
    unterminated.resize(good.size() - 1);  // the name's terminator cut off
    bytes wide_odd = named;
    // Follows two offsets: the track block gives the footer's place, and the footer's first word
    // gives the name's. The two bytes written there make the 16-bit character 0x00E9.
    wide_odd[le32(named, le32(named, track + 0x34))] = 0xE9;  // a 16-bit character past ASCII
    wide_odd[le32(named, le32(named, track + 0x34)) + 1] = 0x00;
    // The offsets near 0xFFFFFFFF are there because adding a length to them in 32 bits wraps to a
    // small number that looks to be inside the file. A result without a reason, for a file that is
    // no descriptor or has no data track, leaves the reason unchecked.
    const struct {
        const char* name;
        bytes descriptor;
        mds_result result;
        const char* reason;
    } cases[] = {
        {"no magic", with(good, 0, 'm', 1), MDS_NOT_MDS, nullptr},
        {"header cut", bytes(good.begin(), good.begin() + 0x40), MDS_DAMAGED, "The Alcohol descriptor is cut short"},
        {"no session", with(good, 0x14, 0, 2), MDS_DAMAGED, "The Alcohol descriptor has no session"},
        {"session table past the end", with(good, 0x50, static_cast<std::uint32_t>(good.size()) - 10, 4), MDS_DAMAGED,
         "The Alcohol descriptor's session table lies outside it"},
        {"session table offset overflows", with(good, 0x50, 0xFFFFFFF0u, 4), MDS_DAMAGED,
         "The Alcohol descriptor's session table lies outside it"},
        {"track table past the end", with(good, 0x58 + 0x14, static_cast<std::uint32_t>(good.size()) - 100, 4),
         MDS_DAMAGED, "The Alcohol descriptor's track table lies outside it"},
        {"255 track blocks", with(good, 0x58 + 0x0A, 255, 1), MDS_DAMAGED,
         "The Alcohol descriptor's track table lies outside it"},
        {"footer past the end", with(good, track + 0x34, 0xFFFFFFF8u, 4), MDS_DAMAGED,
         "The Alcohol descriptor's file name lies outside it"},
        {"name past the end", with(good, 0x1B8, 0x7FFFFFFF, 4), MDS_DAMAGED,
         "The Alcohol descriptor's file name lies outside it"},
        {"name without its end", unterminated, MDS_DAMAGED, "The Alcohol descriptor's file name lies outside it"},
        {"16-bit name past ASCII", wide_odd, MDS_DAMAGED, "The Alcohol descriptor's file name is not usable"},
        {"sector size 2000", with(good, track + 0x10, 2000, 2), MDS_DAMAGED,
         "The Alcohol descriptor gives a sector size its track cannot have"},
        {"audio only", with(good, track, 0xA9, 1), MDS_NO_DATA_TRACK, nullptr},
    };
    for (const auto& c : cases) {
        pointer_track t{};
        // Fills the track with a known byte, so that any write to it can be found afterwards.
        std::memset(&t, 0xAB, sizeof t);
        const char* reason = nullptr;
        EXPECT_EQ(mds_descriptor_parse(c.descriptor.data(), c.descriptor.size(), &t, &reason), c.result) << c.name;
        if (c.reason) {
            // A reason that was never set becomes an empty text, which fails the comparison and
            // does not hand a null pointer to the stream.
            EXPECT_STREQ(reason ? reason : "", c.reason) << c.name;
        }
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&t);
        // A refused descriptor must leave the caller's track exactly as it was, down to the last
        // byte, and not half filled.
        for (std::size_t b = 0; b < sizeof t; ++b)
            ASSERT_EQ(raw[b], 0xAB) << c.name << ": track written at byte " << b;
    }
}

// Places the track by arithmetic alone: the control file gives a sector number, and the offset is
// that number times 2352.
TEST(CcdControl, ControlFilesPlaceTheirDataTrack)
{
    const bytes written = read_bytes(fixtures + "bootpath_xorriso.ccd");
    // The first track that is not audio is chosen, though a third one holds data too. Its place
    // comes from INDEX 1 and not from the pregap at INDEX 0, so the offset is 1150 * 2352 =
    // 2704800.
    const std::string two_tracks =
        "[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=0\nINDEX 1=0\n[TRACK 2]\nMODE=2\nINDEX 0=1000\nINDEX 1=1150\n[TRACK 3]\nMODE=1\nINDEX 1=9000\n";
    // Begins with a UTF-8 byte order mark, ends its lines with a bare CR and has blanks around
    // keys and values; it must read like the plain spelling and give 16 * 2352 = 37632.
    const std::string spelled = "\xEF\xBB\xBF[clonecd]\r[track 1]\r  mode = 1 \r index 1 = 16\r";
    const struct {
        const char* name;
        std::string text;
        std::uint64_t offset;
        pointer_mode mode;
        std::uint32_t number;
    } cases[] = {
        {"the fixture writer's", std::string(written.begin(), written.end()), 0, POINTER_MODE1, 1},
        {"audio first, then Mode 2", two_tracks, 1150u * 2352, POINTER_MODE2, 2},
        {"lower case and blanks, CR lines", spelled, 16u * 2352, POINTER_MODE1, 1},
    };
    for (const auto& c : cases) {
        pointer_track t{};
        const char* reason = nullptr;
        // The text is passed with its length, and on success no reason is needed.
        ASSERT_EQ(ccd_control_parse(c.text.data(), c.text.size(), &t, &reason), CCD_OK) << c.name << (reason ? reason : "");
        EXPECT_EQ(t.offset, c.offset) << c.name;
        EXPECT_EQ(t.mode, c.mode) << c.name;
        EXPECT_EQ(t.number, c.number) << c.name;
        EXPECT_EQ(t.sector_size, 2352u) << c.name;
        // A control file never names its data file, so the name stays empty and the extension is
        // always given.
        EXPECT_STREQ(t.extension, ".img") << c.name;
        EXPECT_STREQ(t.file, "") << c.name;
    }
    pointer_track t{};
    // Also shows that a caller who does not want the reason may pass null for it.
    ASSERT_EQ(ccd_control_parse(reinterpret_cast<const char*>(written.data()), written.size(), &t, nullptr), CCD_OK);
    EXPECT_TRUE(track_user_data(read_bytes(fixtures + "bootpath_xorriso.img"), t) == read_bytes(fixtures + "bootpath_xorriso.iso"));
}

// One fault per text. A file of another kind and a file with only audio have results of their own,
// so that only a real CloneCD file is called damaged.
TEST(CcdControl, DamagedControlFilesAreRefusedWithTheirReason)
{
    const struct {
        const char* name;
        std::string text;
        ccd_result result;
        const char* reason;
    } cases[] = {
        {"no CloneCD section", "[Disc]\n[TRACK 1]\nMODE=1\nINDEX 1=0\n", CCD_NOT_CCD, nullptr},
        {"a cue sheet", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", CCD_NOT_CCD, nullptr},
        {"mode not a number", "[CloneCD]\n[TRACK 1]\nMODE=one\nINDEX 1=0\n", CCD_DAMAGED,
         "The CloneCD control file has a value that is not a number"},
        {"index of ten digits", "[CloneCD]\n[TRACK 1]\nMODE=1\nINDEX 1=4294967296\n", CCD_DAMAGED,
         "The CloneCD control file has a value that is not a number"},
        {"negative index", "[CloneCD]\n[TRACK 1]\nMODE=1\nINDEX 1=-150\n", CCD_DAMAGED,
         "The CloneCD control file has a value that is not a number"},
        {"track number not a number", "[CloneCD]\n[TRACK x]\nMODE=1\n", CCD_DAMAGED,
         "The CloneCD control file has a value that is not a number"},
        {"data track without INDEX 1", "[CloneCD]\n[TRACK 1]\nMODE=1\nINDEX 0=0\n[TRACK 2]\nMODE=0\nINDEX 1=5\n",
         CCD_DAMAGED, "The CloneCD control file's data track has no INDEX 1"},
        {"mode 3", "[CloneCD]\n[TRACK 1]\nMODE=3\nINDEX 1=0\n", CCD_DAMAGED,
         "The CloneCD control file's data track has a mode it cannot have"},
        {"audio only", "[CloneCD]\n[TRACK 1]\nMODE=0\nINDEX 1=0\n", CCD_NO_DATA_TRACK, nullptr},
        {"no tracks", "[CloneCD]\nVersion=3\n", CCD_NO_DATA_TRACK, nullptr},
    };
    for (const auto& c : cases) {
        pointer_track t{};
        // As with the descriptors, the fill lets the loop below show that a refused file wrote
        // nothing to the track.
        std::memset(&t, 0xAB, sizeof t);
        const char* reason = nullptr;
        EXPECT_EQ(ccd_control_parse(c.text.data(), c.text.size(), &t, &reason), c.result) << c.name;
        if (c.reason) {
            EXPECT_STREQ(reason ? reason : "", c.reason) << c.name;
        }
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&t);
        for (std::size_t b = 0; b < sizeof t; ++b)
            ASSERT_EQ(raw[b], 0xAB) << c.name << ": track written at byte " << b;
    }
}

// Covers images with the newer and the older footer, a track-at-once image and a DVD, each
// compared with the ISO it was made from.
TEST(NrgFooter, WrittenImagesPlaceTheirDataTrack)
{
    const bytes iso = read_bytes(fixtures + "bootpath_xorriso.iso");
    const struct {
        const char* image;
        std::uint64_t offset;
        std::uint32_t sector_size;
        pointer_mode mode;
    } cases[] = {
        {"bootpath_xorriso.nrg", 150u * 2048, 2048, POINTER_MODE1},
        {"bootpath_xorriso-v1.nrg", 150u * 2352, 2352, POINTER_MODE2},
        {"bootpath_xorriso-tao.nrg", 150u * 2048, 2048, POINTER_MODE1},
        {"bootpath_xorriso-dvd.nrg", 0, 2048, POINTER_MODE1},
    };
    for (const auto& c : cases) {
        memory_source_state inner;
        inner.bytes = read_bytes(fixtures + c.image);
        pointer_track t{};
        const char* reason = nullptr;
        // The image is its own data file, which is why the checks below want both the name and the
        // extension empty.
        ASSERT_EQ(nrg_footer_read(memory_source(&inner), &t, &reason), NRG_OK) << c.image << (reason ? reason : "");
        EXPECT_EQ(t.offset, c.offset) << c.image;
        EXPECT_EQ(t.sector_size, c.sector_size) << c.image;
        EXPECT_EQ(t.mode, c.mode) << c.image;
        EXPECT_STREQ(t.file, "") << c.image;
        EXPECT_STREQ(t.extension, "") << c.image;
        // The footer and the chunk area: two reads.
        EXPECT_EQ(inner.reads, 2u) << c.image;
        bytes data = track_user_data(inner.bytes, t);
        // Must hold before the resize: a result that was too short would be padded with zeros
        // there.
        ASSERT_GE(data.size(), iso.size()) << c.image;
        data.resize(iso.size());  // the chunks' bytes follow the track
        EXPECT_TRUE(data == iso) << c.image;
    }
    // An ordinary ISO has no footer, which is a result of its own and not damage.
    memory_source_state plain;
    plain.bytes = iso;
    pointer_track t{};
    EXPECT_EQ(nrg_footer_read(memory_source(&plain), &t, nullptr), NRG_NONE);
}

// Patches one field per case in a good image. The positions are worked out from the footer and
// checked against the chunk names, so a changed fixture stops the test before it damages the wrong
// bytes.
TEST(NrgFooter, DamagedFootersAndChunksAreRefusedWithTheirReason)
{
    const bytes good = read_bytes(fixtures + "bootpath_xorriso.nrg");
    const bytes v1 = read_bytes(fixtures + "bootpath_xorriso-v1.nrg");
    const bytes tao = read_bytes(fixtures + "bootpath_xorriso-tao.nrg");
    // Where the chunks begin, from each footer.
    const std::size_t chunks = static_cast<std::size_t>(
        (std::uint64_t{good[good.size() - 8]} << 56 | std::uint64_t{good[good.size() - 7]} << 48 |
         std::uint64_t{good[good.size() - 6]} << 40 | std::uint64_t{good[good.size() - 5]} << 32) |
        (std::uint64_t{good[good.size() - 4]} << 24 | std::uint64_t{good[good.size() - 3]} << 16 |
         std::uint64_t{good[good.size() - 2]} << 8 | good[good.size() - 1]));
    ASSERT_EQ(std::memcmp(good.data() + chunks, "CUEX", 4), 0);
    const std::size_t dao = chunks + 8 + 32;  // CUEX holds four entries of 8 bytes
    ASSERT_EQ(std::memcmp(good.data() + dao, "DAOX", 4), 0);
    // Past the chunk's 8-byte header and 22 bytes that end with the first and last track numbers,
    // at 20 and 21. Within a track, the sector size is at 12, the mode at 14, and the pregap,
    // start and end are 8-byte numbers at 18, 26 and 34.
    const std::size_t track = dao + 8 + 22;
    // Writes one byte, or else four with the highest first. For the 8-byte offsets the cases add 4
    // to the position so that only the low half changes.
    auto with = [](bytes b, std::size_t at, std::uint32_t value, int width) {
        if (width == 1)
            b[at] = static_cast<std::uint8_t>(value);
        else
            put_be32(b, at, value);
        return b;
    };
    // Replaces the 64-bit chunk offset in the file's last 8 bytes, highest byte first, and leaves
    // the rest as it was.
    auto footer_at = [&good](std::uint64_t offset) {
        bytes b = good;
        for (int i = 0; i < 8; ++i)
            b[b.size() - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (56 - 8 * i));
        return b;
    };
    bytes big = good;
    // The zeros go in front of the 12-byte footer, which moves along and still points at the first
    // chunk. The area is then the limit plus the original chunks, so it is over the bound.
    big.insert(big.end() - 12, nrg_chunks_max_size, 0);
    // The track chunk (8 + 32 bytes) comes before SINF and MTYP (8 + 4 each), END! and the footer.
    const std::size_t etn = tao.size() - 12 - 8 - 12 - 12 - 40;
    ASSERT_EQ(std::memcmp(tao.data() + etn, "ETN2", 4), 0);
    // 0x0930 is 2352, so 0x09300000 pairs that size with mode byte 0, which does not have it,
    // while 0x09300700 makes the track audio. A chunk length of 0xFFFFFFFF plus its 8-byte header
    // would wrap to 7 in 32 bits. A length of 31 is one byte short of the single 32-byte entry.
    const struct {
        const char* name;
        bytes image;
        nrg_result result;
        const char* reason;
    } cases[] = {
        {"footer past the end", footer_at(good.size()), NRG_DAMAGED, "The Nero image's footer points outside the file"},
        {"footer offset overflows", footer_at(UINT64_MAX - 4), NRG_DAMAGED, "The Nero image's footer points outside the file"},
        {"footer pointing at itself", footer_at(good.size() - 12), NRG_DAMAGED, "The Nero image has no track table"},
        {"chunk past the footer", with(good, chunks + 4, 0x7FFFFFFF, 4), NRG_DAMAGED,
         "A chunk of the Nero image runs past its footer"},
        {"chunk length wraps", with(good, chunks + 4, 0xFFFFFFFF, 4), NRG_DAMAGED,
         "A chunk of the Nero image runs past its footer"},
        {"more tracks than the chunk holds", with(good, dao + 8 + 21, 200, 1), NRG_DAMAGED,
         "A track table of the Nero image is damaged"},
        {"last track before the first", with(good, dao + 8 + 20, 5, 1), NRG_DAMAGED,
         "A track table of the Nero image is damaged"},
        {"track end past the data", with(good, track + 34 + 4, 0xFFFFFFF0u, 4), NRG_DAMAGED,
         "A track of the Nero image lies outside its data"},
        {"track start after its end", with(good, track + 26 + 4, 0x7FFFFFF0u, 4), NRG_DAMAGED,
         "A track of the Nero image lies outside its data"},
        {"pregap after the start", with(good, track + 18 + 4, 0x7FFFFFF0u, 4), NRG_DAMAGED,
         "A track of the Nero image lies outside its data"},
        {"sector size not the mode's", with(good, track + 12, 0x09300000u, 4), NRG_DAMAGED,
         "A track of the Nero image has a sector size its mode does not have"},
        {"unknown mode", with(good, track + 14, 0x55, 1), NRG_DAMAGED, "A track table of the Nero image is damaged"},
        {"audio only", with(good, track + 12, 0x09300700u, 4),
         NRG_NO_DATA_TRACK, nullptr},
        {"old footer past the end", with(v1, v1.size() - 4, static_cast<std::uint32_t>(v1.size()), 4), NRG_DAMAGED,
         "The Nero image's footer points outside the file"},
        {"track table entries cut", with(tao, etn + 4, 31, 4), NRG_DAMAGED, "A track table of the Nero image is damaged"},
        {"chunks over 1 MiB", big, NRG_DAMAGED, "The Nero image's chunks are larger than 1 MiB"},
        {"no footer", bytes(good.begin(), good.end() - 12), NRG_NONE, nullptr},
    };
    for (const auto& c : cases) {
        memory_source_state inner;
        inner.bytes = c.image;
        pointer_track t{};
        std::memset(&t, 0xAB, sizeof t);
        const char* reason = nullptr;
        EXPECT_EQ(nrg_footer_read(memory_source(&inner), &t, &reason), c.result) << c.name;
        if (c.reason) {
            EXPECT_STREQ(reason ? reason : "", c.reason) << c.name;
        }
        // Damage must not cost more reads than a good image, whose footer and chunk area take two;
        // a bad length is not chased through the file.
        EXPECT_LE(inner.reads, 2u) << c.name;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&t);
        for (std::size_t b = 0; b < sizeof t; ++b)
            ASSERT_EQ(raw[b], 0xAB) << c.name << ": track written at byte " << b;
    }
}

// The pointer says what the track is and detection says what its bytes look like; the two must
// agree before the layout is used.
TEST(PointerTrack, DetectedLayoutMustBeOfTheTracksSizeAndMode)
{
    const struct {
        std::uint32_t sector_size;
        pointer_mode mode;
        sector_format format;
        bool fits;
    } cases[] = {
        {2048, POINTER_MODE1, SECTOR_FORMAT_ISO, true},
        {2048, POINTER_MODE2_FORM1, SECTOR_FORMAT_ISO, true},
        {2048, POINTER_MODE2_FORM2, SECTOR_FORMAT_ISO, false},
        {2048, POINTER_MODE1, SECTOR_FORMAT_MODE1, false},
        {2352, POINTER_MODE1, SECTOR_FORMAT_MODE1, true},
        {2352, POINTER_MODE1, SECTOR_FORMAT_MODE2_FORM1, false},
        {2352, POINTER_MODE1, SECTOR_FORMAT_MODE1_SUB, false},
        {2352, POINTER_MODE2, SECTOR_FORMAT_MODE2, true},
        {2352, POINTER_MODE2, SECTOR_FORMAT_MODE2_FORM1, true},
        {2352, POINTER_MODE2, SECTOR_FORMAT_MODE2_FORM2, true},
        {2352, POINTER_MODE2, SECTOR_FORMAT_MODE1, false},
        {2352, POINTER_MODE2_FORM1, SECTOR_FORMAT_MODE2_FORM2, false},
        {2352, POINTER_MODE2, SECTOR_FORMAT_ISO, false},
        {2448, POINTER_MODE1, SECTOR_FORMAT_MODE1_SUB, true},
        {2448, POINTER_MODE1, SECTOR_FORMAT_MODE1, false},
        {2448, POINTER_MODE2, SECTOR_FORMAT_MODE2_FORM1_SUB, true},
        {2448, POINTER_MODE2_FORM2, SECTOR_FORMAT_MODE2_FORM2_SUB, true},
        {2448, POINTER_MODE2_FORM2, SECTOR_FORMAT_MODE2_FORM1_SUB, false},
        {2336, POINTER_MODE2, SECTOR_FORMAT_MODE2, false},
        {2352, POINTER_MODE1, SECTOR_FORMAT_NONE, false},
    };
    for (const auto& c : cases) {
        // The remaining fields stay zero, so the answer can rest only on the size and the mode.
        pointer_track t{};
        t.sector_size = c.sector_size;
        t.mode = c.mode;
        EXPECT_EQ(pointer_track_fits(t, c.format), c.fits)
            << c.sector_size << " mode " << c.mode << " format " << c.format;
    }
}

// A name taken from a pointer file is joined to that file's folder and refused if it could lead
// anywhere else.
TEST(PointerTrack, DataFilesStayInTheFolderOfTheirPointer)
{
#if defined(_WIN32)
    // Both kinds of slash in a stored name separate folders, and the result uses the platform's
    // own. The pointer's folder keeps the slash it was given with.
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    const struct {
        const char* pointer;
        const char* name;
        // For a refused name only the result is checked; `path` is then empty and not compared.
        data_path_result result;
        std::string path;
    } cases[] = {
        {"discs/game.mds", "game.mdf", DATA_PATH_OK, "discs/game.mdf"},
        {"discs/game.mds", "sub\\game.mdf", DATA_PATH_OK, "discs/sub" + sep + "game.mdf"},
        {"game.mds", "game data.mdf", DATA_PATH_OK, "game data.mdf"},
        {"discs/game.mds", "../game.mdf", DATA_PATH_OUTSIDE, ""},
        {"discs/game.mds", "sub/../../game.mdf", DATA_PATH_OUTSIDE, ""},
        {"discs/game.mds", "/etc/passwd", DATA_PATH_OUTSIDE, ""},
        {"discs/game.mds", "\\\\server\\share\\game.mdf", DATA_PATH_OUTSIDE, ""},
        {"discs/game.mds", "C:game.mdf", DATA_PATH_OUTSIDE, ""},
        {"discs/game.mds", "game.mdf:stream", DATA_PATH_OUTSIDE, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        // With the buffer full of x, a path written without its NUL would carry on into them and
        // not compare equal.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(data_file_path(c.pointer, c.name, out, sizeof out), c.result) << c.name;
        if (c.result == DATA_PATH_OK) {
            EXPECT_EQ(std::string(out), c.path) << c.name;
        }
    }
    char small[16];
    // The joined path has 28 characters and needs 29 bytes, so 16 are too few. It is refused and
    // not cut short, since a shortened path could name another file.
    EXPECT_EQ(data_file_path("discs/game.mds", "a-rather-long-name.mdf", small, sizeof small), DATA_PATH_TOO_LONG);
    const struct {
        const char* pointer;
        const char* extension;
        const char* path;
    } siblings[] = {
        {"discs/game.mds", ".mdf", "discs/game.mdf"},
        {"discs/game.v2.ccd", ".img", "discs/game.v2.img"},
        {"discs.d/game", ".img", "discs.d/game.img"},
        {"GAME.CCD", ".sub", "GAME.sub"},
    };
    for (const auto& s : siblings) {
        char out[64];
        ASSERT_EQ(sibling_file_path(s.pointer, s.extension, out, sizeof out), DATA_PATH_OK) << s.pointer;
        EXPECT_STREQ(out, s.path) << s.pointer;
    }
    // discs/game.mdf is 14 characters long, so a buffer of 14 lacks just the byte for the NUL.
    EXPECT_EQ(sibling_file_path("discs/game.mds", ".mdf", small, 14), DATA_PATH_TOO_LONG);
}

// Opens a window of 800 bytes in the middle of 1000, with 100 bytes outside it on each side that
// must not be seen.
TEST(SliceSource, AStretchReadsOnlyItsOwnBytes)
{
    memory_source_state inner;
    // Because 7 is odd, i * 7 takes all 256 byte values before it repeats, so a read shifted by
    // less than 256 bytes shows.
    for (int i = 0; i < 1000; ++i)
        inner.bytes.push_back(static_cast<std::uint8_t>(i * 7));
    byte_source slice{};
    // 900 + 101 is one byte past the source's end. The next line shows that even an empty stretch
    // is refused when it starts beyond that end.
    EXPECT_FALSE(slice_source_open(memory_source(&inner), 900, 101, "nrg", &slice));
    EXPECT_FALSE(slice_source_open(memory_source(&inner), 1001, 0, "nrg", &slice));
    ASSERT_TRUE(slice_source_open(memory_source(&inner), 100, 800, "nrg", &slice));
    EXPECT_EQ(slice.size, 800u);
    std::uint8_t buffer[300];
    std::uint32_t got = 0;
    // Offset 700 of the stretch is 800 of the source. 300 bytes are asked for and the source still
    // has 200, but the stretch has only 100.
    ASSERT_EQ(slice.ops->read_at(slice.state, 700, buffer, sizeof buffer, &got), HOST_READ_DONE);
    EXPECT_EQ(got, 100u);  // the stretch ends before the source does
    for (std::uint32_t i = 0; i < got; ++i)
        ASSERT_EQ(buffer[i], static_cast<std::uint8_t>((800 + i) * 7));
    // Reading exactly at the stretch's end is done with no bytes; it is not a failure.
    ASSERT_EQ(slice.ops->read_at(slice.state, 800, buffer, sizeof buffer, &got), HOST_READ_DONE);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(slice.ops->close(slice.state));
    // Closing the stretch closed the source under it, so the caller has nothing further to close.
    EXPECT_TRUE(inner.closed);
}
