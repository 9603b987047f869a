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

image_boot_name_result image_read_config(disc_image image, const iso_dir* root, image_config_text* out)
{
    if (!root || !out)
        return BOOT_NAME_NONE;
    const iso_file_entry* entry = nullptr;
    for (std::uint32_t i = 0; i < root->file_count && !entry; ++i)
        if (std::strcmp(root->files[i].name, config_name) == 0)
            entry = &root->files[i];
    if (!entry)
        return BOOT_NAME_NONE;
    // A size that reaches past the end of the image is a damaged disc, not a reason to ask
    // for up to 4 GiB.
    if (!iso_file_in_image(image, entry))
        return BOOT_NAME_UNREADABLE;

    // The first bytes up to the bound: what the BOOT2 rule and the identity are applied to.
    const iso_file_entry head{entry->name, entry->extent, entry->size < config_read_bound ? entry->size : config_read_bound};
    auto text = mem_alloc_owned<char>(std::size_t{head.size} + 1);
    if (!text)
        return BOOT_NAME_NO_MEMORY;
    if (iso_read_file(image, &head, text.get()) != 1)
        return BOOT_NAME_UNREADABLE;
    text.get()[head.size] = '\0';
    *out = {text.release(), head.size};
    return BOOT_NAME_FOUND;
}

int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name, image_config_text* out_text)
{
    if (!root || !out_name)
        return BOOT_NAME_NONE;
    image_config_text config{};
    if (const image_boot_name_result rc = image_read_config(image, root, &config); rc != BOOT_NAME_FOUND)
        return rc;
    mem_ptr<char> text(config.text);
    // The bound is the size read, so the ';' is found even behind a zero byte in the file.
    if (boot_name_parse(text.get(), config.size, boot_name_image) != 0)
        return BOOT_NAME_NONE;
    if (out_text)
        *out_text = {text.release(), config.size};
    *out_name = boot_name_image;
    return BOOT_NAME_FOUND;
}

image_search_result image_search_boot_name(disc_image image, const iso_dir* root, const char** out_name,
                                           image_config_text* out_text)
{
    switch (image_find_boot_name(image, root, out_name, out_text)) {
    case BOOT_NAME_FOUND:
        return IMAGE_SEARCH_DONE;
    case BOOT_NAME_NONE:
        return IMAGE_NOT_A_DISC;
    case BOOT_NAME_NO_MEMORY:
        return IMAGE_NO_MEMORY;
    default:
        return IMAGE_UNREADABLE;
    }
}
