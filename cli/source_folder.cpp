#include "cli/source_folder.h"

#include "cli/taken_names.h"
#include "exec/safe_file_name.h"

#include <cstring>

namespace {

bool folder_separator(char c)
{
#if defined(_WIN32)
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

}  // namespace

std::string source_folder_name(const char* source, taken_names* taken)
{
    const char* start = source;
    for (const char* c = source; *c != '\0'; ++c)
        if (folder_separator(*c))
            start = c + 1;
    std::string stem = start;
    // A trailing separator ("discs/") leaves nothing; a name that is all extension (".iso")
    // keeps it, rather than becoming empty.
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0)
        stem.resize(dot);
    char safe[256];
    file_name_make_safe(stem.c_str(), safe, sizeof safe);
    return take_unique_name(safe, taken);
}
