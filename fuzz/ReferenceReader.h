#pragma once

#include "Library.h"
#include "ReadBack.h"

#include <algorithm>
#include <string_view>
#include <vector>

// The reader as the format describes it, step by step: find "*SRC" and ".ENDS" in the
// remaining text, cut the block text, let a part parse it, put back what it left. Slow
// and plain, so that the one-pass reader can be checked against it.
inline LibraryReadResult ReferenceReadLibrary(std::string_view bytes, std::vector<CMovObj>& parts)
{
    LibraryReadResult result;
    if (bytes.empty()) {
        result.headerOk = true;
        return result;
    }
    if (!bytes.starts_with(kLibraryHeader))
        return result;
    result.headerOk = true;
    std::string_view rest = bytes.substr(kLibraryHeader.size());
    while (rest.find("*SRC") != std::string_view::npos) {
        const std::size_t e = rest.find(".ENDS");
        if (e == std::string_view::npos)
            break;
        const std::size_t length = std::min(e + 8, rest.size());
        std::string_view block = rest.substr(0, length);
        BlockTally tally;
        CMovObj part(block, tally);
        rest.remove_prefix(length - block.size());
        if (!part.ReadCleanly()) {
            if (part.m_strSrc.empty() && part.m_strName.empty()) {
                ++result.droppedBlocks;
                result.lostBytes += tally.taken + tally.other;
                continue;
            }
            ++result.uncleanBlocks;
        }
        result.lostBytes += tally.other;
        parts.push_back(std::move(part));
    }
    while (!rest.empty()) {
        const std::size_t eol = rest.find("\r\n");
        const std::size_t line = eol == std::string_view::npos ? rest.size() : eol;
        const std::size_t length = eol == std::string_view::npos ? rest.size() : eol + 2;
        if (!IsRegeneratedLine(rest.substr(0, line)))
            result.lostBytes += length;
        rest.remove_prefix(length);
    }
    return result;
}
