// The About box: what the program's version resource says of it.
#include "app/quorvane.h"

#include "gui/gui.h"
#include "platform/alloc.h"

#include <cstdio>

namespace {

// A text of the resource's first string table, or null. The table's name comes from the
// resource's own translation list, so a resource in another language reads the same way.
const char* string_value(const void* block, const char* name)
{
    void* translation = nullptr;
    UINT length = 0;
    unsigned language = 0x0409;
    unsigned code_page = 1252;
    if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &translation, &length) && length >= 4) {
        const auto* pair = static_cast<const WORD*>(translation);
        language = pair[0];
        code_page = pair[1];
    }
    char key[96];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", language, code_page, name);
    void* text = nullptr;
    if (!VerQueryValueA(block, key, &text, &length) || length == 0)
        return nullptr;
    return static_cast<const char*>(text);
}

// "<product>\nVersion <version>\n<copyright>" from the running program's version resource; false
// when there is none or it cannot be read.
bool about_text(char* out, std::size_t size)
{
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    // A path the buffer cut short names no file.
    if (length == 0 || length >= sizeof program)
        return false;
    DWORD ignored = 0;
    DWORD bytes = GetFileVersionInfoSizeA(program, &ignored);
    if (bytes == 0)
        return false;
    void* block = mem_alloc(bytes);
    bool made = false;
    if (block && GetFileVersionInfoA(program, 0, bytes, block)) {
        const char* product = string_value(block, "ProductName");
        const char* version = string_value(block, "ProductVersion");
        const char* copyright = string_value(block, "LegalCopyright");
        if (product && version && copyright) {
            std::snprintf(out, size, "%s\nVersion %s\n%s", product, version, copyright);
            made = true;
        }
    }
    mem_free(block);
    return made;
}

}  // namespace

int show_about()
{
    char text[512];
    if (!about_text(text, sizeof text))
        std::snprintf(text, sizeof text, "Quorvane\nThe version information cannot be read");
    gui_notification(text, "About Quorvane", GUI_NOTIFY_OK);
    return 0;
}
