// Decoding of bare FLAC frames, as compressed hunks store their audio: frame after frame with
// no "fLaC" marker and no metadata before them.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes consecutive bare FLAC frames (no "fLaC" marker, no STREAMINFO: values a frame header
// takes "from STREAMINFO" are 2 channels, 16 bits, 44.1 kHz) of 16-bit stereo until exactly
// dst_size bytes are written: samples interleaved left, right, 16 bits each, big-endian when
// `big_endian`, else little-endian.
// True only when dst was filled exactly by whole frames whose CRCs matched; *consumed = the bytes
// of src up to the end of the last frame used (whatever follows it is left alone; consumed may
// be null). On false, *consumed is the end of the last good frame (0 if none) and dst holds
// their samples, perhaps followed by some of the next frame's. Damage besides bad CRCs: frames of
// other channel counts or sample sizes, reserved codes, a frame that would pass the end of dst,
// a predictor order not below the block size (as libFLAC has it), and a sample that leaves 16
// bits after prediction or decorrelation. Never reads or writes outside the two buffers; its
// scratch is at most 65,535 samples per channel, sized by dst_size.
bool flac_decode_frames(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst, std::size_t dst_size,
                        bool big_endian, std::size_t* consumed);
