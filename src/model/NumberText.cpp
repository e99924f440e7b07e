#include "NumberText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

constexpr bool IsDigit(char c) { return IsDecimalDigit(c); }

// Skips leading white space and one sign; returns the index after them.
std::size_t SkipSpaceAndSign(std::string_view text, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

std::string_view TrimCSpace(std::string_view text)
{
    while (!text.empty() && IsCSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

void AppendReal(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NAN";  // one form whatever the sign bit, so no platform shows through
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 2);
    // to_chars gives d.dde[+-]XX; the file wants d.ddE[+-]XXX.
    const char* end = res.ptr;
    const char* e = buf;
    while (e != end && *e != 'e')
        ++e;
    out.append(buf, static_cast<std::size_t>(e - buf));
    out += 'E';
    out += e[1];
    const std::size_t digits = static_cast<std::size_t>(end - (e + 2));
    for (std::size_t i = digits; i < 3; ++i)
        out += '0';
    out.append(e + 2, end);
}

std::string FormatReal(double value)
{
    std::string out;
    AppendReal(out, value);
    return out;
}

std::int32_t TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    if (value >= kMax)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= kMin)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string FormatInt(std::int32_t value)
{
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

double ParseReal(std::string_view text)
{
    bool negative = false;
    std::size_t i = SkipSpaceAndSign(text, negative);
    const std::size_t n = text.size();
    const std::size_t start = i;
    std::size_t intDigits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++intDigits;
    }
    std::size_t fracDigits = 0;
    if (i < n && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < n && IsDigit(text[j])) {
            ++j;
            ++fracDigits;
        }
        if (intDigits + fracDigits > 0)
            i = j;
    }
    if (intDigits + fracDigits == 0)
        return 0.0;
    // The exponent counts only when at least one digit follows its letter and sign.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    double value = 0.0;
    const auto res = std::from_chars(text.data() + start, text.data() + i, value,
                                     std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond double's range: HUGE_VAL or 0, exactly as the C library rounds it. The
        // text is plain decimal by now, so the C locale's strtod reads the same span.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        const std::string span(text.substr(start, i - start));
        value = strtod_l(span.c_str(), nullptr, cLocale);
    }
    return negative ? -value : value;
}

std::int32_t ParseInt(std::string_view text)
{
    bool negative = false;
    std::size_t i = SkipSpaceAndSign(text, negative);
    const std::size_t n = text.size();
    long long value = 0;
    constexpr long long kLimit = 1LL << 40;  // well past 32 bits; stops growth early
    for (; i < n && IsDigit(text[i]); ++i) {
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
