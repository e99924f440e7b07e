/*
 * Writes and reads comma-separated text. CsvRow appends values to one output string, each call
 * first adding the comma it owes, and passes text through CsvField, which quotes it where needed.
 * ParseCsv splits a whole text into records, undoing that quoting, and stops at the first
 * malformed field with a message led by a line number.
 */
#include "Csv.h"

#include "NumberText.h"

#include <fmt/format.h>

#include <iterator>

void CsvRow::Separate()
{
    if (!m_first)
        m_out += ',';
    m_first = false;
}

CsvRow& CsvRow::Text(std::string_view utf8)
{
    Separate();
    m_out += CsvField(utf8);
    return *this;
}

CsvRow& CsvRow::Real(double value)
{
    Separate();
    // Shortest decimal that reads back as the same double, with a point in every locale.
    fmt::format_to(std::back_inserter(m_out), "{}", value);
    return *this;
}

CsvRow& CsvRow::Integer(std::int32_t value)
{
    Separate();
    AppendInt(m_out, value);
    return *this;
}

std::string CsvField(std::string_view utf8)
{
    // Leading or trailing blanks are quoted too: spreadsheets tend to trim them otherwise.
    const bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!utf8.empty() && (utf8.front() == ' ' || utf8.front() == '\t' ||
                                          utf8.back() == ' ' || utf8.back() == '\t'));
    if (!quote)
        return std::string(utf8);
    std::string out = "\"";
    // Inner quotes are doubled: a"b becomes "a""b".
    for (const char ch : utf8) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

// On failure, records keeps the rows completed before the bad one; error is written only then.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error)
{
    records.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        CsvRecord record;
        // Taken before the fields are read, since a quoted field may span several lines.
        record.line = line;
        std::string field;
        bool recordDone = false;
        bool anyQuoted = false;
        while (!recordDone) {
            field.clear();
            if (i < n && text[i] == '"') {
                anyQuoted = true;
                // An unclosed quote runs to the end of the text, so the message names the line
                // where it opened.
                const std::size_t startLine = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        error = fmt::format("{}: quoted field is not closed", startLine);
                        return false;
                    }
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < n && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                if (i < n && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
                    error = fmt::format("{}: unexpected text after a closing quote", line);
                    return false;
                }
            } else {
                // A carriage return ends the field only when a line feed follows; alone it is
                // data.
                while (i < n && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
                    if (text[i] == '"') {
                        error = fmt::format("{}: quote inside an unquoted field", line);
                        return false;
                    }
                    field += text[i++];
                }
            }
            record.fields.push_back(field);
            if (i >= n) {
                recordDone = true;
            } else if (text[i] == ',') {
                // A comma at the very end still owes a field: "a," goes round once more and gives
                // "a" and an empty one.
                ++i;
            } else {
                i += text[i] == '\r' ? 2 : 1;
                ++line;
                recordDone = true;
            }
        }
        // A blank line gives no record, but a line holding just "" gives one empty field.
        const bool emptyLine = record.fields.size() == 1 && record.fields[0].empty() && !anyQuoted;
        if (!emptyLine)
            records.push_back(std::move(record));
    }
    return true;
}
