// Decoding of one zstd frame (RFC 8878) into a buffer that holds its whole content, as a CHD
// hunk does: the output is the whole history, so no window buffer of its own is kept.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes one zstd frame (RFC 8878) into exactly dst_size bytes. true only when the frame is valid,
// decodes to exactly dst_size bytes (no more, no less) and its content checksum (when present) matches;
// *consumed = the frame's length in bytes. A frame that needs a dictionary is refused. Skippable frames are
// not accepted. Never reads or writes outside the buffers.
// On false, dst may hold partial output and *consumed is left alone.
bool zstd_decode_frame(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst, std::size_t dst_size,
                       std::size_t* consumed);
