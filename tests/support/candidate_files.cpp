#include "tests/support/candidate_files.h"

#include "disc/iso_file_stream.h"

namespace {

int append_piece(void* context, const std::uint8_t* bytes, std::uint32_t size)
{
    auto* held = static_cast<std::vector<std::uint8_t>*>(context);
    held->insert(held->end(), bytes, bytes + size);
    return 0;
}

}  // namespace

candidate_files stream_candidates(disc_image image, image_search_mode mode)
{
    candidate_files out{1, {}};
    image_candidate_list list{};
    out.code = image_find_candidates(image, &list, mode);
    if (out.code != IMAGE_SEARCH_DONE)
        return out;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const image_candidate& item = list.items[i];
        candidate_file file{item.path, item.entry.name, item.entry.extent, item.entry.size, item.layer, {}};
        const int rc = iso_stream_file(image_candidate_volume(image, &list, i), &item.entry, 0, append_piece, &file.bytes);
        if (rc == ISO_COPY_NO_MEMORY || (rc != 0 && i == 0 && list.boot == image_boot::primary)) {
            out.code = rc == ISO_COPY_NO_MEMORY ? IMAGE_NO_MEMORY : IMAGE_UNREADABLE;
            out.files.clear();
            break;
        }
        if (rc == 0)
            out.files.push_back(std::move(file));
    }
    image_candidate_list_free(&list);
    return out;
}
