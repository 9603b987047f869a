// A decoder of raw LZMA1 streams: the range-coded LZ77 stream without the 13-byte header of
// .lzma files, as compressed hunks of disc containers hold it.
#pragma once

#include <cstddef>
#include <cstdint>

// Literal context bits, literal position bits and position bits of the stream's model.
// Containers of disc images use lc 3, lp 0, pb 2.
struct lzma_properties {
    std::uint32_t lc, lp, pb;
};

// The largest lc + lp accepted: the literal coder's table grows as 0x300 << (lc + lp)
// probabilities, and this bound (also the one LZMA2 sets) keeps it at 24 KiB. pb is at most 4.
inline constexpr std::uint32_t lzma_max_lc_plus_lp = 4;
inline constexpr std::uint32_t lzma_max_pb = 4;

// Decodes one raw LZMA1 stream (no header, no end marker) until exactly dst_size bytes are produced.
// true only when dst was filled exactly from valid data; *consumed = input bytes the decoder took
// (the caller checks that the whole stream was used). Never reads or writes outside the buffers.
//
// dst is the whole dictionary: a match that reaches before dst's first byte, or a match or literal
// that would go past dst_size, is damage. "Valid" also means the range coder ends clean (its code
// is zero once dst is full), so a stream cut short or changed in its last bytes is refused. An end
// marker directly after the dst_size-th byte is accepted too, as LZMA readers that know the size
// accept it; anywhere else it is damage. props beyond lzma_max_lc_plus_lp or lzma_max_pb give
// false without reading anything. On false, dst holds whatever was decoded before the damage, and
// bytes past it may have been written too; *consumed is set in every case (consumed may be null).
// Time is linear in dst_size; the decoder allocates nothing (its model, about 28 KiB, lives on the
// stack).
bool lzma_decode_raw(const std::uint8_t* src, std::size_t src_size, std::uint8_t* dst, std::size_t dst_size,
                     lzma_properties props, std::size_t* consumed);
