// Bounded little-endian field readers for untrusted bytes. A field that does not lie wholly
// inside the buffer reads as 0; the checks are subtractions, so no offset can wrap.
#pragma once

#include <cstddef>
#include <cstdint>

inline bool bytes_fit(std::size_t size, std::size_t offset, std::size_t width)
{
    return offset <= size && width <= size - offset;
}

inline std::uint8_t read_u8(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    return bytes_fit(size, offset, 1) ? data[offset] : 0;
}

inline std::uint16_t read_le16(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    if (!bytes_fit(size, offset, 2))
        return 0;
    return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

inline std::uint32_t read_le32(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    if (!bytes_fit(size, offset, 4))
        return 0;
    return static_cast<std::uint32_t>(data[offset]) | static_cast<std::uint32_t>(data[offset + 1]) << 8 |
           static_cast<std::uint32_t>(data[offset + 2]) << 16 |
           static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

// Big-endian fields, for the formats that store them so (the compressed hunks container). The
// width in bytes is the reader's; up to 8.
inline std::uint64_t read_be(const std::uint8_t* data, std::size_t size, std::size_t offset, std::size_t width)
{
    if (width > 8 || !bytes_fit(size, offset, width))
        return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | data[offset + i];
    return value;
}

inline std::uint16_t read_be16(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    return static_cast<std::uint16_t>(read_be(data, size, offset, 2));
}

inline std::uint32_t read_be32(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    return static_cast<std::uint32_t>(read_be(data, size, offset, 4));
}

inline std::uint64_t read_be64(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    return read_be(data, size, offset, 8);
}
