#include "platform/folder_list.h"

#include <dirent.h>
#include <cstring>

bool folder_list(const char* path, std::uint32_t limit, bool (*visit)(void* context, const char* name), void* context)
{
    DIR* folder = opendir(path && path[0] ? path : ".");
    if (!folder)
        return false;
    std::uint32_t given = 0;
    while (given < limit) {
        const dirent* entry = readdir(folder);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++given;
        if (!visit(context, entry->d_name))
            break;
    }
    closedir(folder);
    return true;
}
