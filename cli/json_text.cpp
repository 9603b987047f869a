#include "cli/json_text.h"

#include <cstdint>

namespace {

// The length of the valid UTF-8 sequence at `c` (1 to 4), or 0 when the byte there does not
// start one. Reads no further than the first byte that is wrong, so never past the zero byte.
std::size_t utf8_sequence(const unsigned char* c)
{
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

void escaped_byte(std::string* out, unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    *out += "\\u00";
    *out += digits[byte >> 4];
    *out += digits[byte & 0xF];
}

}  // namespace

std::string json_quoted(const char* text)
{
    std::string out = "\"";
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += static_cast<char>(*c++);
        } else if (*c < 0x20 || *c == 0x7F) {
            escaped_byte(&out, *c++);
        } else if (const std::size_t length = utf8_sequence(c); length > 0) {
            out.append(reinterpret_cast<const char*>(c), length);
            c += length;
        } else {
            escaped_byte(&out, *c++);
        }
    }
    out += '"';
    return out;
}

std::string json_quoted_or_null(const char* text)
{
    return text ? json_quoted(text) : "null";
}
