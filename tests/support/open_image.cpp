/*
 * Keeps an image file and its open handle together for a test, and flattens a source's
 * self-description into text.
 */
#include "tests/support/open_image.h"

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

open_image::open_image(const iso_builder::volume& v, sector_format format) : path(temp_path("image.img"))
{
    iso_builder::write_image(v, format == SECTOR_FORMAT_NONE ? iso_builder::format_for(v.block) : format, path);
    // A failed open is only recorded, so the destructor still runs and removes the file.
    EXPECT_EQ(disc_image_open(path.c_str(), &image), 1);
}

open_image::~open_image()
{
    // Closing comes first because Windows normally refuses to delete an open file.
    disc_image_close(image);
    remove_file(path);
}

std::string source_description(const byte_source& source)
{
    std::string text;
    const byte_source_fields fields = {
        &text,
        [](void* context, const char* key, const char* value) {
            *static_cast<std::string*>(context) += std::string(key) + "=" + value + "\n";
        },
        [](void* context, const char* key, std::uint64_t value) {
            *static_cast<std::string*>(context) += std::string(key) + "=" + std::to_string(value) + "\n";
        },
    };
    source.ops->describe(source.state, &fields);
    return text;
}
