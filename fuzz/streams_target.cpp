#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/source_read.h"
#include "fuzz/targets.h"

#include "disc/ecm_source.h"
#include "disc/gzip_source.h"
#include "platform/alloc_hook.h"

#include <cstring>
#include <vector>

namespace {

// More than any seed holds; of a larger stream only the start and the end are read.
constexpr std::uint64_t read_limit = 8u << 20;

// Read whole (in order, so an ECM stream's checksum is compared), then in pieces backwards
// through the index or the checkpoints: the same bytes, unless the whole read failed.
void read_through(const byte_source& s)
{
    const auto span = static_cast<std::uint32_t>(s.size < read_limit ? s.size : read_limit);
    std::vector<std::uint8_t> whole, piece;
    const bool whole_read = checked_read(s, 0, span, whole);
    for (std::uint32_t end = span; end > 0;) {
        const std::uint32_t want = end < 70000 ? end : 70000;
        if (checked_read(s, end - want, want, piece) && whole_read)
            FUZZ_CHECK(std::memcmp(piece.data(), whole.data() + (end - want), want) == 0);
        end -= want;
    }
    checked_read(s, s.size > 4096 ? s.size - 4096 : 0, 8192, piece);
}

}  // namespace

int fuzz_streams(const std::uint8_t* data, std::size_t size)
{
    const char* path = fuzz_file_write("stream.gz", data, size);
    if (!path)
        return 0;
    const std::int64_t live = alloc_hook_live();
    for (int kind = 0; kind < 2; ++kind) {
        byte_source file{};
        if (byte_source_open_file(path, &file) != BYTE_SOURCE_OPENED)
            return 0;
        byte_source held{};
        const char* reason = nullptr;
        bool opened = false;
        if (kind == 0) {
            const ecm_open_result r = ecm_source_open(file, &held, &reason);
            FUZZ_CHECK(r >= ECM_OPENED && r <= ECM_NO_MEMORY);
            FUZZ_CHECK(r != ECM_DAMAGED || (reason && reason[0]));
            FUZZ_CHECK(r != ECM_NOT_ECM || !ecm_magic(data, static_cast<std::uint32_t>(size < 4 ? size : 4)));
            opened = r == ECM_OPENED;
            // Sectors are rebuilt from at least 2051 stored bytes into 2352: no record grows
            // the image past the stream's bytes times 2352 / 2051, and literal ones not at all.
            if (opened)
                FUZZ_CHECK(held.size <= std::uint64_t{size} * 2352 / 2051 + 2352);
        } else {
            const gzip_open_result r = gzip_source_open(file, &held, &reason);
            FUZZ_CHECK(r >= GZIP_OPENED && r <= GZIP_NO_MEMORY);
            FUZZ_CHECK(r != GZIP_DAMAGED || (reason && reason[0]));
            opened = r == GZIP_OPENED;
            if (opened)
                FUZZ_CHECK(held.size <= gzip_size_max);
        }
        FUZZ_CHECK(opened == (held.ops != nullptr));
        if (opened) {
            read_through(held);
            FUZZ_CHECK(byte_source_close(&held));
        } else {
            byte_source_close(&file);
        }
        FUZZ_CHECK(alloc_hook_live() == live);
    }
    return 0;
}
