/*
 * Runs flac_decode_frames twice over one input, once for each byte order, and checks that both
 * runs agree, stay inside their buffers and differ only in the order of the bytes. Where libFLAC
 * is built in, a successful decode is also compared with libFLAC's. That second decode is driven
 * by callbacks, which share one libflac_run through the client pointer: feed hands out its input,
 * take collects samples, and note_error or take marks it failed.
 */
#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "codec/flac_decoder.h"

#include <algorithm>
#include <vector>

#if defined(QUORVANE_HAVE_FLAC)
#include <FLAC/stream_decoder.h>

#include <cstring>
#endif

namespace {

constexpr std::uint8_t guard = 0xA5;
constexpr std::size_t guard_size = 16;

#if defined(QUORVANE_HAVE_FLAC)
// libFLAC's reading of bare frames behind a STREAMINFO of 16-bit stereo, little-endian samples.
struct libflac_run {
    std::vector<std::uint8_t> input;
    // Bytes of `input` already handed out; feed never moves it past the end.
    std::size_t at = 0;
    std::vector<std::uint8_t> samples;
    bool error = false;
};

FLAC__StreamDecoderReadStatus feed(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* count, void* client)
{
    auto* r = static_cast<libflac_run*>(client);
    const std::size_t n = std::min(*count, r->input.size() - r->at);
    std::memcpy(buffer, r->input.data() + r->at, n);
    r->at += n;
    *count = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus take(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                    const FLAC__int32* const channels[], void* client)
{
    auto* r = static_cast<libflac_run*>(client);
    // The loop below reads channels[0] and channels[1] as 16-bit values, so any other frame layout
    // has to stop here.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        r->error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned c = 0; c < 2; ++c) {
            // The unsigned cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored
            // as FE FF.
            const auto u = static_cast<std::uint16_t>(channels[c][i]);
            r->samples.push_back(static_cast<std::uint8_t>(u & 0xFF));
            r->samples.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void note_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<libflac_run*>(client)->error = true;
}

// True when libFLAC decodes every frame of `frames` without an error; its samples in `out`.
bool libflac_decode(const std::uint8_t* frames, std::size_t size, std::vector<std::uint8_t>& out)
{
    libflac_run r;
    r.input = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x00, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0};
    // The 22 bytes listed are padded with zeros to 42, the marker and block header (8) plus the
    // block's 34, so the frames start right behind.
    r.input.resize(8 + 34, 0);
    r.input.insert(r.input.end(), frames, frames + size);
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder)
        return false;
    const bool ok = FLAC__stream_decoder_init_stream(decoder, feed, nullptr, nullptr, nullptr, nullptr, take, nullptr,
                                                     note_error, &r) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // Reached after a failed init too, so the decoder is released on every path.
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    out = std::move(r.samples);
    // An error told to the callback need not make processing return false, so both are looked at.
    // `out` is filled even on failure.
    return ok && !r.error;
}
#endif

}  // namespace

int fuzz_flac(const std::uint8_t* data, std::size_t size)
{
    // Two bytes of stereo samples to fill (little-endian), then the frames.
    if (size < 2)
        return 0;
    // Four bytes per stereo sample: input bytes 01 02 give 0x0201 = 513 samples, 2052 bytes. Zero
    // is allowed, and the most is 262140.
    const std::size_t dst_size = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8) * 4;
    const std::uint8_t* frames = data + 2;
    const std::size_t frames_size = size - 2;

    // Guard bytes lie on both sides, so writes just before the output show up as well as writes
    // just past it.
    std::vector<std::uint8_t> little(dst_size + 2 * guard_size, guard);
    std::vector<std::uint8_t> big(dst_size + 2 * guard_size, guard);
    std::size_t consumed_little = 0, consumed_big = 0;
    const bool ok_little =
        flac_decode_frames(frames, frames_size, little.data() + guard_size, dst_size, false, &consumed_little);
    const bool ok_big = flac_decode_frames(frames, frames_size, big.data() + guard_size, dst_size, true, &consumed_big);
    for (std::size_t i = 0; i < guard_size; ++i) {
        FUZZ_CHECK(little[i] == guard && little[guard_size + dst_size + i] == guard);
        FUZZ_CHECK(big[i] == guard && big[guard_size + dst_size + i] == guard);
    }
    // The byte order changes the bytes written and nothing else.
    FUZZ_CHECK(ok_little == ok_big && consumed_little == consumed_big);
    FUZZ_CHECK(consumed_little <= frames_size);
    // Success without using any input is accepted only when there was nothing to fill.
    FUZZ_CHECK(!ok_little || dst_size == 0 || consumed_little > 0);
    if (!ok_little)
        return 0;
    for (std::size_t i = 0; i < dst_size; i += 2)
        FUZZ_CHECK(little[guard_size + i] == big[guard_size + i + 1] && little[guard_size + i + 1] == big[guard_size + i]);

#if defined(QUORVANE_HAVE_FLAC)
    // Where libFLAC, too, reads the frames used without complaint, both give the same samples.
    std::vector<std::uint8_t> theirs;
    // libFLAC gets just the bytes consumed, so trailing input cannot make it fail. A different
    // sample count skips the comparison.
    if (consumed_little > 0 && libflac_decode(frames, consumed_little, theirs) && theirs.size() == dst_size)
        FUZZ_CHECK(std::equal(theirs.begin(), theirs.end(), little.begin() + guard_size));
#endif
    return 0;
}
