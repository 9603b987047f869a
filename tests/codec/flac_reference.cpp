/*
 * Runs libFLAC's encoder and decoder on buffers in memory. encode_frames gathers the encoder's
 * stream through collect and cuts it down to the bare frames. decode_frames goes the other way: it
 * puts a made-up stream header in front of bare frames, then lets feed, take and note_error work
 * on one shared reader, which they reach through the client pointer.
 */
#include "tests/codec/flac_reference.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>

namespace flac_reference {

namespace {

// libFLAC calls this repeatedly, with client the bytes given to init_stream. Without a seek
// callback it does not go back to rewrite the header, so appending is enough.
FLAC__StreamEncoderWriteStatus collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t count,
                                       unsigned, unsigned, void* client)
{
    auto* out = static_cast<bytes*>(client);
    out->insert(out->end(), buffer, buffer + count);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The encoder's output without "fLaC" and its metadata blocks: the frames alone.
bytes strip_metadata(const bytes& stream)
{
    if (stream.size() < 4 || std::memcmp(stream.data(), "fLaC", 4) != 0)
        return {};
    std::size_t at = 4;
    for (;;) {
        // at never passes the end, so the subtraction cannot wrap; a stream cut inside its
        // metadata gives an empty result.
        if (stream.size() - at < 4)
            return {};
        // The top bit marks the last block, and the three bytes after the type are the length,
        // high byte first: 0x80 0 0 34 is a last block of 34 bytes.
        const bool last = (stream[at] & 0x80) != 0;
        const std::size_t length = static_cast<std::size_t>(stream[at + 1]) << 16 |
                                   static_cast<std::size_t>(stream[at + 2]) << 8 | stream[at + 3];
        if (stream.size() - at - 4 < length)
            return {};
        at += 4 + length;
        if (last)
            break;
    }
    return bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
}

// The state behind the decoder's callbacks: feed moves at through input, take fills result, and
// error stays set once either take or note_error sets it.
struct reader {
    bytes input;
    std::size_t at = 0;
    decoded result;
    bool error = false;
};

FLAC__StreamDecoderReadStatus feed(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* count, void* client)
{
    auto* r = static_cast<reader*>(client);
    // *count comes in as the room in buffer and goes out as the number of bytes given.
    const std::size_t n = std::min(*count, r->input.size() - r->at);
    if (n == 0) {
        *count = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, r->input.data() + r->at, n);
    r->at += n;
    *count = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus take(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                    const FLAC__int32* const channels[], void* client)
{
    auto* r = static_cast<reader*>(client);
    features& seen = r->result.seen;
    ++seen.frames;
    switch (frame->header.channel_assignment) {
    case FLAC__CHANNEL_ASSIGNMENT_INDEPENDENT: ++seen.independent; break;
    case FLAC__CHANNEL_ASSIGNMENT_LEFT_SIDE: ++seen.left_side; break;
    case FLAC__CHANNEL_ASSIGNMENT_RIGHT_SIDE: ++seen.right_side; break;
    case FLAC__CHANNEL_ASSIGNMENT_MID_SIDE: ++seen.mid_side; break;
    }
    // Counted per channel, so a stereo frame adds two subframes. wasted_bits counts the subframes
    // that have such bits, not the bits.
    for (unsigned c = 0; c < frame->header.channels; ++c) {
        const FLAC__Subframe& sub = frame->subframes[c];
        if (sub.wasted_bits != 0)
            ++seen.wasted_bits;
        switch (sub.type) {
        case FLAC__SUBFRAME_TYPE_CONSTANT: ++seen.constant; break;
        case FLAC__SUBFRAME_TYPE_VERBATIM: ++seen.verbatim; break;
        case FLAC__SUBFRAME_TYPE_FIXED: ++seen.fixed; break;
        case FLAC__SUBFRAME_TYPE_LPC:
            ++seen.lpc;
            seen.max_lpc_order = std::max(seen.max_lpc_order, sub.data.lpc.order);
            break;
        }
    }
    // Has to come before the loop, which reads two channels and narrows to 16 bits. A frame
    // refused here is already in the counts.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        r->error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        r->result.samples.push_back(static_cast<std::int16_t>(channels[0][i]));
        r->result.samples.push_back(static_cast<std::int16_t>(channels[1][i]));
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC looks for the next frame after a damaged one and can still reach the end with success,
// so this flag is what records the damage.
void note_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<reader*>(client)->error = true;
}

// "fLaC" and a STREAMINFO of 16-bit stereo at 44.1 kHz, block sizes 1 to 65,535, length and
// MD5 unknown.
bytes stream_prefix()
{
    bytes p = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    // After the rate come 001 for two channels and 01111 for 16 bits. With the rate's last digit
    // and four zero bits of the length they make 0x42 0xF0. The 16 bytes not listed are the MD5,
    // filled with zeros.
    const std::uint8_t info[34] = {
        0x00, 0x01, 0xFF, 0xFF,  // block sizes
        0, 0, 0, 0, 0, 0,        // frame sizes unknown
        // 20 bits of rate (44100 = 0x0AC44), 3 of channels - 1, 5 of depth - 1, 36 of length
        0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0,
    };
    p.insert(p.end(), info, info + 34);
    return p;
}

}  // namespace

bytes encode_frames(const std::vector<std::int16_t>& samples, unsigned block_size, unsigned level)
{
    bytes stream;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder)
        return {};
    // The streamable subset has to be off, as at 44.1 kHz it allows no block above 4608 samples.
    // The settings must precede init_stream, and the first failure skips the rest.
    bool ok = FLAC__stream_encoder_set_channels(encoder, 2) && FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
              FLAC__stream_encoder_set_sample_rate(encoder, 44100) &&
              FLAC__stream_encoder_set_compression_level(encoder, level) &&
              FLAC__stream_encoder_set_blocksize(encoder, block_size) &&
              FLAC__stream_encoder_set_streamable_subset(encoder, false) &&
              FLAC__stream_encoder_init_stream(encoder, collect, nullptr, nullptr, nullptr, &stream) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    std::vector<FLAC__int32> interleaved(samples.begin(), samples.end());
    // The encoder counts samples per channel, hence half the interleaved size.
    if (ok && !interleaved.empty())
        ok = FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(),
                                                      static_cast<unsigned>(interleaved.size() / 2));
    // finish writes out the last, short block, so stream is complete only after it. It stands
    // before && so that it runs even when an earlier step failed.
    ok = FLAC__stream_encoder_finish(encoder) && ok;
    FLAC__stream_encoder_delete(encoder);
    return ok ? strip_metadata(stream) : bytes{};
}

decoded decode_frames(const std::uint8_t* frames, std::size_t size)
{
    reader r;
    r.input = stream_prefix();
    r.input.insert(r.input.end(), frames, frames + size);
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        return {};
    bool ok = FLAC__stream_decoder_init_stream(decoder, feed, nullptr, nullptr, nullptr, nullptr, take, nullptr,
                                               note_error, &r) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
              FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    // Reaching the end is not enough, since note_error may have been called on the way. On failure
    // the samples and counts gathered so far stay in the result.
    r.result.ok = ok && !r.error;
    return r.result;
}

bytes sample_bytes(const std::vector<std::int16_t>& samples, bool big_endian)
{
    bytes out;
    out.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) {
        // Made unsigned so that the bytes are plain bit fields: -2 is 0xFFFE, giving FF FE in
        // big-endian order and FE FF in little-endian.
        const auto u = static_cast<std::uint16_t>(s);
        const auto high = static_cast<std::uint8_t>(u >> 8);
        const auto low = static_cast<std::uint8_t>(u & 0xFF);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

}  // namespace flac_reference
