#include "disc/image_boot_name.h"

#include "exec/boot_name.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr char config_name[] = "SYSTEM.CNF";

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

    // size + 1 bytes, counted in 64 bits: a size near 2^32 must not wrap into a small buffer.
    const std::uint64_t text_size = std::uint64_t{entry->size} + 1;
    if (text_size > SIZE_MAX)
        return BOOT_NAME_NO_MEMORY;
    auto text = mem_alloc_owned<char>(static_cast<std::size_t>(text_size));
    if (!text)
        return BOOT_NAME_NO_MEMORY;
    if (iso_read_file(image, entry, text.get()) != 1)
        return BOOT_NAME_UNREADABLE;
    text.get()[entry->size] = '\0';
    *out = {text.release(), entry->size};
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
    // The bound is the recorded size, so the ';' is found even behind a zero byte in the file.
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
