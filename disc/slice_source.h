// A stretch of another byte source presented as a source of its own: the data track that a
// pointer file places at an offset in its data file (a Nero image's after its pregap).
#pragma once

#include "disc/byte_source.h"

#include <cstdint>

// The `length` bytes of `inner` from `offset`, which must lie within it, described as of `kind`
// (a static text: "nrg", "mds", "ccd") with the offset as "track_offset". True: `*out` owns
// `inner`. False (the stretch does not fit, or no memory): `inner` stays the caller's.
bool slice_source_open(byte_source inner, std::uint64_t offset, std::uint64_t length, const char* kind, byte_source* out);
