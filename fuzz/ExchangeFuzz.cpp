// libFuzzer target: the round trips through CSV (see ExchangeProperty.h). A leading byte
// with its lowest bit set makes the rest a CSV file; otherwise the rest is the blocks of a
// library, the header given.

#include "ExchangeProperty.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ExchangeProperty property;
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string broken =
        data[0] & 1 ? property.CheckCsv(rest) : property.CheckLibrary(std::string(kLibraryHeader) + std::string(rest));
    if (!broken.empty()) {
        std::fprintf(stderr, "exchange property broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
