#include "NumberText.h"

#include <charconv>
#include <cstdint>
#include <clocale>
#include <cstdlib>
#include <cstring>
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

namespace {

// Powers of ten a double holds for the scaling below; 1e0..1e22 are exact.
struct PowersOfTen {
    double value[301];
    constexpr PowersOfTen() : value()
    {
        double p = 1.0;
        for (int i = 0; i <= 300; ++i) {
            value[i] = p;
            p *= 10.0;
        }
    }
};
constexpr PowersOfTen kPow10;

// Three significant digits (100..999) and the decimal exponent of a finite, non-zero
// magnitude, rounded as printf rounds the exact binary value. The scaled value is off by a
// few units in the last place at most, so only values within a hair of a rounding tie take
// the exact but slower path.
void ThreeDigits(double magnitude, int& digits, int& exponent)
{
    if (magnitude > 1e-280 && magnitude < 1e280) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &magnitude, sizeof bits);
        const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
        // floor(e2 * log10(2)) without a library call: e2 is small enough for the integer form.
        int e10 = (e2 * 78913) >> 18;
        for (int tries = 0; tries < 3; ++tries) {
            const int shift = 2 - e10;
            const double m = shift >= 0 ? magnitude * kPow10.value[shift] : magnitude / kPow10.value[-shift];
            if (m >= 1000.0) {
                ++e10;
                continue;
            }
            if (m < 100.0) {
                --e10;
                continue;
            }
            const int whole = static_cast<int>(m);
            const double fraction = m - whole;
            if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6)
                break;
            int q = whole + (fraction > 0.5 ? 1 : 0);
            if (q == 1000) {
                q = 100;
                ++e10;
            }
            digits = q;
            exponent = e10;
            return;
        }
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 2);
    // d.dde[+-]X...
    digits = (buf[0] - '0') * 100 + (buf[2] - '0') * 10 + (buf[3] - '0');
    int e = 0;
    for (const char* p = buf + 6; p < res.ptr; ++p)
        e = e * 10 + (*p - '0');
    exponent = buf[5] == '-' ? -e : e;
}

}  // namespace

char* WriteReal(char* p, double value)
{
    if (std::isnan(value)) {
        std::memcpy(p, "NAN", 3);  // one form whatever the sign bit, so no platform shows through
        return p + 3;
    }
    if (std::isinf(value)) {
        if (value < 0)
            *p++ = '-';
        std::memcpy(p, "INF", 3);
        return p + 3;
    }
    if (std::signbit(value))
        *p++ = '-';
    int digits = 0;
    int exponent = 0;
    if (value != 0.0) {
        ThreeDigits(std::fabs(value), digits, exponent);
        // 1.80E+308 would read back as infinity: the largest text that reads back instead.
        if (exponent == 308 && digits > 179)
            digits = 179;
    }
    *p++ = static_cast<char>('0' + digits / 100);
    *p++ = '.';
    *p++ = static_cast<char>('0' + digits / 10 % 10);
    *p++ = static_cast<char>('0' + digits % 10);
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    *p++ = static_cast<char>('0' + e / 100);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
    return p;
}

void AppendReal(std::string& out, double value)
{
    char buf[kMaxRealText];
    out.append(buf, WriteReal(buf, value));
}

double WrittenReal(double value)
{
    if (!std::isfinite(value))
        return value;
    char buf[kMaxRealText];
    return ParseReal(std::string_view(buf, static_cast<std::size_t>(WriteReal(buf, value) - buf)));
}

char* WriteInt(char* p, std::int32_t value) { return std::to_chars(p, p + kMaxIntText, value).ptr; }

void AppendInt(std::string& out, std::int32_t value)
{
    char buf[kMaxIntText];
    out.append(buf, WriteInt(buf, value));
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
    // The form every library holds, d.ddE+ddd, read at once.
    if (n - i >= 9) {
        const char* p = text.data() + i;
        auto d = [](char c) { return static_cast<unsigned>(c - '0'); };
        if (d(p[0]) < 10 && p[1] == '.' && d(p[2]) < 10 && d(p[3]) < 10 && (p[4] == 'E' || p[4] == 'e') &&
            (p[5] == '+' || p[5] == '-') && d(p[6]) < 10 && d(p[7]) < 10 && d(p[8]) < 10 &&
            (n - i == 9 || d(p[9]) >= 10)) {
            const int e = static_cast<int>(d(p[6]) * 100 + d(p[7]) * 10 + d(p[8]));
            const int power = (p[5] == '-' ? -e : e) - 2;
            if (power >= -22 && power <= 22) {
                double value = static_cast<double>(d(p[0]) * 100 + d(p[2]) * 10 + d(p[3]));
                value = power >= 0 ? value * kPow10.value[power] : value / kPow10.value[-power];
                return negative ? -value : value;
            }
        }
    }
    // The digits as an integer while they fit, for the exact short path below.
    std::uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;
    auto digit = [&](char c, bool fraction) {
        if (mantissa == 0 && c == '0') {
            if (fraction)
                --scale;
            return;
        }
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            ++significant;
            if (fraction)
                --scale;
        } else {
            significant = 99;  // too many digits for the short path
        }
    };
    std::size_t intDigits = 0;
    while (i < n && IsDigit(text[i])) {
        digit(text[i], false);
        ++i;
        ++intDigits;
    }
    std::size_t fracDigits = 0;
    if (i < n && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < n && IsDigit(text[j])) {
            digit(text[j], true);
            ++j;
            ++fracDigits;
        }
        if (intDigits + fracDigits > 0)
            i = j;
    }
    if (intDigits + fracDigits == 0)
        return 0.0;
    // The exponent counts only when at least one digit follows its letter and sign.
    int exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool minus = false;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            minus = text[j++] == '-';
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) {
                if (exponent < 100000)
                    exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            if (minus)
                exponent = -exponent;
            i = j;
        }
    }
    // Both the digits and the power of ten are exact doubles here, so one multiplication or
    // division rounds correctly, as the full conversion would.
    const int power = exponent + scale;
    if (significant <= 15 && power >= -22 && power <= 22) {
        double value = static_cast<double>(mantissa);
        value = power >= 0 ? value * kPow10.value[power] : value / kPow10.value[-power];
        return negative ? -value : value;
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
