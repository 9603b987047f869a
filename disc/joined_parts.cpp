#include "disc/joined_parts.h"

#include "platform/owned.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Room for a path or a file name built here, NUL included.
constexpr std::size_t path_room = 1024;

// Numbers tried past the last part found, so that a gap is told from the end of the set: a
// set with a missing part says which, rather than opening short.
constexpr std::uint32_t gap_probes = 8;

// The extensions a first part may have in the emulators' numbering ("game.iso", then
// "game.i00"), tried for a numbered part given alone.
constexpr const char* proper_extensions[] = {"iso", "img", "bin", "mdf"};

enum scheme_kind : std::int32_t {
    SCHEME_NUMBERED = 0,  // NAME.0, NAME.00, NAME.001
    SCHEME_LETTERED = 1,  // NAME.iso, NAME.i00, NAME.i01
    SCHEME_UL = 2,        // ul.CRC.ID.00
};

const char* scheme_name(scheme_kind kind)
{
    switch (kind) {
    case SCHEME_NUMBERED: return "numbered";
    case SCHEME_LETTERED: return "lettered";
    case SCHEME_UL: return "ul";
    }
    return "";
}

// How the parts of one set are named, and where the given one stands.
struct part_plan {
    scheme_kind kind;
    char folder[path_room];  // the given path up to and including its last separator
    std::size_t folder_length;
    char stem[path_room];   // the file name before the numbering, its dot included
    char first[path_room];  // SCHEME_LETTERED: the first part's own name ("game.iso"), or empty
    char letter;            // SCHEME_LETTERED: the numbered extensions' letter, as given
    std::uint32_t width;    // SCHEME_NUMBERED: digits, zero-padded; 0: as many as the number has
    std::uint32_t start;    // SCHEME_NUMBERED: the first part's number
    std::uint32_t crc;      // SCHEME_UL
    bool crc_upper;         // SCHEME_UL: the case its hex digits were given in
    std::uint32_t listed;   // SCHEME_UL: parts that the game's ul.cfg entry lists; 0: unknown
    std::uint32_t given;    // the given part's place in the set, from 0
    ul_game game;           // SCHEME_UL with an entry: its name, ID and media
    bool has_game;
};

struct joined_part {
    host_file file;
    std::uint64_t start;  // of its first byte in the joined bytes
    std::uint64_t size;
    std::uint8_t variant;  // which spelling of its name was found
};

struct joined_state {
    part_plan plan;
    std::uint32_t count;
    std::uint64_t part_bytes;  // of every part but the last
    joined_part* parts;
    byte_source_stats stats;
};

bool path_separator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

int hex_value(char c)
{
    if (digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char swap_case(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool copy_text(char* out, std::size_t room, const char* text, std::size_t length)
{
    if (length >= room)
        return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

// The file name of part `index` of the set as spelled by `variant` (0: as given; others swap
// the case of the numbering's letters, for sets copied from a FAT drive to a host whose names
// keep case). False when the variant spells no other name, or the name would not fit.
bool part_name(const part_plan& plan, std::uint32_t index, std::uint32_t variant, char* out)
{
    int written = -1;
    switch (plan.kind) {
    case SCHEME_NUMBERED:
        if (variant != 0)
            return false;
        written = std::snprintf(out, path_room, "%s%0*" PRIu32, plan.stem, static_cast<int>(plan.width),
                                plan.start + index);
        break;
    case SCHEME_LETTERED: {
        if (plan.first[0] != '\0' && index == 0)
            return variant == 0 && copy_text(out, path_room, plan.first, std::strlen(plan.first));
        const std::uint32_t number = plan.first[0] != '\0' ? index - 1 : index;
        if (variant > 1 || number > 99)
            return false;
        const char shown = variant == 0 ? plan.letter : swap_case(plan.letter);
        if (shown == plan.letter && variant != 0)
            return false;
        written = std::snprintf(out, path_room, "%s%c%02" PRIu32, plan.stem, shown, number);
        break;
    }
    case SCHEME_UL: {
        // The loader writes the checksum in upper case and the number in lower case.
        bool crc_upper = plan.crc_upper;
        bool number_upper = false;
        char crc[9];
        char number[3];
        if (index > 0xFF || variant > 2)
            return false;
        std::snprintf(crc, sizeof crc, "%08" PRIX32, plan.crc);
        std::snprintf(number, sizeof number, "%02" PRIX32, index);
        if (variant == 1) {
            if (std::strspn(number, "0123456789") == 2)
                return false;
            number_upper = true;
        } else if (variant == 2) {
            if (std::strspn(crc, "0123456789") == 8)
                return false;
            crc_upper = !crc_upper;
        }
        for (char& c : crc)
            c = crc_upper || c == '\0' ? c : swap_case(c);
        for (char& c : number)
            c = number_upper || c == '\0' ? c : swap_case(c);
        written = std::snprintf(out, path_room, "ul.%s.%s.%s", crc, plan.game.id, number);
        break;
    }
    }
    return written >= 0 && static_cast<std::size_t>(written) < path_room;
}

// Opens part `index` under any of its spellings; `*out_variant` says which one was found.
bool open_part(const part_plan& plan, std::uint32_t index, host_file* out_file, std::uint8_t* out_variant)
{
    char name[path_room];
    char tried[path_room] = "";
    char path[path_room];
    for (std::uint32_t variant = 0; variant < 3; ++variant) {
        if (!part_name(plan, index, variant, name) || std::strcmp(name, tried) == 0)
            continue;
        std::snprintf(tried, sizeof tried, "%s", name);
        const std::size_t name_length = std::strlen(name);
        if (plan.folder_length + name_length >= path_room)
            continue;
        std::memcpy(path, plan.folder, plan.folder_length);
        std::memcpy(path + plan.folder_length, name, name_length + 1);
        if (host_file_open(path, out_file)) {
            *out_variant = static_cast<std::uint8_t>(variant);
            return true;
        }
    }
    return false;
}

bool exists(const part_plan& plan, const char* name)
{
    char path[path_room];
    const std::size_t name_length = std::strlen(name);
    if (plan.folder_length + name_length >= path_room)
        return false;
    std::memcpy(path, plan.folder, plan.folder_length);
    std::memcpy(path + plan.folder_length, name, name_length + 1);
    host_file file;
    if (!host_file_open(path, &file))
        return false;
    host_file_close(file);
    return true;
}

bool numbered_exists(const part_plan& plan, std::uint32_t width, std::uint32_t number)
{
    char name[path_room];
    const int written = std::snprintf(name, sizeof name, "%s%0*" PRIu32, plan.stem, static_cast<int>(width), number);
    return written > 0 && static_cast<std::size_t>(written) < sizeof name && exists(plan, name);
}

// Finds the ul.cfg entry whose parts these are, beside them; leaves the plan as it is when
// there is none (the parts are then found as they come).
void find_ul_entry(part_plan* plan)
{
    char cfg[path_room];
    if (plan->folder_length + sizeof "ul.cfg" > sizeof cfg)
        return;
    std::memcpy(cfg, plan->folder, plan->folder_length);
    std::memcpy(cfg + plan->folder_length, "ul.cfg", sizeof "ul.cfg");
    ul_game* games = nullptr;
    std::uint32_t count = 0;
    if (ul_cfg_read(cfg, &games, &count) != UL_CFG_OK)
        return;
    mem_ptr<ul_game> owned(games);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ul_game& game = games[i];
        if (game.sound && std::strcmp(game.id, plan->game.id) == 0 && ul_name_crc(game.name) == plan->crc) {
            plan->game = game;
            plan->has_game = true;
            plan->listed = game.parts;
            return;
        }
    }
}

// "ul." + 8 hex digits + "." + ID (1 to 12 bytes) + "." + 2 hex digits, "ul." in any case.
bool plan_ul(const char* name, std::size_t length, part_plan* plan)
{
    if (length < 3 + 8 + 1 + 1 + 1 + 2 || (name[0] != 'u' && name[0] != 'U') || (name[1] != 'l' && name[1] != 'L') ||
        name[2] != '.' || name[11] != '.' || name[length - 3] != '.')
        return false;
    std::uint32_t crc = 0;
    bool upper = false;
    for (std::size_t i = 3; i < 11; ++i) {
        const int value = hex_value(name[i]);
        if (value < 0)
            return false;
        upper = upper || (name[i] >= 'A' && name[i] <= 'F');
        crc = crc << 4 | static_cast<std::uint32_t>(value);
    }
    const int high = hex_value(name[length - 2]);
    const int low = hex_value(name[length - 1]);
    const std::size_t id_length = length - 3 - 12;
    if (high < 0 || low < 0 || id_length == 0 || id_length > ul_id_size)
        return false;
    plan->kind = SCHEME_UL;
    plan->crc = crc;
    // With no letter among its digits either case spells it; the loader's is upper.
    bool lower = false;
    for (std::size_t i = 3; i < 11; ++i)
        lower = lower || (name[i] >= 'a' && name[i] <= 'f');
    plan->crc_upper = upper || !lower;
    std::memcpy(plan->game.id, name + 12, id_length);
    plan->game.id[id_length] = '\0';
    plan->given = static_cast<std::uint32_t>(high * 16 + low);
    find_ul_entry(plan);
    return true;
}

// "NAME.DIGITS", 1 to 4 digits, after a name of its own.
bool plan_numbered(const char* name, std::size_t length, part_plan* plan)
{
    std::size_t digits = 0;
    while (digits < length && digit(name[length - 1 - digits]))
        ++digits;
    if (digits == 0 || digits > 4 || digits + 1 >= length || name[length - 1 - digits] != '.')
        return false;
    const char* number_text = name + length - digits;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < digits; ++i)
        number = number * 10 + static_cast<std::uint32_t>(number_text[i] - '0');
    plan->kind = SCHEME_NUMBERED;
    if (!copy_text(plan->stem, sizeof plan->stem, name, length - digits))
        return false;
    const auto width = static_cast<std::uint32_t>(digits);
    // "game.iso.10" may be the eleventh of ".0", ".1" or of ".00", ".01": the set's own first
    // part says which.
    bool padded = width > 1 && number_text[0] == '0';
    if (width > 1 && !padded)
        padded = numbered_exists(*plan, width, 0) || numbered_exists(*plan, width, 1);
    plan->width = padded ? width : 0;
    plan->start = 0;
    if (!numbered_exists(*plan, plan->width, 0) && width == 3 && padded)
        plan->start = 1;
    if (number < plan->start)
        return false;
    plan->given = number - plan->start;
    return true;
}

bool same_letter(char a, char b)
{
    return a == b || a == swap_case(b);
}

// "NAME.E00" to "NAME.E99", or "NAME.EXT" with a letter first, which may be the first part
// of a set that goes on at "NAME.E00".
bool plan_lettered(const char* name, std::size_t length, part_plan* plan)
{
    if (length < 5 || name[length - 4] != '.' || !letter(name[length - 3]))
        return false;
    plan->kind = SCHEME_LETTERED;
    plan->letter = name[length - 3];
    if (!copy_text(plan->stem, sizeof plan->stem, name, length - 3))
        return false;
    plan->first[0] = '\0';
    if (digit(name[length - 2]) && digit(name[length - 1])) {
        const auto number = static_cast<std::uint32_t>((name[length - 2] - '0') * 10 + (name[length - 1] - '0'));
        // A proper first part beside it comes before the numbered ones.
        for (const char* extension : proper_extensions) {
            if (!same_letter(extension[0], plan->letter))
                continue;
            // The extension's case as the letter's first, so that a folder that ignores case
            // gives the name back as the parts were written.
            const bool given_upper = plan->letter >= 'A' && plan->letter <= 'Z';
            for (int pass = 0; pass < 2 && plan->first[0] == '\0'; ++pass) {
                const bool upper = given_upper ? pass == 0 : pass == 1;
                char candidate[path_room];
                const int written = std::snprintf(candidate, sizeof candidate, "%s%s", plan->stem, extension);
                if (written <= 0 || static_cast<std::size_t>(written) >= sizeof candidate)
                    continue;
                if (upper)
                    for (int i = 0; i < 3; ++i)
                        candidate[written - 1 - i] = swap_case(candidate[written - 1 - i]);
                if (exists(*plan, candidate))
                    std::snprintf(plan->first, sizeof plan->first, "%s", candidate);
            }
        }
        plan->given = plan->first[0] != '\0' ? number + 1 : number;
        return true;
    }
    if (!letter(name[length - 2]) && !digit(name[length - 2]))
        return false;
    if (!copy_text(plan->first, sizeof plan->first, name, length))
        return false;
    plan->given = 0;
    return true;
}

// The scheme the file name at the end of `path` follows; false when none.
bool plan_for(const char* path, part_plan* plan, bool* too_long)
{
    std::size_t name_at = 0;
    const std::size_t length = std::strlen(path);
    for (std::size_t i = 0; i < length; ++i)
        if (path_separator(path[i]))
            name_at = i + 1;
    if (length >= path_room) {
        *too_long = true;
        return false;
    }
    std::memcpy(plan->folder, path, name_at);
    plan->folder[name_at] = '\0';
    plan->folder_length = name_at;
    const char* name = path + name_at;
    const std::size_t name_length = length - name_at;
    return plan_ul(name, name_length, plan) || plan_numbered(name, name_length, plan) ||
           plan_lettered(name, name_length, plan);
}

// --- the byte source ---

host_read_result joined_read_at(void* opaque, std::uint64_t offset, void* buffer, std::uint32_t size,
                                std::uint32_t* out_read)
{
    auto* state = static_cast<joined_state*>(opaque);
    const joined_part& last = state->parts[state->count - 1];
    const std::uint64_t total = last.start + last.size;
    std::uint32_t done = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < size && offset < total) {
        std::uint64_t index = state->part_bytes ? offset / state->part_bytes : 0;
        if (index >= state->count)
            index = state->count - 1;
        const joined_part& part = state->parts[index];
        const std::uint64_t within = offset - part.start;
        const std::uint64_t left = part.size - within;
        const std::uint32_t want = left < size - done ? static_cast<std::uint32_t>(left) : size - done;
        std::uint32_t got = 0;
        const host_read_result r = host_file_read_at(part.file, within, out + done, want, &got);
        state->stats.reads += 1;
        state->stats.bytes_read += got;
        if (r != HOST_READ_DONE)
            return r;
        // A part that has shrunk since the set opened cannot give the bytes its place promises.
        if (got != want)
            return HOST_READ_FAILED;
        done += got;
        offset += got;
    }
    *out_read = done;
    return HOST_READ_DONE;
}

bool joined_close(void* opaque)
{
    auto* state = static_cast<joined_state*>(opaque);
    bool closed = true;
    for (std::uint32_t i = 0; i < state->count; ++i)
        closed = host_file_close(state->parts[i].file) && closed;
    mem_free(state->parts);
    mem_free(state);
    return closed;
}

void joined_describe(const void* opaque, const byte_source_fields* fields)
{
    const auto* state = static_cast<const joined_state*>(opaque);
    const part_plan& plan = state->plan;
    fields->text(fields->context, "kind", "parts");
    fields->text(fields->context, "scheme", scheme_name(plan.kind));
    fields->number(fields->context, "parts", state->count);
    fields->number(fields->context, "part_bytes", state->part_bytes);
    if (plan.has_game) {
        fields->text(fields->context, "game", plan.game.name);
        fields->text(fields->context, "id", plan.game.id);
        fields->text(fields->context, "media",
                     plan.game.media == ul_media_cd ? "cd" : plan.game.media == ul_media_dvd ? "dvd" : "unknown");
    }
    char name[path_room];
    for (std::uint32_t i = 0; i < state->count; ++i)
        if (part_name(plan, i, state->parts[i].variant, name))
            fields->text(fields->context, "part", name);
}

byte_source_stats joined_statistics(const void* opaque)
{
    return static_cast<const joined_state*>(opaque)->stats;
}

bool joined_file_range(const void* opaque, std::uint64_t offset, std::uint64_t size, byte_source_file_range* out)
{
    const auto* state = static_cast<const joined_state*>(opaque);
    for (std::uint32_t i = 0; i < state->count; ++i) {
        const joined_part& part = state->parts[i];
        if (offset >= part.start && offset - part.start < part.size) {
            if (size > part.size - (offset - part.start))
                return false;
            out->file = part.file;
            out->offset = offset - part.start;
            return true;
        }
    }
    return false;
}

constexpr byte_source_ops joined_ops = {joined_read_at, joined_close, joined_describe, joined_statistics,
                                        joined_file_range};

// --- finding and checking the parts ---

// Files opened while a set is looked for, closed on every way out that does not keep them.
struct opened_parts {
    host_file file[joined_parts_max];
    std::uint8_t variant[joined_parts_max];
    std::uint32_t count = 0;
    ~opened_parts()
    {
        for (std::uint32_t i = 0; i < count; ++i)
            host_file_close(file[i]);
    }
};

joined_parts_result say(char* message, joined_parts_result result, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

joined_parts_result say(char* message, joined_parts_result result, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, joined_parts_message_size, format, args);
    va_end(args);
    return result;
}

// Looks for the parts that `plan` names, checks them and opens the set.
joined_parts_result open_plan(const part_plan& plan, byte_source* out, char* message)
{
    auto parts = mem_alloc_owned<opened_parts>(sizeof(opened_parts));
    if (!parts)
        return JOINED_PARTS_NO_MEMORY;
    new (parts.get()) opened_parts();
    struct destroy {
        opened_parts* p;
        ~destroy() { p->~opened_parts(); }
    } destroyer{parts.get()};

    char name[path_room];
    // The consecutive parts from the first.
    std::uint32_t found = 0;
    while (found < joined_parts_max && (plan.listed == 0 || found < plan.listed + gap_probes) &&
           open_part(plan, found, &parts->file[found], &parts->variant[found]))
        parts->count = ++found;
    if (found == joined_parts_max) {
        host_file extra;
        std::uint8_t variant = 0;
        if (open_part(plan, found, &extra, &variant)) {
            host_file_close(extra);
            part_name(plan, found, variant, name);
            return say(message, JOINED_PARTS_BROKEN, "parts are more than %" PRIu32 ": %s", joined_parts_max, name);
        }
    }
    // Parts past a gap, the given one among them wherever it lies.
    std::uint32_t first_past = 0;  // place + 1 of the first part found past the gap; 0: none
    std::uint32_t last_past = 0;   // and of the last
    std::uint32_t past = 0;        // how many
    for (std::uint32_t i = found + 1; i <= found + gap_probes && i < joined_parts_max; ++i) {
        host_file probe;
        std::uint8_t variant = 0;
        if (open_part(plan, i, &probe, &variant)) {
            host_file_close(probe);
            first_past = first_past ? first_past : i + 1;
            last_past = i + 1;
            ++past;
        }
    }
    if (plan.given > found + gap_probes) {
        first_past = first_past ? first_past : plan.given + 1;
        last_past = plan.given + 1;
        ++past;
    }

    if (plan.listed != 0) {
        if (found < plan.listed) {
            part_name(plan, found, 0, name);
            return say(message, JOINED_PARTS_BROKEN, "part %" PRIu32 " of %" PRIu32 " is missing: %s", found + 1,
                       plan.listed, name);
        }
        if (found > plan.listed || past > 0) {
            const std::uint32_t extra = found > plan.listed ? plan.listed : first_past - 1;
            part_name(plan, extra, extra < found ? parts->variant[extra] : 0, name);
            return say(message, JOINED_PARTS_BROKEN, "part %" PRIu32 " is extra: %s (ul.cfg lists %" PRIu32 " part%s)",
                       extra + 1, name, plan.listed, plan.listed == 1 ? "" : "s");
        }
    } else {
        // Nothing but the given file: it is no part of a set.
        if (found + past <= 1)
            return JOINED_PARTS_NONE;
        if (past > 0) {
            part_name(plan, found, 0, name);
            return say(message, JOINED_PARTS_BROKEN, "part %" PRIu32 " of %" PRIu32 " is missing: %s", found + 1,
                       last_past, name);
        }
    }

    // Sizes: every part as long as the first, the last at most that and not empty.
    std::uint64_t sizes[joined_parts_max];
    for (std::uint32_t i = 0; i < found; ++i)
        if (!host_file_size(parts->file[i], &sizes[i])) {
            part_name(plan, i, parts->variant[i], name);
            return say(message, JOINED_PARTS_UNREADABLE, "part %" PRIu32 " of %" PRIu32 " cannot be read: %s", i + 1,
                       found, name);
        }
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < found; ++i) {
        part_name(plan, i, parts->variant[i], name);
        if (sizes[i] == 0)
            return say(message, JOINED_PARTS_BROKEN, "part %" PRIu32 " of %" PRIu32 " is empty: %s", i + 1, found, name);
        if (i > 0 && sizes[i] > sizes[0])
            return say(message, JOINED_PARTS_BROKEN,
                       "part %" PRIu32 " of %" PRIu32 " is too long: %s (%" PRIu64 " bytes, part 1 has %" PRIu64 ")",
                       i + 1, found, name, sizes[i], sizes[0]);
        if (i > 0 && i + 1 < found && sizes[i] < sizes[0])
            return say(message, JOINED_PARTS_BROKEN,
                       "part %" PRIu32 " of %" PRIu32 " is short: %s (%" PRIu64 " bytes, part 1 has %" PRIu64 ")", i + 1,
                       found, name, sizes[i], sizes[0]);
        if (sizes[i] > UINT64_MAX - total)
            return say(message, JOINED_PARTS_BROKEN, "parts are too long together: %s", name);
        total += sizes[i];
    }

    auto state = mem_alloc_owned<joined_state>(sizeof(joined_state));
    auto records = mem_alloc_owned<joined_part>(sizeof(joined_part) * found);
    if (!state || !records)
        return JOINED_PARTS_NO_MEMORY;
    std::uint64_t start = 0;
    for (std::uint32_t i = 0; i < found; ++i) {
        records.get()[i] = joined_part{parts->file[i], start, sizes[i], parts->variant[i]};
        start += sizes[i];
    }
    joined_state* s = state.get();
    std::memcpy(&s->plan, &plan, sizeof plan);
    s->count = found;
    s->part_bytes = sizes[0];
    s->parts = records.release();
    s->stats = byte_source_stats{0, 0, 0};
    parts->count = 0;  // the state holds the files now
    out->ops = &joined_ops;
    out->state = state.release();
    out->size = total;
    return JOINED_PARTS_OPENED;
}

}  // namespace

joined_parts_result joined_parts_open(const char* path, byte_source* out, char* message)
{
    message[0] = '\0';
    if (!path || !out)
        return JOINED_PARTS_NONE;
    auto plan = mem_alloc_owned<part_plan>(sizeof(part_plan));
    if (!plan)
        return JOINED_PARTS_NO_MEMORY;
    std::memset(plan.get(), 0, sizeof(part_plan));
    bool too_long = false;
    if (!plan_for(path, plan.get(), &too_long))
        return too_long ? say(message, JOINED_PARTS_UNREADABLE, "path too long to look for its parts") : JOINED_PARTS_NONE;
    return open_plan(*plan, out, message);
}

joined_parts_result joined_parts_open_game(const char* cfg_path, const ul_game& game, byte_source* out, char* message)
{
    message[0] = '\0';
    if (!game.sound)
        return say(message, JOINED_PARTS_BROKEN, "ul.cfg's entry for %s is damaged", game.name);
    auto plan = mem_alloc_owned<part_plan>(sizeof(part_plan));
    if (!plan)
        return JOINED_PARTS_NO_MEMORY;
    std::memset(plan.get(), 0, sizeof(part_plan));
    std::size_t name_at = 0;
    const std::size_t length = std::strlen(cfg_path);
    for (std::size_t i = 0; i < length; ++i)
        if (path_separator(cfg_path[i]))
            name_at = i + 1;
    if (name_at >= path_room)
        return say(message, JOINED_PARTS_UNREADABLE, "path too long to look for its parts");
    std::memcpy(plan->folder, cfg_path, name_at);
    plan->folder_length = name_at;
    plan->kind = SCHEME_UL;
    plan->crc = ul_name_crc(game.name);
    plan->crc_upper = true;
    plan->game = game;
    plan->has_game = true;
    plan->listed = game.parts;
    plan->given = 0;
    return open_plan(*plan, out, message);
}
