#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "disc/cue_sheet.h"
#include "platform/alloc.h"

#include <cstring>

int fuzz_cue(const std::uint8_t* data, std::size_t size)
{
    if (size > cue_sheet_max_size)
        return 0;
    // A block of exactly the sheet's size: a read past its end is caught by the sanitizer.
    auto* text = static_cast<char*>(mem_alloc(size));
    if (!text)
        return 0;
    if (size != 0)
        std::memcpy(text, data, size);
    cue_data_track track;
    std::memset(&track, 0x5A, sizeof track);
    const cue_result r = cue_sheet_parse(text, size, &track);
    FUZZ_CHECK(r >= CUE_OK && r <= CUE_MODE_MISMATCH);
    if (r == CUE_OK) {
        // A name of 1 to 255 bytes without control characters, terminated inside the record,
        // with one of the four data modes.
        const void* end = std::memchr(track.file, '\0', sizeof track.file);
        FUZZ_CHECK(end != nullptr && end != track.file);
        for (const char* c = track.file; c != end; ++c)
            FUZZ_CHECK(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F);
        FUZZ_CHECK(track.mode >= CUE_MODE1_2048 && track.mode <= CUE_MODE2_2336);
        FUZZ_CHECK(track.number <= 999);
        FUZZ_CHECK(std::strlen(cue_mode_name(track.mode)) == 10);
    } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&track);
        for (std::size_t i = 0; i < sizeof track; ++i)
            FUZZ_CHECK(bytes[i] == 0x5A);
        FUZZ_CHECK(cue_result_message(r)[0] != '\0');
    }
    mem_free(text);
    return 0;
}
