#include "exec/safe_file_name.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

bool refused_character(unsigned char c)
{
    return c < 32 || c == 127 || std::strchr("\\/:<>\"|?*", c) != nullptr;
}

bool same_letters(const char* text, std::size_t length, const char* upper)
{
    if (std::strlen(upper) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(upper[i]))
            return false;
    return true;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9 (with the superscripts 1, 2 and 3 too)
// open a device whatever extension follows them, and Windows drops the spaces between the name
// and its extension before it looks: "CON .ELF" and "NUL  .ELF" are the devices too, as is
// "CON " alone.
bool device_name(const char* name)
{
    std::size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ')
        --stem;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_letters(name, stem, device))
            return true;
    if (stem < 4 || !(same_letters(name, 3, "COM") || same_letters(name, 3, "LPT")))
        return false;
    const char* digit = name + 3;
    if (stem == 4)
        return digit[0] >= '1' && digit[0] <= '9';
    // U+00B9, U+00B2 and U+00B3 in UTF-8.
    return stem == 5 && static_cast<unsigned char>(digit[0]) == 0xC2 &&
           (static_cast<unsigned char>(digit[1]) == 0xB9 || static_cast<unsigned char>(digit[1]) == 0xB2 ||
            static_cast<unsigned char>(digit[1]) == 0xB3);
}

// The length of the longest prefix of text[0, length) that does not end inside a UTF-8
// sequence: a lead byte whose continuation bytes are not all there is dropped with them.
std::size_t utf8_whole_prefix(const char* text, std::size_t length)
{
    for (std::size_t back = 1; back <= 4 && back <= length; ++back) {
        const unsigned char c = static_cast<unsigned char>(text[length - back]);
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: its lead byte is further back
        const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? length - back : length;
    }
    return length;
}

}  // namespace

std::size_t utf8_sequence_length(const char* text)
{
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    if (c[0] < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t code = 0, least = 0;
    if (c[0] >= 0xC2 && c[0] <= 0xDF) {
        length = 2, code = c[0] & 0x1Fu, least = 0x80;
    } else if (c[0] >= 0xE0 && c[0] <= 0xEF) {
        length = 3, code = c[0] & 0x0Fu, least = 0x800;
    } else if (c[0] >= 0xF0 && c[0] <= 0xF4) {
        length = 4, code = c[0] & 0x07u, least = 0x10000;
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF (F5-FF)
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((c[k] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (c[k] & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool file_name_make_safe(const char* name, char* out, std::size_t out_size)
{
    if (!out || out_size < 2)
        return false;
    if (!name)
        name = "";
    std::size_t length = 0;
    bool changed = false;
    if (device_name(name)) {
        out[length++] = '_';
        changed = true;
    }
    // A byte that is no part of a UTF-8 character becomes '_' too: the name is shown, printed
    // as JSON and made on a file system that takes UTF-8, and must be the same in all three.
    std::size_t read = 0;
    while (name[read] != '\0' && length < out_size - 1) {
        const unsigned char c = static_cast<unsigned char>(name[read]);
        const std::size_t sequence = c < 0x80 ? 1 : utf8_sequence_length(name + read);
        if (sequence > 1 && length + sequence > out_size - 1)
            break;  // the character does not fit: cut before it
        if (sequence <= 1) {
            const bool refused = sequence == 0 || refused_character(c);
            out[length++] = refused ? '_' : static_cast<char>(c);
            changed = changed || refused;
            ++read;
            continue;
        }
        std::memcpy(out + length, name + read, sequence);
        length += sequence;
        read += sequence;
    }
    if (name[read] != '\0') {
        // Cut, so the last character may have lost bytes: a UTF-8 name (a source's file name
        // on any system) must not end in half a character, which no file system would show.
        length = utf8_whole_prefix(out, length);
        changed = true;
    }
    // Windows drops trailing dots and spaces, so "." and ".." and "NAME." would not be what they say.
    for (std::size_t i = length; i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
        out[i - 1] = '_';
        changed = true;
    }
    if (length == 0) {
        out[length++] = '_';
        changed = true;
    }
    out[length] = '\0';
    return changed;
}
