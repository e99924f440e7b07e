/*
 * Holds one constant table that ties column names and message labels to member pointers of
 * CMovObj, so that callers can walk or look up a part's fields without naming them in code. The
 * helpers fill each row, and the two functions give access to the same static rows.
 */
#include "PartColumns.h"

#include <array>

namespace {

// Each helper sets the one member pointer that matches its kind and leaves the others null; a
// reader must check kind before using a pointer.
constexpr PartColumn Text(std::string_view name, std::string_view label, std::string CMovObj::*field)
{
    return {name, label, PartColumn::Kind::Text, true, field, nullptr, nullptr};
}

constexpr PartColumn Real(std::string_view name, std::string_view label, double CMovObj::*field, bool input = true)
{
    return {name, label, PartColumn::Kind::Real, input, nullptr, field, nullptr};
}

constexpr PartColumn Integer(std::string_view name, std::string_view label, std::int32_t CMovObj::*field,
                             bool input = true)
{
    return {name, label, PartColumn::Kind::Integer, input, nullptr, nullptr, field};
}

const std::array kColumns{
    Text("name", "name", &CMovObj::m_strName),
    Real("i1", "I1", &CMovObj::m_dI1),
    Real("v1", "V1", &CMovObj::m_dV1),
    Real("i2", "I2", &CMovObj::m_dI2),
    Real("v2", "V2", &CMovObj::m_dV2),
    Real("inom", "Inom", &CMovObj::m_dInom),
    Integer("exp", "upturn exponent", &CMovObj::m_nUpturnExp),
    Real("bulk", "bulk", &CMovObj::m_dBulk),
    Real("cap", "cap", &CMovObj::m_dCap),
    Real("lead", "lead", &CMovObj::m_dLeadL),
    Text("comment", "comment", &CMovObj::m_strComment),
    Text("src", "SRC entry", &CMovObj::m_strSrc),
    Real("alpha", "alpha", &CMovObj::m_dAlpha, false),
    Integer("n", "N", &CMovObj::m_nAlpha, false),
    Real("k", "K", &CMovObj::m_dK, false),
    Real("b1gain", "B1 gain", &CMovObj::m_dB1Gain, false),
    Real("ron", "RON", &CMovObj::m_dRon, false),
    Real("vcore2", "VCore2", &CMovObj::m_dVCore2, false),
};

}  // namespace

std::span<const PartColumn> PartColumns() { return kColumns; }

// Compares exactly and by name, not label: "inom" is found, "Inom" gives null. A found pointer
// stays valid, as the table is static.
const PartColumn* FindPartColumn(std::string_view name)
{
    for (const PartColumn& column : kColumns)
        if (column.name == name)
            return &column;
    return nullptr;
}
