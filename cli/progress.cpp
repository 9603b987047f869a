#include "cli/progress.h"

#if defined(_WIN32)
#include "cli/console.h"

#include <io.h>
// A console that carries UTF-8 through a pipe is still the user's terminal.
#define cli_isatty(fd) (_isatty(fd) || console_relayed(fd))
#define cli_fileno _fileno
#else
#include <unistd.h>
#define cli_isatty isatty
#define cli_fileno fileno
#endif

namespace {

// A terminal line is rarely narrower than this; a longer source name is cut, so the line
// never wraps and "\r" always reaches its start.
constexpr std::size_t line_width = 79;

}  // namespace

cli_progress cli_progress_start(std::FILE* stream, std::uint32_t count, bool force)
{
    const bool active = stream && count > 1 && (force || cli_isatty(cli_fileno(stream)));
    return {active ? stream : nullptr, 0};
}

void cli_progress_show(cli_progress* progress, std::uint32_t k, std::uint32_t n, const char* source)
{
    if (!progress || !progress->stream)
        return;
    // One byte more than is shown, to see whether the cut falls inside a UTF-8 character.
    char line[line_width + 2];
    int length = std::snprintf(line, sizeof line, "[%lu/%lu] %s", static_cast<unsigned long>(k),
                               static_cast<unsigned long>(n), source ? source : "");
    std::size_t used = length < 0 ? 0 : static_cast<std::size_t>(length);
    if (used > line_width) {
        used = line_width;
        // Back to the start of the character the cut would split: a continuation byte
        // (10xxxxxx) after the cut means the character began before it. At most three back.
        for (int k_back = 0; k_back < 3 && used > 0 && (static_cast<unsigned char>(line[used]) & 0xC0) == 0x80; ++k_back)
            --used;
    }
    for (std::size_t i = 0; i < used; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F)
            line[i] = '?';
    // Spaces over what a longer earlier line left, since a bare "\r" erases nothing.
    std::fprintf(progress->stream, "\r%.*s%*s", static_cast<int>(used), line,
                 static_cast<int>(progress->shown > used ? progress->shown - used : 0), "");
    if (progress->shown > used)
        std::fprintf(progress->stream, "\r%.*s", static_cast<int>(used), line);
    std::fflush(progress->stream);
    progress->shown = used;
}

void cli_progress_clear(cli_progress* progress)
{
    if (!progress || !progress->stream || progress->shown == 0)
        return;
    std::fprintf(progress->stream, "\r%*s\r", static_cast<int>(progress->shown), "");
    std::fflush(progress->stream);
    progress->shown = 0;
}
