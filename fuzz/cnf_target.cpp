#include "fuzz/fuzz_check.h"
#include "fuzz/targets.h"

#include "exec/boot_name.h"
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

}  // namespace

int fuzz_cnf(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::int64_t live = alloc_hook_live();
    check_boot_name(data, static_cast<std::uint32_t>(size));
    FUZZ_CHECK(alloc_hook_live() == live);
    return 0;
}
