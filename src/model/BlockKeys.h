#pragma once

#include <string_view>

// The reader's line keys, inside the model only.

namespace block_keys {

// The line keys in the order that decides between them, and ".ENDS", which ends a parse.
enum Key : unsigned {
    kSrc, kSubckt, kLow, kHigh, kInom, kUpturn, kBulk, kLin, kC1, kEnds, kKeyCount
};
constexpr std::string_view kKeyText[kKeyCount] = {
    "*SRC", ".SUBCKT", "(I1,V1)", "(I2,V2)", "Inom", "Upturn", "Bulk", "LIN", "C1", ".ENDS",
};

// One pass over the line telling which keys occur anywhere in it.
inline unsigned KeysIn(std::string_view line)
{
    unsigned found = 0;
    const std::size_t n = line.size();
    auto at = [&](std::size_t i, Key key) {
        if (line.compare(i, kKeyText[key].size(), kKeyText[key]) == 0)
            found |= 1u << key;
    };
    for (std::size_t i = 0; i < n; ++i) {
        switch (line[i]) {
        case '*': at(i, kSrc); break;
        case '.': at(i, kSubckt); at(i, kEnds); break;
        case '(': at(i, kLow); at(i, kHigh); break;
        case 'I': at(i, kInom); break;
        case 'U': at(i, kUpturn); break;
        case 'B': at(i, kBulk); break;
        case 'L': at(i, kLin); break;
        case 'C': at(i, kC1); break;
        default: break;
        }
    }
    return found;
}

}  // namespace block_keys
