#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/targets.h"

#include "disc/ccd_control.h"
#include "disc/mds_descriptor.h"
#include "disc/nrg_footer.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"

#include <cstring>

namespace {

// What every parser promises of a track it gives: a size of the four, a mode of the four, a
// name terminated inside its field, and either a name or an extension, never both.
void check_track(const pointer_track& t)
{
    FUZZ_CHECK(t.sector_size == 2048 || t.sector_size == 2336 || t.sector_size == 2352 || t.sector_size == 2448);
    FUZZ_CHECK(t.mode >= POINTER_MODE1 && t.mode <= POINTER_MODE2_FORM2);
    FUZZ_CHECK(std::memchr(t.file, '\0', sizeof t.file) != nullptr);
    FUZZ_CHECK(std::memchr(t.extension, '\0', sizeof t.extension) != nullptr);
    FUZZ_CHECK(!(t.file[0] && t.extension[0]));
}

void check_untouched(const pointer_track& t)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
    for (std::size_t i = 0; i < sizeof t; ++i)
        FUZZ_CHECK(bytes[i] == 0x5A);
}

}  // namespace

int fuzz_pointers(const std::uint8_t* data, std::size_t size)
{
    if (size > mds_max_size)
        return 0;
    // A block of exactly the input's size: a read past its end is caught by the sanitizer.
    auto* copy = static_cast<std::uint8_t*>(mem_alloc(size));
    if (!copy)
        return 0;
    if (size != 0)
        std::memcpy(copy, data, size);
    pointer_track track;
    const char* reason = nullptr;

    std::memset(&track, 0x5A, sizeof track);
    const mds_result m = mds_descriptor_parse(copy, size, &track, &reason);
    FUZZ_CHECK(m >= MDS_OK && m <= MDS_NO_DATA_TRACK);
    if (m == MDS_OK)
        check_track(track);
    else
        check_untouched(track);
    FUZZ_CHECK(m != MDS_DAMAGED || (reason && reason[0]));

    if (size <= ccd_max_size) {
        std::memset(&track, 0x5A, sizeof track);
        reason = nullptr;
        const ccd_result c = ccd_control_parse(reinterpret_cast<const char*>(copy), size, &track, &reason);
        FUZZ_CHECK(c >= CCD_OK && c <= CCD_NO_DATA_TRACK);
        if (c == CCD_OK) {
            check_track(track);
            FUZZ_CHECK(track.offset % 2352 == 0);
        } else {
            check_untouched(track);
        }
        FUZZ_CHECK(c != CCD_DAMAGED || (reason && reason[0]));
    }

    // The bytes as the chunks of a Nero image whose data fills the 1 MiB before them: a track
    // given lies within that data.
    std::memset(&track, 0x5A, sizeof track);
    reason = nullptr;
    const std::uint64_t chunks_at = 1u << 20;
    const nrg_result n = nrg_chunks_parse(copy, size, chunks_at, chunks_at + size + 12, &track, &reason);
    FUZZ_CHECK(n == NRG_OK || n == NRG_DAMAGED || n == NRG_NO_DATA_TRACK);
    if (n == NRG_OK) {
        check_track(track);
        FUZZ_CHECK(track.offset <= chunks_at);
    } else {
        check_untouched(track);
    }
    FUZZ_CHECK(n != NRG_DAMAGED || (reason && reason[0]));
    mem_free(copy);

    // And the bytes as a whole Nero image, footer and all, read as a file: two reads at most,
    // and nothing held afterwards.
    if (const char* path = fuzz_file_write("image.nrg", data, size)) {
        byte_source file{};
        if (byte_source_open_file(path, &file) == BYTE_SOURCE_OPENED) {
            const std::int64_t live = alloc_hook_live();
            std::memset(&track, 0x5A, sizeof track);
            const nrg_result r = nrg_footer_read(file, &track, &reason);
            FUZZ_CHECK(r >= NRG_OK && r <= NRG_NO_MEMORY);
            if (r == NRG_OK) {
                check_track(track);
                FUZZ_CHECK(track.offset <= size);
            }
            FUZZ_CHECK(alloc_hook_live() == live);
            byte_source_close(&file);
        }
    }
    return 0;
}
