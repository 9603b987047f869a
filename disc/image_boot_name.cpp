#include "disc/image_boot_name.h"

#include "exec/boot_name.h"
#include "platform/owned.h"

#include <cstring>

namespace {

constexpr char config_name[] = "SYSTEM.CNF";

}  // namespace

int image_read_config(disc_image image, const iso_dir* root, image_config_text* out)
{
    if (!root || !out)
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

    // size + 1 bytes, counted in 64 bits: a size near 2^32 must not wrap into a small buffer.
    const std::uint64_t text_size = std::uint64_t{entry->size} + 1;
    if (text_size > SIZE_MAX)
        return -2;
    auto text = mem_alloc_owned<char>(static_cast<std::size_t>(text_size));
    if (!text)
        return -2;
    if (iso_read_file(image, entry, text.get()) != 1)
        return -3;
    text.get()[entry->size] = '\0';
    *out = {text.release(), entry->size};
    return 0;
}

int image_find_boot_name(disc_image image, const iso_dir* root, const char** out_name, image_config_text* out_text)
{
    if (!root || !out_name)
        return -1;
    image_config_text config{};
    if (int rc = image_read_config(image, root, &config); rc != 0)
        return rc;
    mem_ptr<char> text(config.text);
    // The bound is the recorded size, so the ';' is found even behind a zero byte in the file.
    if (boot_name_parse(text.get(), config.size, boot_name_image) != 0)
        return -1;
    if (out_text)
        *out_text = {text.release(), config.size};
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
