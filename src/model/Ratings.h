#pragma once

#include <optional>
#include <string>
#include <string_view>

class CMovObj;

// A part's ratings as its data sheet states them, and their derating for a pulse, a count
// of pulses and the ambient temperature. Every rating is optional; a part without any
// writes and reads exactly as one from before ratings existed.
//
// Pulse derating. Data sheets print the permissible peak current against the pulse width
// tp (20 us to 10 ms, log-log axes) with one curve per count of pulses n = 1, 2, 10, 10^2
// ... 10^6. Over the printed range each curve is close to a straight line there, and the
// curves of the counts lie about evenly spaced in log n, so two exponents carry the table:
//     I(tp, n) = Imax x (tp / 20 us)^-a x n^-b     (tp below 20 us counts as 20 us)
// a is read off the one-pulse curve (a = log(Imax / I(tp)) / log(tp / 20 us)) and b off
// one width (b = log(I(tp, 1) / I(tp, n)) / log n). The count law is the power law of
// pulse fatigue (a count to failure that falls with a power of the current); one b for all
// widths errs on the safe side at long widths, where the printed curves draw together.
// The width is the one the curves use: a rectangular pulse's duration, an impulse's time
// to half value (20 us for 8/20, 1000 us for 10/1000).
//
// Energy. The energy rating holds for one pulse of its own width tw (2 ms rectangular or
// 10/1000 us). For another width and count the data sheets' rule reads the permissible
// current off the derating curve and takes the energy of that pulse, which at about the
// same clamping voltage scales as current x width:
//     W(tp, n) = Wmax x I(tp, n) tp / (I(tw, 1) tw) = Wmax x (tp / tw)^(1 - a) x n^-b
//
// Temperature. The ratings hold up to 85 deg C. Above, current, energy and power fall on a
// straight line to `derate` percent at the upper category temperature (0 % when not
// stated, as the common derating curve draws it), the voltages to `vderate` percent (100 %
// when not stated: the category temperature is the highest ambient for continuous
// operation at the rated voltage). Above the category temperature (85 deg C when not
// stated) no rating holds.

namespace ratings {

inline constexpr double kImaxWidth = 20e-6;      // s, the 8/20 us pulse Imax is stated for
inline constexpr double kDeratingStart = 85.0;   // deg C
inline constexpr double kPulse2ms = 2e-3;        // s, the 2 ms rectangular pulse
inline constexpr double kPulse10_1000 = 1e-3;    // s, the 10/1000 us impulse (time to half value)
inline constexpr double kMaxCount = 1e6;         // the last curve data sheets print

// "2ms" or "10/1000" for the two energy pulses; empty for anything else.
std::string_view PulseName(double width);
// "2ms", "2 ms", "10/1000", "10/1000us" (any case); nullopt for anything else.
std::optional<double> ParsePulse(std::string_view text);

bool HasRatings(const CMovObj& part);

// The rating lines of the block, each a comment line holding none of the reader's keys,
// written after the bulk line; nothing for a part without ratings.
void AppendRatingLines(std::string& out, const CMovObj& part);
// Room the lines take at most.
inline constexpr std::size_t kRatingRoom = 640;
// Sets the rating a line states; false when the line is not a rating line.
bool TakeRatingLine(std::string_view line, CMovObj& part);
// Why a rating cannot be stored, as data, so a caller can point at the field to mend.
struct RatingFault {
    enum class Kind {
        NotFinite,
        NotPositive,         // zero or less where only a positive value means anything
        Negative,            // below zero where zero is allowed
        PercentAbove100,
        CategoryBelowStart,  // tmax under the 85 deg C the ratings hold to
        PulseMissing,        // wmax without the pulse it is stated for
        PulseWithoutEnergy,  // wmax-pulse without wmax
        UnknownPulse,        // wmax-pulse neither 2ms nor 10/1000
    };
    std::string column;  // as movlib names it
    Kind kind;
    std::string text;    // "column: what is wrong"
};
// The first rating that cannot be stored (not finite, not positive, a percent above 100, a
// pulse without its energy); nullopt when all can.
std::optional<RatingFault> FindRatingFault(const CMovObj& part);
// The fault's text; empty when all can be stored.
std::string RatingProblem(const CMovObj& part);

// The factor of the current, energy and power ratings, and of the voltage ratings, at an
// ambient temperature; 0 above the category temperature.
double TemperatureFactor(const CMovObj& part, double ambient);
double VoltageTemperatureFactor(const CMovObj& part, double ambient);
double CategoryTemperature(const CMovObj& part);  // deg C, 85 when not stated

// The permissible peak current for n pulses of width tp (s) at the ambient; nullopt when
// the part lacks what it takes (Imax; the width exponent for a width other than 20 us; the
// count exponent for n > 1).
std::optional<double> PermissibleCurrent(const CMovObj& part, double width, double count, double ambient);
// The permissible energy of each of n pulses of width tp; nullopt as above (Wmax and its
// pulse; the width exponent unless tp is the rating's width).
std::optional<double> PermissibleEnergy(const CMovObj& part, double width, double count, double ambient);
// How many pulses of this peak current (and energy, when given) the part can take by its
// derating: the largest n with both within; 0 when not even one; capped at kMaxCount.
// nullopt without the count exponent (then only "one or none" is known).
std::optional<double> PulsesAllowed(const CMovObj& part, double width, double peakCurrent,
                                    std::optional<double> energy, double ambient);

}  // namespace ratings
