// One libFuzzer program per target; FUZZ_TARGET names the body it drives.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FUZZ_TARGET(data, size);
}
