#pragma once

#include <string>
#include <string_view>

// ASCII letters only: library keys, option words and column names are ASCII, and a
// Latin-1 letter must stay the byte it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = AsciiLower(c);
    return lowered;
}
