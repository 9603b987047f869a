/*
 * Small stateless Win32 helpers: one packs paths into the memory block of a file drop, the others
 * look at a window from outside its own code.
 */
#include "tests/app/window_inside.h"

#include <shlobj.h>

#include <cstring>

HGLOBAL drop_of(const std::vector<std::string>& paths)
{
    // The extra byte ends the list; GMEM_ZEROINIT has already cleared it, so the loop writes just
    // the paths.
    std::size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& p : paths)
        size += p.size() + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* at = reinterpret_cast<char*>(header + 1);
    for (const std::string& p : paths) {
        std::memcpy(at, p.c_str(), p.size() + 1);
        at += p.size() + 1;
    }
    GlobalUnlock(memory);
    return memory;
}

std::string box_text(HWND box)
{
    char text[1024] = {};
    // Text beyond 1023 characters is cut.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

bool window_gone(void* window)
{
    return !IsWindow(static_cast<HWND>(window));
}

bool window_ready(void* window)
{
    HWND main = static_cast<HWND>(window);
    return IsWindowVisible(main) && GetDlgItem(main, 1) && IsWindowEnabled(GetDlgItem(main, 1));
}
