#include "SpiceFlavour.h"

#include "AsciiCase.h"
#include "FlavourMark.h"
#include "Library.h"
#include "NumberText.h"

namespace {

// LTspice reads `^` as XOR and has no `a ? b : c`, so every block is written with what both
// its manual and ngspice's document for B sources: abs(), sgn(), uramp(), pwr().
// u() is avoided: ngspice gives u(0) = 0.5, LTspice 0.

// Each line of a stored text as a SPICE comment. Ours writes the texts as stored; here a
// line that is not a comment would be read as an element.
void AppendCommentLines(std::string& out, std::string_view text)
{
    for (;;) {
        const std::size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        if (!line.empty() && line.front() != '*')
            out += '*';
        out.append(line).append("\r\n");
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 2);
    }
}

// 1 while |I(VC)| < Inom, 0 from Inom up: the comparison of the `?:` form, exact at Inom.
std::string Below(const std::string& inom) { return "uramp(sgn(" + inom + "-ABS(I(VC))))"; }

// The exponent n(I): N below Inom, N - (|I|/Inom - 1)^exp from Inom up, in a form that is
// exact for every exponent. Raising 0 to exp <= 0 is 1 or undefined, so those get their own.
std::string UpturnExpression(const CMovObj& part)
{
    const std::string n = FormatInt(part.m_nAlpha);
    const std::string inom = FormatReal(part.m_dInom);
    const std::string excess = "uramp((ABS(I(VC))/" + inom + ")-1)";
    const std::int32_t e = part.m_nUpturnExp;
    if (e > 0)
        // Below Inom the excess is 0 and 0^exp is 0.
        return n + " - pwr(" + excess + "," + FormatInt(e) + ")";
    if (e == 0)
        // x^0 is 1 from Inom up, Inom itself included.
        return n + " - (1-" + Below(inom) + ")";
    // Below Inom the power is taken of 1 and multiplied by 0; from Inom up it is the
    // native power, undefined at Inom itself just as the `?:` form's 0^exp is.
    return n + " - (1-" + Below(inom) + ")*pwr(" + excess + "+" + Below(inom) + "," + FormatInt(e) + ")";
}

}  // namespace

std::optional<SpiceFlavour> ParseSpiceFlavour(std::string_view name)
{
    const std::string lowered = AsciiLower(name);
    if (lowered == "ngspice")
        return SpiceFlavour::Ngspice;
    if (lowered == "ltspice")
        return SpiceFlavour::Ltspice;
    return std::nullopt;
}

const char* SimulatorName(SpiceFlavour flavour)
{
    return flavour == SpiceFlavour::Ltspice ? "LTspice" : "ngspice";
}

void AppendLtspiceBlock(std::string& out, const CMovObj& part)
{
    AppendCommentLines(out, part.m_strSrc);
    out += "*SYM=MOV\r\n.SUBCKT " + part.m_strName + " 1 7\r\n";
    AppendCommentLines(out, part.m_strComment);
    out += "* (I1,V1)=(" + FormatReal(part.m_dI1) + "," + FormatReal(part.m_dV1) + ")\r\n";
    out += "* (I2,V2)=(" + FormatReal(part.m_dI2) + "," + FormatReal(part.m_dV2) + ")\r\n";
    out += "* Inom = " + FormatReal(part.m_dInom) + "\r\n";
    out += "* Upturn exp = " + FormatInt(part.m_nUpturnExp) + "\r\n";
    out += "* %Bulk voltage drop = " + FormatReal(part.m_dBulk) + "\r\n";
    out += "LIN 1 2 " + FormatReal(part.m_dLeadL) + "H\r\n";
    out += "B1 5 0 V = (ABS(V(2)-V(3)))*" + FormatReal(part.m_dB1Gain) + "\r\n";
    out += "BUPTURN 100 0 V = " + UpturnExpression(part) + "\r\n";
    out += "B2 6 0 V = 1E-32 * pwr(V(5),V(100))\r\n";
    out += "B3 2 3 I = sgn(V(2,3)) * V(6)\r\n";
    out += "ROFF 2 3 1G\r\n";
    out += "C1 2 3 " + FormatReal(part.m_dCap) + "\r\n";
    out += "RON 3 4 " + FormatReal(part.m_dRon) + "\r\n";
    out += "VC 4 7 0\r\n.ENDS\r\n**********\r\n";
}

std::string WriteSpiceFlavour(std::vector<CMovObj>& parts, SpiceFlavour flavour)
{
    if (flavour == SpiceFlavour::Ngspice)
        return WriteLibrary(parts);
    std::string out = FlavourHeader(SimulatorName(flavour));
    for (CMovObj& part : parts) {
        part.ComputeModel();
        AppendLtspiceBlock(out, part);
    }
    return out;
}
