#include "ReadBack.h"

#include "MovObj.h"
#include "NumberText.h"

#include <array>
#include <cmath>

namespace {

constexpr std::array<std::string_view, 10> kAllKeys{
    "*SRC", ".SUBCKT", "(I1,V1)", "(I2,V2)", "Inom", "Upturn", "Bulk", "LIN", "C1", ".ENDS",
};

bool Holds(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

void LowerAll(std::string& out, std::size_t from, std::string_view key)
{
    for (std::size_t at = out.find(key, from); at != std::string::npos; at = out.find(key, at + key.size()))
        for (std::size_t i = at; i < at + key.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = static_cast<char>(out[i] - 'A' + 'a');
}

}  // namespace

void AppendWritableText(std::string& out, TextField field, std::string_view text)
{
    const std::size_t from = out.size();
    out += text;
    // One look at each byte: line ends become spaces, and the keys that matter are noted.
    bool holdsSrc = false;
    bool dot = false;
    bool paren = false;
    char* const begin = out.data() + from;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        switch (begin[i]) {
        case '\r':
        case '\n':
            begin[i] = ' ';
            break;
        case '*':
            holdsSrc = holdsSrc || std::string_view(begin + i, n - i).starts_with("*SRC");
            break;
        case '.':
            dot = true;
            break;
        case '(':
            paren = true;
            break;
        default:
            break;
        }
    }
    if (field == TextField::Src && !holdsSrc) {
        // Not an SRC line to the reader: it must set nothing.
        for (std::string_view key : kAllKeys)
            LowerAll(out, from, key);
        return;
    }
    if (dot)
        LowerAll(out, from, ".ENDS");
    if (field == TextField::Src)
        return;
    if (holdsSrc)
        LowerAll(out, from, "*SRC");
    if (field == TextField::Comment) {
        if (dot)
            LowerAll(out, from, ".SUBCKT");
        if (paren)
            LowerAll(out, from, "(I1,V1)");
    }
}

std::string WritableText(TextField field, std::string_view text)
{
    std::string out;
    AppendWritableText(out, field, text);
    return out;
}

std::vector<std::string> ReadBackProblems(const CMovObj& part)
{
    std::vector<std::string> problems;
    auto say = [&](std::string text) { problems.push_back(std::move(text)); };
    auto lineBreak = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };

    const std::string_view name = part.m_strName;
    if (name.empty()) {
        say("name: is empty; it would read back as \"1\"");
    } else if (lineBreak(name)) {
        say("name: holds a line break");
    } else if (Holds(name, ".ENDS")) {
        say("name: holds \".ENDS\", which ends its block");
    } else if (Holds(name, "*SRC")) {
        say("name: holds \"*SRC\", which makes its line an SRC entry");
    } else if (name.find(' ') != std::string_view::npos || IsCSpace(name.front())) {
        std::string_view word = name;
        while (!word.empty() && IsCSpace(word.front()))
            word.remove_prefix(1);
        word = word.substr(0, word.find(' '));
        say("name: holds white space; it would read back as \"" + std::string(word.empty() ? "1" : word) + "\"");
    }

    const std::string_view src = part.m_strSrc;
    if (lineBreak(src))
        say("SRC entry: holds a line break");
    else if (Holds(src, ".ENDS"))
        say("SRC entry: holds \".ENDS\", which ends its block");
    else if (!Holds(src, "*SRC"))
        say("SRC entry: does not hold \"*SRC\"");

    const std::string_view comment = part.m_strComment;
    if (lineBreak(comment)) {
        say("comment: holds a line break");
    } else {
        for (std::string_view key : kAllKeys)
            if (Holds(comment, key)) {
                say("comment: holds \"" + std::string(key) + "\", which the reader takes for a key");
                break;
            }
    }

    const struct {
        const char* name;
        double value;
    } reals[] = {
        {"I1", part.m_dI1},     {"V1", part.m_dV1},    {"I2", part.m_dI2},   {"V2", part.m_dV2},
        {"Inom", part.m_dInom}, {"bulk", part.m_dBulk}, {"cap", part.m_dCap}, {"lead", part.m_dLeadL},
    };
    for (const auto& real : reals)
        if (!std::isfinite(real.value))
            say(std::string(real.name) + ": is not a finite number; it would read back as 0");
    return problems;
}

bool IsRegeneratedLine(std::string_view line)
{
    static constexpr std::array<std::string_view, 7> kFixed{
        "*SYM=MOV", "B2 6 0 V = 1E-32 * (V(5)^V(100))", "B3 2 3 I = V(2,3) > 0 ? V(6) : -1 * V(6)",
        "ROFF 2 3 1G", "VC 4 7", ".ENDS", "**********",
    };
    static constexpr std::array<std::string_view, 3> kDerived{
        "B1 5 0 V = (ABS(V(2)-V(3)))*", "BUPTURN 100 0 V = ABS(I(VC)) < ", "RON 3 4 ",
    };
    for (std::string_view fixed : kFixed)
        if (line == fixed)
            return true;
    for (std::string_view prefix : kDerived)
        if (line.starts_with(prefix))
            return true;
    for (const char c : line)
        if (!IsCSpace(c))
            return false;
    return true;
}
