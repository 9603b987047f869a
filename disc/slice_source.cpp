/*
 * Presents a stretch of one byte source as a source of its own. slice_source_open checks the
 * bounds once and stores the inner source in a slice_state; the functions in slice_ops then add
 * the stretch's offset and pass calls on to the inner source. Closing the slice closes the inner
 * source too.
 */
#include "disc/slice_source.h"

#include "platform/alloc.h"

#include <algorithm>

namespace {

// `inner` is owned from a successful open until slice_close. `kind` is only pointed to, so its
// text must outlive the slice.
struct slice_state {
    byte_source inner;
    std::uint64_t offset;
    std::uint64_t length;
    const char* kind;
};

host_read_result slice_read_at(void* state, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* out_read)
{
    const auto& s = *static_cast<slice_state*>(state);
    if (offset >= s.length) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    // A read across the end is shortened: with a length of 5000, 2048 bytes at 4096 become 904.
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, s.length - offset));
    return s.inner.ops->read_at(s.inner.state, s.offset + offset, buffer, want, out_read);
}

bool slice_close(void* state)
{
    auto* s = static_cast<slice_state*>(state);
    // The state is freed even when the inner close fails, so a slice cannot be closed twice.
    const bool closed = s->inner.ops->close(s->inner.state);
    mem_free(s);
    return closed;
}

void slice_describe(const void* state, const byte_source_fields* fields)
{
    // The data file under it is a plain file: what holds the disc is the pointer's track.
    const auto& s = *static_cast<const slice_state*>(state);
    fields->text(fields->context, "kind", s.kind);
    fields->number(fields->context, "track_offset", s.offset);
}

byte_source_stats slice_statistics(const void* state)
{
    const auto& s = *static_cast<const slice_state*>(state);
    return s.inner.ops->statistics(s.inner.state);
}

bool slice_file_range(const void* state, std::uint64_t offset, std::uint64_t size, byte_source_file_range* out)
{
    const auto& s = *static_cast<const slice_state*>(state);
    // Unlike a read, a range that passes the end is refused, not shortened. The inner source may
    // lack this operation.
    if (!s.inner.ops->file_range || offset > s.length || size > s.length - offset)
        return false;
    return s.inner.ops->file_range(s.inner.state, s.offset + offset, size, out);
}

constexpr byte_source_ops slice_ops = {slice_read_at, slice_close, slice_describe, slice_statistics, slice_file_range};

}  // namespace

bool slice_source_open(byte_source inner, std::uint64_t offset, std::uint64_t length, const char* kind, byte_source* out)
{
    if (!inner.ops || !out || !kind || offset > inner.size || length > inner.size - offset)
        return false;
    auto* s = static_cast<slice_state*>(mem_alloc(sizeof(slice_state)));
    if (!s)
        return false;
    *s = slice_state{inner, offset, length, kind};
    *out = byte_source{&slice_ops, s, length};
    return true;
}
