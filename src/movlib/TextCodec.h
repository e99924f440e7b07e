#pragma once

#include "Latin1Text.h"

#include <optional>
#include <string>
#include <string_view>

// Library texts are Latin-1 bytes; everything movlib prints or reads as text is UTF-8.

// Empty when the text is not valid UTF-8 or holds a character beyond U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);
// Why Utf8ToLatin1 refuses utf8, for a message after the text's name: "not UTF-8 ..." or
// "only Latin-1 characters ...". Empty when it takes it.
std::string Latin1Problem(std::string_view utf8);

// Text read from a file, for a message: UTF-8 as it is, control characters and bytes that
// are not UTF-8 as \xHH, so that the text cannot send the terminal anything.
std::string ShownUtf8(std::string_view text);

// For a terminal: UTF-8, with control characters shown as \r, \n, \t or \xHH so that a
// name cannot move the cursor or send escape sequences.
std::string PrintableText(std::string_view latin1);

// A JSON string literal, quotes included, of a Latin-1 text.
std::string JsonString(std::string_view latin1);
