/*
 * Checks the strict number parsers and the text codec against tables of literal inputs and
 * expected results. The number tests compare both the status and the parsed value, so a text taken
 * by its leading part alone fails. The codec tests compare exact bytes.
 */
#include "StrictNumber.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StrictNumberTest, RealsMustBeNumbersAsAWhole)
{
    // Underflow and overflow are treated differently: "1e-400" is Ok with the value 0, while
    // "1e999" below is OutOfRange.
    const std::pair<const char*, double> good[] = {
        {"0.001", 0.001}, {"1e-3", 0.001}, {"1.00E-003", 0.001}, {" 220 ", 220}, {"+5", 5},
        {"-5", -5},       {".5", 0.5},     {"5.", 5},            {"1E+2", 100}, {"1e-400", 0},
    };
    for (const auto& [text, value] : good) {
        const NumberCheck check = CheckReal(text);
        EXPECT_EQ(check.status, NumberCheck::Status::Ok) << text;
        EXPECT_EQ(check.real, value) << text;
    }
    for (const char* text : {"", " ", "abc", "2k", "1e", "1e+", ".", "-", "0x10", "inf", "nan", "1,5", "1 2", "--1"})
        EXPECT_EQ(CheckReal(text).status, NumberCheck::Status::NotANumber) << text;
    EXPECT_EQ(CheckReal("1e999").status, NumberCheck::Status::OutOfRange);
    EXPECT_EQ(CheckReal("-1e999").status, NumberCheck::Status::OutOfRange);

    // What export writes for values that are not finite.
    EXPECT_EQ(CheckReal("inf", true).real, INFINITY);
    EXPECT_EQ(CheckReal("-INF", true).real, -INFINITY);
    EXPECT_TRUE(std::isnan(CheckReal("nan", true).real));
    EXPECT_EQ(CheckReal("infinity", true).status, NumberCheck::Status::NotANumber);
}

TEST(StrictNumberTest, Integers)
{
    const std::pair<const char*, std::int32_t> good[] = {
        {"2", 2}, {"-3", -3}, {"+4", 4}, {" 7\t", 7}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : good) {
        const NumberCheck check = CheckInt(text);
        EXPECT_EQ(check.status, NumberCheck::Status::Ok) << text;
        EXPECT_EQ(check.integer, value) << text;
    }
    // "2e3" is a whole number in value but is still refused, because an integer may have no
    // exponent or decimal point.
    for (const char* text : {"", "2.5", "2e3", "x", "-", "1 2"})
        EXPECT_EQ(CheckInt(text).status, NumberCheck::Status::NotANumber) << text;
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"})
        EXPECT_EQ(CheckInt(text).status, NumberCheck::Status::OutOfRange) << text;
}

TEST(TextCodecTest, Latin1AndUtf8)
{
    std::string all;
    // The counter is an int because a char could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
    EXPECT_EQ(Latin1ToUtf8("\xE9"), "\xC3\xA9");
    // "\xC4\x80" is well-formed UTF-8 for U+0100, the first code point past Latin-1, so it must
    // fail just as the truncated and overlong sequences do.
    for (const char* bad : {"\xE9", "\xC3", "\xC3(", "\xC0\x80", "\xC4\x80", "\xE2\x82\xAC", "\x80"})
        EXPECT_FALSE(Utf8ToLatin1(bad).has_value()) << ::testing::PrintToString(std::string(bad));
}

TEST(TextCodecTest, PrintableAndJsonTexts)
{
    // The backslash is doubled so that a literal "\n" in the text stays distinct from an escaped
    // line feed.
    EXPECT_EQ(PrintableText("a\x1B[2Jb\r\n\t\\\x7F\x85\xE9"), "a\\x1B[2Jb\\r\\n\\t\\\\\\x7F\\x85\xC3\xA9");
    EXPECT_EQ(JsonString("q\"b\\\x01\x7F\n\xE9"), "\"q\\\"b\\\\\\u0001\\u007f\\n\xC3\xA9\"");
}

}  // namespace
