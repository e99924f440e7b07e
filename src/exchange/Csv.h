#pragma once

#include "ModelCurve.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// CSV as RFC 4180 has it, in UTF-8: what movlib imports and exports, and curve points.

// One field of a UTF-8 text, quoted when it must be.
std::string CsvField(std::string_view utf8);

// Appends one row to out: fields separated by commas, CR LF at End.
class CsvRow {
public:
    explicit CsvRow(std::string& out) : m_out(out) {}
    CsvRow& Text(std::string_view utf8);
    // The shortest form that reads back to the very same double; inf, -inf and nan.
    CsvRow& Real(double value);
    CsvRow& Integer(std::int32_t value);
    void End() { m_out += "\r\n"; }

private:
    void Separate();
    std::string& m_out;
    bool m_first = true;
};

// The curve's CSV is CurveCsv (CurveCsv.h), one writer for mov's window and movlib curve.

struct CsvRecord {
    std::size_t line = 0;  // line of the file where the record starts, from 1
    std::vector<std::string> fields;
};

// RFC 4180 records; CR LF or LF end a record, empty lines are skipped, a leading UTF-8
// byte order mark is ignored. On a syntax error returns false, error being "LINE: what".
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);
