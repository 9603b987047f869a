// libFLAC as the reference for the frame decoder (natively only): its stream encoder writes the
// frames, stripped of the "fLaC" marker and the metadata blocks as compressed hunks store them,
// and its stream decoder reads bare frames back behind a STREAMINFO of 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flac_reference {

using bytes = std::vector<std::uint8_t>;

// Bare frames of interleaved 16-bit stereo `samples`, blocks of `block_size` (the last one
// shorter when the samples end first), at libFLAC's compression `level` (0 to 8). Outside the
// streamable subset, so every block size and predictor libFLAC has may occur. Empty on failure.
bytes encode_frames(const std::vector<std::int16_t>& samples, unsigned block_size, unsigned level);

// What a stream holds, as libFLAC's decoder saw its frames.
struct features {
    unsigned frames = 0;
    unsigned constant = 0, verbatim = 0, fixed = 0, lpc = 0;  // subframes of each type
    unsigned wasted_bits = 0;                                 // subframes with wasted bits
    unsigned independent = 0, left_side = 0, right_side = 0, mid_side = 0;  // frames
    unsigned max_lpc_order = 0;
};

struct decoded {
    bool ok = false;  // every frame decoded, no error reported
    std::vector<std::int16_t> samples;  // interleaved
    features seen;
};

// libFLAC's decoding of bare frames of 16-bit stereo (block sizes up to 65,535).
decoded decode_frames(const std::uint8_t* frames, std::size_t size);

// The samples as bytes, as the frame decoder writes them.
bytes sample_bytes(const std::vector<std::int16_t>& samples, bool big_endian);

}  // namespace flac_reference
