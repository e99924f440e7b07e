#include "SurgeWaves.h"

#include "AsciiCase.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- the generators' networks --------------------------------------------------------------
//
// A charged storage capacitor switched onto the network at the surge's start is written as
// an uncharged capacitor in series with a step of the charging voltage: the same circuit
// from then on, and one whose operating point is all 0 V, as the part's law needs.
//
// Combination wave (IEC 61000-4-5): the storage capacitor Cc with the tail resistor Rs1
// across it, then the front inductor Lr and the matching resistor Rm in series, and Rs2
// across the output. Five values for five figures: open-circuit front 1.2 us and duration
// 50 us, short-circuit front 8 us and duration 20 us, and Voc/Isc = 2 ohm. Found by a
// simplex search over ngspice runs of the network, with the short circuit's undershoot held
// near 20 % (the standard allows 30 %), then rounded to three digits.
constexpr double kCwgCc = 7.09e-6, kCwgRs1 = 15.8, kCwgLr = 10e-6, kCwgRm = 1.02, kCwgRs2 = 23.8;
// The open-circuit peak per volt of charge of that network, measured in ngspice.
constexpr double kCwgPeakPerVolt = 0.93223;
// ITU-T K.44's published 10/700 network: C1 20 uF with R1 50 ohm across it, R2 15 ohm to C2
// 0.2 uF (the front), R3 25 ohm to the output. Voc/Isc is R2 + R3 = 40 ohm.
constexpr double kTelC1 = 20e-6, kTelR1 = 50, kTelR2 = 15, kTelC2 = 0.2e-6, kTelR3 = 25;
constexpr double kTelPeakPerVolt = 0.97331;
// The 100 kHz ring wave, v(t) = (1 - e^(-t/tau1)) e^(-t/tau2) cos(2 pi f t) behind 12 ohm
// (written as its Norton source): tau2 makes each opposite peak 0.6 of the one before
// (e^(-5 us/tau2) = 0.6, the middle of the 40-110 % and 40-80 % windows), tau1 gives the
// first peak a 10-90 % rise of 0.5 us. Its first peak is 0.62895 of the amplitude.
constexpr double kRingTau1 = 0.533e-6, kRingTau2 = 9.788e-6, kRingFrequency = 100e3, kRingR = 12;
constexpr double kRingPeakPerVolt = 0.62895;

std::string G(double value) { return fmt::format("{:.9g}", value); }

std::string Voltage(const std::string& a, const std::string& b)
{
    if (b == "0")
        return "v(" + a + ")";
    return "(v(" + a + ")-v(" + b + "))";
}

// The step of a storage capacitor's charge at `start`, rising in 10 ns.
std::string StepSource(double start, const std::string& volts)
{
    if (start <= 0)
        return fmt::format("PWL(0 0 10n {})", volts);
    return fmt::format("PWL(0 0 {} 0 {} {})", G(start), G(start + 10e-9), volts);
}

// The time since the surge's start, 0 before it, for behavioural sources.
std::string Since(double start) { return start > 0 ? fmt::format("uramp(time-{})", G(start)) : "time"; }

}  // namespace

// --- the netlist ---------------------------------------------------------------------------

void SurgeNetlist::Resistor(std::string name, std::string a, std::string b, double ohm)
{
    m_text += fmt::format("{} {} {} {}\n", name, a, b, G(ohm));
    m_elements.push_back({NetElement::Kind::Resistor, std::move(name), std::move(a), std::move(b), ohm});
}

void SurgeNetlist::Inductor(std::string name, std::string a, std::string b, double henry)
{
    m_text += fmt::format("{} {} {} {}\n", name, a, b, G(henry));
    m_elements.push_back({NetElement::Kind::Inductor, std::move(name), std::move(a), std::move(b), henry});
}

void SurgeNetlist::Capacitor(std::string name, std::string a, std::string b, double farad, bool generatorStore)
{
    m_text += fmt::format("{} {} {} {}\n", name, a, b, G(farad));
    m_elements.push_back({NetElement::Kind::Capacitor, std::move(name), std::move(a), std::move(b), farad,
                          generatorStore});
}

void SurgeNetlist::VoltageSource(std::string name, std::string a, std::string b, const std::string& value)
{
    m_text += fmt::format("{} {} {} {}\n", name, a, b, value);
    m_elements.push_back({NetElement::Kind::VoltageSource, std::move(name), std::move(a), std::move(b)});
}

void SurgeNetlist::CurrentSource(const std::string& name, const std::string& b, const std::string& expression,
                                 const std::string& from)
{
    const std::string inner = AsciiLower(name) + "_i";
    m_text += fmt::format("B{} {} {} I = {}\n", name, from, inner, expression);
    const std::string probe = "V" + name;
    m_text += fmt::format("{} {} {} 0\n", probe, inner, b);
    m_elements.push_back({NetElement::Kind::CurrentProbe, probe, from, b});
}

void SurgeNetlist::Switch(const std::string& name, const std::string& a, const std::string& b, const std::string& ctl, double gOn,
            double gOff)
{
    const std::string inner = AsciiLower(name) + "_i";
    m_text += fmt::format("B{} {} {} I = V({},{}) * ({} * (1 - V({})) + {})\n", name, a, inner, a, inner,
                          G(gOn - gOff), ctl, G(gOff));
    const std::string probe = "V" + name;
    m_text += fmt::format("{} {} {} 0\n", probe, inner, b);
    m_elements.push_back({NetElement::Kind::Dissipator, probe, a, b});
}

std::vector<std::string> SurgeNetlist::Columns() const
{
    std::vector<std::string> columns;
    for (const NetElement& e : m_elements) {
        const std::string name = AsciiLower(e.name);
        switch (e.kind) {
        case NetElement::Kind::Resistor:
        case NetElement::Kind::Capacitor:
            columns.push_back(Voltage(e.a, e.b));
            break;
        case NetElement::Kind::Inductor:
            columns.push_back(name + "#branch");
            break;
        case NetElement::Kind::VoltageSource:
            columns.push_back(Voltage(e.a, e.b));
            columns.push_back(name + "#branch");
            break;
        case NetElement::Kind::Dissipator:
            columns.push_back(Voltage(e.a, e.b));
            columns.push_back(name + "#branch");
            break;
        case NetElement::Kind::CurrentProbe:
            // The current enters the circuit at node b, at b's voltage over the source's own node.
            columns.push_back(Voltage(e.b, e.a));
            columns.push_back(name + "#branch");
            break;
        }
    }
    return columns;
}

// --- the generators ------------------------------------------------------------------------

// The generator between node `out` and ground, its surge starting at `start`.
namespace {

void AddCurrent8_20(SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out, const std::string& ref)
{
    // t^3 e^(-t/tau) peaks at 3 tau; scaled so that its peak is `level` there.
    const std::string x = fmt::format("({}/{})", Since(start), G(3 * kSurgeTau));
    net.CurrentSource("SURGE", out,
                      fmt::format("{} * {}*{}*{} * exp(3 - {}/{})", level.Times(1), x, x, x, Since(start), G(kSurgeTau)), ref);
}

// IEC 62305-1's function for the first positive stroke, scaled so that its peak is `level`:
// 1/k with the function's own maximum (0.99689 of 1/k = 1/0.93408) folded in.
constexpr double kHeidlerTau1 = 19e-6, kHeidlerTau2 = 485e-6, kHeidlerPeak = 0.931184;

void AddCurrent10_350(SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out, const std::string& ref)
{
    const std::string x = fmt::format("pwr({}/{},10)", Since(start), G(kHeidlerTau1));
    net.CurrentSource("SURGE", out,
                      fmt::format("{} * {}/(1+{}) * exp(-{}/{})", level.Times(1 / kHeidlerPeak), x, x, Since(start),
                                  G(kHeidlerTau2)), ref);
}

void AddCombinationWave(SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out, const std::string& ref)
{
    net.VoltageSource("VCHARGE", "gs", ref, StepSource(start, level.Times(1 / kCwgPeakPerVolt)));
    net.Capacitor("CC", "gs", "ga", kCwgCc, true);
    net.Resistor("RS1", "ga", ref, kCwgRs1);
    net.Inductor("LR", "ga", "gb", kCwgLr);
    net.Resistor("RM", "gb", out, kCwgRm);
    net.Resistor("RS2", out, ref, kCwgRs2);
}

void AddTelecom10_700(SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out, const std::string& ref)
{
    net.VoltageSource("VCHARGE", "gs", ref, StepSource(start, level.Times(1 / kTelPeakPerVolt)));
    net.Capacitor("C1", "gs", "ga", kTelC1, true);
    net.Resistor("R1", "ga", ref, kTelR1);
    net.Resistor("R2", "ga", "gm", kTelR2);
    net.Capacitor("C2", "gm", ref, kTelC2);
    net.Resistor("R3", "gm", out, kTelR3);
}

void AddRingWave(SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out, const std::string& ref)
{
    const std::string t = Since(start);
    net.CurrentSource("RING", out,
                      fmt::format("{} * (1-exp(-{}/{})) * exp(-{}/{}) * cos({}*{})",
                                  level.Times(1 / kRingPeakPerVolt / kRingR), t, G(kRingTau1), t, G(kRingTau2),
                                  G(2 * kPi * kRingFrequency), t), ref);
    net.Resistor("RRING", out, ref, kRingR);
}

// A pulse (1 - e^(-t/tau1)) e^(-t/tau2), its peak scaled to 1, with the 10-90 % rise and the
// 10 %-to-10 % width ISO 7637-2 gives it: tau1 and tau2 found by a few rounds of scaling.
struct PulseShape {
    double tau1 = 0, tau2 = 0, peak = 1;
};

// tau1 and tau2 for a 10-90 % rise of `rise` and a `width` between the points at `at` of the
// peak on the front and on the tail (0.1 for ISO 7637-2's td, 0.5 for IEC 61000-4-4's).
PulseShape ShapeFor(double rise, double width, double at = 0.1)
{
    PulseShape p;
    p.tau1 = rise / std::log(9.0);
    p.tau2 = width / std::log(10.0);
    for (int round = 0; round < 40; ++round) {
        const auto f = [&](double t) { return (1 - std::exp(-t / p.tau1)) * std::exp(-t / p.tau2); };
        const double top = p.tau1 * std::log(1 + p.tau2 / p.tau1);
        p.peak = f(top);
        const auto cross = [&](double level, double lo, double hi, bool rising) {
            for (int k = 0; k < 200; ++k) {
                const double mid = (lo + hi) / 2;
                ((f(mid) < level) == rising ? lo : hi) = mid;
            }
            return (lo + hi) / 2;
        };
        const double r10 = cross(0.1 * p.peak, 0, top, true), r90 = cross(0.9 * p.peak, 0, top, true);
        const double front = cross(at * p.peak, 0, top, true);
        const double tail = cross(at * p.peak, top, top + 50 * p.tau2, false);
        p.tau1 *= rise / (r90 - r10);
        p.tau2 *= width / (tail - front);
    }
    return p;
}

// A rail's pulse: the shape of `polarity` behind `ohm`, written as its Norton source.
std::function<void(SurgeNetlist&, const SurgeLevel&, double, const std::string&, const std::string&)> RailPulse(
    double rise, double width, double ohm, int polarity)
{
    // Fitted on the first run of the wave, not when the table is built: every movlib start
    // builds the table.
    struct Lazy {
        std::once_flag once;
        PulseShape shape;
    };
    auto lazy = std::make_shared<Lazy>();
    return [lazy, rise, width, ohm, polarity](SurgeNetlist& net, const SurgeLevel& level, double start,
                                              const std::string& out, const std::string& ref) {
        std::call_once(lazy->once, [&] { lazy->shape = ShapeFor(rise, width); });
        const PulseShape& shape = lazy->shape;
        const std::string t = Since(start);
        net.CurrentSource("PULSE", out,
                          fmt::format("{} * (1-exp(-{}/{})) * exp(-{}/{})", level.Times(polarity / shape.peak / ohm), t,
                                      G(shape.tau1), t, G(shape.tau2)),
                          ref);
        net.Resistor("RI", out, ref, ohm);
    };
}

// IEC 61000-4-4's pulse: 5 ns rise (10-90 %), 50 ns between the 50 % points, the same into
// 50 ohm and 1000 ohm since the generator is its open-circuit pulse behind 50 ohm.
constexpr double kEftRise = 5e-9, kEftWidth = 50e-9, kEftR = 50;

// `pulses` of the fast transient, `spacing` apart from `start`: the time since the latest
// pulse's start drives one pulse's shape, so the line stays short for any count. Each
// pulse's start is a breakpoint, or ngspice would step over a pulse between two others.
void AddEftPulses(SurgeNetlist& net, const SurgeLevel& level, double start, int pulses, double spacing,
                  const std::string& out, const std::string& ref)
{
    static const PulseShape shape = ShapeFor(kEftRise, kEftWidth, 0.5);
    std::string t = Since(start);
    if (pulses > 1)
        t = fmt::format("({0}-{1}*min(floor({0}/{1}),{2}))", t, G(spacing), pulses - 1);
    {
        // Corners through each pulse too, so that its steps are as fine in a burst as alone
        // whatever the largest step between pulses.
        std::string points = start > 0 ? "0 0" : "";
        for (int k = 0; k < pulses; ++k) {
            const double at = start + k * spacing;
            if (at > 0)
                points += fmt::format(" {} 0", G(at - 1e-9));
            points += fmt::format(" {} 1", G(at));
            for (const double after : {1e-9, 2e-9, 5e-9, 10e-9, 20e-9, 50e-9, 100e-9, 200e-9, 500e-9})
                points += fmt::format(" {} 0", G(at + after));
        }
        net.Raw(fmt::format("VEFTBRK eftbrk 0 PWL({})\nREFTBRK eftbrk 0 1", points));
    }
    net.CurrentSource("PULSE", out,
                      fmt::format("{} * (1-exp(-{}/{})) * exp(-{}/{})", level.Times(1 / shape.peak / kEftR), t,
                                  G(shape.tau1), t, G(shape.tau2)),
                      ref);
    net.Resistor("RI", out, ref, kEftR);
}

constexpr GeneratorLoad kOpen = GeneratorLoad::Open, kShort = GeneratorLoad::Short;
using M = WaveMeasure;
constexpr GeneratorLoad k50 = GeneratorLoad::Ohm50, k1000 = GeneratorLoad::Ohm1000;

// A figure of `nominal` with a window of +-`percent`.
WaveFigure Within(GeneratorLoad load, WaveMeasure measure, double nominal, double percent, double design,
                  const char* text)
{
    return {load, measure, nominal, nominal * (1 - percent / 100), nominal * (1 + percent / 100), design, text};
}

std::vector<SurgeWaveRow> MakeRows()
{
    std::vector<SurgeWaveRow> rows;
    rows.push_back({SurgeWave::Current8_20, "8/20", "8/20 us current", "IEC 62475", "A", SurgeSource::Current,
                    "the current source i(t) = Ip (t/3tau)^3 e^(3 - t/tau), tau = 3.911 us", 0, 100e-6, 100,
                    {Within(kShort, M::Peak, 1, 10, 1, "1 A/A +-10 %"),
                     Within(kShort, M::Front, 8e-6, 10, 8.023e-6, "8 us +-10 %"),
                     Within(kShort, M::Duration, 20e-6, 10, 19.94e-6, "20 us +-10 %"),
                     Within(kShort, M::Width118, 20e-6, 10, 19.07e-6, "20 us +-10 %")},
                    {},
                    1, false, 0, AddCurrent8_20, {}, 0, {}});
    rows.push_back({SurgeWave::CombinationWave, "cwg", "IEC 61000-4-5 combination wave 1.2/50 us, 8/20 us",
                    "IEC 61000-4-5", "V", SurgeSource::Generator,
                    "Cc 7.09 uF charged, Rs1 15.8 ohm across it, Lr 10 uH and Rm 1.02 ohm in series, Rs2 23.8 ohm "
                    "across the output",
                    2, 100e-6, 1000,
                    {Within(kOpen, M::Peak, 1, 10, 1, "1 V/V +-10 %"),
                     Within(kOpen, M::Front, 1.2e-6, 30, 1.194e-6, "1.2 us +-30 %"),
                     Within(kOpen, M::Duration, 50e-6, 20, 50.04e-6, "50 us +-20 %"),
                     Within(kOpen, M::Width, 50e-6, 20, 49.55e-6, "50 us +-20 %"),
                     Within(kShort, M::Peak, 0.5, 10, 0.5006, "0.5 A/V +-10 %"),
                     Within(kShort, M::Front, 8e-6, 20, 7.693e-6, "8 us +-20 %"),
                     Within(kShort, M::Duration, 20e-6, 20, 20.70e-6, "20 us +-20 %"),
                     Within(kShort, M::Width118, 20e-6, 20, 20.82e-6, "20 us +-20 %"),
                     {kShort, M::Undershoot, 0, 0, 0.3, 0.2030, "at most 30 %"},
                     Within(kShort, M::Impedance, 2, 10, 1.998, "2 ohm +-10 %")},
                    // UL 1449's voltage protection rating takes the combination wave at 6 kV
                    // open circuit, 3 kA short circuit.
                    {{"ul1449", 6000, "6 kV / 3 kA, UL 1449's voltage protection rating"}},
                    1, false, 0, AddCombinationWave, {}, 0, {}});
    rows.push_back({SurgeWave::Telecom10_700, "10/700", "ITU-T K.44 10/700 us", "ITU-T K.44, IEC 61000-4-5 annex A",
                    "V", SurgeSource::Generator,
                    "K.44's circuit: C1 20 uF, R1 50 ohm across it, R2 15 ohm to C2 0.2 uF, R3 25 ohm out", 40, 2e-3,
                    1000,
                    {Within(kOpen, M::Peak, 1, 10, 1, "1 V/V +-10 %"),
                     Within(kOpen, M::Front, 10e-6, 30, 9.073e-6, "10 us +-30 %"),
                     Within(kOpen, M::Duration, 700e-6, 20, 722.0e-6, "700 us +-20 %"),
                     Within(kOpen, M::Width, 700e-6, 20, 718.3e-6, "700 us +-20 %"),
                     Within(kShort, M::Peak, 0.025, 10, 0.02501, "0.025 A/V +-10 %"),
                     Within(kShort, M::Front, 5e-6, 20, 4.777e-6, "5 us +-20 %"),
                     Within(kShort, M::Duration, 320e-6, 20, 321.5e-6, "320 us +-20 %"),
                     Within(kShort, M::Width, 320e-6, 20, 319.9e-6, "320 us +-20 %"),
                     Within(kShort, M::Impedance, 40, 10, 39.98, "40 ohm +-10 %")},
                    {},
                    1, false, 0, AddTelecom10_700, {}, 0, {}});
    rows.push_back({SurgeWave::RingWave, "ring", "100 kHz ring wave (IEEE C62.41, IEC 61000-4-12)",
                    "IEEE C62.41, IEC 61000-4-12", "V", SurgeSource::Generator,
                    "(1 - e^(-t/0.533 us)) e^(-t/9.788 us) cos(2 pi 100 kHz t) behind 12 ohm", kRingR, 50e-6, 1000,
                    {Within(kOpen, M::Peak, 1, 10, 1, "1 V/V +-10 %"),
                     Within(kOpen, M::Rise, 0.5e-6, 30, 0.5000e-6, "0.5 us +-30 %"),
                     Within(kOpen, M::Frequency, 100e3, 10, 100e3, "100 kHz +-10 %"),
                     {kOpen, M::Ratio12, 0.75, 0.4, 1.1, 0.9664, "0.4 to 1.1"},
                     {kOpen, M::Ratio23, 0.6, 0.4, 0.8, 0.6001, "0.4 to 0.8"},
                     {kOpen, M::Ratio34, 0.6, 0.4, 0.8, 0.6000, "0.4 to 0.8"},
                     Within(kShort, M::Impedance, 12, 10, 12, "12 ohm +-10 %")},
                    {},
                    1, false, 0, AddRingWave, {}, 0, {}});
    // IEC 62305-1's first positive stroke: T1 10 us +-20 %, T2 350 us +-10 %, peak +-10 %,
    // Q +-20 %, W/R +-35 %; IEC 61643-11's class I test asks Q = 0.5 ms x Iimp and W/R =
    // 0.25 ms x Iimp^2 of the same impulse (the stroke's 200, 150 and 100 kA of the
    // protection levels carry 100, 75 and 50 C and 10, 5.6 and 2.5 MJ/ohm: the same ratios).
    rows.push_back({SurgeWave::Current10_350, "10/350", "10/350 us impulse current (class I)", "IEC 62305-1, IEC 61643-11",
                    "A", SurgeSource::Current,
                    "the current source of IEC 62305-1's function: i(t) = Ip/k (t/19 us)^10 / (1 + (t/19 us)^10) "
                    "e^(-t/485 us), k = 0.931",
                    0, 5e-3, 5000,
                    {Within(kShort, M::Peak, 1, 10, 1, "1 A/A +-10 %"),
                     Within(kShort, M::Front, 10e-6, 20, 9.980e-6, "10 us +-20 %"),
                     Within(kShort, M::Duration, 350e-6, 10, 356.6e-6, "350 us +-10 %"),
                     Within(kShort, M::Charge, 0.5e-3, 20, 0.5005e-3, "0.5 ms (Q = 0.5 As per kA) +-20 %"),
                     Within(kShort, M::SpecificEnergy, 0.25e-3, 35, 0.2562e-3,
                            "0.25 ms (W/R = 0.25 kJ/ohm per kA^2) +-35 %")},
                    {},
                    1, false, 0, AddCurrent10_350, {}, 0, {}});
    // ISO 7637-2 (2011) test pulses and the ISO 16750-2 load dump, test A: each a rail's
    // pulse behind its Ri. The level is |Us|, within the standard's range for the system.
    const struct {
        SurgeWave wave;
        const char* name;
        const char* title;
        const char* standard;
        int polarity;
        double ohm, rise, riseLow, riseHigh, riseDesign, width, widthLow, widthHigh, ohmLow, ohmHigh, level;
        const char* riseText;
        const char* widthText;
        const char* ohmText;
    } pulses[] = {
        {SurgeWave::Iso7637Pulse1_12V, "iso1-12v", "ISO 7637-2 pulse 1, 12 V system (Us -75 to -150 V)", "ISO 7637-2", -1,
         10, 1e-6, 0.5e-6, 1e-6, 0.8e-6, 2e-3, 1.6e-3, 2.4e-3, 9, 11, 150, "1 us +0 -0.5 us", "2 ms +-20 %",
         "10 ohm +-10 %"},
        {SurgeWave::Iso7637Pulse1_24V, "iso1-24v", "ISO 7637-2 pulse 1, 24 V system (Us -300 to -600 V)", "ISO 7637-2", -1,
         50, 3e-6, 1.5e-6, 3e-6, 2.4e-6, 1e-3, 0.8e-3, 1.2e-3, 45, 55, 600, "3 us +0 -1.5 us", "1 ms +-20 %",
         "50 ohm +-10 %"},
        {SurgeWave::Iso7637Pulse2a, "iso2a", "ISO 7637-2 pulse 2a, 12 and 24 V systems (Us +37 to +112 V)", "ISO 7637-2",
         1, 2, 1e-6, 0.5e-6, 1e-6, 0.8e-6, 50e-6, 40e-6, 60e-6, 1.8, 2.2, 112, "1 us +0 -0.5 us", "0.05 ms +-20 %",
         "2 ohm +-10 %"},
        {SurgeWave::Iso7637Pulse3a, "iso3a",
         "ISO 7637-2 pulse 3a (Us -112 to -220 V at 12 V, -150 to -300 V at 24 V)", "ISO 7637-2", -1, 50, 5e-9, 3.5e-9,
         6.5e-9, 5e-9, 150e-9, 105e-9, 195e-9, 45, 55, 220, "5 ns +-1.5 ns", "150 ns +-45 ns", "50 ohm +-10 %"},
        {SurgeWave::Iso7637Pulse3b, "iso3b", "ISO 7637-2 pulse 3b (Us +75 to +150 V at 12 V, +150 to +300 V at 24 V)",
         "ISO 7637-2", 1, 50, 5e-9, 3.5e-9, 6.5e-9, 5e-9, 150e-9, 105e-9, 195e-9, 45, 55, 150, "5 ns +-1.5 ns",
         "150 ns +-45 ns", "50 ohm +-10 %"},
        {SurgeWave::LoadDump12V, "ld-12v", "ISO 16750-2 load dump test A, 12 V system (Us 79 to 101 V)",
         "ISO 16750-2", 1, 2, 10e-3, 5e-3, 10e-3, 8e-3, 200e-3, 40e-3, 400e-3, 0.5, 4, 101, "10 ms +0 -5 ms",
         "40 to 400 ms (here 200 ms)", "0.5 to 4 ohm (here 2 ohm)"},
        {SurgeWave::LoadDump24V, "ld-24v", "ISO 16750-2 load dump test A, 24 V system (Us 151 to 202 V)",
         "ISO 16750-2", 1, 4, 10e-3, 5e-3, 10e-3, 8e-3, 200e-3, 100e-3, 350e-3, 1, 8, 202, "10 ms +0 -5 ms",
         "100 to 350 ms (here 200 ms)", "1 to 8 ohm (here 4 ohm)"},
    };
    for (const auto& p : pulses) {
        SurgeWaveRow row{p.wave, p.name, p.title, p.standard, "V", SurgeSource::Generator,
                         "the pulse (1 - e^(-t/tau1)) e^(-t/tau2) behind Ri, tau1 and tau2 set for tr and td", p.ohm, 2 * p.width,
                         p.level, {}, {}, p.polarity, true, p.riseDesign / 20,
                         RailPulse(p.riseDesign, p.width, p.ohm, p.polarity), {}, 0, {}};
        row.figures = {Within(kOpen, M::Peak, 1, 10, 1, "1 V/V +-10 %"),
                       {kOpen, M::Rise, p.rise, p.riseLow, p.riseHigh, p.riseDesign, p.riseText},
                       {kOpen, M::PulseWidth, p.width, p.widthLow, p.widthHigh, p.width, p.widthText},
                       {kShort, M::Impedance, p.ohm, p.ohmLow, p.ohmHigh, p.ohm, p.ohmText}};
        rows.push_back(std::move(row));
    }
    // IEC 61000-4-4 ed. 3 (2012): the pulse into 50 ohm (peak Voc/2 +-10 %, tr 5 ns +-30 %,
    // td 50 ns +-30 %) and into 1000 ohm (peak 1000/1050 Voc +-20 %, tr 5 ns +-30 %, td 50 ns
    // -15 ns +100 ns); the test levels 1 to 4 of the power ports; bursts of 75 pulses at 5 kHz
    // (15 ms) or 100 kHz (0.75 ms) every 300 ms; the coupling/decoupling network couples
    // through 33 nF. Ed. 2 (2004) stated the source impedance, 50 ohm +-20 %.
    SurgeWaveRow eft{SurgeWave::FastTransient, "eft", "IEC 61000-4-4 electrical fast transient 5/50 ns",
                     "IEC 61000-4-4", "V", SurgeSource::Generator,
                     "the pulse (1 - e^(-t/tau1)) e^(-t/tau2) behind 50 ohm, tau1 and tau2 set for tr 5 ns and td 50 ns",
                     kEftR, 1e-6, 1000,
                     {Within(kOpen, M::Peak, 1, 10, 1, "1 V/V +-10 %"),
                      Within(k50, M::Peak, 0.5, 10, 0.5, "0.5 V/V (Voc/2) +-10 %"),
                      Within(k50, M::Rise, 5e-9, 30, 5e-9, "5 ns +-30 %"),
                      Within(k50, M::Width, 50e-9, 30, 50e-9, "50 ns +-30 %"),
                      Within(k1000, M::Peak, 1000.0 / 1050, 20, 1000.0 / 1050, "0.952 V/V (1000/1050 Voc) +-20 %"),
                      Within(k1000, M::Rise, 5e-9, 30, 5e-9, "5 ns +-30 %"),
                      {k1000, M::Width, 50e-9, 35e-9, 150e-9, 50e-9, "50 ns -15 ns +100 ns"},
                      Within(kShort, M::Impedance, 50, 20, 50, "50 ohm +-20 % (ed. 2's source impedance)")},
                     {{"level1", 500, "0.5 kV, IEC 61000-4-4's test level 1 (power ports)"},
                      {"level2", 1000, "1 kV, test level 2"},
                      {"level3", 2000, "2 kV, test level 3"},
                      {"level4", 4000, "4 kV, test level 4"}},
                     1, false, kEftRise / 20,
                     [](SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out,
                        const std::string& ref) { AddEftPulses(net, level, start, 1, 0, out, ref); },
                     AddEftPulses, 33e-9,
                     BurstFacts{75, {5e3, 100e3}, 300e-3,
                                "75 pulses at 5 kHz (15 ms) or 100 kHz (0.75 ms), a burst every 300 ms"}};
    rows.push_back(std::move(eft));
    return rows;
}

}  // namespace

const std::vector<SurgeWaveRow>& SurgeWaves()
{
    static const std::vector<SurgeWaveRow> rows = MakeRows();
    return rows;
}

const SurgeWaveRow& WaveRow(SurgeWave wave)
{
    for (const SurgeWaveRow& row : SurgeWaves())
        if (row.wave == wave)
            return row;
    return SurgeWaves().front();
}

std::optional<SurgeWave> ParseSurgeWave(std::string_view name)
{
    const std::string lowered = AsciiLower(name);
    for (const SurgeWaveRow& row : SurgeWaves())
        if (lowered == AsciiLower(row.name))
            return row.wave;
    return std::nullopt;
}

std::string SurgeWaveNames(std::string_view separator)
{
    std::string names;
    for (const SurgeWaveRow& row : SurgeWaves()) {
        if (!names.empty())
            names += separator;
        names += row.name;
    }
    return names;
}

std::string SurgeLevel::Times(double factor) const
{
    if (parameter.empty())
        return G(value * factor);
    return fmt::format("{{{}*{}}}", parameter, G(factor));
}

std::string GeneratorName(const SurgeWaveRow& row)
{
    std::string name = "SURGE_";
    for (const char c : std::string(row.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '_';
    return name;
}

namespace {

// LTspice's manual writes a behavioural source as "Bnnn n1 n2 I=<expression>".
std::string InLtspiceForm(const std::string& netlist)
{
    std::string text;
    std::size_t from = 0;
    while (from < netlist.size()) {
        const std::size_t end = netlist.find('\n', from);
        std::string line = netlist.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? netlist.size() : end + 1;
        if (!line.empty() && (line[0] == 'B' || line[0] == 'b'))
            if (const std::size_t at = line.find(" I = "); at != std::string::npos)
                line.replace(at, 5, " I=");
        text += line + "\n";
    }
    return text;
}

}  // namespace

std::string GeneratorLibrary(SpiceFlavour flavour)
{
    const bool lt = flavour == SpiceFlavour::Ltspice;
    std::string text = fmt::format(
        "* Surge generators for {}, one subcircuit per wave: pins OUT and RET, the parameter LEVEL\n"
        "* in the wave's unit (a current's peak in A, else the open-circuit peak in V); the surge\n"
        "* starts at t = 0 from 0 V. Written by movlib from the table its surge bench runs.\n",
        lt ? "LTspice" : "ngspice");
    for (const SurgeWaveRow& row : SurgeWaves()) {
        SurgeNetlist net;
        row.add(net, SurgeLevel{0, "LEVEL"}, 0, "OUT", "RET");
        const std::string name = GeneratorName(row);
        std::string notes;
        if (row.polarity < 0)
            notes += ", the pulse's magnitude (it goes negative)";
        if (row.burst.pulses > 0)
            notes += fmt::format("; one pulse of a burst of {}", row.burst.text);
        if (row.step > 0)
            notes += fmt::format("\n* Its figures were measured with a largest time step of {} s", G(row.step));
        text += fmt::format("\n* {} ({}); LEVEL in {}{}\n* {}\n.subckt {} OUT RET params: LEVEL={}\n{}.ends {}\n",
                            row.title, row.standard, row.unit, notes, row.network, name, G(row.defaultLevel),
                            lt ? InLtspiceForm(net.Text()) : net.Text(), name);
    }
    return text;
}

std::optional<double> NamedLevelOf(const SurgeWaveRow& row, std::string_view name)
{
    const std::string lowered = AsciiLower(name);
    for (const NamedLevel& level : row.namedLevels)
        if (lowered == AsciiLower(level.name))
            return level.level;
    return std::nullopt;
}

double SurgeCurrent(double peak, double time)
{
    if (!(time > 0))
        return 0;
    const double x = time / (3 * kSurgeTau);
    return peak * x * x * x * std::exp(3 - time / kSurgeTau);
}

const char* DescribeLoad(GeneratorLoad load)
{
    switch (load) {
    case GeneratorLoad::Open: return "open circuit";
    case GeneratorLoad::Short: return "short circuit";
    case GeneratorLoad::Ohm50: return "into 50 ohm";
    case GeneratorLoad::Ohm1000: return "into 1000 ohm";
    }
    return "";
}

double LoadResistance(GeneratorLoad load)
{
    switch (load) {
    case GeneratorLoad::Open: return std::numeric_limits<double>::infinity();
    case GeneratorLoad::Short: return 0;
    case GeneratorLoad::Ohm50: return 50;
    case GeneratorLoad::Ohm1000: return 1000;
    }
    return 0;
}

const char* DescribeMeasure(const WaveFigure& figure)
{
    const bool open = figure.load == GeneratorLoad::Open;
    switch (figure.measure) {
    case WaveMeasure::Peak: return "peak / level";
    case WaveMeasure::Front: return open ? "front 1.67 (t90 - t30)" : "front 1.25 (t90 - t10)";
    case WaveMeasure::Duration: return "duration, virtual origin to half value";
    case WaveMeasure::Width: return "duration, 50 % to 50 %";
    case WaveMeasure::Width118: return "duration, 1.18 x 50 % to 50 % (IEC 61000-4-5 ed. 3)";
    case WaveMeasure::Impedance: return "Voc/Isc";
    case WaveMeasure::Undershoot: return "undershoot";
    case WaveMeasure::Rise: return "rise 10 % to 90 %";
    case WaveMeasure::Frequency: return "frequency";
    case WaveMeasure::Ratio12: return "Pk2/Pk1";
    case WaveMeasure::Ratio23: return "Pk3/Pk2";
    case WaveMeasure::Ratio34: return "Pk4/Pk3";
    case WaveMeasure::Charge: return "charge Q / Ipeak";
    case WaveMeasure::SpecificEnergy: return "specific energy W/R / Ipeak^2";
    case WaveMeasure::PulseWidth: return "td, 10 % to 10 %";
    }
    return "";
}
