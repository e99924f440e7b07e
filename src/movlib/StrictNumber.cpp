#include "StrictNumber.h"

#include "AsciiCase.h"
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr bool IsSpace(char c) { return IsCSpace(c); }
constexpr bool IsDigit(char c) { return IsDecimalDigit(c); }
std::string_view Trim(std::string_view s) { return TrimCSpace(s); }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != b[i])
            return false;
    return true;
}

bool MatchesDecimalGrammar(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == s.size();
}

}  // namespace

NumberCheck CheckReal(std::string_view text, bool allowNonFinite)
{
    NumberCheck check;
    const std::string_view s = Trim(text);
    if (allowNonFinite) {
        const std::string_view body = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? s.substr(1) : s;
        const bool negative = !s.empty() && s[0] == '-';
        if (EqualsNoCase(body, "inf")) {
            check.status = NumberCheck::Status::Ok;
            check.real = negative ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
            return check;
        }
        if (EqualsNoCase(body, "nan")) {
            check.status = NumberCheck::Status::Ok;
            check.real = std::numeric_limits<double>::quiet_NaN();
            return check;
        }
    }
    if (!MatchesDecimalGrammar(s))
        return check;
    check.real = ParseReal(s);
    check.status = std::isfinite(check.real) ? NumberCheck::Status::Ok : NumberCheck::Status::OutOfRange;
    return check;
}

NumberCheck CheckInt(std::string_view text)
{
    NumberCheck check;
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return check;
    for (const char c : s)
        if (!IsDigit(c))
            return check;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 31;
    if (ec != std::errc() || end != s.data() + s.size() || magnitude > kMaxMagnitude ||
        (!negative && magnitude == kMaxMagnitude)) {
        check.status = NumberCheck::Status::OutOfRange;
        return check;
    }
    check.status = NumberCheck::Status::Ok;
    check.integer = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                             : static_cast<std::int32_t>(magnitude);
    check.real = check.integer;
    return check;
}

std::string_view Describe(NumberCheck::Status status)
{
    switch (status) {
    case NumberCheck::Status::Ok: return "ok";
    case NumberCheck::Status::OutOfRange: return "out of range";
    case NumberCheck::Status::NotANumber: break;
    }
    return "not a number";
}
