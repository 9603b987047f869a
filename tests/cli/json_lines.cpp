/*
 * Reads JSON text in one forward pass by recursive descent, with a single cursor that the parsing
 * methods share and move. A failure at any depth travels up as false and becomes an empty
 * optional, and success also requires the cursor to reach the end of the text. Nested objects and
 * arrays are checked but kept only as raw text, which a caller can hand to the array functions for
 * another pass. UTF-8 is checked only for a whole line, before it is parsed. Cutting text into
 * lines is independent of the parser.
 */
#include "tests/cli/json_lines.h"

#include <cstdlib>

namespace {

// The text is held by reference and must outlive the reader. After a failed string, value or
// members call, neither cursor nor depth is restored, so the parse has to be given up.
struct reader {
    const std::string& text;
    std::size_t at = 0;
    int depth = 0;

    // Line feeds and carriage returns are not skipped, so one between two tokens makes the parse
    // fail.
    void blanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }

    // A mismatch consumes blanks at most, so callers can try one character after another.
    bool take(char c)
    {
        blanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // A string, decoded; \uXXXX below 0x100 only, which is all the listing writes.
    bool string(std::string* out)
    {
        if (!take('"'))
            return false;
        out->clear();
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '"')
                return true;
            // Control characters must be escaped. The cast matters where char is signed: bytes
            // from 0x80 up would be negative and be refused as well.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at >= text.size())
                return false;
            const char e = text[at++];
            if (e == '"' || e == '\\' || e == '/')
                *out += e;
            else if (e == 'n')
                *out += '\n';
            else if (e == 'u' && at + 4 <= text.size()) {
                const long code = std::strtol(text.substr(at, 4).c_str(), nullptr, 16);
                if (code > 0xFF)
                    return false;
                *out += static_cast<char>(code);
                at += 4;
            } else
                return false;
        }
        // The text ended before the closing quote.
        return false;
    }

    bool value(json_member* out)
    {
        blanks();
        // Blanks are already skipped, so the raw text starts at the value itself.
        const std::size_t start = at;
        if (at < text.size() && text[at] == '"') {
            out->is_string = true;
            return string(&out->value);
        }
        out->is_string = false;
        bool ok = false;
        // This bounds the recursion. Numbers and words count as a level too, so a number fits
        // inside 15 nested arrays but not 16; strings have returned before this point.
        if (++depth > 16)
            return false;
        if (take('{')) {
            // With no map to fill, a repeated name inside a nested object goes unnoticed.
            ok = members(nullptr, '}');
        } else if (take('[')) {
            ok = true;
            if (!take(']')) {
                json_member item;
                do
                    ok = value(&item);
                while (ok && take(','));
                ok = ok && take(']');
            }
        } else {
            for (const char* word : {"null", "true", "false"})
                if (text.compare(at, std::char_traits<char>::length(word), word) == 0) {
                    at += std::char_traits<char>::length(word);
                    ok = true;
                }
            if (!ok) {
                const std::size_t digits = at;
                if (at < text.size() && text[at] == '-')
                    ++at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                    ++at;
                // A lone minus is refused. Only whole numbers are read: 1.5 stops at the dot,
                // where the caller then finds neither a comma nor a closing bracket.
                ok = at > digits && text[at - 1] != '-';
            }
        }
        --depth;
        out->value = text.substr(start, at - start);
        return ok;
    }

    // Members up to `close`, the opening brace already taken; kept in `out` when given.
    bool members(json_object* out, char close)
    {
        if (take(close))
            return true;
        do {
            std::string name;
            json_member member;
            blanks();
            if (!string(&name) || !take(':') || !value(&member))
                return false;
            // emplace leaves an existing entry alone and reports false.
            if (out && !out->emplace(name, member).second)
                return false;  // a name twice
        } while (take(','));
        return take(close);
    }
};

// Strict UTF-8: no overlong forms, surrogates, code points past U+10FFFF or cut sequences.
bool valid_utf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Zero marks a byte that cannot start a character: a continuation byte, C0 and C1, which
        // could only begin overlong forms, and F5 upwards, past U+10FFFF.
        std::size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                          : (c >= 0xF0 && c <= 0xF4)   ? 4
                                                                       : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. For C3 A9 that is 3, and 3 << 6 | 0x29 gives 0xE9.
        unsigned long code = length == 1 ? c : c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            code = code << 6 | (t & 0x3F);
        }
        // Smallest code point per length, for overlong forms the lead byte does not reveal: E0 80
        // 80 decodes to 0, below 0x800.
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::vector<json_object>> json_parse_object_array(const std::string& raw)
{
    reader r{raw};
    std::vector<json_object> items;
    if (!r.take('['))
        return std::nullopt;
    if (!r.take(']')) {
        do {
            json_object object;
            // Calling members directly keeps each object's members, which value would only check
            // and skip.
            if (!r.take('{') || !r.members(&object, '}'))
                return std::nullopt;
            items.push_back(object);
        } while (r.take(','));
        if (!r.take(']'))
            return std::nullopt;
    }
    r.blanks();
    if (r.at != raw.size())
        return std::nullopt;
    return items;
}

std::optional<std::vector<std::string>> json_parse_string_array(const std::string& raw)
{
    reader r{raw};
    std::vector<std::string> items;
    if (!r.take('['))
        return std::nullopt;
    if (!r.take(']')) {
        do {
            std::string item;
            r.blanks();
            // An item of another kind fails the whole array.
            if (!r.string(&item))
                return std::nullopt;
            items.push_back(item);
        } while (r.take(','));
        if (!r.take(']'))
            return std::nullopt;
    }
    r.blanks();
    if (r.at != raw.size())
        return std::nullopt;
    return items;
}

std::optional<json_object> json_parse_object(const std::string& line)
{
    // The reader copies bytes from 0x80 up unchecked, so bad sequences must be caught here.
    if (!valid_utf8(line))
        return std::nullopt;
    reader r{line};
    json_object object;
    if (!r.take('{') || !r.members(&object, '}'))
        return std::nullopt;
    r.blanks();
    if (r.at != line.size())
        return std::nullopt;
    return object;
}

std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Skips the line feed, or steps past the end and stops the loop. "a\n\nb" gives "a", ""
        // and "b"; a carriage return stays in its line.
        start = end + 1;
    }
    return lines;
}
