// The raw LZMA1 decoder: streams written by liblzma at build time, without an end marker as disc
// containers hold them and with one (both builds), and natively more from liblzma with other
// encoder settings and properties; then hostile streams: cut short, too small or too large a
// destination, matches before the start, changed bits, garbage and properties out of bounds.
// Every decode runs on a copy of the stream in a buffer of exactly its size (AddressSanitizer
// sees a read past it) into a destination followed by guard bytes that must stay as they were.
#include "codec/lzma_decoder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(QUORVANE_HAVE_LZMA)
#include <lzma.h>
#endif

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr lzma_properties container_props{3, 0, 2};
constexpr std::size_t guard_size = 64;
constexpr std::uint8_t guard_byte = 0xA5;

struct decoded {
    bool ok;
    std::size_t consumed;
    bytes out;
    bool guard_intact;
};

decoded decode(const bytes& stream, std::size_t dst_size, lzma_properties props = container_props)
{
    const bytes src(stream);
    bytes dst(dst_size + guard_size, guard_byte);
    decoded result{};
    result.consumed = ~std::size_t{0};
    result.ok = lzma_decode_raw(src.data(), src.size(), dst.data(), dst_size, props, &result.consumed);
    result.guard_intact = std::all_of(dst.begin() + static_cast<std::ptrdiff_t>(dst_size), dst.end(),
                                      [](std::uint8_t b) { return b == guard_byte; });
    dst.resize(dst_size);
    result.out = std::move(dst);
    return result;
}

const char* const fixture_kinds[] = {"random", "words", "zeros", "image"};
constexpr std::size_t hunk_sizes[] = {2048, 4096, 19584, 1u << 20};
// The fixtures' file name endings: the stream as containers hold it, and with an end marker.
const char* const endings[] = {".lzma", ".end_marker.lzma"};

std::string fixture_path(const std::string& kind, std::size_t size, const char* extension)
{
    return "../fixtures/lzma/" + kind + "_" + std::to_string(size) + extension;
}

bytes fixture_stream(const std::string& kind, std::size_t size, const char* ending = endings[0])
{
    return read_bytes(fixture_path(kind, size, ending));
}

bytes fixture_data(const std::string& kind, std::size_t size)
{
    return read_bytes(fixture_path(kind, size, ".data"));
}

bytes random_bytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    bytes out(size);
    for (std::uint8_t& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

std::uint64_t read_be(const bytes& data, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    return value;
}

// How many hunks `chdman info -v` counted of one kind ("LZMA", "Uncompressed", ...); 0 when
// it lists none of them.
std::size_t chdman_hunk_count(const std::string& info_path, const std::string& kind)
{
    std::ifstream in(info_path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::size_t count = 0;
        std::string percent, name, word;
        if (!(fields >> count >> percent) || percent.empty() || percent.back() != '%')
            continue;
        while (fields >> word)
            name += (name.empty() ? "" : " ") + word;
        if (name == kind)
            return count;
    }
    return 0;
}

}  // namespace

// ---- The build's fixtures: both builds ----

class LzmaFixtureStream : public testing::TestWithParam<std::tuple<const char*, std::size_t, const char*>> {};

TEST_P(LzmaFixtureStream, DecodesToItsDataUsingTheWholeStream)
{
    const auto [kind, size, ending] = GetParam();
    const bytes data = fixture_data(kind, size);
    const bytes stream = fixture_stream(kind, size, ending);
    ASSERT_EQ(data.size(), size);
    const decoded result = decode(stream, size);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.consumed, stream.size());
    EXPECT_TRUE(result.out == data);
    EXPECT_TRUE(result.guard_intact);
}

INSTANTIATE_TEST_SUITE_P(EveryHunkSize, LzmaFixtureStream,
                         testing::Combine(testing::ValuesIn(fixture_kinds), testing::ValuesIn(hunk_sizes),
                                          testing::ValuesIn(endings)),
                         [](const testing::TestParamInfo<LzmaFixtureStream::ParamType>& param_info) {
                             const bool marker = std::get<2>(param_info.param) != endings[0];
                             return std::string(std::get<0>(param_info.param)) + "_" +
                                    std::to_string(std::get<1>(param_info.param)) + (marker ? "_end_marker" : "");
                         });

TEST(LzmaDecoder, EveryLzmaHunkOfAFileMadeByChdmanDecodes)
{
    // chdman writes the hunks one after another from the first hunk's offset up to the map:
    // stored hunks whole, lzma hunks as their streams, copies of other hunks not at all. Walked
    // with the decoder (a hunk that does not decode is taken as stored), they must end exactly at
    // the map, in chdman's own count of each kind, each lzma hunk one of the source's, in order.
    const bytes source = fixture_data("image", 1u << 20);
    for (std::size_t hunk : {std::size_t{2048}, std::size_t{4096}, std::size_t{19584}}) {
        SCOPED_TRACE(hunk);
        const std::string path = fixture_path("image", 1u << 20, "_hunk") + std::to_string(hunk) + ".chd";
        const bytes chd = read_bytes(path);
        ASSERT_GE(chd.size(), 124u);
        const std::size_t map = static_cast<std::size_t>(read_be(chd, 40, 8));
        ASSERT_LE(map, chd.size() - 16);
        std::size_t at = static_cast<std::size_t>(read_be(chd, map + 4, 6));
        std::size_t lzma_hunks = 0, stored_hunks = 0, source_hunk = 0;
        bytes out(hunk);
        while (at < map) {
            std::size_t consumed = 0;
            if (!lzma_decode_raw(chd.data() + at, map - at, out.data(), hunk, container_props, &consumed)) {
                ++stored_hunks;
                at += hunk;
                continue;
            }
            // The last hunk holds the source's end and then chdman's padding.
            const auto matches = [&](std::size_t h) {
                const std::size_t length = std::min(hunk, source.size() - h * hunk);
                return std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length),
                                  source.begin() + static_cast<std::ptrdiff_t>(h * hunk));
            };
            while (source_hunk * hunk < source.size() && !matches(source_hunk))
                ++source_hunk;
            ASSERT_LT(source_hunk * hunk, source.size()) << "the lzma hunk at " << at << " is none of the source's";
            ++lzma_hunks;
            at += consumed;
        }
        EXPECT_EQ(at, map);
        EXPECT_EQ(lzma_hunks, chdman_hunk_count(path + ".info", "LZMA"));
        EXPECT_EQ(stored_hunks, chdman_hunk_count(path + ".info", "Uncompressed"));
        EXPECT_GT(lzma_hunks, 0u);
    }
}

TEST(LzmaDecoder, BytesAfterTheStreamAreNotTaken)
{
    // The caller learns where the stream ended from consumed, whatever follows it.
    for (const char* kind : fixture_kinds) {
        for (const char* ending : endings) {
            SCOPED_TRACE(std::string(kind) + ending);
            const bytes data = fixture_data(kind, 4096);
            bytes stream = fixture_stream(kind, 4096, ending);
            const std::size_t length = stream.size();
            for (std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}})
                stream.push_back(b);
            const decoded result = decode(stream, data.size());
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.consumed, length);
            EXPECT_TRUE(result.out == data);
        }
    }
}

TEST(LzmaDecoder, EveryCutOfAStreamIsRefused)
{
    for (const char* kind : {"words", "random", "zeros"}) {
        for (const char* ending : endings) {
            const bytes data = fixture_data(kind, 2048);
            const bytes stream = fixture_stream(kind, 2048, ending);
            for (std::size_t cut = 0; cut < stream.size(); ++cut) {
                SCOPED_TRACE(std::string(kind) + ending + " cut to " + std::to_string(cut) + " of " + std::to_string(stream.size()));
                const decoded result = decode(bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), data.size());
                ASSERT_FALSE(result.ok);
                ASSERT_TRUE(result.guard_intact);
                ASSERT_LE(result.consumed, cut);
            }
        }
    }
}

TEST(LzmaDecoder, ADestinationOfAnotherSizeIsRefused)
{
    struct size_case {
        const char* name;
        const char* kind;
        std::size_t dst_size;
    };
    // zeros_2048 is one literal and matches of 273: every size below 2048 but a few ends inside
    // a match; random_2048 is all literals, so a size below ends between two of them.
    const size_case cases[] = {
        {"one byte short, inside a match", "zeros", 2047},
        {"half, inside a match", "zeros", 1024},
        {"one byte short, after a literal", "random", 2047},
        {"one byte short, words", "words", 2047},
        {"a single byte", "words", 1},
        {"no room at all", "words", 0},
        {"one byte more than the stream holds", "words", 2049},
        {"twice the size", "zeros", 4096},
        {"one byte more, literals", "random", 2049},
    };
    for (const size_case& c : cases) {
        for (const char* ending : endings) {
            SCOPED_TRACE(std::string(c.name) + ", " + ending);
            const bytes stream = fixture_stream(c.kind, 2048, ending);
            const decoded result = decode(stream, c.dst_size);
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.guard_intact);
            EXPECT_LE(result.consumed, stream.size());
        }
    }
}

TEST(LzmaDecoder, EveryChangedBitOfASmallStreamIsRefusedOrGivesOtherBytes)
{
    // The range coder must end with a zero code. A change in the first few bytes can still steer
    // it to a clean end along another path (the hunk's CRC is what catches that: here 6 of the
    // first 32 bits do); from the ninth byte on, every change must be refused.
    const bytes data = fixture_data("words", 2048);
    const bytes stream = fixture_stream("words", 2048);
    constexpr std::size_t steerable = 8;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(i) + " bit " + std::to_string(bit));
            bytes changed = stream;
            changed[i] = static_cast<std::uint8_t>(changed[i] ^ (1u << bit));
            const decoded result = decode(changed, data.size());
            ASSERT_TRUE(result.guard_intact);
            const bool taken = result.ok && result.consumed == changed.size();
            ASSERT_FALSE(taken && result.out == data);
            if (i >= steerable) {
                ASSERT_FALSE(taken);
            }
        }
    }
}

TEST(LzmaDecoder, HostileStreamsAreRefused)
{
    bytes first_byte_set = fixture_stream("words", 2048);
    first_byte_set[0] = 0x01;
    bytes garbage_after_zero = random_bytes(3000, 1);
    garbage_after_zero[0] = 0;
    bytes ones = bytes(600, 0xFF);
    ones[0] = 0;
    struct hostile_case {
        const char* name;
        bytes stream;
        std::size_t dst_size;
    };
    const hostile_case cases[] = {
        {"empty", {}, 2048},
        {"shorter than the coder's first five bytes", {0, 0, 0, 0}, 0},
        {"first byte not zero", first_byte_set, 2048},
        {"garbage", random_bytes(3000, 2), 2048},
        {"garbage after a zero byte", garbage_after_zero, 2048},
        {"garbage into a large destination", garbage_after_zero, 1u << 20},
        {"all ones", ones, 4096},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        const decoded result = decode(c.stream, c.dst_size);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.guard_intact);
        EXPECT_LE(result.consumed, c.stream.size());
    }
}

TEST(LzmaDecoder, PropertiesOutOfBoundsAreRefusedBeforeAnythingIsRead)
{
    const lzma_properties cases[] = {
        {5, 0, 2}, {0, 5, 0}, {3, 2, 2}, {4, 1, 0}, {3, 0, 5}, {8, 0, 2},
        // lc + lp wraps to 0 in 32 bits.
        {0xFFFFFFFF, 1, 0}, {1, 0xFFFFFFFF, 0},
    };
    const bytes stream = fixture_stream("words", 2048);
    for (const lzma_properties& props : cases) {
        SCOPED_TRACE("lc " + std::to_string(props.lc) + " lp " + std::to_string(props.lp) + " pb " + std::to_string(props.pb));
        const decoded result = decode(stream, 2048, props);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.consumed, 0u);
        EXPECT_TRUE(std::all_of(result.out.begin(), result.out.end(), [](std::uint8_t b) { return b == guard_byte; }));
    }
}

// ---- Streams without an end marker, as containers hold them, from liblzma natively ----

#if defined(QUORVANE_HAVE_LZMA)

namespace {

struct encoder_settings {
    const char* name;
    std::uint32_t preset;
    std::uint32_t nice_len;  // 0: the preset's
};

const encoder_settings encoders[] = {
    {"fast", 1, 0},
    {"normal", 6, 0},
    {"longest_matches", 9 | LZMA_PRESET_EXTREME, 273},
};

struct stream_options {
    encoder_settings encoder = encoders[1];
    lzma_properties props = container_props;
    bool end_marker = false;
    const bytes* preset_dict = nullptr;
};

// LZMA_FILTER_LZMA1EXT without LZMA_LZMA1EXT_ALLOW_EOPM: the raw stream with neither header
// nor end marker.
bytes liblzma_encode(const bytes& data, const stream_options& options)
{
    lzma_options_lzma opt{};
    EXPECT_FALSE(lzma_lzma_preset(&opt, options.encoder.preset));
    opt.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(data.size()));
    opt.lc = options.props.lc;
    opt.lp = options.props.lp;
    opt.pb = options.props.pb;
    if (options.encoder.nice_len)
        opt.nice_len = options.encoder.nice_len;
    opt.ext_flags = options.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    if (options.preset_dict) {
        opt.preset_dict = options.preset_dict->data();
        opt.preset_dict_size = static_cast<std::uint32_t>(options.preset_dict->size());
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    bytes out(data.size() + data.size() / 8 + 1024);
    std::size_t out_pos = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &out_pos, out.size()), LZMA_OK);
    out.resize(out_pos);
    return out;
}

// liblzma's own reading of a stream, told the size and, where the stream needs one, the
// dictionary that came before it.
bool liblzma_decodes(const bytes& stream, const bytes& data, const bytes* preset_dict)
{
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(data.size()));
    if (preset_dict) {
        opt.preset_dict = preset_dict->data();
        opt.preset_dict_size = static_cast<std::uint32_t>(preset_dict->size());
    }
    opt.ext_flags = 0;
    lzma_set_ext_size(opt, data.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    bytes out(data.size());
    std::size_t in_pos = 0, out_pos = 0;
    const lzma_ret ret =
        lzma_raw_buffer_decode(filters, nullptr, stream.data(), &in_pos, stream.size(), out.data(), &out_pos, out.size());
    return ret == LZMA_OK && in_pos == stream.size() && out == data;
}

bytes words(std::size_t size, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    const bytes vocabulary = random_bytes(48 * 4, seed);
    bytes out;
    out.reserve(size + 4);
    while (out.size() < size) {
        const std::size_t w = rng() % 48 * 4;
        out.insert(out.end(), vocabulary.begin() + static_cast<std::ptrdiff_t>(w),
                   vocabulary.begin() + static_cast<std::ptrdiff_t>(w + 4));
    }
    out.resize(size);
    return out;
}

// Random bytes, then the same bytes again with one changed every 1000: matches at distances
// of up to half the size, each picked up again by rep0 after the changed literal.
bytes near_copies(std::size_t size, std::uint32_t seed)
{
    bytes out = random_bytes(size / 2, seed);
    for (std::size_t i = 0; out.size() < size; ++i)
        out.push_back(static_cast<std::uint8_t>(out[i] ^ (i % 1000 == 999 ? 0x40 : 0)));
    return out;
}

// A hunk of a mastered image: from its directories on, zeros past its end.
bytes image_hunk(const char* image, std::size_t size)
{
    const bytes all = read_bytes(std::string("../fixtures/") + image);
    const std::size_t start = std::min<std::size_t>(16 * 2048, all.size());
    bytes out(all.begin() + static_cast<std::ptrdiff_t>(start),
              all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), start + size)));
    out.resize(size);
    return out;
}

bytes data_of_kind(const std::string& kind, std::size_t size)
{
    if (kind == "random")
        return random_bytes(size, static_cast<std::uint32_t>(size));
    if (kind == "words")
        return words(size, 7);
    if (kind == "zeros")
        return bytes(size);
    if (kind == "near_copies")
        return near_copies(size, 9);
    if (kind == "data_image")
        return image_hunk("data_xorriso.iso", size);
    return image_hunk("boot_genisoimage.iso", size);
}

const char* const native_kinds[] = {"random", "words", "zeros", "near_copies", "data_image", "boot_image"};

}  // namespace

class LiblzmaStream
    : public testing::TestWithParam<std::tuple<const char*, std::size_t, encoder_settings>> {};

TEST_P(LiblzmaStream, DecodesToItsDataUsingTheWholeStream)
{
    const auto [kind, size, encoder] = GetParam();
    const bytes data = data_of_kind(kind, size);
    stream_options options;
    options.encoder = encoder;
    const bytes stream = liblzma_encode(data, options);
    const decoded result = decode(stream, size);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.consumed, stream.size());
    EXPECT_TRUE(result.out == data);
    EXPECT_TRUE(result.guard_intact);
}

INSTANTIATE_TEST_SUITE_P(EveryHunkSize, LiblzmaStream,
                         testing::Combine(testing::ValuesIn(native_kinds), testing::ValuesIn(hunk_sizes),
                                          testing::ValuesIn(encoders)),
                         [](const testing::TestParamInfo<LiblzmaStream::ParamType>& param_info) {
                             return std::string(std::get<0>(param_info.param)) + "_" + std::to_string(std::get<1>(param_info.param)) +
                                    "_" + std::get<2>(param_info.param).name;
                         });

TEST(LzmaDecoderNative, OtherPropertiesWithinTheBoundsDecode)
{
    const lzma_properties cases[] = {{0, 0, 0}, {4, 0, 4}, {0, 4, 0}, {1, 3, 1}, {2, 2, 3}, {3, 1, 2}};
    const bytes data = words(19584, 3);
    for (const lzma_properties& props : cases) {
        SCOPED_TRACE("lc " + std::to_string(props.lc) + " lp " + std::to_string(props.lp) + " pb " + std::to_string(props.pb));
        stream_options options;
        options.props = props;
        const bytes stream = liblzma_encode(data, options);
        const decoded result = decode(stream, data.size(), props);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.consumed, stream.size());
        EXPECT_TRUE(result.out == data);
        // Read with the containers' properties, the same stream is damage.
        EXPECT_FALSE(decode(stream, data.size()).ok);
    }
}

TEST(LzmaDecoderNative, MatchesBeforeTheStartAreRefused)
{
    // With a preset dictionary liblzma's encoder refers to bytes before the output's first one,
    // which for a container's hunk do not exist.
    const bytes all = words(8192, 11);
    const bytes before(all.begin(), all.begin() + 4096);
    const bytes data(all.begin() + 4096, all.end());
    struct dict_case {
        const char* name;
        bool end_marker;
    };
    for (const dict_case c : {dict_case{"no end marker", false}, dict_case{"end marker", true}}) {
        SCOPED_TRACE(c.name);
        stream_options options;
        options.preset_dict = &before;
        options.end_marker = c.end_marker;
        const bytes stream = liblzma_encode(data, options);
        if (!c.end_marker) {
            ASSERT_TRUE(liblzma_decodes(stream, data, &before));
        }
        const decoded result = decode(stream, data.size());
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.guard_intact);
    }
}

TEST(LzmaDecoderNative, AnEndMarkerOnlyAfterTheLastByte)
{
    const bytes data = near_copies(19584, 13);
    stream_options options;
    options.end_marker = true;
    const bytes stream = liblzma_encode(data, options);
    const decoded whole = decode(stream, data.size());
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.consumed, stream.size());
    EXPECT_TRUE(whole.out == data);
    for (std::size_t dst_size : {data.size() - 1, data.size() + 1, data.size() + 4096}) {
        SCOPED_TRACE(dst_size);
        const decoded result = decode(stream, dst_size);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.guard_intact);
    }
}

#endif
