#pragma once

#include <string_view>

// The block of one part, written down once: its line keys for the reader, the text of its
// lines for the writer, the read-back check, the other simulators' forms and the help, and
// the constants of its law for the model curve.

namespace block_keys {

// The line keys in the order that decides between them, and ".ENDS", which ends a parse.
enum Key : unsigned {
    kSrc, kSubckt, kLow, kHigh, kInom, kUpturn, kBulk, kLin, kC1, kEnds, kKeyCount
};
constexpr std::string_view kKeyText[kKeyCount] = {
    "*SRC", ".SUBCKT", "(I1,V1)", "(I2,V2)", "Inom", "Upturn", "Bulk", "LIN", "C1", ".ENDS",
};
inline constexpr std::string_view kSrcKey = kKeyText[kSrc];
inline constexpr std::string_view kSubcktKey = kKeyText[kSubckt];
inline constexpr std::string_view kLowKey = kKeyText[kLow];
inline constexpr std::string_view kEndsKey = kKeyText[kEnds];

// The lines of a block in the order written; a "Prefix" is followed by the part's value.
// Src, name and comment are the part's texts (see ReadBack.h).
inline constexpr std::string_view kSymLine = "*SYM=MOV";
inline constexpr std::string_view kSubcktPrefix = ".SUBCKT ";  // then the name
inline constexpr std::string_view kPinsSuffix = " 1 7";         // after the name
inline constexpr std::string_view kLowPrefix = "* (I1,V1)=(";    // I1,V1)
inline constexpr std::string_view kHighPrefix = "* (I2,V2)=(";   // I2,V2)
inline constexpr std::string_view kInomPrefix = "* Inom = ";
inline constexpr std::string_view kUpturnExpPrefix = "* Upturn exp = ";
inline constexpr std::string_view kBulkPrefix = "* %Bulk voltage drop = ";
inline constexpr std::string_view kLinPrefix = "LIN 1 2 ";  // then the inductance and "H"
inline constexpr std::string_view kB1Prefix = "B1 5 0 V = (ABS(V(2)-V(3)))*";  // the gain
// Ours: "BUPTURN 100 0 V = ABS(I(VC)) < Inom ? N : N - ((ABS(I(VC))/Inom)-1)^exp"; other
// simulators' forms keep the element and write their own expression.
inline constexpr std::string_view kUpturnPrefix = "BUPTURN 100 0 V = ABS(I(VC)) < ";
inline constexpr std::string_view kUpturnElement = kUpturnPrefix.substr(0, kUpturnPrefix.find('=') + 2);
inline constexpr std::string_view kB2Line = "B2 6 0 V = 1E-32 * (V(5)^V(100))";
inline constexpr std::string_view kB3Line = "B3 2 3 I = V(2,3) > 0 ? V(6) : -1 * V(6)";
inline constexpr std::string_view kRoffLine = "ROFF 2 3 1G";
inline constexpr std::string_view kC1Prefix = "C1 2 3 ";
inline constexpr std::string_view kRonPrefix = "RON 3 4 ";
inline constexpr std::string_view kVcLine = "VC 4 7";
inline constexpr std::string_view kEndsLine = ".ENDS";
inline constexpr std::string_view kSeparatorLine = "**********";
inline constexpr std::string_view kLineEnd = "\r\n";

// The law the element lines state: B2's floor and ROFF's resistance.
inline constexpr double kCoreScale = 1e-32;
inline constexpr double kRoff = 1e9;

// Lines written for every block whatever the part holds.
inline constexpr std::string_view kFixedLines[] = {
    kSymLine, kB2Line, kB3Line, kRoffLine, kVcLine, kEndsLine, kSeparatorLine,
};
// Lines filled only from the part's derived values.
inline constexpr std::string_view kDerivedPrefixes[] = {kB1Prefix, kUpturnPrefix, kRonPrefix};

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
