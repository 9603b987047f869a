#include "exec/boot_name.h"

#include "exec/whole_file.h"
#include "platform/alloc.h"

#include <cstring>

char boot_name_drive[boot_name_size];
char boot_name_image[boot_name_size];

namespace {

constexpr char keyword[] = "BOOT2";
constexpr char device[] = "cdrom0:\\";

// The drive's root is the first three characters of its path, such as "D:\".
constexpr std::size_t root_length = 3;
constexpr char config_name[] = "SYSTEM.CNF";

}  // namespace

int boot_name_parse(const char* text, std::uint32_t bound, char* boot_name)
{
    if (!text || !boot_name)
        return -1;
    const char* at = std::strstr(text, keyword);
    if (!at)
        return -1;
    at = std::strchr(at, '=');
    if (!at)
        return -1;
    at = std::strstr(at, device);
    if (!at)
        return -1;
    // The name is taken whole, spaces, backslashes and line breaks included, up to the ';'.
    // The ';' is looked for within the bound, which may reach past a zero byte in the text.
    const std::size_t start = static_cast<std::size_t>(at - text) + (sizeof device - 1);
    std::size_t end = start;
    while (end < bound && text[end] != ';')
        ++end;
    if (end >= bound)
        return -1;
    const bool is_path = std::memchr(text + start, '\\', end - start) != nullptr;
    if (end - start > (is_path ? boot_name_size - 1 : boot_name_bare_longest))
        return -1;
    std::memset(boot_name, 0, boot_name_size);
    std::memcpy(boot_name, text + start, end - start);
    return 0;
}

int boot_name_parse_playstation(const char* text, std::uint32_t bound, char* boot_name)
{
    if (!text || !boot_name)
        return -1;
    static constexpr char ps1_keyword[] = "BOOT";
    static constexpr char ps1_device[] = "cdrom:";
    for (const char* at = std::strstr(text, ps1_keyword); at; at = std::strstr(at + 1, ps1_keyword)) {
        const char* c = at + (sizeof ps1_keyword - 1);
        while (*c == ' ' || *c == '\t')
            ++c;
        if (*c != '=')
            continue;  // BOOT2, or BOOT in another word
        ++c;
        while (*c == ' ' || *c == '\t')
            ++c;
        if (std::strncmp(c, ps1_device, sizeof ps1_device - 1) != 0)
            return -1;
        c += sizeof ps1_device - 1;
        while (*c == '\\')
            ++c;
        const std::size_t start = static_cast<std::size_t>(c - text);
        std::size_t end = start;
        while (end < bound && text[end] != ';' && text[end] != '\0')
            ++end;
        if (end >= bound || text[end] != ';' || end == start || end - start > boot_name_size - 1)
            return -1;
        std::memset(boot_name, 0, boot_name_size);
        std::memcpy(boot_name, text + start, end - start);
        return 0;
    }
    return -1;
}

bool boot_name_matches(const char* boot_name, const char* file_name, const char* path)
{
    if (!boot_name)
        return false;
    const char* compared = std::strchr(boot_name, '\\') ? path : file_name;
    return compared && std::strcmp(boot_name, compared) == 0;
}

int drive_find_boot_name(const char* drive_path, const char** out_name, char** out_text)
{
    if (!drive_path || !out_name)
        return -1;
    char path[root_length + sizeof config_name] = {};
    std::size_t length = 0;
    while (length < root_length && drive_path[length] != '\0') {
        path[length] = drive_path[length];
        ++length;
    }
    std::memcpy(path + length, config_name, sizeof config_name);

    char* text = nullptr;
    int r = file_read_all(path, &text);
    if (r != 0)
        return r;
    // On a drive the text ends at its first zero byte: a ';' behind one is not seen.
    r = boot_name_parse(text, static_cast<std::uint32_t>(std::strlen(text)), boot_name_drive);
    if (r != 0 || !out_text)
        mem_free(text);
    if (r != 0)
        return -1;
    if (out_text)
        *out_text = text;
    *out_name = boot_name_drive;
    return 0;
}
