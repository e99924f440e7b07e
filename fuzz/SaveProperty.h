#pragma once

#include "Library.h"
#include "ReadBack.h"
#include "ReferenceReader.h"

#include <string>
#include <string_view>
#include <vector>

// Open and save, three times over: from the second save on every save gives the same
// bytes, the number of parts never grows, and the third read takes every byte. A part that
// ReadBackProblems finds nothing wrong with reads back with its texts as they were. Returns
// what broke, empty when nothing did.
inline std::string CheckSaveProperty(std::string_view input);

// The one-pass reader gives what the step-by-step reader of the format gives, part for
// part and byte for byte in its counts.
inline std::string CheckAgainstReference(std::string_view input)
{
    std::vector<CMovObj> fast;
    std::vector<ReferencePart> slow;
    const LibraryReadResult a = ReadLibrary(input, fast);
    const LibraryReadResult b = ReferenceReadLibrary(input, slow);
    if (a.headerOk != b.headerOk)
        return "the header check differs from the reference reader";
    if (fast.size() != slow.size())
        return "another number of parts than the reference reader";
    for (std::size_t i = 0; i < fast.size(); ++i)
        if (!SameAsReference(fast[i], slow[i]))
            return "a part differs from the reference reader's";
    if (a.uncleanBlocks != b.uncleanBlocks || a.droppedBlocks != b.droppedBlocks || a.lostBytes != b.lostBytes)
        return "the counts differ from the reference reader's";
    return {};
}

inline std::string CheckSaveProperty(std::string_view input)
{
    if (std::string broken = CheckAgainstReference(input); !broken.empty())
        return broken;
    std::vector<CMovObj> first;
    if (!ReadLibrary(input, first).headerOk)
        return {};
    const std::string save1 = WriteLibrary(first);

    std::vector<CMovObj> second;
    const LibraryReadResult read2 = ReadLibrary(save1, second);
    if (!read2.headerOk)
        return "the first save does not start with the header";
    if (second.size() > first.size())
        return "the first save reads back as more parts";
    const std::string save2 = WriteLibrary(second);

    std::vector<CMovObj> third;
    const LibraryReadResult read3 = ReadLibrary(save2, third);
    if (third.size() != second.size())
        return "the second save reads back as another number of parts";
    if (read3.lostBytes != 0)
        return "the second save holds bytes that no part takes";
    const std::string save3 = WriteLibrary(third);
    if (save3 != save2)
        return "the third save differs from the second";

    for (std::size_t i = 0; i < second.size(); ++i) {
        const CMovObj& was = second[i];
        const CMovObj& now = third[i];
        if (!ReadBackProblems(was).empty())
            continue;
        if (now.m_strName != was.m_strName || now.m_strSrc != was.m_strSrc || now.m_strComment != was.m_strComment)
            return "a part without read-back problems changed its texts";
        if (!now.ReadCleanly())
            return "a part without read-back problems was not read cleanly";
    }
    return {};
}
