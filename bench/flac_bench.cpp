// Throughput of the FLAC frame decoder beside libFLAC's, on the same frames: CHD-sized hunks of disc
// images' sectors and of noise, each hunk encoded by libFLAC at level 8 in the sample
// byte order that codes it smaller, as CHD makers do. Both decoders fill the same hunk buffer,
// libFLAC through a decoder made once and started afresh for each hunk. Timed in pairs whose order
// alternates; the median of the per-pair ratios is printed. Prints figures, never fails on them.
//
// flac_bench [--rounds N] IMAGE...
#include "codec/flac_decoder.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The frames carry no stream header, so a decoder that wants one must be given it from elsewhere.
// The flag records how byte pairs became samples at encoding; decoding with the other value would
// swap the two bytes of every sample.
struct hunk {
    bytes frames;
    bool big_endian;
};

// libFLAC hands over its output piece by piece, headers included. The client pointer is the vector
// given at init, so pieces are appended in stream order.
FLAC__StreamEncoderWriteStatus collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t count,
                                       unsigned, unsigned, void* client)
{
    auto* out = static_cast<bytes*>(client);
    out->insert(out->end(), buffer, buffer + count);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Bare frames of one hunk read as 16-bit stereo in the given order.
bytes encode(const std::uint8_t* data, std::size_t size, bool big_endian, unsigned block)
{
    // One entry per 16-bit value, left and right interleaved: a 4096-byte hunk gives 2048 entries,
    // which is 1024 samples for each channel.
    std::vector<FLAC__int32> samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const unsigned a = data[2 * i], b = data[2 * i + 1];
        // The narrowing to 16 bits restores the sign. Bytes FF FE become 0xFFFE, or -2, in
        // big-endian order, and 0xFEFF, or -257, in little-endian order.
        samples[i] = static_cast<std::int16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    }
    bytes stream;
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_compression_level(e, 8);
    FLAC__stream_encoder_set_blocksize(e, block);
    FLAC__stream_encoder_set_streamable_subset(e, false);
    // With no seek callback the encoder cannot go back to complete its header, so the output only
    // grows at the end. That costs nothing here, as the header is cut off below.
    FLAC__stream_encoder_init_stream(e, collect, nullptr, nullptr, nullptr, &stream);
    // The count is per channel, hence the second halving. A 4096-byte hunk with blocks of 1024
    // makes one frame; a CD hunk of 18816 bytes has 4704 samples per channel and makes two frames
    // of 2352.
    FLAC__stream_encoder_process_interleaved(e, samples.data(), static_cast<unsigned>(samples.size() / 2));
    // Finishing flushes what the encoder still holds, so it has to come before the stream is
    // examined.
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    // Past "fLaC" and the metadata blocks.
    std::size_t at = 4;
    // Each metadata block has a 4-byte header: the top bit of the first byte marks the last block,
    // and the other three bytes are a big-endian length. A STREAMINFO of 34 bytes at offset 4
    // moves the position to 4 + 4 + 34 = 42.
    for (bool last = false; !last && at + 4 <= stream.size();) {
        last = (stream[at] & 0x80) != 0;
        at += 4 + (static_cast<std::size_t>(stream[at + 1]) << 16 | static_cast<std::size_t>(stream[at + 2]) << 8 |
                   stream[at + 3]);
    }
    // The clamp keeps the start iterator within the vector when a length runs past the end; the
    // result is then empty.
    return bytes(stream.begin() + static_cast<std::ptrdiff_t>(std::min(at, stream.size())), stream.end());
}

// libFLAC reading one hunk's frames behind a STREAMINFO of 16-bit stereo, as a CHD reader built
// on it does.
struct libflac_reader {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    bytes prefix;
    const hunk* input = nullptr;
    // Position in the prefix and the frames taken as one continuous stream, not in either buffer
    // alone.
    std::size_t at = 0;
    std::uint8_t* out = nullptr;
    std::size_t written = 0, capacity = 0;
    bool failed = false;

    libflac_reader()
    {
        // A last-block STREAMINFO of 34 bytes, allowing blocks of 16 to 65535 samples and leaving
        // frame sizes unknown. The bytes 0A C4 42 F0 pack 20 bits of rate (0x0AC44 = 44100), 3
        // bits of channels minus one (1) and 5 bits of sample width minus one (15); the sample
        // total after them is 0, meaning unknown.
        prefix = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x00, 0x10, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,
                  0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0};
        // The 26 bytes above grow to 42, and the 16 zeros added are the MD5 field, where all zeros
        // means that no checksum is given.
        prefix.resize(8 + 34, 0);
    }
    ~libflac_reader() { FLAC__stream_decoder_delete(decoder); }

    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* count,
                                              void* client)
    {
        auto* r = static_cast<libflac_reader*>(client);
        const std::size_t total = r->prefix.size() + r->input->frames.size();
        std::size_t n = 0;
        // One request may straddle the two buffers: asked for 100 bytes at the start, the first
        // turn copies the 42 of the prefix and the second takes up to 58 from the frames.
        while (n < *count && r->at < total) {
            const std::size_t chunk =
                r->at < r->prefix.size()
                    ? std::min(*count - n, r->prefix.size() - r->at)
                    : std::min(*count - n, total - r->at);
            const std::uint8_t* from = r->at < r->prefix.size() ? r->prefix.data() + r->at
                                                                : r->input->frames.data() + (r->at - r->prefix.size());
            std::memcpy(buffer + n, from, chunk);
            n += chunk;
            r->at += chunk;
        }
        *count = n;
        // The end is reported only when nothing was copied. A short final piece still counts as
        // data, and the next call ends the stream.
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* client)
    {
        auto* r = static_cast<libflac_reader*>(client);
        const std::size_t n = frame->header.blocksize;
        // Each sample pair takes 4 bytes. The subtraction cannot wrap, because written grows only
        // after this test and so stays within capacity. An abort leaves written short of the hunk
        // size, which decode reports as failure.
        if (r->capacity - r->written < n * 4)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        std::uint8_t* d = r->out + r->written;
        const bool be = r->input->big_endian;
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c, d += 2) {
                // The cast keeps the two's complement bits, undoing the sign step of encode: -2
                // becomes 0xFFFE again, stored as FF FE in big-endian order and FE FF otherwise.
                const auto u = static_cast<std::uint16_t>(channels[c][i]);
                d[be ? 0 : 1] = static_cast<std::uint8_t>(u >> 8);
                d[be ? 1 : 0] = static_cast<std::uint8_t>(u & 0xFF);
            }
        r->written += n * 4;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        // libFLAC can resynchronise and carry on after an error, so the failure is remembered
        // until the next hunk starts.
        static_cast<libflac_reader*>(client)->failed = true;
    }

    bool decode(const hunk& h, std::uint8_t* dst, std::size_t size)
    {
        // The callbacks work entirely from these fields, so all of them are reset before the
        // decoder runs; a stale position would make the next hunk start at the end of its input.
        input = &h;
        at = 0;
        out = dst;
        written = 0;
        capacity = size;
        failed = false;
        FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, this);
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        // Finishing returns the decoder to its uninitialised state, which lets the next call
        // initialise the same object again without a new allocation of it.
        FLAC__stream_decoder_finish(decoder);
        // Success needs both no reported error and exactly a full hunk written, so input that ends
        // early also fails.
        return !failed && written == size;
    }
};

struct layout {
    const char* name;
    std::size_t hunk_bytes;  // decoded bytes per hunk
    // Samples per channel in one FLAC frame, not bytes: 1024 stands for 4096 decoded bytes.
    unsigned block;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `rounds` pairs of a full pass of each decoder over the hunks.
void run(const char* data_name, const bytes& data, const layout& l, int rounds)
{
    // The division drops a tail shorter than one hunk, so every hunk has the full size.
    const std::size_t count = data.size() / l.hunk_bytes;
    std::vector<hunk> hunks;
    std::size_t coded = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data.data() + i * l.hunk_bytes;
        bytes little = encode(p, l.hunk_bytes, false, l.block);
        bytes big = encode(p, l.hunk_bytes, true, l.block);
        // The choice is made before either vector is moved from. Equal sizes keep little-endian.
        const bool pick_big = big.size() < little.size();
        hunks.push_back({pick_big ? std::move(big) : std::move(little), pick_big});
        coded += hunks.back().frames.size();
    }
    bytes out(l.hunk_bytes);
    libflac_reader theirs;
    // Before any timing, each hunk goes through both decoders once. Ours must reproduce the
    // original bytes; a failure ends this layout without a result row, so no figure comes from a
    // broken decode.
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t consumed = 0;
        const bool ours_ok = flac_decode_frames(hunks[i].frames.data(), hunks[i].frames.size(), out.data(), out.size(),
                                                hunks[i].big_endian, &consumed);
        if (!ours_ok || !std::equal(out.begin(), out.end(), data.begin() + static_cast<std::ptrdiff_t>(i * l.hunk_bytes))) {
            std::printf("%s %s: hunk %zu does not decode to its bytes\n", data_name, l.name, i);
            return;
        }
        if (!theirs.decode(hunks[i], out.data(), out.size())) {
            std::printf("%s %s: libFLAC fails on hunk %zu\n", data_name, l.name, i);
            return;
        }
    }

    auto pass_ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const hunk& h : hunks) {
            std::size_t consumed;
            flac_decode_frames(h.frames.data(), h.frames.size(), out.data(), out.size(), h.big_endian, &consumed);
        }
        return seconds_since(start);
    };
    auto pass_theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const hunk& h : hunks)
            theirs.decode(h, out.data(), out.size());
        return seconds_since(start);
    };
    std::vector<double> ours_t, theirs_t, ratios;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        // Swapping who goes first keeps effects of order from favouring one side. With the default
        // 11 rounds, ours leads in 6 and libFLAC in 5.
        if (r % 2 == 0) {
            a = pass_ours();
            b = pass_theirs();
        } else {
            b = pass_theirs();
            a = pass_ours();
        }
        ours_t.push_back(a);
        theirs_t.push_back(b);
        // Dividing within a pair lets a slowdown of the machine that covers both passes largely
        // cancel out.
        ratios.push_back(b / a);  // above 1: ours is faster
    }
    // The vector is taken by value, so sorting leaves the caller's order alone. Of 11 values it
    // picks the sixth; of an even number, the upper of the middle two. It needs at least one
    // value, which the minimum of one round in main ensures.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Throughput counts decoded bytes, not coded ones, so both decoders are measured against the
    // same amount.
    const double mib = static_cast<double>(count * l.hunk_bytes) / (1024.0 * 1024.0);
    // The last column is the median of the ratios, which can differ from the quotient of the two
    // median throughputs beside it.
    std::printf("| %s | %s | %zu | %.2f | %.1f | %.1f | %.2f |\n", data_name, l.name, count,
                static_cast<double>(coded) / static_cast<double>(count * l.hunk_bytes), mib / median(ours_t),
                mib / median(theirs_t), median(ratios));
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 11;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // A trailing --rounds without a value is taken as a file name. Text that is not a number
        // reads as 0 and is raised to 1.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: flac_bench [--rounds N] IMAGE...\n");
        return 1;
    }
    // DVD hunks of 2048 and 4096 bytes (blocks of a quarter, halved while above 2048), and the
    // sector data of a CD hunk of 8 frames (cdfl: blocks of 2352).
    const layout layouts[] = {
        {"DVD hunk 4096", 4096, 1024}, {"DVD hunk 2048", 2048, 512}, {"CD hunk, 8 sectors", 18816, 2352}};
    std::printf("%d pairs of passes, alternating which decoder goes first\n\n", rounds);
    std::printf("| data | hunks | count | coded/raw | ours MiB/s | libFLAC MiB/s | ours/libFLAC (median of pairs) |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    std::size_t largest = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened reads as empty, so one test covers both cases. The limit is
        // the largest hunk among the layouts.
        if (image.size() < 18816) {
            std::fprintf(stderr, "flac_bench: %s is missing or too small\n", file.c_str());
            return 1;
        }
        // Zero sectors are CONSTANT subframes that every decoder passes at once: leave them out.
        bytes content;
        // Kept sectors are joined together, so a hunk may span sectors that were not neighbours in
        // the image. A tail under 2048 bytes is left out.
        for (std::size_t at = 0; at + 2048 <= image.size(); at += 2048)
            if (std::any_of(image.begin() + static_cast<std::ptrdiff_t>(at),
                            image.begin() + static_cast<std::ptrdiff_t>(at + 2048), [](std::uint8_t b) { return b != 0; }))
                content.insert(content.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                               image.begin() + static_cast<std::ptrdiff_t>(at + 2048));
        // Without a slash the search gives npos, and adding 1 wraps it to 0, which keeps the whole
        // name.
        const std::string name = file.substr(file.find_last_of('/') + 1) + ", sectors not all zero";
        for (const layout& l : layouts)
            run(name.c_str(), content, l, rounds);
        largest = std::max(largest, content.size());
    }
    // As long as the largest filtered image, so the noise rows rest on a comparable amount of
    // data.
    bytes noise(largest);
    // The fixed seed gives the same noise on every run, which keeps results comparable.
    std::mt19937 random(1);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    for (const layout& l : layouts)
        run("noise", noise, l, rounds);
    std::printf("\ngoal: ours at least 0.7 times libFLAC's throughput\n");
    return 0;
}
