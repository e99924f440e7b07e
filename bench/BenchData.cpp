#include "BenchData.h"

#include "Library.h"
#include "MovObj.h"

#include <cstdint>
#include <vector>

std::string MakeLibrary(std::size_t count)
{
    std::vector<CMovObj> parts(count);
    for (std::size_t i = 0; i < count; ++i) {
        CMovObj& part = parts[i];
        // Names and comments of the length real catalogues use: about 700 bytes a block.
        part.m_strName = "MOVTST" + std::to_string(10 + i % 20) + "V" + std::to_string(100 + i % 900) +
                         "-TEST-" + std::to_string(i);
        part.BuildSrcEntry();
        part.m_strComment = "*Disc varistor " + std::to_string(5 + i % 20) + " mm, series " +
                            std::to_string(i % 97) + ", from the maker's data sheet of 2024, tolerance 10 %";
        part.m_dI1 = 1e-3 * static_cast<double>(1 + i % 5);
        part.m_dV1 = 18.0 + static_cast<double>(i % 900);
        part.m_dI2 = 5.0 + static_cast<double>(i % 200);
        part.m_dV2 = part.m_dV1 * 1.6;
        part.m_dInom = part.m_dI2;
        part.m_dCap = 1e-11 * static_cast<double>(1 + i % 300);
        part.m_dLeadL = 1e-8;
        part.m_dBulk = 1.0 + static_cast<double>(i % 4);
        part.m_nUpturnExp = 2 + static_cast<int>(i % 3);
    }
    return WriteLibrary(parts);
}

std::string MakeLateSrcLibrary(std::size_t size)
{
    const std::string model = MakeLibrary(1000).substr(kLibraryHeader.size());
    std::string blocks;
    // Drop every SRC line: "*SRC...\r\n".
    for (std::size_t at = 0; at < model.size();) {
        const std::size_t end = model.find("\r\n", at) + 2;
        if (model.compare(at, 4, "*SRC") != 0)
            blocks.append(model, at, end - at);
        at = end;
    }
    std::string out(kLibraryHeader);
    out.reserve(size + blocks.size() + 4);
    while (out.size() < size)
        out += blocks;
    out += "*SRC";
    return out;
}

std::string MakeJunkLibrary(std::size_t size, bool withKeys)
{
    std::string out(kLibraryHeader);
    out.reserve(size + 8);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::size_t sinceEnds = 0;
    while (out.size() < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int k = 0; k < 8 && out.size() < size; ++k)
            out += static_cast<char>(state >> (8 * k));
        sinceEnds += 8;
        if (withKeys && sinceEnds >= 4096) {
            out += ".ENDS";
            sinceEnds = 0;
        }
    }
    if (withKeys)
        out += "*SRC";
    return out;
}
