#pragma once

#include "Latin1Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Library texts are Latin-1 bytes; everything movlib prints or reads as text is UTF-8.

// Empty when the text is not valid UTF-8 or holds a character beyond U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

// For a terminal: UTF-8, with control characters shown as \r, \n, \t or \xHH so that a
// name cannot move the cursor or send escape sequences.
std::string PrintableText(std::string_view latin1);

// A JSON string literal, quotes included, of a Latin-1 text.
std::string JsonString(std::string_view latin1);

// One CSV field (RFC 4180) of a UTF-8 text, quoted when it must be.
std::string CsvField(std::string_view utf8);

struct CsvRecord {
    std::size_t line = 0;  // line of the file where the record starts, from 1
    std::vector<std::string> fields;
};

// RFC 4180 records; CR LF or LF end a record, empty lines are skipped, a leading UTF-8
// byte order mark is ignored. On a syntax error returns false, error being "LINE: what".
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);
