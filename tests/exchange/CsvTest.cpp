#include "Csv.h"
#include "CurveCsv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CsvTest, CsvFieldsRoundTrip)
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

TEST(CsvTest, CsvRecords)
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

// Measured points: a current or voltage too large for a double, or written as inf, is
// no point to plot or fit; the line is named as for a negative one.
TEST(CsvTest, MeasuredPointsMustBeFinite)
{
    const struct {
        const char* csv;
        const char* reason;
    } cases[] = {
        {"current_A,voltage_V\n0.001,430\n1e999,800\n", "line 3: the current and the voltage must be positive numbers"},
        {"0.001,430\n100,1e400\n", "line 2: the current and the voltage must be positive numbers"},
        {"0.001,430\ninf,800\n", "line 2: the current and the voltage must be positive numbers"},
        {"0.001,430\n100,-inf\n", "line 2: the current and the voltage must be positive numbers"},
        {"0.001,430\n100,710\n", ""},
    };
    for (const auto& c : cases) {
        std::vector<CurvePoint> points;
        EXPECT_EQ(ReadMeasuredCsv(c.csv, points), c.reason) << c.csv;
    }
}

}  // namespace
