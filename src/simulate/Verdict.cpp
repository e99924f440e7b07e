#include "Verdict.h"

#include "Ratings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

double VerdictReason::Margin() const { return limit > 0 ? (limit - figure) / limit : std::nan(""); }

std::string VerdictNumber(double value)
{
    if (!std::isfinite(value))
        return fmt::format("{}", value);
    const double a = std::abs(value);
    if (a >= 100 || a == 0)
        return fmt::format("{:.0f}", value);
    return fmt::format("{:.3g}", value);
}

std::string DescribePulsesAllowed(const std::optional<double>& pulses)
{
    if (!pulses)
        return "unknown";
    if (*pulses >= ratings::kMaxCount)
        return "10^6 or more";
    if (*pulses < 1)
        return "none";
    return fmt::format("{:.0f}", *pulses);
}

double PulseWidthOf(const SurgeCorner& corner)
{
    std::vector<double> time, current;
    time.reserve(corner.samples.size());
    current.reserve(corner.samples.size());
    for (const SurgeSample& s : corner.samples) {
        if (s.time < 0)
            continue;
        time.push_back(s.time);
        current.push_back(std::abs(s.current));
    }
    if (time.size() < 3)
        return 0;
    const ImpulseFigures f = MeasureImpulse(time, current, 0.1);
    return std::isfinite(f.duration) && f.duration > 0 ? f.duration : 0;
}

namespace {

std::string Percent(double share)
{
    const double pct = std::abs(share) * 100;
    return pct >= 10 ? fmt::format("{:.0f}", pct) : fmt::format("{:.2g}", pct);
}

std::string Microseconds(double s) { return VerdictNumber(s * 1e6) + " us"; }

// A burst's length or period: "15 ms", "750 us".
std::string Duration(double s) { return s >= 1e-3 ? VerdictNumber(s * 1e3) + " ms" : Microseconds(s); }

std::string Pulses(double n) { return n == 1 ? "1 pulse" : fmt::format("{:.0f} pulses", n); }

VerdictReason Judge(std::string rating, std::string what, std::string unit, double figure, double limit,
                    const std::string& how)
{
    VerdictReason r{std::move(rating), std::move(what), std::move(unit), figure, limit, figure <= limit, {}};
    const std::string f = VerdictNumber(figure) + " " + r.unit;
    const std::string l = VerdictNumber(limit) + " " + r.unit;
    if (limit <= 0)
        r.text = fmt::format("{} {} exceeds the {} rating: nothing of it is left", r.what, f, l);
    else if (r.pass)
        r.text = fmt::format("{} {} is within the {} rating by {} %", r.what, f, l, Percent(r.Margin()));
    else
        r.text = fmt::format("{} {} exceeds the {} rating by {} %", r.what, f, l, Percent(r.Margin()));
    if (!how.empty())
        r.text += " (" + how + ")";
    return r;
}

std::string AtAmbient(double ambient) { return fmt::format("at {} deg C", VerdictNumber(ambient)); }

}  // namespace

SurgeVerdict JudgeSurge(const CMovObj& part, const SurgeSetup& setup, const SurgeCorner& corner,
                   const VerdictConditions& conditions)
{
    SurgeVerdict v;
    v.rated = ratings::HasRatings(part);
    v.count = conditions.count;
    v.ambient = conditions.ambient;
    if (!v.rated)
        return v;
    v.width = PulseWidthOf(corner);
    const double n = conditions.count;
    const double t = conditions.ambient;
    const double tmax = ratings::CategoryTemperature(part);

    if (t > tmax) {
        VerdictReason r{"Tmax", "ambient", "deg C", t, tmax, false, {}};
        r.text = fmt::format("ambient {} deg C is above the {} deg C upper category temperature", VerdictNumber(t),
                             VerdictNumber(tmax));
        v.reasons.push_back(std::move(r));
        v.pass = false;
        return v;
    }

    // A burst is its pulses in quick succession: each pulse counts for the peak current, the
    // burst's energy over its length for the energy, and bursts repeat into average power.
    const BurstFacts& burst = WaveRow(setup.wave).burst;
    const double repetition = RepetitionOf(setup);
    const bool isBurst = burst.pulses > 0 && repetition > 0 && corner.burstEnergy > 0;
    const double pulses = isBurst ? n * burst.pulses : n;
    const std::string pulse = v.width > 0 ? fmt::format("for {}, {}, {}", Microseconds(v.width), Pulses(pulses), AtAmbient(t))
                                          : std::string();
    // Peak current against Imax derated for width, count and ambient.
    if (part.m_dImax) {
        const std::optional<double> limit =
            v.width > 0 ? ratings::PermissibleCurrent(part, v.width, pulses, t) : std::nullopt;
        if (limit)
            v.reasons.push_back(Judge("Imax", "peak current", "A", corner.peakCurrent, *limit,
                                      fmt::format("Imax {} A derated {}", VerdictNumber(*part.m_dImax), pulse)));
        else if (v.width <= 0)
            v.notJudged.push_back("peak current: the run's pulse width could not be measured");
        else if (pulses > 1 && !part.m_dCountExp)
            v.notJudged.push_back(fmt::format("peak current: Imax holds for one pulse; {} take the pulse "
                                              "derating (count-exp)", Pulses(pulses)));
        else
            v.notJudged.push_back(fmt::format("peak current: Imax holds for 20 us; {} takes the pulse derating "
                                              "(width-exp)", Microseconds(v.width)));
    }
    // Energy against Wmax scaled from its own pulse.
    if (part.m_dWmax && part.m_dWmaxPulse) {
        const std::string own = *part.m_dWmaxPulse == ratings::kPulse2ms ? "2 ms" : "10/1000 us";
        // A burst's energy is taken in over the burst, as one pulse of its length.
        const double length = isBurst ? burst.pulses / repetition : v.width;
        const std::optional<double> limit =
            length > 0 ? ratings::PermissibleEnergy(part, length, n, t) : std::nullopt;
        if (limit && isBurst)
            v.reasons.push_back(Judge("Wmax", "burst energy", "J", corner.burstEnergy, *limit,
                                      fmt::format("Wmax {} J at {} scaled for a burst of {} in {}, {}, {}",
                                                  VerdictNumber(*part.m_dWmax), own, Pulses(burst.pulses),
                                                  Duration(length), n == 1 ? "1 burst" : fmt::format("{:.0f} bursts", n),
                                                  AtAmbient(t))));
        else if (limit)
            v.reasons.push_back(Judge("Wmax", "energy", "J", corner.energy, *limit,
                                      fmt::format("Wmax {} J at {} scaled {}", VerdictNumber(*part.m_dWmax), own,
                                                  pulse)));
        else if (length <= 0)
            v.notJudged.push_back("energy: the run's pulse width could not be measured");
        else if (n > 1 && !part.m_dCountExp && isBurst)
            v.notJudged.push_back(fmt::format("burst energy: Wmax holds for one burst; {:.0f} bursts take the pulse "
                                              "derating (count-exp)", n));
        else if (n > 1 && !part.m_dCountExp)
            v.notJudged.push_back(fmt::format("energy: Wmax holds for one pulse; {} take the pulse derating "
                                              "(count-exp)", Pulses(n)));
        else
            v.notJudged.push_back(fmt::format("{}: Wmax is stated for {}; scaling it to {} takes the pulse "
                                              "derating (width-exp)", isBurst ? "burst energy" : "energy", own,
                                              isBurst ? Duration(length) : Microseconds(length)));
    }
    // The line's continuous voltage and the steady power on it.
    const double vf = ratings::VoltageTemperatureFactor(part, t);
    const double pf = ratings::TemperatureFactor(part, t);
    if (setup.line.kind == SurgeLine::Kind::Ac) {
        if (part.m_dVrms)
            v.reasons.push_back(Judge("Vrms", "line voltage", "V", setup.line.voltage, *part.m_dVrms * vf,
                                      fmt::format("Vrms {}", AtAmbient(t))));
        else if (part.m_dVdc || part.m_dPavg)
            v.notJudged.push_back("line voltage: the part states no AC rating (vrms)");
    } else if (setup.line.kind == SurgeLine::Kind::Dc) {
        if (part.m_dVdc)
            v.reasons.push_back(Judge("Vdc", "line voltage", "V", setup.line.voltage, *part.m_dVdc * vf,
                                      fmt::format("Vdc {}", AtAmbient(t))));
        else if (part.m_dVrms || part.m_dPavg)
            v.notJudged.push_back("line voltage: the part states no DC rating (vdc)");
    }
    const bool line = setup.line.kind != SurgeLine::Kind::None;
    if (part.m_dPavg && isBurst && burst.period > 0 && (!line || corner.steady.valid)) {
        // Bursts come every period for as long as the test lasts: their energy is power.
        const double bursts = corner.burstEnergy / burst.period;
        const double steady = line ? corner.steady.averagePower : 0.0;
        v.reasons.push_back(Judge("Pavg", "average power", "W", steady + bursts, *part.m_dPavg * pf,
                                  fmt::format("Pavg {}; a burst of {} J every {}{}", AtAmbient(t),
                                              VerdictNumber(corner.burstEnergy), Duration(burst.period),
                                              line ? fmt::format(", and the line's {} W", VerdictNumber(steady)) : "")));
    } else if (part.m_dPavg && line) {
        if (corner.steady.valid)
            v.reasons.push_back(Judge("Pavg", "steady power", "W", corner.steady.averagePower, *part.m_dPavg * pf,
                                      fmt::format("Pavg {}", AtAmbient(t))));
        else
            v.notJudged.push_back("steady power: the model gives no steady state on this line");
    }
    for (const VerdictReason& r : v.reasons)
        v.pass = v.pass && r.pass;
    if (v.width > 0 && isBurst) {
        // Counted in bursts, so that the curves' cap of 10^6 holds for bursts: a burst's
        // pulses at I weigh as one pulse at I x pulses^b; the burst's energy as one pulse.
        std::optional<double> bursts =
            part.m_dCountExp ? ratings::PulsesAllowed(part, v.width,
                                                      corner.peakCurrent * std::pow(burst.pulses, *part.m_dCountExp),
                                                      std::nullopt, t)
                             : std::nullopt;
        if (part.m_dWmax && part.m_dWmaxPulse)
            if (const auto byEnergy =
                    ratings::PulsesAllowed(part, burst.pulses / repetition, 0, corner.burstEnergy, t))
                bursts = bursts ? std::min(*bursts, *byEnergy) : *byEnergy;
        v.pulsesAllowed = bursts;
    } else if (v.width > 0)
        v.pulsesAllowed = ratings::PulsesAllowed(part, v.width, corner.peakCurrent,
                                                 part.m_dWmax ? std::optional<double>(corner.energy) : std::nullopt, t);
    return v;
}
