// ECM streams read back as the raw tracks they were made from: chdman's own raw tracks (every
// sector's EDC and ECC made by chdman) stripped here to records, so the rebuilt EDC and ECC are
// checked against another tool's; the index under random reads; the damaged streams' table; the
// stream's EDC; and what opening and reading cost.
#include "disc/cd_ecc.h"
#include "disc/ecm_source.h"
#include "platform/alloc_hook.h"
#include "tests/support/memory_source.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

namespace {

// Packs raw CD tracks into ECM streams in memory, opens them over a memory source that counts
// reads and can be told to fail, and compares what comes out with the track that went in. One
// header writer serves both the stripper and the hand-built streams, and an owner struct ties a
// stream to the source opened on it. Opening walks the records and can refuse a stream; the
// closing checksum matters later, once reads have run from the first byte to the last. Fixture
// paths are relative to the working directory.
const std::string fixtures = "../fixtures/";

// A record header: the type and the count less one, five bits then seven a byte.
void put_header(bytes& out, std::uint32_t type, std::uint64_t value)
{
    // The type sits in bits 0 and 1, the low five bits of the value in bits 2 to 6, and bit 7 says
    // that another byte follows. Type 0 with 0xFFFFFFFF comes out as FC FF FF FF 3F: 5 bits, then
    // 7, 7, 7 and the last 6.
    std::uint8_t first = static_cast<std::uint8_t>(type | (value & 0x1F) << 2);
    value >>= 5;
    if (value)
        first |= 0x80;
    out.push_back(first);
    while (value) {
        std::uint8_t next = value & 0x7F;
        value >>= 7;
        if (value)
            next |= 0x80;
        out.push_back(next);
    }
}

void put_end(bytes& out, std::uint32_t edc)
{
    // A type 0 record with all 32 bits set is the end marker, not a run of literal bytes. The
    // stream's EDC follows it, low byte first.
    put_header(out, 0, 0xFFFFFFFF);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(edc >> (8 * i)));
}

bytes magic()
{
    return {'E', 'C', 'M', 0};
}

// A raw track of whole 2352-byte sectors as records: a Mode 1 sector by its address and data, a
// Mode 2 one by its sync and header as they are, then its subheader and Form 1 data. Runs of
// Mode 1 sectors share one record, as the ecm tool writes them.
bytes strip(const bytes& raw, std::uint32_t edc_adjust = 0)
{
    bytes out = magic();
    const std::size_t sectors = raw.size() / cd_raw_sector_size;
    for (std::size_t s = 0; s < sectors;) {
        const std::uint8_t* sector = raw.data() + s * cd_raw_sector_size;
        // Byte 15 is the mode byte of the sector header. Any value but 1 takes the Mode 2 Form 1
        // path, so the input must hold no Form 2 sectors.
        if (sector[15] == 1) {
            std::size_t run = 1;
            while (s + run < sectors && raw[(s + run) * cd_raw_sector_size + 15] == 1)
                ++run;
            // The header stores the count less one. Each sector then takes 3 address bytes and
            // 2048 of data, 2051 in place of 2352; sync, mode, EDC and ECC are left for the
            // decoder to rebuild.
            put_header(out, 1, run - 1);
            for (std::size_t i = 0; i < run; ++i) {
                const std::uint8_t* one = sector + i * cd_raw_sector_size;
                out.insert(out.end(), one + 12, one + 15);
                out.insert(out.end(), one + 16, one + 16 + 2048);
            }
            s += run;
        } else {
            // These 16 literal bytes (value 15) are needed because a type 2 record yields only the
            // 2336 bytes after the header.
            put_header(out, 0, 15);
            out.insert(out.end(), sector, sector + 16);
            put_header(out, 2, 0);
            // The sector holds its subheader twice, at 16 and at 20. One copy is stored and the
            // decoder writes both, so bytes 20 to 23 are skipped.
            out.insert(out.end(), sector + 16, sector + 20);
            out.insert(out.end(), sector + 24, sector + 24 + 2048);
            ++s;
        }
    }
    // The checksum covers the whole decoded track, not the stripped bytes. A nonzero edc_adjust
    // spoils it alone and leaves the records decodable.
    put_end(out, cd_edc(0, raw.data(), raw.size()) + edc_adjust);
    return out;
}

// Owns a stream and the source opened over it. The source goes on reading through inner, whose
// counters and failure window the tests use after opening, so inner must outlive it; the
// destructor closes the source before the members go, and only if opening worked.
struct ecm_opened {
    memory_source_state inner;
    byte_source source{};
    ecm_open_result result = ECM_READ_FAILED;
    const char* reason = nullptr;

    explicit ecm_opened(bytes stream)
    {
        inner.bytes = std::move(stream);
        result = ecm_source_open(memory_source(&inner), &source, &reason);
    }
    ~ecm_opened()
    {
        if (result == ECM_OPENED)
            source.ops->close(source.state);
    }
    host_read_result read(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* got)
    {
        return source.ops->read_at(source.state, offset, buffer, size, got);
    }
};

// The whole image in order, `piece` bytes a read; empty when a read fails.
bytes read_all(ecm_opened& e, std::uint32_t piece)
{
    bytes out(static_cast<std::size_t>(e.source.size));
    for (std::uint64_t at = 0; at < out.size(); at += piece) {
        std::uint32_t got = 0;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(piece, out.size() - at));
        if (e.read(at, out.data() + at, want, &got) != HOST_READ_DONE || got != want)
            return {};
    }
    return out;
}

}  // namespace

TEST(CdEdc, MatchesTheEdcChdmanWroteInEverySector)
{
    for (const char* name : {"boot_xorriso.bin-mode1.bin", "boot_xorriso.bin-mode2.bin"}) {
        const bytes raw = read_bytes(fixtures + name);
        ASSERT_EQ(raw.size() % cd_raw_sector_size, 0u) << name;
        for (std::size_t at = 0; at < raw.size(); at += cd_raw_sector_size) {
            const std::uint8_t* s = raw.data() + at;
            const bool mode1 = s[15] == 1;
            // Mode 1 sums sync, header and data: 16 + 2048 = 0x810 bytes. Mode 2 Form 1 leaves out
            // sync and header and sums 8 bytes of subheader and 2048 of data, 0x808 from byte 16,
            // so its stored EDC is at 16 + 0x808 = 0x818.
            const std::uint32_t edc = mode1 ? cd_edc(0, s, 0x810) : cd_edc(0, s + 16, 0x808);
            const std::size_t stored = mode1 ? 0x810 : 0x818;
            std::uint32_t expected = 0;
            std::memcpy(&expected, s + stored, 4);  // little-endian on every host the tests run on
            ASSERT_EQ(edc, expected) << name << " sector " << at / cd_raw_sector_size;
        }
    }
}

TEST(EcmSource, ChdmansRawTracksComeBackByteForByte)
{
    for (const char* name : {"boot_xorriso.bin-mode1.bin", "boot_xorriso.bin-mode2.bin"}) {
        SCOPED_TRACE(name);
        const bytes raw = read_bytes(fixtures + name);
        ecm_opened e(strip(raw));
        ASSERT_EQ(e.result, ECM_OPENED) << (e.reason ? e.reason : "");
        EXPECT_EQ(e.source.size, raw.size());
        // Pieces that end inside sectors and inside records.
        for (std::uint32_t piece : {2352u * 128, 10007u, 65536u}) {
            // 10007 is four sectors and 599 bytes, 65536 is 27 sectors and 2032 bytes, so these
            // reads enter sectors at shifting places; 2352 * 128 keeps to sector edges.
            const bytes back = read_all(e, piece);
            ASSERT_EQ(back.size(), raw.size()) << "piece " << piece;
            EXPECT_TRUE(back == raw) << "piece " << piece;
        }
    }
}

TEST(EcmSource, StreamsOfTheFixtureEncoderDecodeToTheirTracks)
{
    // The encoder of tests/fixtures/make_ecm.py strips only sectors whose EDC and ECC it checked.
    for (const char* stem : {"bootpath_xorriso.mode1", "bootpath_xorriso.mode2", "subdir_genisoimage_joliet_rr.mode1",
                             "subdir_genisoimage_joliet_rr.mode2"}) {
        SCOPED_TRACE(stem);
        const bytes raw = read_bytes(fixtures + stem + ".bin");
        const bytes stream = read_bytes(fixtures + stem + ".bin.ecm");
        // A Mode 1 sector stripped to 2051 bytes is 87% of 2352. A stream of literals alone would
        // pass the comparison below without any sector being rebuilt.
        ASSERT_LT(stream.size(), raw.size() * 9 / 10) << "the encoder stripped too few sectors to test anything";
        ecm_opened e(stream);
        ASSERT_EQ(e.result, ECM_OPENED) << (e.reason ? e.reason : "");
        EXPECT_EQ(read_all(e, 2352 * 128), raw);
    }
}

TEST(EcmSource, RandomReadsThroughTheIndexMatchTheTrack)
{
    const bytes raw = read_bytes(fixtures + "boot_xorriso.bin-mode2.bin");
    ecm_opened e(strip(raw));
    ASSERT_EQ(e.result, ECM_OPENED);
    std::uint64_t seed = 12345;
    bytes got_bytes(70000);
    for (int i = 0; i < 300; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The extra 100 lets some reads start at or past the end, where they must succeed with a
        // count of 0.
        const std::uint64_t offset = (seed >> 20) % (raw.size() + 100);
        const std::uint32_t size = static_cast<std::uint32_t>((seed >> 5) % got_bytes.size());
        std::uint32_t got = 0;
        ASSERT_EQ(e.read(offset, got_bytes.data(), size, &got), HOST_READ_DONE) << offset;
        const std::uint64_t expected = offset >= raw.size() ? 0 : std::min<std::uint64_t>(size, raw.size() - offset);
        ASSERT_EQ(got, expected) << offset;
        EXPECT_TRUE(std::equal(got_bytes.begin(), got_bytes.begin() + static_cast<std::ptrdiff_t>(got), raw.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, raw.size()))))
            << "offset " << offset << " size " << size;
    }
}

TEST(EcmSource, EveryKindOfRecordRebuildsItsSector)
{
    // One sector of each type made by hand: Form 2 has no ECC, only its EDC.
    bytes data(2324);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    bytes stream = magic();
    // Three literal bytes put the later sectors off any 2352-byte alignment: Mode 1 starts at 3,
    // the Form 1 part at 2355 and the Form 2 part at 4691.
    put_header(stream, 0, 2);
    stream.insert(stream.end(), {0xAA, 0xBB, 0xCC});
    put_header(stream, 1, 0);
    stream.insert(stream.end(), {0x00, 0x02, 0x16});
    stream.insert(stream.end(), data.begin(), data.begin() + 2048);
    put_header(stream, 2, 0);
    stream.insert(stream.end(), {0x01, 0x02, 0x08, 0x00});
    stream.insert(stream.end(), data.begin(), data.begin() + 2048);
    put_header(stream, 3, 0);
    stream.insert(stream.end(), {0x01, 0x02, 0x28, 0x00});
    stream.insert(stream.end(), data.begin(), data.end());
    bytes expected{0xAA, 0xBB, 0xCC};
    {
        std::uint8_t s[2352] = {};
        std::memcpy(s, cd_sync_pattern, 12);
        s[12] = 0x00, s[13] = 0x02, s[14] = 0x16, s[15] = 1;
        std::memcpy(s + 16, data.data(), 2048);
        // The ECC covers the EDC field too, so the EDC has to be in place before cd_ecc_generate
        // runs.
        const std::uint32_t edc = cd_edc(0, s, 0x810);
        std::memcpy(s + 0x810, &edc, 4);
        cd_ecc_generate(s);
        expected.insert(expected.end(), s, s + 2352);
    }
    // Bit 0x20 of the submode marks Form 2: 0x08 goes with 2048 bytes of data and 0x28 with 2324,
    // whose EDC lands at 24 + 2324 = 2348, the sector's last four bytes.
    for (std::uint8_t submode : {std::uint8_t{0x08}, std::uint8_t{0x28}}) {
        std::uint8_t s[2352] = {};
        std::memcpy(s, cd_sync_pattern, 12);
        s[15] = 2;
        const std::uint8_t sub[4] = {0x01, 0x02, submode, 0x00};
        std::memcpy(s + 16, sub, 4);
        std::memcpy(s + 20, sub, 4);
        const std::size_t size = submode == 0x08 ? 2048 : 2324;
        std::memcpy(s + 24, data.data(), size);
        const std::uint32_t edc = cd_edc(0, s + 16, 8 + size);
        std::memcpy(s + 24 + size, &edc, 4);
        if (submode == 0x08)
            cd_ecc_generate(s);
        // Records of types 2 and 3 yield only the part from the subheader on, so the sync and
        // header built above are dropped.
        expected.insert(expected.end(), s + 16, s + 2352);
    }
    put_end(stream, cd_edc(0, expected.data(), expected.size()));
    ecm_opened e(stream);
    ASSERT_EQ(e.result, ECM_OPENED);
    EXPECT_EQ(read_all(e, 1000), expected);
}

TEST(EcmSource, DamagedStreamsAreRefusedWithTheirReason)
{
    auto with = [](std::initializer_list<std::uint8_t> tail) {
        bytes b = magic();
        b.insert(b.end(), tail);
        return b;
    };
    // Closes its stream with an end marker, so the record's count is what gets refused:
    // literal(99, 10) claims 100 bytes where 19 are left, 10 of body, 5 of marker and 4 of EDC.
    auto literal = [](std::uint64_t value, std::size_t body) {
        bytes b = magic();
        put_header(b, 0, value);
        b.insert(b.end(), body, 0x11);
        put_end(b, 0);
        return b;
    };
    bytes sectors_claimed = magic();
    put_header(sectors_claimed, 1, 0x7FFFFFFE);  // 2^31 - 1 Mode 1 sectors: terabytes claimed
    sectors_claimed.insert(sectors_claimed.end(), 4096, 0);
    put_end(sectors_claimed, 0);
    bytes end_without_edc = magic();
    put_header(end_without_edc, 0, 0xFFFFFFFF);
    end_without_edc.insert(end_without_edc.end(), {0, 0, 0});
    // The first row is a whole empty stream but for its third byte, so the magic alone decides it.
    // In the tails, 00 42 is one literal byte and 04 42 43 is two, since 4 >> 2 is 1 and the count
    // is one more.
    const struct {
        const char* name;
        bytes stream;
        ecm_open_result result;
        const char* reason;
    } cases[] = {
        {"no magic", {'E', 'C', 'N', 0, 0xFC, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0}, ECM_NOT_ECM, nullptr},
        {"shorter than the magic", {'E', 'C', 'M'}, ECM_NOT_ECM, nullptr},
        {"magic alone", magic(), ECM_DAMAGED, "The ECM file ends before its end marker"},
        {"literal past the end", literal(99, 10), ECM_DAMAGED, "An ECM record runs past the end of the file"},
        {"sectors past the end", sectors_claimed, ECM_DAMAGED, "An ECM record runs past the end of the file"},
        {"header of six bytes", with({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), ECM_DAMAGED,
         "An ECM record's header is too long"},
        {"count of 2^31 + 1", with({0x80, 0x80, 0x80, 0x80, 0x40}), ECM_DAMAGED, "An ECM record's count is too large"},
        {"header cut at the end", with({0x00, 0x42, 0x80}), ECM_DAMAGED, "The ECM file ends before its end marker"},
        {"records without an end", with({0x00, 0x41, 0x04, 0x42, 0x43}), ECM_DAMAGED,
         "The ECM file ends before its end marker"},
        {"end marker without its checksum", end_without_edc, ECM_DAMAGED, "The ECM file ends before its checksum"},
    };
    for (const auto& c : cases) {
        memory_source_state inner;
        inner.bytes = c.stream;
        byte_source out{};
        // A pattern that a refused open must leave as it is, checked byte by byte below.
        std::memset(&out, 0xAB, sizeof out);
        const char* reason = nullptr;
        EXPECT_EQ(ecm_source_open(memory_source(&inner), &out, &reason), c.result) << c.name;
        if (c.reason) {
            EXPECT_STREQ(reason ? reason : "", c.reason) << c.name;
        }
        EXPECT_FALSE(inner.closed) << c.name << ": the caller's inner source was closed";
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&out);
        for (std::size_t b = 0; b < sizeof out; ++b)
            ASSERT_EQ(raw[b], 0xAB) << c.name << ": out written at byte " << b;
    }
}

TEST(EcmSource, StreamChecksumIsComparedWhenTheWholeImageIsReadInOrder)
{
    const bytes raw = read_bytes(fixtures + "boot_xorriso.bin-mode1.bin");
    {
        ecm_opened e(strip(raw, 1));
        ASSERT_EQ(e.result, ECM_OPENED);
        // Read out of order, the image is never read whole from its start: nothing to compare.
        std::vector<std::uint8_t> buffer(raw.size());
        std::uint32_t got = 0;
        ASSERT_EQ(e.read(2352, buffer.data(), static_cast<std::uint32_t>(raw.size() - 2352), &got), HOST_READ_DONE);
        // In order, the read that ends the image fails on the checksum off by one, and so does any after.
        EXPECT_TRUE(read_all(e, 65536).empty());
        EXPECT_EQ(e.read(0, buffer.data(), 100, &got), HOST_READ_FAILED);
    }
    ecm_opened sound(strip(raw));
    ASSERT_EQ(sound.result, ECM_OPENED);
    EXPECT_EQ(read_all(sound, 65536), raw);
    std::uint32_t got = 0;
    std::uint8_t some[100];
    // A matching checksum leaves the source usable, while after the mismatch above even a read at
    // offset 0 is refused.
    EXPECT_EQ(sound.read(0, some, sizeof some, &got), HOST_READ_DONE);
}

TEST(EcmSource, ReadFailuresBelowAreReadFailures)
{
    const bytes raw = read_bytes(fixtures + "boot_xorriso.bin-mode2.bin");
    const bytes stream = strip(raw);
    {
        memory_source_state inner;
        inner.bytes = stream;
        // One failing byte in the middle is enough: opening has to step through the two records of
        // each Mode 2 sector and so comes upon it.
        inner.fail_from = stream.size() / 2;
        inner.fail_to = stream.size() / 2 + 1;
        byte_source out{};
        EXPECT_EQ(ecm_source_open(memory_source(&inner), &out, nullptr), ECM_READ_FAILED);
        EXPECT_FALSE(inner.closed);
    }
    ecm_opened e(stream);
    ASSERT_EQ(e.result, ECM_OPENED);
    e.inner.fail_from = stream.size() / 2;
    e.inner.fail_to = stream.size() / 2 + 1;
    std::vector<std::uint8_t> buffer(raw.size());
    std::uint32_t got = 0;
    EXPECT_EQ(e.read(0, buffer.data(), static_cast<std::uint32_t>(raw.size()), &got), HOST_READ_FAILED);
    // A failure below is not remembered. A read clear of the window works right after it, unlike
    // one after a checksum mismatch.
    EXPECT_EQ(e.read(0, buffer.data(), 4096, &got), HOST_READ_DONE);
    EXPECT_EQ(got, 4096u);
}

TEST(EcmSource, OpeningWalksHeadersOnlyAndAReadCostsItsRecords)
{
    // One record of Mode 1 sectors: opening reads the magic's window and the end's.
    const bytes raw = read_bytes(fixtures + "boot_xorriso.bin-mode1.bin");
    ecm_opened e(strip(raw));
    ASSERT_EQ(e.result, ECM_OPENED);
    EXPECT_LE(e.inner.reads, 3u);
    const std::uint64_t before = e.inner.reads;
    std::uint8_t sector[2352];
    std::uint32_t got = 0;
    // Within a single record a sector is found by arithmetic, here 700 * 2051 bytes into the
    // record's body, so few reads are needed and one sector is rebuilt.
    ASSERT_EQ(e.read(2352 * 700, sector, sizeof sector, &got), HOST_READ_DONE);
    EXPECT_LE(e.inner.reads - before, 2u);
    const byte_source_stats stats = e.source.ops->statistics(e.source.state);
    EXPECT_EQ(stats.blocks_decoded, 1u);
    EXPECT_EQ(stats.reads, e.inner.reads);

    // Many small records: the index keeps one entry a step, and a read far in walks one step.
    const bytes raw2 = read_bytes(fixtures + "boot_xorriso.bin-mode2.bin");
    ecm_opened many(strip(raw2));
    ASSERT_EQ(many.result, ECM_OPENED);
    // Stays 0 if the key is never reported, and then the lower bound below fails.
    std::uint64_t entries = 0;
    byte_source_fields fields{&entries, [](void*, const char*, const char*) {},
                              [](void* context, const char* key, std::uint64_t value) {
                                  if (std::strcmp(key, "index_entries") == 0)
                                      *static_cast<std::uint64_t*>(context) = value;
                              }};
    many.source.ops->describe(many.source.state, &fields);
    EXPECT_LE(entries, many.inner.bytes.size() / ecm_index_step + 2);
    EXPECT_GE(entries, many.inner.bytes.size() / ecm_index_step / 2);
    const std::uint64_t bytes_before = many.inner.bytes_read;
    // Starts 296 bytes before the end of the third last sector and runs into the next. Without the
    // index this read would have to walk the stream from its start.
    ASSERT_EQ(many.read(many.source.size - 5000, sector, sizeof sector, &got), HOST_READ_DONE);
    EXPECT_LE(many.inner.bytes_read - bytes_before, 3 * 64 * 1024u);
}

TEST(EcmSource, EveryAllocationFailureLeavesNothingHeld)
{
    const bytes stream = strip(read_bytes(fixtures + "boot_xorriso.bin-mode2.bin"));
    // Fails the first allocation of an open, then the second, and so on, until fail_at is beyond
    // the number that opening makes and the open succeeds. The cap of 100 ends the loop if that
    // never happens.
    for (int fail_at = 1;; ++fail_at) {
        memory_source_state inner;
        inner.bytes = stream;
        byte_source out{};
        const std::int64_t live = alloc_hook_live();
        alloc_hook_fail_nth(static_cast<std::uint64_t>(fail_at));
        const ecm_open_result r = ecm_source_open(memory_source(&inner), &out, nullptr);
        // Disarmed before the checks, so that a failure still pending cannot strike an allocation
        // outside the open.
        alloc_hook_fail_nth(0);
        if (r == ECM_OPENED) {
            out.ops->close(out.state);
            EXPECT_EQ(alloc_hook_live(), live);
            break;
        }
        ASSERT_EQ(r, ECM_NO_MEMORY) << "allocation " << fail_at;
        EXPECT_EQ(alloc_hook_live(), live) << "allocation " << fail_at;
        ASSERT_LT(fail_at, 100);
    }
}
