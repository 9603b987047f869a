// CloneCD control files (.ccd): an INI text of sections ("[CloneCD]", "[Disc]", "[Entry N]",
// "[TRACK N]") that goes with the raw image of the same base name (.img, 2352 bytes a sector
// from the disc's sector 0) and its subchannel (.sub). The data track is the first "[TRACK N]"
// whose "MODE" is 1 or 2; its "INDEX 1" is its first sector in the image.
#pragma once

#include "disc/pointer_track.h"

#include <cstddef>
#include <cstdint>

// A control file longer than this is no control file (real ones are a few KiB).
constexpr std::uint32_t ccd_max_size = 64 * 1024;

enum ccd_result : std::int32_t {
    CCD_OK = 0,
    CCD_NOT_CCD = 1,        // no "[CloneCD]" section
    CCD_DAMAGED = 2,        // `*reason` says what is wrong
    CCD_NO_DATA_TRACK = 3,  // audio tracks only
};

// Parses the `size` bytes of `text` (lines end in LF, CR or CRLF; section and key names in any
// case; blanks around names and values ignored). CCD_OK fills `out` (the image's extension
// ".img", 2352-byte sectors); otherwise `out` is left alone and, on CCD_DAMAGED, `*reason`
// points to a static text.
ccd_result ccd_control_parse(const char* text, std::size_t size, pointer_track* out, const char** reason);
