// libFuzzer target: any bytes, opened and saved three times (see SaveProperty.h).

#include "SaveProperty.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(kLibraryHeader);
    // Most inputs get the header for free, so the fuzzer spends its time on the blocks;
    // a leading 0xFF byte asks for the raw bytes, header check and all.
    if (size > 0 && data[0] == 0xFF)
        input.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    else
        input.append(reinterpret_cast<const char*>(data), size);
    if (const std::string broken = CheckSaveProperty(input); !broken.empty()) {
        std::fprintf(stderr, "save property broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
