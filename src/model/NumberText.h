#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Numbers as the library file and the dialog fields show them. Locale-free on purpose:
// the same bytes whatever locale the process runs in.

// White space as the C library's isspace sees it in the C locale.
constexpr bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The text without white space at either end.
std::string_view TrimCSpace(std::string_view text);

// "%4.2E" with a three-digit exponent: 1.00E-003. Non-finite values are written as
// "INF", "-INF" and "NAN" (they read back as 0). Magnitudes that would round to
// 1.80E+308, which reads back as infinity, are written 1.79E+308.
std::string FormatReal(double value);
void AppendReal(std::string& out, double value);
// The same written at p, which has room for kMaxRealText bytes; returns the end.
inline constexpr std::size_t kMaxRealText = 10;
char* WriteReal(char* p, double value);

// What a reader gets back from value written as above; non-finite values stay as they
// are (the text would read back as 0), so that they can still be told apart.
double WrittenReal(double value);

// Truncation toward zero held inside 32 bits; NaN gives 0. Never the undefined conversion
// of a value out of range.
std::int32_t TruncateToInt32(double value);

// "%d".
std::string FormatInt(std::int32_t value);
void AppendInt(std::string& out, std::int32_t value);
inline constexpr std::size_t kMaxIntText = 11;
char* WriteInt(char* p, std::int32_t value);

// The C decimal grammar: leading white space, optional sign, digits with an optional
// point, optional exponent. The first character that does not fit ends the number; no
// number gives 0. Hex, inf and nan are not numbers. Out-of-range values give +-HUGE_VAL
// or 0, as strtod does.
double ParseReal(std::string_view text);

// The same with digits only ("2.5" gives 2); values beyond 32 bits are clamped.
std::int32_t ParseInt(std::string_view text);
