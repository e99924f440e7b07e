/*
 * Pins down how numbers become text and how text becomes numbers again. Fixed tables state the
 * chosen forms and the edge cases: ties, broken exponents, values out of range. Two pseudo-random
 * sweeps then take the C library as the reference, snprintf for writing and strtod for reading,
 * after adjusting printf's result where the file's form differs. The locale is process-wide, so
 * the test that changes it has to put it back.
 */
#include "NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct RealCase {
    double value;
    const char* text;
};

TEST(FormatReal, WritesTwoDecimalsAndAThreeDigitExponent)
{
    // Exact ties go to the even digit: 1.125 gives 1.12, and 999.5 gives 1.00E+003, the carry
    // raising the exponent. 9.995 is no tie, as its nearest double lies just below. The largest
    // double would round to 1.80E+308, which is out of range, so 1.79 is expected.
    const RealCase cases[] = {
        {0.0, "0.00E+000"},       {-0.5, "-5.00E-001"},    {12345.0, "1.23E+004"},
        {0.0015, "1.50E-003"},    {0.001, "1.00E-003"},    {220.0, "2.20E+002"},
        {1e-11, "1.00E-011"},     {1e100, "1.00E+100"},    {-1.5, "-1.50E+000"},
        {1e-300, "1.00E-300"},    {9.995, "9.99E+000"},    {999.5, "1.00E+003"},
        {1.125, "1.12E+000"},     {0.0325, "3.25E-002"},   {5e-324, "4.94E-324"},
        {std::numeric_limits<double>::max(), "1.79E+308"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatReal(c.value), c.text) << c.value;
}

TEST(FormatReal, RoundsAsTheCLibraryDoes)
{
    // Same digits as printf's %.2E; only the exponent width differs.
    for (double v : {1.005, 2.675, 1.115, 0.125, 7.775e-7, 3.14159e22, 1.0 / 3.0, 2.0 / 3.0}) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2E", v);
        std::string expected = buf;
        const auto e = expected.find('E');
        // size - e - 2 counts the exponent digits. For "1.00E+00" that is 8 - 4 - 2 = 2, so one
        // zero goes in behind the sign.
        while (expected.size() - e - 2 < 3)
            expected.insert(e + 2, "0");
        EXPECT_EQ(FormatReal(v), expected) << v;
    }
}

TEST(FormatReal, NonFiniteValuesHaveOneFixedForm)
{
    EXPECT_EQ(FormatReal(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FormatReal(-std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FormatReal(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatReal(-std::numeric_limits<double>::quiet_NaN()), "NAN");
}

TEST(FormatReal, IgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale may overwrite the string that the query returned.
    const std::string saved = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // A locale that is not installed gives null and leaves the current one in force, so it is
        // skipped.
        if (!std::setlocale(LC_ALL, name))
            continue;
        EXPECT_EQ(FormatReal(1.5), "1.50E+000") << name;
        EXPECT_DOUBLE_EQ(ParseReal("1.5"), 1.5) << name;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(FormatInt, PlainDecimal)
{
    EXPECT_EQ(FormatInt(2), "2");
    EXPECT_EQ(FormatInt(30), "30");
    EXPECT_EQ(FormatInt(-7), "-7");
    EXPECT_EQ(FormatInt(0), "0");
    EXPECT_EQ(FormatInt(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

TEST(ParseReal, FollowsTheCDecimalGrammarOnly)
{
    // Reading stops at the first character that cannot continue the number, and an exponent
    // without digits is left out, so "1e+" is 1. Hex, inf and nan, which strtod accepts, are not
    // read: "0x10" stops at the x.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5e-3", 1.5e-3},  {"  -2", -2.0},     {"+3", 3.0},         {".5", 0.5},
        {"5.", 5.0},         {".", 0.0},         {"e5", 0.0},         {"1e", 1.0},
        {"1e+", 1.0},        {"1E2x", 100.0},    {"0x10", 0.0},       {"inf", 0.0},
        {"-inf", 0.0},       {"nan", 0.0},       {"INF", 0.0},        {"1,5", 1.0},
        {"", 0.0},           {"   ", 0.0},       {"-.5e1x", -5.0},    {"\t\n 7", 7.0},
        {"1.00E-003", 1e-3}, {"2.20E+002", 220}, {"- 1", 0.0},        {"+-1", 0.0},
        {"12H", 12.0},       {"1e-400", 0.0},    {"00012.50", 12.5},  {"3.25E-002)", 0.0325},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseReal, OutOfRangeGivesHugeValueWithItsSign)
{
    EXPECT_EQ(ParseReal("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseReal("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseReal("1e-400"), 0.0);
    // -0.0 compares equal to 0.0, so only signbit shows that the minus survived the underflow.
    EXPECT_TRUE(std::signbit(ParseReal("-1e-400")));
}

TEST(ParseInt, DigitsOnly)
{
    // Neither fraction nor exponent is read, so "1e3" is 1. Values past either end are clamped,
    // even with more digits than 64 bits can hold.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"2.5", 2},
        {"-7", -7},
        {" 12abc", 12},
        {"+4", 4},
        {"", 0},
        {"x1", 0},
        {"1e3", 1},
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999999999999999", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace

// The fast scaling must round exactly as printf does, ties and all.
TEST(FormatReal, AgreesWithPrintfOverTheWholeRange)
{
    // A fixed seed repeats the same values on each run. It must not be zero, since shifting and
    // xoring zero gives zero forever.
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    auto next = [&] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Du;
    };
    for (int i = 0; i < 2000000; ++i) {
        const std::uint64_t bits = next();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // The remainder 0 to 2000000 becomes -125 to 125 in steps of 0.000125, which hits exact
        // ties such as 9000 / 8000 = 1.125. The signed cast comes before the subtraction, which
        // would wrap if unsigned.
        if (i % 2 == 1)  // also values with few digits, near the rounding ties
            value = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000) / 8000.0;
        if (!std::isfinite(value))
            continue;
        char c[64];
        std::snprintf(c, sizeof c, "%.2E", value);
        std::string expected = c;
        // printf's exponent has at least two digits; the file's has three.
        const auto e = expected.find('E');
        std::string digits = expected.substr(e + 2);
        while (digits.size() < 3)
            digits.insert(digits.begin(), '0');
        expected = expected.substr(0, e + 2) + digits;
        // printf rounds these up to 1.80E+308, which would read back as infinity; FormatReal stays
        // at 1.79, so the reference is changed to match.
        if (expected.ends_with("E+308") && std::fabs(value) >= 1.795e308)
            expected.replace(expected.find("1.80"), 4, "1.79");
        ASSERT_EQ(FormatReal(value), expected) << value;
    }
}

// The short exact path and the full conversion must agree with strtod everywhere.
TEST(ParseReal, AgreesWithStrtod)
{
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&](std::uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    for (int i = 0; i < 300000; ++i) {
        std::string text = next(3) == 0 ? "-" : "";
        const auto digits = next(22);
        for (std::uint64_t d = 0; d < digits; ++d)
            text += static_cast<char>('0' + next(10));
        if (next(2) == 0) {
            text += '.';
            const auto frac = next(20);
            for (std::uint64_t d = 0; d < frac; ++d)
                text += static_cast<char>('0' + next(10));
        }
        if (next(2) == 0)
            text += (next(2) ? "E" : "e") + std::string(next(2) ? "-" : "+") + std::to_string(next(330));
        if (i % 4 == 0) {
            // The library's own form, d.ddE+ddd, sometimes followed by more.
            char buf[48];
            // A trailing "7" lengthens the exponent, so E+012 becomes E+0127 and means 127, while
            // ")" has to end the number.
            std::snprintf(buf, sizeof buf, "%s%d.%02dE%c%03d%s", next(2) ? "-" : "", static_cast<int>(next(10)),
                          static_cast<int>(next(100)), next(2) ? '+' : '-', static_cast<int>(next(330)),
                          next(4) == 0 ? "7" : (next(2) ? ")" : ""));
            text = buf;
        }
        // Digits in the exponent alone are enough to keep a text: for "E+12" both readers must
        // give 0.
        if (text.find_first_of("0123456789") == std::string::npos)
            continue;
        EXPECT_EQ(ParseReal(text), std::strtod(text.c_str(), nullptr)) << text;
    }
}
