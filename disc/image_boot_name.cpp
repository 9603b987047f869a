#include "disc/image_boot_name.h"

#include "exec/boot_name.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr char config_name[] = "SYSTEM.CNF";

// Real SYSTEM.CNF files are under 1 KiB; one that claims more is read this far, whatever it
// claims (a container can back a claim of 4 GiB with a few kilobytes).
constexpr std::uint32_t config_read_bound = 64u << 10;

}  // namespace

int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name, image_config_text* out_text)
{
    if (!root || !out_name)
        return -1;
    const iso_file_entry* entry = nullptr;
    for (std::uint32_t i = 0; i < root->file_count && !entry; ++i)
        if (std::strcmp(root->files[i].name, config_name) == 0)
            entry = &root->files[i];
    if (!entry)
        return -1;
    // A size that reaches past the end of the image is a damaged disc, not a reason to ask
    // for up to 4 GiB.
    if (!iso_file_in_image(image, entry))
        return -3;

    // The first bytes up to the bound, and the BOOT2 rule applied to them alone.
    const iso_file_entry head{entry->name, entry->extent, entry->size < config_read_bound ? entry->size : config_read_bound};
    auto text = mem_alloc_owned<char>(std::size_t{head.size} + 1);
    if (!text)
        return -2;
    if (iso_read_file(image, &head, text.get()) != 1)
        return -3;
    text.get()[head.size] = '\0';
    // The bound is the size read, so the ';' is found even behind a zero byte in the file.
    if (boot_name_parse(text.get(), head.size, boot_name_image) != 0)
        return -1;
    if (out_text)
        *out_text = {text.release(), head.size};
    *out_name = boot_name_image;
    return 0;
}

int image_search_boot_name(disc_image image, const iso_dir* root, const char** out_name, image_config_text* out_text)
{
    switch (image_find_boot_name(image, root, out_name, out_text)) {
    case 0:
        return 0;
    case -1:
        return -1;
    case -2:
        return -3;  // no memory for the text
    default:
        return -2;  // SYSTEM.CNF unreadable
    }
}
