#include "disc/cue_sheet.h"

#include "disc/pointer_track.h"

#include "platform/host_file.h"
#include "platform/host_path.h"
#include "platform/owned.h"

#include <cstring>

namespace {

// One line of the sheet, read token by token; `at` never passes `end`.
struct cue_line {
    // Both pointers point into the sheet's text, so a token lives only as long as that text. No
    // NUL ends a token, so scans must stop at `end`.
    const char* at;
    const char* end;
};

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

void skip_blanks(cue_line& line)
{
    while (line.at < line.end && blank(*line.at))
        ++line.at;
}

// The next run of non-blank characters, blanks before it skipped; empty at the line's end.
cue_line next_token(cue_line& line)
{
    skip_blanks(line);
    const char* start = line.at;
    while (line.at < line.end && !blank(*line.at))
        ++line.at;
    return {start, line.at};
}

std::size_t token_length(cue_line token)
{
    return static_cast<std::size_t>(token.end - token.at);
}

// Keywords and modes are written in any case by the tools that make sheets.
bool token_is(cue_line token, const char* word)
{
    const std::size_t length = std::strlen(word);
    if (token_length(token) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        // Only the token's letters are raised to capitals, so `word` must be given in capitals or
        // it can never match.
        char c = token.at[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

struct mode_spelling {
    const char* text;
    cue_track_mode mode;
};

// A mode not listed here, such as AUDIO, makes a track that the parser passes over. cue_mode_name
// searches the same table the other way, from mode to text.
constexpr mode_spelling data_modes[] = {
    {"MODE1/2048", CUE_MODE1_2048},
    {"MODE1/2352", CUE_MODE1_2352},
    {"MODE2/2352", CUE_MODE2_2352},
    {"MODE2/2336", CUE_MODE2_2336},
};

// A FILE line's name and whether its type is BINARY. The name is quoted, or everything before
// the last token (tools that leave names with spaces unquoted exist). False for a line without
// both, an unterminated quote, a name too long or holding control characters.
bool parse_file_line(cue_line line, char* name, bool* binary)
{
    skip_blanks(line);
    cue_line name_part{};
    cue_line type{};
    if (line.at < line.end && *line.at == '"') {
        // The search starts after the opening quote, hence one byte less. It stays within the
        // line, so a quote on a later line cannot close this name.
        const char* close = static_cast<const char*>(std::memchr(line.at + 1, '"', token_length(line) - 1));
        if (!close)
            return false;
        name_part = {line.at + 1, close};
        line.at = close + 1;
        type = next_token(line);
    } else {
        // Trailing blanks go first, so that the backward scan lands on the type. For `my game.bin
        // BINARY` the type is BINARY and the name `my game.bin`. With a single token the type
        // takes it all, the name is left empty, and the length test below refuses the line.
        while (line.end > line.at && blank(line.end[-1]))
            --line.end;
        const char* type_start = line.end;
        while (type_start > line.at && !blank(type_start[-1]))
            --type_start;
        type = {type_start, line.end};
        name_part = {line.at, type_start};
        // The whole line is used up, which lets the check for text after the type pass.
        line.at = line.end;
        while (name_part.end > name_part.at && blank(name_part.end[-1]))
            --name_part.end;
    }
    const std::size_t length = token_length(name_part);
    // A length equal to cue_name_size is refused too, as the terminating NUL needs the last byte.
    if (length == 0 || length >= cue_name_size || token_length(type) == 0)
        return false;
    if (next_token(line).at != line.end)
        return false;  // more after the type
    // Without the unsigned cast, bytes from 0x80 up, as in UTF-8 names, would be negative where
    // char is signed and be refused as control characters.
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name_part.at[i]) < 0x20 || name_part.at[i] == 0x7F)
            return false;
    std::memcpy(name, name_part.at, length);
    name[length] = '\0';
    *binary = token_is(type, "BINARY");
    return true;
}

// "mm:ss:ff" with digits only; `zero` tells whether it is 00:00:00.
bool parse_time(cue_line token, bool* zero)
{
    // Counts colons plus one. `digit_before` makes sure no field is empty, so `00::00` and
    // `00:00:` fail. `00:02:00` passes with `zero` cleared by the 2.
    int fields = 1;
    bool digit_before = false;
    *zero = true;
    for (const char* c = token.at; c < token.end; ++c) {
        if (*c == ':') {
            if (!digit_before)
                return false;
            ++fields;
            digit_before = false;
        } else if (*c >= '0' && *c <= '9') {
            digit_before = true;
            *zero = *zero && *c == '0';
        } else {
            return false;
        }
    }
    return fields == 3 && digit_before;
}

// A TRACK or INDEX number: one to three digits.
bool parse_number(cue_line token, std::uint32_t* out)
{
    const std::size_t length = token_length(token);
    // Three digits give at most 999, so the sum below cannot overflow.
    if (length == 0 || length > 3)
        return false;
    std::uint32_t value = 0;
    for (const char* c = token.at; c < token.end; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
    }
    *out = value;
    return true;
}

bool separator(char c)
{
    return c == '/' || c == '\\';
}

// An absolute name: from a root, or from a drive letter.
bool absolute_name(const char* name)
{
    const bool drive = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
    return separator(name[0]) || drive;
}

// The last part of an absolute name: after its last separator or its drive colon.
const char* last_part(const char* name)
{
    const char* part = name;
    for (const char* c = name; *c != '\0'; ++c)
        if (separator(*c) || *c == ':')
            part = c + 1;
    return part;
}

#if defined(_WIN32)
constexpr char native_separator = '\\';
#else
constexpr char native_separator = '/';
#endif

// A sheet of UTF-16 code units after a byte-order mark, as UTF-8, into a new block of at most
// one and a half times the sheet's size (a unit gives at most 3 bytes, a pair 4). A unit that
// is half a pair alone becomes U+FFFD.
mem_ptr<char> utf16_to_utf8(const char* text, std::size_t size, bool big_endian, std::size_t* out_size)
{
    auto out = mem_alloc_owned<char>(size / 2 * 3 + 1);
    if (!out)
        return out;
    auto unit_at = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(text[at]), b = static_cast<unsigned char>(text[at + 1]);
        return big_endian ? static_cast<std::uint32_t>(a << 8 | b) : static_cast<std::uint32_t>(b << 8 | a);
    };
    std::size_t length = 0;
    auto put = [&](std::uint32_t code) {
        char* o = out.get() + length;
        if (code < 0x80) {
            o[0] = static_cast<char>(code);
            length += 1;
        } else if (code < 0x800) {
            o[0] = static_cast<char>(0xC0 | code >> 6);
            o[1] = static_cast<char>(0x80 | (code & 0x3F));
            length += 2;
        } else if (code < 0x10000) {
            o[0] = static_cast<char>(0xE0 | code >> 12);
            o[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            o[2] = static_cast<char>(0x80 | (code & 0x3F));
            length += 3;
        } else {
            o[0] = static_cast<char>(0xF0 | code >> 18);
            o[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            o[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            o[3] = static_cast<char>(0x80 | (code & 0x3F));
            length += 4;
        }
    };
    for (std::size_t at = 2; at + 1 < size; at += 2) {
        const std::uint32_t unit = unit_at(at);
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < size) {
            const std::uint32_t low = unit_at(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        put(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    *out_size = length;
    return out;
}

bool valid_utf8(const char* text)
{
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c) {
        std::size_t n = 0;
        std::uint32_t code = 0, least = 0;
        if (*c < 0x80) {
            ++c;
            continue;
        } else if (*c >= 0xC2 && *c <= 0xDF) {
            n = 2, code = *c & 0x1Fu, least = 0x80;
        } else if (*c >= 0xE0 && *c <= 0xEF) {
            n = 3, code = *c & 0x0Fu, least = 0x800;
        } else if (*c >= 0xF0 && *c <= 0xF4) {
            n = 4, code = *c & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((c[k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (c[k] & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        c += n;
    }
    return true;
}

// Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined are kept as the C1 code points
// Windows maps them to.
constexpr std::uint16_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// `name` read as Windows-1252, in UTF-8, into `out` (`size` bytes). False when it does not fit.
bool cp1252_to_utf8(const char* name, char* out, std::size_t size)
{
    std::size_t length = 0;
    for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
        const std::uint32_t code = *c >= 0x80 && *c <= 0x9F ? cp1252_high[*c - 0x80] : *c;
        const std::size_t need = code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        if (length + need >= size)
            return false;
        if (need == 1) {
            out[length] = static_cast<char>(code);
        } else if (need == 2) {
            out[length] = static_cast<char>(0xC0 | code >> 6);
            out[length + 1] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out[length] = static_cast<char>(0xE0 | code >> 12);
            out[length + 1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out[length + 2] = static_cast<char>(0x80 | (code & 0x3F));
        }
        length += need;
    }
    out[length] = '\0';
    return true;
}

// The sheet's folder joined with `name`, separators made native, into `out` (cue_path_size).
bool join(const char* sheet_path, std::size_t folder, const char* name, char* out)
{
    const std::size_t length = std::strlen(name);
    if (folder >= cue_path_size || length >= cue_path_size - folder)
        return false;
    std::memcpy(out, sheet_path, folder);
    for (std::size_t i = 0; i <= length; ++i)
        out[folder + i] = separator(name[i]) ? native_separator : name[i];
    return true;
}

// Where `path` names nothing, the one file of its folder whose name differs only in case.
bool find_case_blind(char* path)
{
    char* last = std::strrchr(path, native_separator);
    char found[cue_path_size];
    bool ok = false;
    if (!last) {
        ok = host_folder_find_case_blind("", path, found, sizeof found);
        if (ok)
            std::memcpy(path, found, std::strlen(found) + 1);
        return ok;
    }
    const std::size_t folder = static_cast<std::size_t>(last - path) + 1;
    char folder_path[cue_path_size];
    std::memcpy(folder_path, path, folder);
    folder_path[folder] = '\0';
    ok = host_folder_find_case_blind(folder_path, last + 1, found, sizeof found) &&
         std::strlen(found) < cue_path_size - folder;
    if (ok)
        std::memcpy(path + folder, found, std::strlen(found) + 1);
    return ok;
}

// The file a name of the sheet stands for, as written or as Windows tools leave it; false when
// none is there.
bool find_named(const char* sheet_path, std::size_t folder, const char* name, char* path)
{
    if (!join(sheet_path, folder, name, path))
        return false;
    if (host_path_kind_of(path) != HOST_PATH_MISSING || find_case_blind(path))
        return true;
    char converted[cue_path_size];
    if (valid_utf8(name) || !cp1252_to_utf8(name, converted, sizeof converted) ||
        !join(sheet_path, folder, converted, path))
        return false;
    return host_path_kind_of(path) != HOST_PATH_MISSING || find_case_blind(path);
}

}  // namespace

const char* cue_result_message(cue_result result)
{
    switch (result) {
    case CUE_OK: return "";
    case CUE_UNREADABLE: return "Cannot read the cue sheet";
    case CUE_TOO_LARGE: return "The cue sheet is larger than 64 KiB";
    case CUE_INVALID: return "Not a valid cue sheet";
    case CUE_NO_DATA_TRACK: return "The cue sheet has no data track";
    case CUE_NOT_BINARY: return "The cue sheet's data track is not in a BINARY file";
    case CUE_NOT_AT_START: return "The cue sheet's data track does not start at the beginning of its file";
    case CUE_OUTSIDE: return "The cue sheet names a file outside its folder";
    case CUE_FILE_MISSING: return "The cue sheet's data file is missing";
    case CUE_MODE_MISMATCH: return "The data track's mode does not match its file";
    case CUE_NOT_REGULAR: return "The cue sheet's data file is not a regular file";
    }
    return "Not a valid cue sheet";
}

bool cue_sheet_path(const char* path)
{
    if (!path)
        return false;
    const std::size_t length = std::strlen(path);
    if (length < 4 || path[length - 4] != '.')
        return false;
    return token_is({path + length - 3, path + length}, "CUE");
}

cue_result cue_sheet_parse(const char* text, std::size_t size, cue_data_track* out)
{
    if ((!text && size != 0) || !out)
        return CUE_INVALID;
    const char* const end = text + size;
    const char* at = text;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        at += 3;  // a UTF-8 byte order mark, as some editors save

    char file[cue_name_size] = {};
    bool have_file = false;
    bool file_binary = false;
    cue_data_track found{};
    bool in_data_track = false;
    while (at < end) {
        const char* line_end = at;
        // Either character ends a line, so CR LF yields an extra empty line, whose empty keyword
        // matches nothing.
        while (line_end < end && *line_end != '\n' && *line_end != '\r')
            ++line_end;
        cue_line line{at, line_end};
        at = line_end < end ? line_end + 1 : end;

        cue_line keyword = next_token(line);
        if (token_is(keyword, "FILE") || token_is(keyword, "TRACK")) {
            // The data track ends where the next track or file begins.
            if (in_data_track)
                break;
        }
        if (token_is(keyword, "FILE")) {
            if (!parse_file_line(line, file, &file_binary))
                return CUE_INVALID;
            have_file = true;
        } else if (token_is(keyword, "TRACK")) {
            std::uint32_t number = 0;
            if (!have_file || !parse_number(next_token(line), &number))
                return CUE_INVALID;
            cue_line mode = next_token(line);
            for (const mode_spelling& m : data_modes) {
                if (!token_is(mode, m.text))
                    continue;
                // Tested only for a data mode, so audio tracks in files of other types do not fail
                // the sheet.
                if (!file_binary)
                    return CUE_NOT_BINARY;
                std::memcpy(found.file, file, sizeof file);
                found.mode = m.mode;
                found.number = number;
                in_data_track = true;
            }
        } else if (in_data_track && token_is(keyword, "INDEX")) {
            std::uint32_t index = 0;
            bool zero = false;
            if (!parse_number(next_token(line), &index) || !parse_time(next_token(line), &zero))
                return CUE_INVALID;
            // Only index 1 must be at zero; `INDEX 01 00:02:00` is refused, but index 0 may hold
            // any time.
            if (index == 1 && !zero)
                return CUE_NOT_AT_START;
        }
    }
    if (!in_data_track)
        return CUE_NO_DATA_TRACK;
    *out = found;
    return CUE_OK;
}

cue_result cue_sheet_read(const char* sheet_path, cue_data_track* track, char* out_path)
{
    if (!sheet_path || !track || !out_path)
        return CUE_UNREADABLE;
    host_file opened;
    if (!host_file_open(sheet_path, &opened))
        return CUE_UNREADABLE;
    owned_value<host_file, host_file_close> file(opened);
    std::uint64_t size = 0;
    bool sized = host_file_size(opened, &size);
    if (sized && size > cue_sheet_max_size)
        return CUE_TOO_LARGE;
    auto text = sized ? mem_alloc_owned<char>(static_cast<std::size_t>(size)) : mem_ptr<char>();
    std::uint32_t got = 0;
    bool read = text && host_file_read_at(opened, 0, text.get(), static_cast<std::uint32_t>(size), &got) == HOST_READ_DONE &&
                got == size;
    file.reset();
    if (!read)
        return CUE_UNREADABLE;

    std::size_t text_size = static_cast<std::size_t>(size);
    const unsigned char* head = reinterpret_cast<const unsigned char*>(text.get());
    if (text_size >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        text = utf16_to_utf8(text.get(), text_size, head[0] == 0xFE, &text_size);
        if (!text)
            return CUE_UNREADABLE;
    }

    cue_data_track found{};
    if (cue_result r = cue_sheet_parse(text.get(), text_size, &found); r != CUE_OK)
        return r;
    const std::size_t folder = pointer_folder_length(sheet_path);
    const char* name = found.file;
    if (absolute_name(found.file)) {
        // Only a file of that name beside the sheet is taken, never the path itself.
        name = last_part(found.file);
        found.taken_beside = true;
        *track = found;
        char beside[cue_path_size];
        if (*name == '\0' || pointer_name_leaves_folder(name) || !find_named(sheet_path, folder, name, beside))
            return CUE_OUTSIDE;
    }
    *track = found;
    if (pointer_name_leaves_folder(name))
        return CUE_OUTSIDE;
    char path[cue_path_size];
    if (!join(sheet_path, folder, name, path))
        return CUE_INVALID;
    if (find_named(sheet_path, folder, name, path)) {
        if (host_path_kind_of(path) != HOST_PATH_FILE)
            return CUE_NOT_REGULAR;
        // A link beside the sheet may point anywhere: what counts is where the file really is.
        if (!path_inside_folder_of(sheet_path, path))
            return CUE_OUTSIDE;
    } else if (!join(sheet_path, folder, name, path)) {
        return CUE_INVALID;
    }
    std::memcpy(out_path, path, std::strlen(path) + 1);
    return CUE_OK;
}

bool cue_mode_fits(cue_track_mode mode, sector_format format)
{
    switch (mode) {
    case CUE_MODE1_2048: return format == SECTOR_FORMAT_ISO;
    case CUE_MODE1_2352: return format == SECTOR_FORMAT_MODE1;
    // A raw Mode 2 track may hold Form 1 or Form 2 sectors, or formless ones.
    case CUE_MODE2_2352:
        return format == SECTOR_FORMAT_MODE2 || format == SECTOR_FORMAT_MODE2_FORM1 ||
               format == SECTOR_FORMAT_MODE2_FORM2;
    // 2336-byte sectors without sync and header are a layout this reader does not take.
    case CUE_MODE2_2336: return false;
    }
    return false;
}

const char* cue_mode_name(cue_track_mode mode)
{
    for (const mode_spelling& m : data_modes)
        if (m.mode == mode)
            return m.text;
    return "?";
}
