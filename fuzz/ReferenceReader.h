#pragma once

#include "Library.h"
#include "NumberText.h"
#include "ReadBack.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// The reader as the format describes it, step by step: find "*SRC" and ".ENDS" in the
// remaining text, cut the block text, parse it line by line, put back what it left. Slow
// and plain, and with key handling of its own (a find per key, in key order), so that the
// one-pass reader and the part's own parse can be checked against it. Only the number
// conversions are shared.

// What a block text sets: the inputs (from the defaults a blank part starts with), the
// texts, whether it was read cleanly, and its byte tally.
struct ReferencePart {
    CMovObj part;  // default inputs; the texts start empty
    bool cleanly = false;
    std::size_t taken = 0;
    std::size_t other = 0;
};

inline std::string_view ReferenceAfter(std::string_view line, std::string_view separator)
{
    const std::size_t at = line.find(separator);
    return at == std::string_view::npos ? std::string_view{} : line.substr(at + separator.size());
}

// Parses block text from its front; what the parse does not take stays in block.
inline ReferencePart ReferenceParseBlock(std::string_view& block)
{
    static constexpr std::array<std::string_view, 9> kKeys{
        "*SRC", ".SUBCKT", "(I1,V1)", "(I2,V2)", "Inom", "Upturn", "Bulk", "LIN", "C1",
    };
    ReferencePart r;
    CMovObj& p = r.part;
    p.m_strName.clear();
    p.m_strSrc.clear();
    p.m_strComment.clear();
    int count = 0;
    bool commentFlag = false;
    bool nameFlag = false;
    while (!block.empty()) {
        const std::size_t eol = block.find("\r\n");
        const std::string_view line = block.substr(0, eol);
        const std::size_t bytes = eol == std::string_view::npos ? block.size() : eol + 2;
        block.remove_prefix(bytes);

        std::size_t key = 0;
        while (key < kKeys.size() && line.find(kKeys[key]) == std::string_view::npos)
            ++key;
        auto real = [&](std::string_view separator) { return ParseReal(TrimCSpace(ReferenceAfter(line, separator))); };
        auto lastWord = [&] {
            const std::size_t space = line.rfind(' ');
            return ParseReal(space == std::string_view::npos ? line : line.substr(space));
        };
        auto pair = [&](double& first, double& second) {
            const std::string_view text = ReferenceAfter(line, "=(");
            const std::size_t comma = text.find(',');
            first = ParseReal(text.substr(0, comma));
            if (comma == std::string_view::npos) {
                second = ParseReal({});
            } else {
                const std::string_view rest = text.substr(comma + 1);
                second = ParseReal(rest.substr(0, rest.find(')')));
            }
        };
        switch (key) {
        case 0: p.m_strSrc = line; break;
        case 1: {
            std::string_view rest;
            if (const std::size_t space = line.find(' '); space != std::string_view::npos)
                rest = line.substr(space);
            while (!rest.empty() && IsCSpace(rest.front()))
                rest.remove_prefix(1);
            const std::size_t end = rest.find(' ');
            p.m_strName = end == std::string_view::npos ? std::string_view{} : rest.substr(0, end);
            commentFlag = true;
            nameFlag = true;
            break;
        }
        case 2:
            pair(p.m_dI1, p.m_dV1);
            commentFlag = false;
            break;
        case 3: pair(p.m_dI2, p.m_dV2); break;
        case 4: p.m_dInom = real("="); break;
        case 5: p.m_nUpturnExp = ParseInt(TrimCSpace(ReferenceAfter(line, "="))); break;
        case 6: p.m_dBulk = real("="); break;
        case 7: p.m_dLeadL = lastWord(); break;
        case 8: p.m_dCap = lastWord(); break;
        default: break;
        }
        bool taken = key < kKeys.size();
        if (taken)
            ++count;
        if (commentFlag && !nameFlag) {
            p.m_strComment += line;
            ++count;
            taken = true;
        }
        nameFlag = false;
        if (taken)
            r.taken += bytes;
        else if (!IsRegeneratedLine(line))
            r.other += bytes;
        const bool ends = line.find(".ENDS") != std::string_view::npos;
        if (ends || count > 10) {
            r.cleanly = ends && count == 10;
            break;
        }
    }
    return r;
}

// The fields a parse may set, and whether it was read cleanly; the rest of a read part
// keeps what a blank part has.
inline bool SameAsReference(const CMovObj& read, const ReferencePart& r)
{
    const CMovObj& p = r.part;
    const CMovObj blank;
    return read.ReadCleanly() == r.cleanly && read.m_strName == p.m_strName && read.m_strSrc == p.m_strSrc &&
           read.m_strComment == p.m_strComment && read.m_dI1 == p.m_dI1 && read.m_dV1 == p.m_dV1 &&
           read.m_dI2 == p.m_dI2 && read.m_dV2 == p.m_dV2 && read.m_dInom == p.m_dInom && read.m_dCap == p.m_dCap &&
           read.m_dLeadL == p.m_dLeadL && read.m_dBulk == p.m_dBulk && read.m_nUpturnExp == p.m_nUpturnExp &&
           read.m_dK == blank.m_dK && read.m_dB1Gain == blank.m_dB1Gain && read.m_dAlpha == blank.m_dAlpha &&
           read.m_nAlpha == blank.m_nAlpha && read.m_dVCore2 == blank.m_dVCore2 && read.m_dRon == blank.m_dRon &&
           read.m_ptLabel == blank.m_ptLabel && read.m_bCurrent == blank.m_bCurrent;
}

inline LibraryReadResult ReferenceReadLibrary(std::string_view bytes, std::vector<ReferencePart>& parts)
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
        ReferencePart part = ReferenceParseBlock(block);
        rest.remove_prefix(length - block.size());
        if (!part.cleanly) {
            if (part.part.m_strSrc.empty() && part.part.m_strName.empty()) {
                ++result.droppedBlocks;
                result.lostBytes += part.taken + part.other;
                continue;
            }
            ++result.uncleanBlocks;
        }
        result.lostBytes += part.other;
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
