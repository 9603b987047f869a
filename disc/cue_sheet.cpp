#include "disc/cue_sheet.h"

#include "disc/pointer_track.h"

#include "platform/host_file.h"
#include "platform/owned.h"

#include <cstring>

namespace {

// One line of the sheet, read token by token; `at` never passes `end`.
struct cue_line {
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
        const char* close = static_cast<const char*>(std::memchr(line.at + 1, '"', token_length(line) - 1));
        if (!close)
            return false;
        name_part = {line.at + 1, close};
        line.at = close + 1;
        type = next_token(line);
    } else {
        while (line.end > line.at && blank(line.end[-1]))
            --line.end;
        const char* type_start = line.end;
        while (type_start > line.at && !blank(type_start[-1]))
            --type_start;
        type = {type_start, line.end};
        name_part = {line.at, type_start};
        line.at = line.end;
        while (name_part.end > name_part.at && blank(name_part.end[-1]))
            --name_part.end;
    }
    const std::size_t length = token_length(name_part);
    if (length == 0 || length >= cue_name_size || token_length(type) == 0)
        return false;
    if (next_token(line).at != line.end)
        return false;  // more after the type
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

    cue_data_track found{};
    if (cue_result r = cue_sheet_parse(text.get(), static_cast<std::size_t>(size), &found); r != CUE_OK)
        return r;
    *track = found;
    const data_path_result path = data_file_path(sheet_path, found.file, out_path, cue_path_size);
    return path == DATA_PATH_OK ? CUE_OK : path == DATA_PATH_OUTSIDE ? CUE_OUTSIDE : CUE_INVALID;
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
