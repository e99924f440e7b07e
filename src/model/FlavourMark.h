#pragma once

#include "Library.h"

#include <string>
#include <string_view>

// A library rewritten for another simulator is written, never read back (its blocks are no
// longer ours). Its header is ours with the second line naming the simulator, so that
// opening one can say what it is instead of "Unexpected file format.".

inline constexpr std::string_view kFlavourLinePrefix = "* MOV Library for ";
inline constexpr std::string_view kFlavourLineSuffix = " version 1.0";

inline std::string FlavourHeader(std::string_view simulator, bool several = false)
{
    std::string header = "**********\r\n";
    header.append(kFlavourLinePrefix).append(simulator).append(kFlavourLineSuffix).append("\r\n");
    header += several ? "* Written for those simulators only: edit the library it was exported from.\r\n"
                      : "* Written for that simulator only: edit the library it was exported from.\r\n";
    header += "**********\r\n";
    return header;
}

// The simulator a write-only export was made for, or empty when bytes are no such file.
inline std::string WrittenForSimulator(std::string_view bytes)
{
    constexpr std::string_view first = "**********\r\n";
    if (bytes.substr(0, first.size()) != first)
        return {};
    std::string_view line = bytes.substr(first.size());
    line = line.substr(0, line.find("\r\n"));
    if (line.substr(0, kFlavourLinePrefix.size()) != kFlavourLinePrefix || line.size() <= kFlavourLinePrefix.size())
        return {};
    line.remove_prefix(kFlavourLinePrefix.size());
    if (line.size() > kFlavourLineSuffix.size() && line.substr(line.size() - kFlavourLineSuffix.size()) == kFlavourLineSuffix)
        line.remove_suffix(kFlavourLineSuffix.size());
    return std::string(line);
}

// What mov and movlib say when asked to open one.
inline std::string FlavourRefusal(std::string_view simulator)
{
    return "This file is a library exported for " + std::string(simulator) +
           ". Such exports are written only and cannot be opened; open the library it was exported from.";
}

// Why bytes that do not start with a library's header cannot be opened, when more can be said
// than "Unexpected file format.": an export for another simulator, or a library whose CRs a
// line-end conversion took (git's autocrlf, dos2unix), the commonest case. Empty otherwise.
inline std::string HeaderRefusal(std::string_view bytes)
{
    if (const std::string simulator = WrittenForSimulator(bytes); !simulator.empty())
        return FlavourRefusal(simulator);
    std::string unixHeader(kLibraryHeader);
    std::erase(unixHeader, '\r');
    if (bytes.starts_with(unixHeader))
        return std::string(kUnexpectedFormat) +
               " Its lines end in LF alone, a library's in CR LF: it went through a line-end "
               "conversion (such as git's autocrlf or dos2unix); unix2dos puts the CRs back.";
    return {};
}
