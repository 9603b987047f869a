// Splitting the process command line into an argument vector, in one heap block: the pointer
// slots first, then the texts they point into. Quotes group, and every double quote toggles
// quoting; there are no escapes, so a backslash is an ordinary character.
#include "gui/internal.h"

#include <cstring>

namespace {

bool separator(char c)
{
    // Vertical tab and form feed are ordinary characters here.
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// No command line comes near this; it keeps the block's size far from wrapping.
constexpr std::size_t longest_line = 1u << 24;

}  // namespace

char** gui_command_line_split_text(const char* line, int* count)
{
    std::size_t length = std::strlen(line);
    if (length > longest_line)
        return nullptr;
    // At most one argument per two characters, plus the closing null slot.
    std::size_t slots = (length + 2) / 2 + 1;
    std::size_t text_size = length + 2;
    auto* block = static_cast<char**>(gui_mem_alloc(slots * sizeof(char*) + text_size));
    if (!block)
        return nullptr;
    char* text = reinterpret_cast<char*>(block + slots);
    char* write = text;
    std::size_t arguments = 0;
    bool starting = true;
    bool open = false;
    bool quoted = false;

    for (const char* read = line; *read; ++read) {
        char c = *read;
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                *write++ = c;
        } else if (separator(c)) {
            if (open)
                *write++ = 0;
            open = false;
            starting = true;
        } else {
            if (starting)
                block[arguments++] = write;
            starting = false;
            open = true;
            if (c == '"')
                quoted = true;
            else
                *write++ = c;
        }
    }
    // Also closes an argument left open inside an unclosed quote.
    *write = 0;
    block[arguments] = nullptr;
    *count = static_cast<int>(arguments);
    return block;
}

char** gui_command_line_split(int* count)
{
    const char* line = GetCommandLineA();
    return gui_command_line_split_text(line ? line : "", count);
}
