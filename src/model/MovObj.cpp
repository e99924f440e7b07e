#include "MovObj.h"

#include "NumberText.h"
#include "ReadBack.h"
#include "BlockKeys.h"

#include <cmath>
#include <limits>

using namespace block_keys;

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The text after the first occurrence of sep; a missing separator selects nothing.
std::string_view After(std::string_view s, std::string_view sep)
{
    const auto pos = s.find(sep);
    return pos == std::string_view::npos ? std::string_view{} : s.substr(pos + sep.size());
}

}  // namespace

CMovObj::CMovObj()
    : m_strName("partname"),
      m_dI1(0.001),
      m_dV1(220.0),
      m_dI2(100.0),
      m_dV2(325.0),
      m_dInom(0.0),
      m_dCap(1e-11),
      m_dLeadL(0.0),
      m_dBulk(0.0),
      m_nUpturnExp(0),
      m_dK(0.0),
      m_dB1Gain(0.0),
      m_dAlpha(1.0),
      m_nAlpha(1),
      m_dVCore2(1.0),
      m_dRon(1.0),
      m_ptLabel{0, 0},
      m_bCurrent(1)
{
    m_dInom = m_dI2;
    BuildSrcEntry();
    m_strComment = "*No Comment";
    m_nUpturnExp = 2;
    m_dLeadL = 1e-8;
    m_dBulk = 1.0;
}

CMovObj::CMovObj(std::string_view& blockText) : CMovObj(BlankTag{})
{
    BlockTally tally;
    Parse(blockText, tally);
}

CMovObj::CMovObj(std::string_view& blockText, BlockTally& tally) : CMovObj(BlankTag{}) { Parse(blockText, tally); }

void CMovObj::Parse(std::string_view& blockText, BlockTally& tally)
{
    LineState state;
    while (!blockText.empty()) {
        std::string_view line;
        std::size_t lineBytes = 0;
        const auto eol = blockText.find(kCrLf);
        if (eol == std::string_view::npos) {
            // No line end left: the rest is the last line, and the text is used up.
            line = blockText;
            lineBytes = line.size();
            blockText = {};
        } else {
            line = blockText.substr(0, eol);
            lineBytes = eol + kCrLf.size();
            blockText.remove_prefix(lineBytes);
        }
        if (TakeLine(line, lineBytes, KeysIn(line), state, tally))
            break;
    }
}

// A part read from a file has only the texts its lines supply; the other fields keep the
// defaults of the constructor above.
CMovObj::CMovObj(BlankTag)
    : m_dI1(0.001),
      m_dV1(220.0),
      m_dI2(100.0),
      m_dV2(325.0),
      m_dInom(100.0),
      m_dCap(1e-11),
      m_dLeadL(1e-8),
      m_dBulk(1.0),
      m_nUpturnExp(2),
      m_dK(0.0),
      m_dB1Gain(0.0),
      m_dAlpha(1.0),
      m_nAlpha(1),
      m_dVCore2(1.0),
      m_dRon(1.0),
      m_ptLabel{0, 0},
      m_bCurrent(1),
      m_bReadCleanly(false)
{
}

bool CMovObj::TakeLine(std::string_view line, std::size_t lineBytes, unsigned keys, LineState& state,
                       BlockTally& tally)
{
    // The first key in key order decides what the line sets.
    const unsigned decisive = keys & ((1u << kEnds) - 1);
    const unsigned key = decisive ? static_cast<unsigned>(__builtin_ctz(decisive)) : kKeyCount;
    switch (key) {
    case kSrc:
        m_strSrc.assign(line);
        break;
    case kSubckt: {
        std::string_view rest;
        if (const auto sp = line.find(' '); sp != std::string_view::npos)
            rest = line.substr(sp);
        while (!rest.empty() && IsCSpace(rest.front()))
            rest.remove_prefix(1);
        const auto end = rest.find(' ');
        // With no space after the name the name is empty, as the format defines.
        m_strName.assign(end == std::string_view::npos ? std::string_view{} : rest.substr(0, end));
        state.commentFlag = true;
        state.nameFlag = true;
        break;
    }
    case kLow:
    case kHigh: {
        const std::string_view text = After(line, "=(");
        const auto comma = text.find(',');
        const std::string_view first = text.substr(0, comma);
        std::string_view second;
        if (comma != std::string_view::npos) {
            second = text.substr(comma + 1);
            second = second.substr(0, second.find(')'));
        }
        (key == kLow ? m_dI1 : m_dI2) = ParseReal(first);
        (key == kLow ? m_dV1 : m_dV2) = ParseReal(second);
        if (key == kLow)
            state.commentFlag = false;
        break;
    }
    case kInom:
        m_dInom = ParseReal(TrimCSpace(After(line, "=")));
        break;
    case kUpturn:
        m_nUpturnExp = ParseInt(TrimCSpace(After(line, "=")));
        break;
    case kBulk:
        m_dBulk = ParseReal(TrimCSpace(After(line, "=")));
        break;
    case kLin:
    case kC1: {
        const auto sp = line.rfind(' ');
        const std::string_view text = sp == std::string_view::npos ? line : line.substr(sp);
        (key == kLin ? m_dLeadL : m_dCap) = ParseReal(text);
        break;
    }
    default:
        break;
    }
    if (key != kKeyCount)
        ++state.lineCount;

    bool taken = key != kKeyCount;
    if (state.commentFlag && !state.nameFlag) {
        m_strComment.append(line);
        ++state.lineCount;
        taken = true;
    }
    state.nameFlag = false;
    if (taken)
        tally.taken += lineBytes;
    else if (!IsRegeneratedLine(line))
        tally.other += lineBytes;

    const bool ends = (keys & (1u << kEnds)) != 0;
    if (ends || state.lineCount > 10) {
        m_bReadCleanly = ends && state.lineCount == 10;
        return true;
    }
    return false;
}

void CMovObj::ComputeModel()
{
    m_dVCore2 = (1.0 - m_dBulk / 100.0) * m_dV2;
    m_dRon = m_dV2 / m_dI2 * 0.01;
    m_dAlpha = std::log10(m_dI2 / m_dI1) / std::log10(m_dVCore2 / m_dV1);
    m_nAlpha = TruncateToInt32(m_dAlpha);
    m_dK = m_dI2 / std::pow(m_dVCore2, static_cast<double>(m_nAlpha));
    m_dB1Gain = std::pow(m_dK * 1e32, 1.0 / static_cast<double>(m_nAlpha));
}

void CMovObj::BuildSrcEntry()
{
    m_strSrc.clear();
    m_strSrc.reserve(5 + 2 * m_strName.size() + 10);
    m_strSrc += "*SRC=";
    m_strSrc += m_strName;
    m_strSrc += ';';
    m_strSrc += m_strName;
    m_strSrc += ";MOV;New;";
}

void CMovObj::SetDefaultName(std::string_view title, int n)
{
    const auto dot = title.find('.');
    if (dot != std::string_view::npos && dot > 0)
        title = title.substr(0, dot);
    std::string name(title);
    name += '_';
    name += FormatInt(n);
    m_strName = std::move(name);
    BuildSrcEntry();
}

void CMovObj::Serialize(std::string& out)
{
    ComputeModel();
    AppendWritableText(out, TextField::Src, m_strSrc);
    out += "\r\n*SYM=MOV\r\n.SUBCKT ";
    AppendWritableText(out, TextField::Name, m_strName);
    out += " 1 7\r\n";
    AppendWritableText(out, TextField::Comment, m_strComment);
    out += "\r\n* (I1,V1)=(";
    AppendReal(out, m_dI1);
    out += ',';
    AppendReal(out, m_dV1);
    out += ")\r\n* (I2,V2)=(";
    AppendReal(out, m_dI2);
    out += ',';
    AppendReal(out, m_dV2);
    out += ")\r\n* Inom = ";
    AppendReal(out, m_dInom);
    out += "\r\n* Upturn exp = ";
    AppendInt(out, m_nUpturnExp);
    out += "\r\n* %Bulk voltage drop = ";
    AppendReal(out, m_dBulk);
    out += "\r\nLIN 1 2 ";
    AppendReal(out, m_dLeadL);
    out += "H\r\nB1 5 0 V = (ABS(V(2)-V(3)))*";
    AppendReal(out, m_dB1Gain);
    out += "\r\nBUPTURN 100 0 V = ABS(I(VC)) < ";
    AppendReal(out, m_dInom);
    out += " ? ";
    AppendInt(out, m_nAlpha);
    out += " : ";
    AppendInt(out, m_nAlpha);
    out += " - ((ABS(I(VC))/";
    AppendReal(out, m_dInom);
    out += ")-1)^";
    AppendInt(out, m_nUpturnExp);
    out += "\r\nB2 6 0 V = 1E-32 * (V(5)^V(100))\r\nB3 2 3 "
           "I = V(2,3) > 0 ? V(6) : -1 * V(6)\r\nROFF 2 3 1G\r\nC1 2 3 ";
    AppendReal(out, m_dCap);
    out += "\r\nRON 3 4 ";
    AppendReal(out, m_dRon);
    out += "\r\nVC 4 7\r\n.ENDS\r\n**********\r\n";
}
