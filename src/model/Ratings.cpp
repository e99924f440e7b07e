#include "Ratings.h"

#include "AsciiCase.h"
#include "BlockKeys.h"
#include "MovObj.h"
#include "NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ratings {

namespace {

// One line per rating, "* Rating <label> = <value>[ <unit>]". The labels hold none of the
// reader's keys, and the lines come after the I1/V1 line, so the reader counts none of
// them and the block still ends at its ".ENDS" with its usual count.
constexpr std::string_view kPrefix = "* Rating ";
struct Line {
    std::string_view column;  // as movlib names it
    std::string_view label;
    std::string_view unit;
    std::optional<double> CMovObj::*field;
};
constexpr std::array kLines{
    Line{"vrms", "Vrms", " V", &CMovObj::m_dVrms},
    Line{"vdc", "Vdc", " V", &CMovObj::m_dVdc},
    Line{"imax", "Imax 8/20us", " A", &CMovObj::m_dImax},
    Line{"wmax", "Wmax", " J", &CMovObj::m_dWmax},  // the label carries the pulse: "Wmax 2ms"
    Line{"pavg", "Pavg", " W", &CMovObj::m_dPavg},
    Line{"tmax", "Tmax", " degC", &CMovObj::m_dTmax},
    Line{"derate", "derate at Tmax", " %", &CMovObj::m_dDerate},
    Line{"vderate", "vderate at Tmax", " %", &CMovObj::m_dVDerate},
    Line{"width-exp", "pulse width exp", "", &CMovObj::m_dWidthExp},
    Line{"count-exp", "pulse count exp", "", &CMovObj::m_dCountExp},
};
constexpr std::string_view kWmax2ms = "Wmax 2ms";
constexpr std::string_view kWmax10_1000 = "Wmax 10/1000us";

bool StartsNumber(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i < text.size() && text[i] == '.')
        ++i;
    return i < text.size() && IsDecimalDigit(text[i]);
}

}  // namespace

std::string_view PulseName(double width)
{
    if (width == kPulse2ms)
        return "2ms";
    if (width == kPulse10_1000)
        return "10/1000";
    return {};
}

std::optional<double> ParsePulse(std::string_view text)
{
    std::string lower = AsciiLower(TrimCSpace(text));
    std::erase(lower, ' ');
    if (lower == "2ms")
        return kPulse2ms;
    if (lower == "10/1000" || lower == "10/1000us")
        return kPulse10_1000;
    return std::nullopt;
}

bool HasRatings(const CMovObj& part)
{
    return std::any_of(kLines.begin(), kLines.end(), [&](const Line& l) { return (part.*l.field).has_value(); });
}

void AppendRatingLines(std::string& out, const CMovObj& part)
{
    for (const Line& line : kLines) {
        const std::optional<double>& value = part.*line.field;
        if (!value)
            continue;
        out += kPrefix;
        if (line.field == &CMovObj::m_dWmax)
            out += part.m_dWmaxPulse == kPulse10_1000 ? kWmax10_1000 : kWmax2ms;
        else
            out += line.label;
        out += " = ";
        AppendReal(out, *value);
        out += line.unit;
        out += block_keys::kLineEnd;
    }
}

bool TakeRatingLine(std::string_view line, CMovObj& part)
{
    if (!line.starts_with(kPrefix))
        return false;
    line.remove_prefix(kPrefix.size());
    const auto eq = line.find(" = ");
    if (eq == std::string_view::npos)
        return false;
    const std::string_view label = line.substr(0, eq);
    const std::string_view value = TrimCSpace(line.substr(eq + 3));
    if (!StartsNumber(value))
        return false;
    for (const Line& known : kLines) {
        std::optional<double> pulse;
        if (known.field == &CMovObj::m_dWmax) {
            if (label == kWmax2ms)
                pulse = kPulse2ms;
            else if (label == kWmax10_1000)
                pulse = kPulse10_1000;
            else
                continue;
        } else if (label != known.label) {
            continue;
        }
        // The unit, when there, must be the one written.
        const std::string_view rest = value.substr(std::min(value.find(' '), value.size()));
        if (!rest.empty() && rest != known.unit)
            return false;
        part.*known.field = ParseReal(value);
        if (pulse)
            part.m_dWmaxPulse = pulse;
        return true;
    }
    return false;
}

std::optional<RatingFault> FindRatingFault(const CMovObj& part)
{
    using Kind = RatingFault::Kind;
    const auto fault = [](std::string_view column, Kind kind, std::string_view what) {
        return RatingFault{std::string(column), kind, std::string(column) + ": " + std::string(what)};
    };
    for (const Line& line : kLines) {
        const std::optional<double>& value = part.*line.field;
        if (!value)
            continue;
        if (!std::isfinite(*value))
            return fault(line.column, Kind::NotFinite, "is not a finite number");
        const bool mayBeZero = line.field == &CMovObj::m_dDerate || line.field == &CMovObj::m_dVDerate ||
                               line.field == &CMovObj::m_dWidthExp || line.field == &CMovObj::m_dCountExp;
        const bool mayBeNegative = line.field == &CMovObj::m_dTmax;
        if (!mayBeNegative && (*value < 0 || (*value == 0 && !mayBeZero)))
            return mayBeZero ? fault(line.column, Kind::Negative, "must not be negative")
                             : fault(line.column, Kind::NotPositive, "must be a positive number");
        if ((line.field == &CMovObj::m_dDerate || line.field == &CMovObj::m_dVDerate) && *value > 100)
            return fault(line.column, Kind::PercentAbove100, "a percentage of at most 100");
    }
    if (part.m_dTmax && *part.m_dTmax < kDeratingStart)
        return fault("tmax", Kind::CategoryBelowStart, "the upper category temperature must be 85 deg C or more");
    if (part.m_dWmax && !part.m_dWmaxPulse)
        return fault("wmax", Kind::PulseMissing, "needs the pulse it is stated for (wmax-pulse 2ms or 10/1000)");
    if (part.m_dWmaxPulse && !part.m_dWmax)
        return fault("wmax-pulse", Kind::PulseWithoutEnergy, "given without wmax");
    if (part.m_dWmaxPulse && PulseName(*part.m_dWmaxPulse).empty())
        return fault("wmax-pulse", Kind::UnknownPulse, "neither 2ms nor 10/1000");
    return std::nullopt;
}

std::string RatingProblem(const CMovObj& part)
{
    const std::optional<RatingFault> fault = FindRatingFault(part);
    return fault ? fault->text : std::string();
}

double CategoryTemperature(const CMovObj& part) { return part.m_dTmax.value_or(kDeratingStart); }

namespace {

double Falling(const CMovObj& part, double ambient, double percentAtTmax)
{
    const double tmax = CategoryTemperature(part);
    if (ambient <= kDeratingStart)
        return 1.0;
    if (ambient > tmax)
        return 0.0;
    const double end = percentAtTmax / 100.0;
    return 1.0 - (1.0 - end) * (ambient - kDeratingStart) / (tmax - kDeratingStart);
}

}  // namespace

double TemperatureFactor(const CMovObj& part, double ambient)
{
    return Falling(part, ambient, part.m_dDerate.value_or(0.0));
}

double VoltageTemperatureFactor(const CMovObj& part, double ambient)
{
    return Falling(part, ambient, part.m_dVDerate.value_or(100.0));
}

namespace {

// Widths within a hundredth of each other are one width: a measured 8/20 us impulse is
// 20 us to a few digits only.
bool SameWidth(double a, double b) { return std::abs(a - b) <= 0.01 * b; }

// The one-pulse curve's factor at tp against 20 us; nullopt when it takes the exponent.
std::optional<double> WidthFactor(const CMovObj& part, double width)
{
    if (width <= kImaxWidth || SameWidth(width, kImaxWidth))
        return 1.0;
    if (!part.m_dWidthExp)
        return std::nullopt;
    return std::pow(width / kImaxWidth, -*part.m_dWidthExp);
}

std::optional<double> CountFactor(const CMovObj& part, double count)
{
    if (count <= 1)
        return 1.0;
    if (!part.m_dCountExp)
        return std::nullopt;
    return std::pow(count, -*part.m_dCountExp);
}

}  // namespace

std::optional<double> PermissibleCurrent(const CMovObj& part, double width, double count, double ambient)
{
    if (!part.m_dImax)
        return std::nullopt;
    const std::optional<double> w = WidthFactor(part, width);
    const std::optional<double> n = CountFactor(part, count);
    if (!w || !n)
        return std::nullopt;
    return *part.m_dImax * *w * *n * TemperatureFactor(part, ambient);
}

std::optional<double> PermissibleEnergy(const CMovObj& part, double width, double count, double ambient)
{
    if (!part.m_dWmax || !part.m_dWmaxPulse)
        return std::nullopt;
    const double tw = *part.m_dWmaxPulse;
    const double tp = std::max(width, kImaxWidth);
    double w = 1.0;
    if (!SameWidth(tp, tw)) {
        if (!part.m_dWidthExp)
            return std::nullopt;
        w = std::pow(tp / tw, 1.0 - *part.m_dWidthExp);
    }
    const std::optional<double> n = CountFactor(part, count);
    if (!n)
        return std::nullopt;
    return *part.m_dWmax * w * *n * TemperatureFactor(part, ambient);
}

std::optional<double> PulsesAllowed(const CMovObj& part, double width, double peakCurrent,
                                    std::optional<double> energy, double ambient)
{
    if (!part.m_dCountExp)
        return std::nullopt;
    const double b = *part.m_dCountExp;
    double allowed = kMaxCount;
    // Within at n pulses: figure <= one-pulse rating x n^-b, so n <= (rating / figure)^(1/b).
    const auto limit = [&](std::optional<double> onePulse, double figure) {
        if (!onePulse || figure <= 0)
            return;
        if (figure > *onePulse) {
            allowed = 0;
            return;
        }
        if (b > 0)
            allowed = std::min(allowed, std::floor(std::pow(*onePulse / figure, 1.0 / b) * (1 + 1e-12)));
    };
    limit(PermissibleCurrent(part, width, 1, ambient), peakCurrent);
    if (energy)
        limit(PermissibleEnergy(part, width, 1, ambient), *energy);
    if (!PermissibleCurrent(part, width, 1, ambient) && !(energy && PermissibleEnergy(part, width, 1, ambient)))
        return std::nullopt;
    return std::max(0.0, allowed);
}

}  // namespace ratings
