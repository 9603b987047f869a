#include "disc/cd_ecc.h"

#include <array>

const std::uint8_t cd_sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

// Multiplication by the generator in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1,
// and the inverse of x -> x ^ forward[x], which ends each parity pair's computation.
struct ecc_tables {
    std::array<std::uint8_t, 256> forward;
    std::array<std::uint8_t, 256> backward;
};

constexpr ecc_tables make_tables()
{
    ecc_tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.forward[i] = static_cast<std::uint8_t>(j);
        t.backward[i ^ j] = static_cast<std::uint8_t>(i);
    }
    return t;
}

constexpr ecc_tables tables = make_tables();

constexpr std::array<std::uint32_t, 256> make_edc_table()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t edc = i;
        for (int bit = 0; bit < 8; ++bit)
            edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0);
        t[i] = edc;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> edc_table = make_edc_table();

constexpr std::uint32_t parity_from = 12;  // the code covers the sector from its header on
constexpr std::uint32_t p_offset = 0x81C;
constexpr std::uint32_t q_offset = 0x8C8;

// One family of parity vectors over the 16-bit words from the header on: `majors` vectors
// of `minors` bytes each, vector m starting at byte (m / 2) * major_step + m % 2 and moving
// `minor_step` bytes on, wrapping around the majors * minors bytes covered. The two parity
// bytes of vector m land at m and m + majors of `dest`.
void compute_parity(const std::uint8_t* source, std::uint32_t majors, std::uint32_t minors, std::uint32_t major_step,
                    std::uint32_t minor_step, std::uint8_t* dest)
{
    const std::uint32_t size = majors * minors;
    for (std::uint32_t major = 0; major < majors; ++major) {
        std::uint32_t index = (major >> 1) * major_step + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (std::uint32_t minor = 0; minor < minors; ++minor) {
            const std::uint8_t byte = source[index];
            index += minor_step;
            if (index >= size)
                index -= size;
            a ^= byte;
            b ^= byte;
            a = tables.forward[a];
        }
        a = tables.backward[tables.forward[a] ^ b];
        dest[major] = a;
        dest[major + majors] = static_cast<std::uint8_t>(a ^ b);
    }
}

}  // namespace

void cd_ecc_generate(std::uint8_t* sector)
{
    std::uint8_t header[4] = {sector[12], sector[13], sector[14], sector[15]};
    const bool mode2 = sector[15] == 2;
    if (mode2)
        sector[12] = sector[13] = sector[14] = sector[15] = 0;
    // Q covers P, so P comes first.
    compute_parity(sector + parity_from, 86, 24, 2, 86, sector + p_offset);
    compute_parity(sector + parity_from, 52, 43, 86, 88, sector + q_offset);
    if (mode2)
        for (int i = 0; i < 4; ++i)
            sector[12 + i] = header[i];
}

std::uint32_t cd_edc(std::uint32_t edc, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        edc = (edc >> 8) ^ edc_table[(edc ^ data[i]) & 0xFF];
    return edc;
}
