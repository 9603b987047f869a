#include "disc/ecm_source.h"

#include "disc/cd_ecc.h"
#include "platform/alloc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t magic[ecm_magic_size] = {'E', 'C', 'M', 0};

// Record headers and sector bodies are read through one window of the stream, so a walk over
// many small records costs one inner read per window, not one per header.
constexpr std::uint32_t window_size = 64 * 1024;
constexpr std::uint32_t header_bytes_max = 5;
constexpr std::uint32_t end_marker = 0xFFFFFFFF;

constexpr char damaged_no_end[] = "The ECM file ends before its end marker";
constexpr char damaged_past_end[] = "An ECM record runs past the end of the file";
constexpr char damaged_header[] = "An ECM record's header is too long";
constexpr char damaged_count[] = "An ECM record's count is too large";
constexpr char damaged_no_edc[] = "The ECM file ends before its checksum";

struct ecm_entry {
    std::uint64_t stream;  // where the record's header starts
    std::uint64_t image;   // where its bytes start in the raw image
};

struct ecm_record {
    std::uint32_t type;
    std::uint32_t header;  // bytes
    std::uint64_t count;   // 0 for the end marker
};

struct ecm_state {
    byte_source inner;
    ecm_entry* index;
    std::uint32_t entries;
    std::uint32_t capacity;
    std::uint64_t records;
    std::uint32_t stored_edc;
    // The EDC of the image's first `edc_done` bytes, as far as reads have gone in order.
    std::uint64_t edc_done;
    std::uint32_t edc;
    bool edc_failed;
    // The start of the record the last read ended in: where the next one in order walks from.
    ecm_entry cursor;
    std::uint8_t* window;
    std::uint64_t window_at;
    std::uint32_t window_got;
    byte_source_stats stats;
};

constexpr std::uint32_t stored_size[4] = {1, 3 + 2048, 4 + 2048, 4 + 2324};
constexpr std::uint32_t rebuilt_size[4] = {1, 2352, 2336, 2336};

host_read_result inner_read(ecm_state& s, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* got)
{
    ++s.stats.reads;
    const host_read_result r = s.inner.ops->read_at(s.inner.state, offset, buffer, size, got);
    if (r == HOST_READ_DONE)
        s.stats.bytes_read += *got;
    return r;
}

// `size` bytes of the stream at `offset` (within the window's size), through the window; false
// when they cannot be read or the stream ends before them.
bool fetch(ecm_state& s, std::uint64_t offset, std::uint32_t size, const std::uint8_t** out)
{
    if (offset < s.window_at || offset - s.window_at + size > s.window_got) {
        std::uint32_t got = 0;
        s.window_got = 0;
        if (inner_read(s, offset, s.window, window_size, &got) != HOST_READ_DONE)
            return false;
        s.window_at = offset;
        s.window_got = got;
        if (size > got)
            return false;
    }
    *out = s.window + (offset - s.window_at);
    return true;
}

enum parse_result { PARSED, PARSE_READ_FAILED, PARSE_DAMAGED };

// The record header at `offset`. Near the stream's end fewer than five bytes may be there.
parse_result parse_header(ecm_state& s, std::uint64_t offset, ecm_record* out, const char** reason)
{
    const std::uint64_t left = offset < s.inner.size ? s.inner.size - offset : 0;
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, header_bytes_max));
    const std::uint8_t* at = nullptr;
    if (want == 0) {
        *reason = damaged_no_end;
        return PARSE_DAMAGED;
    }
    if (!fetch(s, offset, want, &at))
        return PARSE_READ_FAILED;
    std::uint64_t value = (at[0] >> 2) & 0x1F;
    std::uint32_t used = 1;
    std::uint32_t shift = 5;
    bool more = (at[0] & 0x80) != 0;
    while (more) {
        if (used == header_bytes_max) {
            *reason = damaged_header;
            return PARSE_DAMAGED;
        }
        if (used == want) {
            *reason = damaged_no_end;
            return PARSE_DAMAGED;
        }
        value |= std::uint64_t{at[used] & 0x7Fu} << shift;
        more = (at[used] & 0x80) != 0;
        shift += 7;
        ++used;
    }
    out->type = at[0] & 3;
    out->header = used;
    if (value == end_marker) {
        out->count = 0;
        return PARSED;
    }
    // The ecm tools count at most 2^31 items a record; a larger count is no stream of theirs.
    if (value >= 0x80000000u) {
        *reason = damaged_count;
        return PARSE_DAMAGED;
    }
    out->count = value + 1;
    return PARSED;
}

std::uint64_t stored_length(const ecm_record& r)
{
    return r.count * stored_size[r.type];
}

std::uint64_t rebuilt_length(const ecm_record& r)
{
    return r.count * rebuilt_size[r.type];
}

// Rebuilds one sector of type 1 to 3 from its stored bytes into `raw` (2352 bytes) and
// returns where its rebuilt bytes start there.
std::uint32_t rebuild_sector(std::uint32_t type, const std::uint8_t* stored, std::uint8_t* raw)
{
    std::memset(raw, 0, cd_raw_sector_size);
    std::memcpy(raw, cd_sync_pattern, sizeof cd_sync_pattern);
    auto put_edc = [raw](std::uint32_t at, std::uint32_t edc) {
        for (std::uint32_t i = 0; i < 4; ++i)
            raw[at + i] = static_cast<std::uint8_t>(edc >> (8 * i));
    };
    if (type == 1) {
        std::memcpy(raw + 12, stored, 3);
        raw[15] = 1;
        std::memcpy(raw + 16, stored + 3, 2048);
        put_edc(0x810, cd_edc(0, raw, 0x810));
        cd_ecc_generate(raw);
        return 0;
    }
    raw[15] = 2;
    std::memcpy(raw + 0x10, stored, 4);
    std::memcpy(raw + 0x14, stored, 4);
    if (type == 2) {
        std::memcpy(raw + 0x18, stored + 4, 2048);
        put_edc(0x818, cd_edc(0, raw + 0x10, 0x808));
        cd_ecc_generate(raw);
    } else {
        std::memcpy(raw + 0x18, stored + 4, 2324);
        put_edc(0x92C, cd_edc(0, raw + 0x10, 0x91C));
    }
    return 0x10;
}

// Where to start walking for image offset `offset`: the last index entry at or before it, or
// the cursor when that is nearer.
ecm_entry walk_start(const ecm_state& s, std::uint64_t offset)
{
    std::uint32_t low = 0, high = s.entries;  // index[0].image is 0
    while (high - low > 1) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (s.index[mid].image <= offset)
            low = mid;
        else
            high = mid;
    }
    ecm_entry start = s.index[low];
    if (s.cursor.image <= offset && s.cursor.image >= start.image)
        start = s.cursor;
    return start;
}

// Copies the image's bytes [offset, offset + size) that record `r` (header at `at.stream`,
// bytes from `at.image`) holds into `dest`; `size` stays within the record.
bool copy_from_record(ecm_state& s, const ecm_record& r, ecm_entry at, std::uint64_t offset, std::uint8_t* dest,
                      std::uint32_t size)
{
    const std::uint64_t body = at.stream + r.header;
    std::uint64_t inside = offset - at.image;
    if (r.type == 0) {
        const std::uint64_t from = body + inside;
        if (size >= window_size) {
            std::uint32_t got = 0;
            return inner_read(s, from, dest, size, &got) == HOST_READ_DONE && got == size;
        }
        const std::uint8_t* bytes = nullptr;
        if (!fetch(s, from, size, &bytes))
            return false;
        std::memcpy(dest, bytes, size);
        return true;
    }
    std::uint8_t raw[cd_raw_sector_size];
    while (size > 0) {
        const std::uint64_t sector = inside / rebuilt_size[r.type];
        const std::uint32_t within = static_cast<std::uint32_t>(inside % rebuilt_size[r.type]);
        const std::uint8_t* stored = nullptr;
        if (!fetch(s, body + sector * stored_size[r.type], stored_size[r.type], &stored))
            return false;
        const std::uint32_t first = rebuild_sector(r.type, stored, raw);
        ++s.stats.blocks_decoded;
        const std::uint32_t take = std::min(size, rebuilt_size[r.type] - within);
        std::memcpy(dest, raw + first + within, take);
        dest += take;
        size -= take;
        inside += take;
    }
    return true;
}

host_read_result ecm_read_at(void* state, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* out_read)
{
    auto& s = *static_cast<ecm_state*>(state);
    const std::uint64_t image_size = s.index[s.entries - 1].image;  // the end marker's entry
    if (s.edc_failed)
        return HOST_READ_FAILED;
    if (offset >= image_size || size == 0) {
        *out_read = 0;
        return HOST_READ_DONE;
    }
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, image_size - offset));
    auto* dest = static_cast<std::uint8_t*>(buffer);
    ecm_entry at = walk_start(s, offset);
    std::uint64_t position = offset;
    std::uint32_t left = want;
    // Every step moves `at` one record on, and the image ends at the end marker, which the
    // open pass found after every record; the walk ends there at the latest.
    while (left > 0) {
        ecm_record r{};
        const char* reason = nullptr;
        const parse_result parsed = parse_header(s, at.stream, &r, &reason);
        if (parsed != PARSED || r.count == 0)
            return HOST_READ_FAILED;  // the stream changed under the index
        const std::uint64_t length = rebuilt_length(r);
        if (at.image + length > position) {
            s.cursor = at;
            const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, at.image + length - position));
            if (!copy_from_record(s, r, at, position, dest, take))
                return HOST_READ_FAILED;
            dest += take;
            left -= take;
            position += take;
            if (left == 0)
                break;
        }
        at.stream += r.header + stored_length(r);
        at.image += length;
    }
    if (offset == s.edc_done) {
        s.edc = cd_edc(s.edc, static_cast<const std::uint8_t*>(buffer), want);
        s.edc_done += want;
        if (s.edc_done == image_size && s.edc != s.stored_edc) {
            s.edc_failed = true;
            return HOST_READ_FAILED;
        }
    }
    *out_read = want;
    return HOST_READ_DONE;
}

bool ecm_close(void* state)
{
    auto* s = static_cast<ecm_state*>(state);
    const bool closed = s->inner.ops->close(s->inner.state);
    mem_free(s->index);
    mem_free(s->window);
    mem_free(s);
    return closed;
}

void ecm_describe(const void* state, const byte_source_fields* fields)
{
    const auto& s = *static_cast<const ecm_state*>(state);
    fields->text(fields->context, "kind", "ecm");
    fields->number(fields->context, "records", s.records);
    fields->number(fields->context, "index_entries", s.entries);
}

byte_source_stats ecm_statistics(const void* state)
{
    return static_cast<const ecm_state*>(state)->stats;
}

// Rebuilt sectors are never stored as they are, and literal runs pass through the window:
// no range is handed to the kernel.
constexpr byte_source_ops ecm_ops = {ecm_read_at, ecm_close, ecm_describe, ecm_statistics, nullptr};

bool add_entry(ecm_state& s, ecm_entry entry)
{
    if (s.entries == s.capacity) {
        const std::uint32_t grown = s.capacity ? s.capacity * 2 : 64;
        auto* bigger = static_cast<ecm_entry*>(mem_alloc(sizeof(ecm_entry) * grown));
        if (!bigger)
            return false;
        if (s.entries)
            std::memcpy(bigger, s.index, sizeof(ecm_entry) * s.entries);
        mem_free(s.index);
        s.index = bigger;
        s.capacity = grown;
    }
    s.index[s.entries++] = entry;
    return true;
}

// The one pass over the headers. The index's last entry is the end marker's: where the image
// ends.
ecm_open_result build_index(ecm_state& s, const char** reason)
{
    ecm_entry at{ecm_magic_size, 0};
    std::uint64_t last_indexed = 0;
    // Each record takes at least two stream bytes, so this many steps reach any stream's end.
    const std::uint64_t steps_max = s.inner.size / 2 + 1;
    for (std::uint64_t step = 0; step <= steps_max; ++step) {
        ecm_record r{};
        const parse_result parsed = parse_header(s, at.stream, &r, reason);
        if (parsed == PARSE_READ_FAILED)
            return ECM_READ_FAILED;
        if (parsed == PARSE_DAMAGED)
            return ECM_DAMAGED;
        if (r.count == 0) {
            const std::uint64_t edc_at = at.stream + r.header;
            const std::uint8_t* edc = nullptr;
            if (s.inner.size - edc_at < 4) {
                *reason = damaged_no_edc;
                return ECM_DAMAGED;
            }
            if (!fetch(s, edc_at, 4, &edc))
                return ECM_READ_FAILED;
            s.stored_edc = static_cast<std::uint32_t>(edc[0]) | static_cast<std::uint32_t>(edc[1]) << 8 |
                           static_cast<std::uint32_t>(edc[2]) << 16 | static_cast<std::uint32_t>(edc[3]) << 24;
            return add_entry(s, at) ? ECM_OPENED : ECM_NO_MEMORY;
        }
        const std::uint64_t body = at.stream + r.header;
        if (body > s.inner.size || stored_length(r) > s.inner.size - body) {
            *reason = damaged_past_end;
            return ECM_DAMAGED;
        }
        if (s.entries == 0 || at.stream - last_indexed >= ecm_index_step) {
            if (!add_entry(s, at))
                return ECM_NO_MEMORY;
            last_indexed = at.stream;
        }
        ++s.records;
        at.stream = body + stored_length(r);
        at.image += rebuilt_length(r);
    }
    *reason = damaged_no_end;
    return ECM_DAMAGED;
}

}  // namespace

bool ecm_magic(const std::uint8_t* head, std::uint32_t size)
{
    return head && size >= ecm_magic_size && std::memcmp(head, magic, ecm_magic_size) == 0;
}

ecm_open_result ecm_source_open(byte_source inner, byte_source* out, const char** out_reason)
{
    const char* ignored = nullptr;
    const char** reason = out_reason ? out_reason : &ignored;
    if (!inner.ops || !out)
        return ECM_READ_FAILED;
    auto* s = static_cast<ecm_state*>(mem_alloc(sizeof(ecm_state)));
    if (!s)
        return ECM_NO_MEMORY;
    *s = ecm_state{};
    s->inner = inner;
    s->window = static_cast<std::uint8_t*>(mem_alloc(window_size));
    ecm_open_result result = ECM_NO_MEMORY;
    if (s->window) {
        const std::uint8_t* head = nullptr;
        if (inner.size < ecm_magic_size)
            result = ECM_NOT_ECM;
        else if (!fetch(*s, 0, ecm_magic_size, &head))
            result = ECM_READ_FAILED;
        else if (!ecm_magic(head, ecm_magic_size))
            result = ECM_NOT_ECM;
        else
            result = build_index(*s, reason);
    }
    if (result != ECM_OPENED) {
        mem_free(s->index);
        mem_free(s->window);
        mem_free(s);
        return result;
    }
    s->cursor = s->index[0];
    *out = byte_source{&ecm_ops, s, s->index[s->entries - 1].image};
    return ECM_OPENED;
}
