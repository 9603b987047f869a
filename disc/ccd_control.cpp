/*
 * Finds the first data track of a CloneCD control text in a single pass, without allocating or
 * copying the text. Each line becomes a trimmed span, which is either a section header or a key
 * and value of the current track section. A header first settles the section before it through
 * close_track, and the end of the text settles the last one. Values gathered on the way live in
 * locals, and the caller's track is written only once everything has succeeded.
 */
#include "disc/ccd_control.h"

#include <cstring>

namespace {

constexpr char damaged_value[] = "The CloneCD control file has a value that is not a number";
constexpr char damaged_index[] = "The CloneCD control file's data track has no INDEX 1";
constexpr char damaged_mode[] = "The CloneCD control file's data track has a mode it cannot have";

// A half-open range into the caller's text. It is not NUL-terminated, so its length comes only
// from the two pointers.
struct span {
    const char* at;
    const char* end;
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

span trimmed(span s)
{
    while (s.at < s.end && blank(*s.at))
        ++s.at;
    while (s.end > s.at && blank(s.end[-1]))
        --s.end;
    return s;
}

bool same_word(span s, const char* word)
{
    // Only the text is folded to upper case, so `word` must be given in capitals or it never
    // matches.
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(s.end - s.at) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = s.at[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

// A decimal number of at most nine digits, so no sum can overflow.
bool number(span s, std::uint32_t* out)
{
    s = trimmed(s);
    // An empty value, a sign or a tenth digit fails, and `*out` then keeps its old value. The
    // largest result, 999999999, stays below UINT32_MAX, which the parser uses to mean "not
    // given".
    const std::size_t length = static_cast<std::size_t>(s.end - s.at);
    if (length == 0 || length > 9)
        return false;
    std::uint32_t value = 0;
    for (const char* c = s.at; c < s.end; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
    }
    *out = value;
    return true;
}

bool starts_with_word(span s, const char* word, span* rest)
{
    const std::size_t length = std::strlen(word);
    // The length is tested first, so that the prefix span never reaches past the end of `s`.
    if (static_cast<std::size_t>(s.end - s.at) < length || !same_word({s.at, s.at + length}, word))
        return false;
    *rest = {s.at + length, s.end};
    return true;
}

}  // namespace

ccd_result ccd_control_parse(const char* text, std::size_t size, pointer_track* out, const char** reason)
{
    const char* ignored = nullptr;
    if (!reason)
        reason = &ignored;
    if ((!text && size) || !out)
        return CCD_NOT_CCD;
    const char* const end = text + size;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        text += 3;  // a UTF-8 byte order mark, as some editors save
    bool clone_cd = false;
    bool in_track = false;
    std::uint32_t track_number = 0;
    std::uint32_t mode = UINT32_MAX;
    std::uint32_t index1 = UINT32_MAX;
    bool found = false;
    pointer_track found_track{};

    // Ends the section of a track: takes it when it is the first of a data mode.
    auto close_track = [&]() -> ccd_result {
        if (!in_track || found)
            return CCD_OK;
        in_track = false;
        // Mode 0 or no MODE at all passes the track over, even when it lacks INDEX 1.
        if (mode == 0 || mode == UINT32_MAX)
            return CCD_OK;
        if (mode != 1 && mode != 2) {
            *reason = damaged_mode;
            return CCD_DAMAGED;
        }
        if (index1 == UINT32_MAX) {
            *reason = damaged_index;
            return CCD_DAMAGED;
        }
        found = true;
        found_track.mode = mode == 1 ? POINTER_MODE1 : POINTER_MODE2;
        found_track.sector_size = 2352;
        // Widened before multiplying, because a nine-digit index would overflow 32 bits. Index 150
        // gives byte 352800.
        found_track.offset = std::uint64_t{index1} * 2352;
        found_track.number = track_number;
        std::memcpy(found_track.extension, ".img", 5);
        return CCD_OK;
    };

    for (const char* at = text; at < end;) {
        const char* line_end = at;
        while (line_end < end && *line_end != '\n' && *line_end != '\r')
            ++line_end;
        span line = trimmed({at, line_end});
        // In a CRLF pair the CR ends the line, and the LF then yields an empty line that is
        // skipped below.
        at = line_end < end ? line_end + 1 : end;
        if (line.at == line.end || *line.at == ';')
            continue;
        if (*line.at == '[') {
            if (line.end[-1] != ']')
                continue;  // not a section; CloneCD itself writes none such
            // Must run before the header is parsed, since that overwrites the track number, mode
            // and index of the section being closed.
            if (ccd_result r = close_track(); r != CCD_OK)
                return r;
            const span name = trimmed({line.at + 1, line.end - 1});
            span rest{};
            if (same_word(name, "CLONECD"))
                clone_cd = true;
            if (starts_with_word(name, "TRACK", &rest)) {
                if (!number(rest, &track_number)) {
                    *reason = damaged_value;
                    return CCD_DAMAGED;
                }
                in_track = true;
                mode = UINT32_MAX;
                index1 = UINT32_MAX;
            }
            continue;
        }
        if (!in_track || found)
            continue;
        const char* equals = static_cast<const char*>(std::memchr(line.at, '=', static_cast<std::size_t>(line.end - line.at)));
        if (!equals)
            continue;
        const span key = trimmed({line.at, equals});
        const span value{equals + 1, line.end};
        span rest{};
        std::uint32_t* target = nullptr;
        // "INDEX 1" and "INDEX1" both match, while "INDEX 0" is ignored. Only the values of these
        // two keys have to be numbers.
        if (same_word(key, "MODE"))
            target = &mode;
        else if (starts_with_word(key, "INDEX", &rest) && same_word(trimmed(rest), "1"))
            target = &index1;
        if (target && !number(value, target)) {
            *reason = damaged_value;
            return CCD_DAMAGED;
        }
    }
    // No header follows the last section, so it is settled here.
    if (ccd_result r = close_track(); r != CCD_OK)
        return r;
    if (!clone_cd)
        return CCD_NOT_CCD;
    if (!found)
        return CCD_NO_DATA_TRACK;
    *out = found_track;
    return CCD_OK;
}
