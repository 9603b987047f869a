// A disc image file written from a builder volume and held open for the length of a test.
#pragma once

#include "disc/disc_image.h"
#include "tests/support/iso_builder.h"

#include <string>

// The file is removed again when the test's use of it ends. `format` NONE picks the layout
// whose user data is the volume's block (iso_builder::format_for).
struct open_image {
    std::string path;
    disc_image image{};

    explicit open_image(const iso_builder::volume& v, sector_format format = SECTOR_FORMAT_NONE);
    ~open_image();
    open_image(const open_image&) = delete;
    open_image& operator=(const open_image&) = delete;
};

// What `source` says of itself (its describe operation) as key=value lines, in its order.
std::string source_description(const byte_source& source);
