#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers given on the command line or in a CSV file must be numbers as a whole: "2k" or
// "abc" are refused rather than read as 2 or 0 the way a dialog field would read them.
struct NumberCheck {
    enum class Status { Ok, NotANumber, OutOfRange };
    Status status = Status::NotANumber;
    double real = 0;
    std::int32_t integer = 0;
};

// A finite real in the C decimal grammar, white space allowed around it. With
// allowNonFinite, also inf, -inf and nan (any case), which export writes for such values.
NumberCheck CheckReal(std::string_view text, bool allowNonFinite = false);

// A 32-bit signed integer: optional sign and digits, white space allowed around it.
NumberCheck CheckInt(std::string_view text);

// "not a number" / "out of range" for messages.
std::string_view Describe(NumberCheck::Status status);
