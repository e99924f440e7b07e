#pragma once

#include "MovObj.h"

#include <span>
#include <string>
#include <string_view>

// The part's fields, listed once: the columns movlib shows and exchanges (named as the
// options of `movlib add`), and the fields messages name.
struct PartColumn {
    enum class Kind { Text, Real, Integer };
    std::string_view name;
    std::string_view label;  // in messages: "I1", "bulk", "SRC entry"
    Kind kind;
    bool input;  // false: derived by ComputeModel, never imported
    std::string CMovObj::*text = nullptr;
    double CMovObj::*real = nullptr;
    std::int32_t CMovObj::*integer = nullptr;
};

// Inputs first (name, the numbers, comment, src), then the derived values.
std::span<const PartColumn> PartColumns();
const PartColumn* FindPartColumn(std::string_view name);
