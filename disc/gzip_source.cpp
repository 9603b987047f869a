#include "disc/gzip_source.h"

#include "platform/alloc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <zlib.h>

namespace {

constexpr std::uint32_t window_size = 32768;  // deflate's whole reach back
constexpr std::uint32_t input_size = 64 * 1024;
// Bytes after the last member that may only be zeros (padding some tools add); more is damage.
constexpr std::uint64_t padding_max = 1024 * 1024;

constexpr char damaged_stream[] = "The gzip stream is damaged";
constexpr char damaged_cut[] = "The gzip stream ends in the middle";
constexpr char damaged_check[] = "A gzip member's CRC-32 or length does not match its data";
constexpr char damaged_trailing[] = "Data that is not gzip follows the gzip stream";
constexpr char too_large[] = "The gzip stream holds more than 8 GiB: no disc is that large";

// Where decoding can start again: `in` is the first compressed byte to feed (the byte holding
// `bits` bits of the block before it comes just before); `window` holds the `window_used` bytes
// of output before `out`. `bits` -1 marks the start of a member, decoded with its header.
struct gz_point {
    std::uint64_t out;
    std::uint64_t in;
    std::int32_t bits;
    std::uint32_t window_used;
    std::uint8_t* window;
};

struct gz_state {
    byte_source inner;
    z_stream z;
    bool z_ready;
    bool raw_mode;            // inflating a member from a checkpoint, without its header
    std::uint64_t in_next;    // stream offset of the byte after those given to zlib
    std::uint64_t out;        // output offset of the next byte zlib produces
    std::uint64_t member_out; // where the member being decoded started in the output
    bool at_end;              // the last member has ended
    std::uint8_t* input;
    std::uint8_t* ring;       // the last window_size bytes of output, circular
    gz_point points[gzip_checkpoints_max];
    std::uint32_t point_count;
    std::uint64_t spacing;
    std::uint64_t size;
    std::uint64_t members;
    byte_source_stats stats;
    bool failed;              // the stream changed under the index: every read fails
};

// zlib's memory goes through the core's allocator, so that tests can make it fail and count it.
voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > static_cast<uInt>(-1) / size)
        return Z_NULL;
    return mem_alloc(static_cast<std::size_t>(items) * size);
}

void zlib_free(voidpf, voidpf block)
{
    mem_free(block);
}

host_read_result inner_read(gz_state& s, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* got)
{
    ++s.stats.reads;
    const host_read_result r = s.inner.ops->read_at(s.inner.state, offset, buffer, size, got);
    if (r == HOST_READ_DONE)
        s.stats.bytes_read += *got;
    return r;
}

enum step_result { STEP_OK, STEP_END, STEP_READ_FAILED, STEP_DAMAGED, STEP_NO_MEMORY };

// Starts zlib on a member's header at `in` (gzip mode, which checks the trailer) or, with a
// checkpoint, on raw deflate primed with its bits and window.
step_result start_at(gz_state& s, const gz_point& p)
{
    const bool member = p.bits < 0;
    int status = Z_OK;
    if (!s.z_ready) {
        s.z.zalloc = zlib_alloc;
        s.z.zfree = zlib_free;
        s.z.opaque = Z_NULL;
        s.z.next_in = Z_NULL;
        s.z.avail_in = 0;
        status = inflateInit2(&s.z, member ? 31 : -15);
        if (status != Z_OK)
            return status == Z_MEM_ERROR ? STEP_NO_MEMORY : STEP_DAMAGED;
        s.z_ready = true;
    } else if (inflateReset2(&s.z, member ? 31 : -15) != Z_OK) {
        return STEP_DAMAGED;
    }
    s.raw_mode = !member;
    s.z.avail_in = 0;
    s.in_next = p.in;
    s.out = p.out;
    s.at_end = false;
    if (member) {
        s.member_out = p.out;
        return STEP_OK;
    }
    if (p.bits > 0) {
        std::uint8_t byte = 0;
        std::uint32_t got = 0;
        if (inner_read(s, p.in - 1, &byte, 1, &got) != HOST_READ_DONE || got != 1)
            return STEP_READ_FAILED;
        if (inflatePrime(&s.z, p.bits, byte >> (8 - p.bits)) != Z_OK)
            return STEP_DAMAGED;
    }
    if (p.window_used && inflateSetDictionary(&s.z, p.window, p.window_used) != Z_OK)
        return STEP_DAMAGED;
    return STEP_OK;
}

// After a member's end: the next member's header, zeros to the stream's end, or damage.
step_result next_member(gz_state& s, const char** reason)
{
    // zlib holds back nothing past the trailer: what it was given and did not use follows it.
    const std::uint64_t after = s.in_next - s.z.avail_in;
    std::uint64_t at = after;
    if (s.raw_mode)
        at += 8;  // the trailer, checked when the stream was opened
    if (at > s.inner.size) {
        *reason = damaged_cut;
        return STEP_DAMAGED;
    }
    if (at == s.inner.size) {
        s.at_end = true;
        return STEP_END;
    }
    std::uint8_t head[2] = {};
    std::uint32_t got = 0;
    if (inner_read(s, at, head, 2, &got) != HOST_READ_DONE)
        return STEP_READ_FAILED;
    if (got == 2 && head[0] == 0x1F && head[1] == 0x8B) {
        const step_result r = start_at(s, gz_point{s.out, at, -1, 0, nullptr});
        if (r == STEP_OK)
            ++s.members;
        return r;
    }
    if (s.inner.size - at > padding_max) {
        *reason = damaged_trailing;
        return STEP_DAMAGED;
    }
    for (std::uint64_t left = at; left < s.inner.size;) {
        std::uint32_t n = 0;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(input_size, s.inner.size - left));
        if (inner_read(s, left, s.input, want, &n) != HOST_READ_DONE || n != want)
            return STEP_READ_FAILED;
        for (std::uint32_t i = 0; i < n; ++i)
            if (s.input[i] != 0) {
                *reason = damaged_trailing;
                return STEP_DAMAGED;
            }
        left += n;
    }
    s.at_end = true;
    return STEP_END;
}

// One inflate call that produces at most `limit` bytes into the ring (never across its end).
// `*produced` and `*ring_at` say where they landed. With `blocks`, zlib stops at block ends.
step_result inflate_some(gz_state& s, std::uint64_t limit, bool blocks, std::uint32_t* produced, std::uint32_t* ring_at,
                         const char** reason)
{
    *produced = 0;
    *ring_at = static_cast<std::uint32_t>(s.out % window_size);
    if (s.at_end)
        return STEP_END;
    if (s.z.avail_in == 0) {
        if (s.in_next >= s.inner.size) {
            *reason = damaged_cut;
            return STEP_DAMAGED;
        }
        std::uint32_t got = 0;
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(input_size, s.inner.size - s.in_next));
        if (inner_read(s, s.in_next, s.input, want, &got) != HOST_READ_DONE || got != want)
            return STEP_READ_FAILED;
        s.z.next_in = s.input;
        s.z.avail_in = got;
        s.in_next += got;
    }
    const std::uint32_t room = static_cast<std::uint32_t>(std::min<std::uint64_t>(window_size - *ring_at, limit));
    s.z.next_out = s.ring + *ring_at;
    s.z.avail_out = room;
    const int status = inflate(&s.z, blocks ? Z_BLOCK : Z_NO_FLUSH);
    *produced = room - s.z.avail_out;
    s.out += *produced;
    if (*produced)
        ++s.stats.blocks_decoded;
    if (status == Z_STREAM_END)
        return next_member(s, reason);
    if (status == Z_MEM_ERROR)
        return STEP_NO_MEMORY;
    if (status == Z_DATA_ERROR) {
        *reason = s.z.msg && std::strstr(s.z.msg, "check") ? damaged_check : damaged_stream;
        return STEP_DAMAGED;
    }
    if (status != Z_OK && !(status == Z_BUF_ERROR && *produced == 0 && s.z.avail_in == 0))
        return STEP_DAMAGED;
    return STEP_OK;
}

void free_point(gz_point& p)
{
    mem_free(p.window);
    p.window = nullptr;
}

// The ring's last `used` bytes in order, as a checkpoint's window.
bool add_point(gz_state& s, std::int32_t bits)
{
    if (s.point_count == gzip_checkpoints_max) {
        // Keep every other one (the first, at the stream's start, stays) and space them wider.
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < s.point_count; ++i) {
            if (i % 2 == 0)
                s.points[kept++] = s.points[i];
            else
                free_point(s.points[i]);
        }
        s.point_count = kept;
        s.spacing *= 2;
        if (s.out - s.points[s.point_count - 1].out < s.spacing)
            return true;
    }
    const std::uint64_t in_member = s.out - s.member_out;
    const std::uint32_t used = static_cast<std::uint32_t>(std::min<std::uint64_t>(window_size, in_member));
    auto* window = static_cast<std::uint8_t*>(mem_alloc(used ? used : 1));
    if (!window)
        return false;
    for (std::uint32_t i = 0; i < used; ++i)
        window[i] = s.ring[(s.out - used + i) % window_size];
    s.points[s.point_count++] = gz_point{s.out, s.in_next - s.z.avail_in, bits, used, window};
    return true;
}

gzip_open_result result_of(step_result r)
{
    return r == STEP_READ_FAILED ? GZIP_READ_FAILED : r == STEP_NO_MEMORY ? GZIP_NO_MEMORY : GZIP_DAMAGED;
}

// The one pass over the whole stream: sizes it, checks every member, places the checkpoints.
gzip_open_result index_stream(gz_state& s, const char** reason)
{
    s.points[0] = gz_point{0, 0, -1, 0, nullptr};
    s.point_count = 1;
    s.members = 1;
    s.spacing = gzip_first_spacing;
    step_result r = start_at(s, s.points[0]);
    // Every call consumes input or produces output, or ends the stream; the size bound ends
    // a stream that would go on producing.
    while (r == STEP_OK) {
        std::uint32_t produced = 0, ring_at = 0;
        const std::uint64_t members_before = s.members;
        r = inflate_some(s, window_size, true, &produced, &ring_at, reason);
        if (s.out > gzip_size_max) {
            *reason = too_large;
            return GZIP_DAMAGED;
        }
        if (r != STEP_OK || s.members != members_before)
            continue;
        // At a block's end that is not the member's last, with the spacing reached.
        if ((s.z.data_type & 128) && !(s.z.data_type & 64) &&
            s.out - s.points[s.point_count - 1].out >= s.spacing && !add_point(s, s.z.data_type & 7))
            return GZIP_NO_MEMORY;
    }
    if (r != STEP_END)
        return result_of(r);
    s.size = s.out;
    return GZIP_OPENED;
}

// Puts the decoder where it can reach `offset` soonest without passing it.
step_result position_for(gz_state& s, std::uint64_t offset)
{
    std::uint32_t low = 0, high = s.point_count;
    while (high - low > 1) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (s.points[mid].out <= offset)
            low = mid;
        else
            high = mid;
    }
    const gz_point& p = s.points[low];
    if (s.z_ready && !s.at_end && s.out <= offset && s.out >= p.out)
        return STEP_OK;
    return start_at(s, p);
}

host_read_result gz_read_at(void* state, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* out_read)
{
    auto& s = *static_cast<gz_state*>(state);
    if (s.failed)
        return HOST_READ_FAILED;
    if (offset >= s.size || size == 0) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    const std::uint64_t end = offset + std::min<std::uint64_t>(size, s.size - offset);
    auto* dest = static_cast<std::uint8_t*>(buffer);
    const char* reason = nullptr;
    step_result r = position_for(s, offset);
    // Each step produces output, consumes input or ends a member; the stream was decoded whole
    // when it opened, so the walk reaches `end`.
    while (r == STEP_OK && s.out < end) {
        const std::uint64_t before = s.out;
        std::uint32_t produced = 0, ring_at = 0;
        r = inflate_some(s, end - s.out, false, &produced, &ring_at, &reason);
        const std::uint64_t from = std::max(before, offset);
        const std::uint64_t to = std::min(before + produced, end);
        if (from < to)
            std::memcpy(dest + (from - offset), s.ring + ring_at + (from - before), static_cast<std::size_t>(to - from));
        if (r == STEP_END && s.out < end)
            r = STEP_DAMAGED;
        if (r == STEP_END)
            r = STEP_OK;
    }
    if (r != STEP_OK) {
        s.failed = r != STEP_READ_FAILED;
        s.z_ready = s.z_ready && inflateReset(&s.z) == Z_OK;
        s.at_end = true;  // the next read starts again from a checkpoint
        return HOST_READ_FAILED;
    }
    *out_read = static_cast<std::uint32_t>(end - offset);
    return HOST_READ_DONE;
}

void release(gz_state* s)
{
    for (std::uint32_t i = 0; i < s->point_count; ++i)
        free_point(s->points[i]);
    if (s->z_ready)
        inflateEnd(&s->z);
    mem_free(s->input);
    mem_free(s->ring);
    s->~gz_state();
    mem_free(s);
}

bool gz_close(void* state)
{
    auto* s = static_cast<gz_state*>(state);
    const bool closed = s->inner.ops->close(s->inner.state);
    release(s);
    return closed;
}

void gz_describe(const void* state, const byte_source_fields* fields)
{
    const auto& s = *static_cast<const gz_state*>(state);
    fields->text(fields->context, "kind", "gzip");
    fields->number(fields->context, "members", s.members);
    fields->number(fields->context, "checkpoints", s.point_count);
    fields->number(fields->context, "spacing", s.spacing);
}

byte_source_stats gz_statistics(const void* state)
{
    return static_cast<const gz_state*>(state)->stats;
}

// Decoded bytes are never stored as they are.
constexpr byte_source_ops gz_ops = {gz_read_at, gz_close, gz_describe, gz_statistics, nullptr};

}  // namespace

bool gzip_magic(const std::uint8_t* head, std::uint32_t size)
{
    return head && size >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 8;
}

gzip_open_result gzip_source_open(byte_source inner, byte_source* out, const char** out_reason)
{
    const char* ignored = nullptr;
    const char** reason = out_reason ? out_reason : &ignored;
    if (!inner.ops || !out)
        return GZIP_READ_FAILED;
    std::uint8_t head[3] = {};
    std::uint32_t got = 0;
    if (inner.ops->read_at(inner.state, 0, head, sizeof head, &got) != HOST_READ_DONE)
        return GZIP_READ_FAILED;
    if (!gzip_magic(head, got))
        return GZIP_NOT_GZIP;
    void* block = mem_alloc(sizeof(gz_state));
    if (!block)
        return GZIP_NO_MEMORY;
    auto* s = new (block) gz_state{};
    s->inner = inner;
    s->stats.reads = 1;
    s->stats.bytes_read = got;
    s->input = static_cast<std::uint8_t*>(mem_alloc(input_size));
    s->ring = static_cast<std::uint8_t*>(mem_alloc(window_size));
    gzip_open_result result = s->input && s->ring ? index_stream(*s, reason) : GZIP_NO_MEMORY;
    if (result != GZIP_OPENED) {
        release(s);
        return result;
    }
    // The first read starts from the first checkpoint.
    s->at_end = true;
    *out = byte_source{&gz_ops, s, s->size};
    return GZIP_OPENED;
}
