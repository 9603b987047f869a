// Files dropped on the main window: every path is collected before on_drop hears of any, so a
// failure part way drops the whole drop silently.
#include "gui/internal.h"
#include "gui/main_window.h"

#include <shellapi.h>

namespace {

void paths_free(char** paths, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        gui_mem_free(paths[i]);
    gui_mem_free(paths);
}

// One dropped path in a block of its own; null when it is empty or cannot be had.
char* path_take(HDROP drop, unsigned int index)
{
    UINT length = DragQueryFileA(drop, index, nullptr, 0);
    if (length == 0)
        return nullptr;
    auto* path = static_cast<char*>(gui_mem_alloc(std::size_t{length} + 1));
    if (!path)
        return nullptr;
    if (DragQueryFileA(drop, index, path, length + 1) == 0) {
        gui_mem_free(path);
        return nullptr;
    }
    return path;
}

}  // namespace

LRESULT main_window_on_dropfiles(HDROP drop)
{
    unsigned int count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count == 0) {
        DragFinish(drop);
        return 0;
    }
    auto* paths = static_cast<char**>(gui_mem_alloc(std::size_t{count} * sizeof(char*)));
    if (!paths) {
        DragFinish(drop);
        return 0;
    }
    for (unsigned int i = 0; i < count; ++i) {
        paths[i] = path_take(drop, i);
        if (!paths[i]) {
            paths_free(paths, i);
            DragFinish(drop);
            return 0;
        }
    }
    DragFinish(drop);
    if (gui_config.on_drop) {
        // The callback gets its own copy of the count: it cannot shorten the release below.
        unsigned int given = count;
        gui_config.on_drop(&given, paths);
    }
    paths_free(paths, count);
    return 0;
}
