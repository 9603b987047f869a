#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "exec/boot_name.h"
#include "exec/game_identity.h"
#include "platform/alloc.h"
#include "platform/alloc_hook.h"

#include <cstring>
#include <initializer_list>

namespace {

void check_boot_name(const std::uint8_t* data, std::uint32_t size)
{
    // The text as the lookups hold it: the bytes and one zero byte behind them.
    auto* text = static_cast<char*>(mem_alloc(static_cast<std::size_t>(size) + 1));
    if (!text)
        return;
    if (size != 0)
        std::memcpy(text, data, size);
    text[size] = '\0';
    for (std::uint32_t bound : {static_cast<std::uint32_t>(std::strlen(text)), size}) {
        char name[boot_name_size];
        std::memset(name, 0x5A, sizeof name);
        int r = boot_name_parse(text, bound, name);
        FUZZ_CHECK(r == 0 || r == -1);
        if (r == 0) {
            FUZZ_CHECK(name[boot_name_size - 1] == '\0');
            // A bare name stays within 12 characters; only a path from the root is longer.
            if (!std::memchr(name, '\\', boot_name_size))
                FUZZ_CHECK(std::memchr(name, '\0', boot_name_bare_longest + 1) != nullptr);
        }
        else
            for (char c : name)
                FUZZ_CHECK(c == 0x5A);
    }
    mem_free(text);
}

// The identity of the text and of the name found in it, from a block of exactly its size.
void check_identity(const std::uint8_t* data, std::uint32_t size)
{
    auto* text = static_cast<char*>(mem_alloc(size));
    if (!text)
        return;
    if (size != 0)
        std::memcpy(text, data, size);
    for (const char* key : {"VER", "VMODE"}) {
        char value[cnf_value_size];
        if (cnf_value(text, size, key, value)) {
            const std::size_t length = std::strlen(value);
            FUZZ_CHECK(length < cnf_value_size);
            FUZZ_CHECK(std::memchr(value, '\n', length) == nullptr && std::memchr(value, '\r', length) == nullptr);
            FUZZ_CHECK(length == 0 || (value[0] != ' ' && value[length - 1] != ' '));
        }
    }
    mem_free(text);

    // A serial only from a name of exactly the catalogue shape.
    char name[boot_name_size + 1] = {};
    std::memcpy(name, data, size < boot_name_size ? size : boot_name_size);
    char serial[game_serial_size];
    if (game_serial(name, serial)) {
        FUZZ_CHECK(std::strlen(name) == 11 && name[4] == '_' && name[8] == '.');
        char patch[patch_file_size];
        FUZZ_CHECK(patch_file_name(serial, 0x12345678, patch));
        FUZZ_CHECK(std::strlen(patch) == patch_file_size - 1);
    }
}

}  // namespace

int fuzz_cnf(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::int64_t live = alloc_hook_live();
    check_boot_name(data, static_cast<std::uint32_t>(size));
    check_identity(data, static_cast<std::uint32_t>(size));
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
