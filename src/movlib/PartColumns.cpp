#include "PartColumns.h"

#include <array>

namespace {

constexpr PartColumn Text(std::string_view name, std::string CMovObj::*field)
{
    return {name, PartColumn::Kind::Text, true, field, nullptr, nullptr};
}

constexpr PartColumn Real(std::string_view name, double CMovObj::*field, bool input = true)
{
    return {name, PartColumn::Kind::Real, input, nullptr, field, nullptr};
}

constexpr PartColumn Integer(std::string_view name, std::int32_t CMovObj::*field, bool input = true)
{
    return {name, PartColumn::Kind::Integer, input, nullptr, nullptr, field};
}

const std::array kColumns{
    Text("name", &CMovObj::m_strName),
    Real("i1", &CMovObj::m_dI1),
    Real("v1", &CMovObj::m_dV1),
    Real("i2", &CMovObj::m_dI2),
    Real("v2", &CMovObj::m_dV2),
    Real("inom", &CMovObj::m_dInom),
    Integer("exp", &CMovObj::m_nUpturnExp),
    Real("bulk", &CMovObj::m_dBulk),
    Real("cap", &CMovObj::m_dCap),
    Real("lead", &CMovObj::m_dLeadL),
    Text("comment", &CMovObj::m_strComment),
    Text("src", &CMovObj::m_strSrc),
    Real("alpha", &CMovObj::m_dAlpha, false),
    Integer("n", &CMovObj::m_nAlpha, false),
    Real("k", &CMovObj::m_dK, false),
    Real("b1gain", &CMovObj::m_dB1Gain, false),
    Real("ron", &CMovObj::m_dRon, false),
    Real("vcore2", &CMovObj::m_dVCore2, false),
};

}  // namespace

std::span<const PartColumn> PartColumns() { return kColumns; }

const PartColumn* FindPartColumn(std::string_view name)
{
    for (const PartColumn& column : kColumns)
        if (column.name == name)
            return &column;
    return nullptr;
}
