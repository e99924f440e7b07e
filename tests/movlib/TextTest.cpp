#include "Csv.h"
#include "StrictNumber.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StrictNumberTest, RealsMustBeNumbersAsAWhole)
{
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
    for (const char* text : {"", "2.5", "2e3", "x", "-", "1 2"})
        EXPECT_EQ(CheckInt(text).status, NumberCheck::Status::NotANumber) << text;
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999999"})
        EXPECT_EQ(CheckInt(text).status, NumberCheck::Status::OutOfRange) << text;
}

TEST(TextCodecTest, Latin1AndUtf8)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
    EXPECT_EQ(Latin1ToUtf8("\xE9"), "\xC3\xA9");
    for (const char* bad : {"\xE9", "\xC3", "\xC3(", "\xC0\x80", "\xC4\x80", "\xE2\x82\xAC", "\x80"})
        EXPECT_FALSE(Utf8ToLatin1(bad).has_value()) << ::testing::PrintToString(std::string(bad));
}

TEST(TextCodecTest, CsvFieldsRoundTrip)
{
    const std::vector<std::string> fields{"plain", "", "a,b", "say \"hi\"", "two\r\nlines", "lf\nonly",
                                          " padded ", "\xC3\xA9", "cr\ronly"};
    std::string text;
    for (int row = 0; row < 2; ++row) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i ? "," : "") + CsvField(fields[i]);
        text += "\r\n";
    }
    std::vector<CsvRecord> records;
    std::string error;
    ASSERT_TRUE(ParseCsv(text, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields, fields);
    EXPECT_EQ(records[1].fields, fields);
    EXPECT_EQ(records[0].line, 1u);
    EXPECT_EQ(records[1].line, 4u);  // line ends inside quotes count
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
}

TEST(TextCodecTest, CsvRecords)
{
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> records;
    };
    const Case cases[] = {
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a,\r\n,\r\n", {{"a", ""}, {"", ""}}},
        {"\n\na\n\n", {{"a"}}},
        {"\"\"\n", {{""}}},
        {"\xEF\xBB\xBFx", {{"x"}}},
        {"a\rb,c", {{"a\rb", "c"}}},
    };
    for (const Case& c : cases) {
        std::vector<CsvRecord> records;
        std::string error;
        ASSERT_TRUE(ParseCsv(c.text, records, error)) << c.text << error;
        std::vector<std::vector<std::string>> fields;
        for (const CsvRecord& r : records)
            fields.push_back(r.fields);
        EXPECT_EQ(fields, c.records) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(TextCodecTest, PrintableAndJsonTexts)
{
    EXPECT_EQ(PrintableText("a\x1B[2Jb\r\n\t\\\x7F\x85\xE9"), "a\\x1B[2Jb\\r\\n\\t\\\\\\x7F\\x85\xC3\xA9");
    EXPECT_EQ(JsonString("q\"b\\\x01\x7F\n\xE9"), "\"q\\\"b\\\\\\u0001\\u007f\\n\xC3\xA9\"");
}

}  // namespace
