#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(MOV_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins lines with CR LF after each, as the library file ends its lines.
inline std::string CrLf(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}
