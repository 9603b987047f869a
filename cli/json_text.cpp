/*
 * Turns C strings into quoted JSON strings, one byte or one UTF-8 sequence at a time. json_quoted
 * does the escaping; the other two public functions only prepare its input. One answers a null
 * pointer with the bare word null, the other first converts a Windows argument from the ANSI code
 * page to UTF-8.
 */
#include "cli/json_text.h"

#include "exec/safe_file_name.h"

#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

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
    // Unsigned, since a signed char from 0x80 up would be negative and pass the test for control
    // characters below.
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += static_cast<char>(*c++);
        } else if (*c < 0x20 || *c == 0x7F) {
            escaped_byte(&out, *c++);
        } else if (const std::size_t length = utf8_sequence_length(reinterpret_cast<const char*>(c)); length > 0) {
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

std::string json_quoted_argument(const char* text)
{
#if defined(_WIN32)
    // A command line holds at most 32,767 characters, so the lengths fit an int.
    const int wide_length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // With -1 both lengths count the closing zero, so utf8 ends terminated.
    if (wide_length > 0) {
        std::vector<wchar_t> wide(static_cast<std::size_t>(wide_length));
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), wide_length);
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
        if (length > 0) {
            std::vector<char> utf8(static_cast<std::size_t>(length));
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, utf8.data(), length, nullptr, nullptr);
            return json_quoted(utf8.data());
        }
    }
#endif
    return json_quoted(text);
}
