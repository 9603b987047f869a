/*
 * Builds a game's identity from a boot name, SYSTEM.CNF text and a checksum. game_identity_make
 * takes the serial first, then scans the text once for each key, and makes the patch file name
 * last because that name is built from the serial. Each helper checks shape or length before its
 * first write, so a refused input leaves the caller's buffer as it was. No state is kept between
 * calls.
 */
#include "exec/game_identity.h"

#include <cstdio>
#include <cstring>

namespace {

// Where a boot name of the catalogue kind, and the serial made from it, have capital letters
// (L), digits (D) and their marks.
constexpr char boot_name_shape[] = "LLLL_DDD.DD";
constexpr char serial_shape[] = "LLLL-DDDDD";

// True when `text` has exactly the shape, terminator included. Reads no byte past a mismatch,
// so never past the text's own terminator.
bool has_shape(const char* text, const char* shape, std::size_t shape_size)
{
    for (std::size_t i = 0; i < shape_size; ++i) {
        const char c = text[i];
        const char want = shape[i];
        const bool fits = want == 'L' ? c >= 'A' && c <= 'Z' : want == 'D' ? c >= '0' && c <= '9' : c == want;
        if (!fits)
            return false;
    }
    return true;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool line_end(char c)
{
    return c == '\n' || c == '\r';
}

}  // namespace

bool game_serial(const char* boot_name, char* out)
{
    if (!boot_name || !out || !has_shape(boot_name, boot_name_shape, sizeof boot_name_shape))
        return false;
    // With "ABCD_123.45", bytes 0-3 give "ABCD", 5-7 give "123" and 9-10 give "45"; the marks at 4
    // and 8 are skipped, giving "ABCD-12345".
    std::memcpy(out, boot_name, 4);
    out[4] = '-';
    std::memcpy(out + 5, boot_name + 5, 3);
    std::memcpy(out + 8, boot_name + 9, 2);
    out[10] = '\0';
    return true;
}

bool cnf_value(const char* text, std::size_t size, const char* key, char* out)
{
    if (!text || !key || !out)
        return false;
    const std::size_t key_length = std::strlen(key);
    const void* zero = std::memchr(text, '\0', size);
    const char* const end = zero ? static_cast<const char*>(zero) : text + size;
    for (const char* line = text; line < end;) {
        const char* stop = line;
        while (stop < end && !line_end(*stop))
            ++stop;
        const char* at = line;
        // Moved on before the checks, so each `continue` below goes to the next line. CR LF yields
        // an extra empty line, which matches no key.
        line = stop < end ? stop + 1 : end;

        while (at < stop && blank(*at))
            ++at;
        // The length test comes first to keep memcmp inside the line.
        if (static_cast<std::size_t>(stop - at) < key_length || std::memcmp(at, key, key_length) != 0)
            continue;
        at += key_length;
        while (at < stop && blank(*at))
            ++at;
        if (at == stop || *at != '=')
            continue;  // another key that begins with this one, or no '='
        ++at;
        while (at < stop && blank(*at))
            ++at;
        const char* value_end = stop;
        while (value_end > at && blank(value_end[-1]))
            --value_end;
        const std::size_t length = static_cast<std::size_t>(value_end - at);
        // 64 bytes still fit with the terminator. A longer value ends the search, even if a later
        // line repeats the key.
        if (length >= cnf_value_size)
            return false;
        std::memcpy(out, at, length);
        out[length] = '\0';
        return true;
    }
    return false;
}

bool patch_file_name(const char* serial, std::uint32_t checksum, char* out)
{
    if (!serial || !out || !has_shape(serial, serial_shape, sizeof serial_shape))
        return false;
    // 10 + 1 + 8 + 6 characters and the terminator fill patch_file_size exactly.
    std::snprintf(out, patch_file_size, "%s_%08lX.pnach", serial, static_cast<unsigned long>(checksum));
    return true;
}

game_identity game_identity_make(const char* boot_name, const char* cnf_text, std::size_t cnf_size, bool has_primary,
                                 std::uint32_t primary_checksum)
{
    // Zeroed first, so a field whose helper fails stays an empty string; the ignored results rely
    // on this.
    game_identity identity{};
    game_serial(boot_name, identity.serial);
    identity.has_version = cnf_value(cnf_text, cnf_size, "VER", identity.version);
    identity.has_video_mode = cnf_value(cnf_text, cnf_size, "VMODE", identity.video_mode);
    if (has_primary && identity.serial[0] != '\0')
        patch_file_name(identity.serial, primary_checksum, identity.patch_file);
    return identity;
}
