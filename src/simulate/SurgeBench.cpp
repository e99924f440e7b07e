#include "SurgeBench.h"

#include "AsciiCase.h"
#include "ModelCurve.h"
#include "NumberText.h"
#include "SpiceFlavour.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// Nine significant digits, used for deck values and for texts alike. Names built from it, such as
// a line's, therefore keep no more than nine digits of the number.
std::string G(double value) { return fmt::format("{:.9g}", value); }

// 18 uF, 0.8 mH, 10 uH: the value with the prefix that puts it between 1 and 1000.
std::string Si(double value, const char* unit)
{
    static const struct {
        double scale;
        const char* prefix;
    } prefixes[] = {{1, ""}, {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}};
    // The first scale not above the magnitude wins: 18e-6 F becomes 18 uF and 0.8e-3 H, being
    // below 1e-3, becomes 800 uH. The last entry takes whatever is smaller, 0 included, so the
    // loop always returns.
    for (const auto& p : prefixes)
        if (std::fabs(value) >= p.scale || p.scale == 1e-9)
            return fmt::format("{:.4g} {}{}", value / p.scale, p.prefix, unit);
    return fmt::format("{:.4g} {}", value, unit);
}

// sources have no breakpoints of their own. Not part of the circuit.
std::string BreakpointAt(double start)
{
    // The 1 ohm resistor loads the source so that the node is not left hanging. Nothing else
    // connects to brk.
    return fmt::format("VBREAK brk 0 PWL(0 0 {} 0 {} 1)\nRBREAK brk 0 1\n", G(start), G(start + 1e-9));
}

// The control section: every column in binary rows, whatever a .spiceinit sets (a long
// run's text would cost ngspice a third of the run).
std::string Control(double step, double stop, double maxStep, const std::vector<std::string>& columns)
{
    std::string text = ".control\nset filetype=binary\n";
    text += fmt::format("tran {} {} 0 {}\n", G(step), G(stop), G(maxStep));
    std::string names;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        text += fmt::format("let c{} = {}\n", k, columns[k]);
        names += fmt::format(" c{}", k);
    }
    text += fmt::format("write {}{}\nquit\n.endc\n.end\n", kNgspiceDataFile, names);
    return text;
}

// Runs deck and returns its rows of `columns` numbers (time first), at least two of them and
// every number finite; false with run failed otherwise.
bool RunRows(const std::string& deck, std::size_t columns, const NgspiceOptions& options, NgspiceRun& run,
             std::vector<std::vector<double>>& rows)
{
    std::vector<double> numbers;
    if (!RunDeckRows(deck, columns, options, run, numbers))
        return false;
    if (numbers.size() < 2 * columns) {
        run.status = NgspiceRun::Status::Failed;
        run.message = "ngspice gave no results";
        return false;
    }
    if (!std::all_of(numbers.begin(), numbers.end(), [](double x) { return std::isfinite(x); })) {
        run.status = NgspiceRun::Status::Failed;
        run.message = "ngspice gave values that are not finite";
        return false;
    }
    rows.clear();
    for (std::size_t k = 0; k < numbers.size(); k += columns)
        rows.emplace_back(numbers.begin() + static_cast<std::ptrdiff_t>(k),
                          numbers.begin() + static_cast<std::ptrdiff_t>(k + columns));
    return true;
}

// --- the bench's circuit ---------------------------------------------------------------------

struct BenchCircuit {
    SurgeNetlist net;
    const SurgeCircuit* own = nullptr;  // the engineer's circuit in place of the part alone
    SurgeForm form = SurgeForm::Simulation;
    double start = 0;  // s, the surge's start
    double stop = 0;
    double maxStep = 0;
};

// How long before the surge's start the results show.
double SurgeLead(const SurgeSetup& setup) { return 0.05 * WaveRow(setup.wave).duration; }

// The time at which the AC line's voltage has the phase: the line starts at 0 V rising.
double StartOf(const SurgeSetup& setup)
{
    switch (setup.line.kind) {
    case SurgeLine::Kind::None:
        return 0;
    case SurgeLine::Kind::Ac: {
        double phase = std::fmod(setup.phase, 360.0);
        if (phase < 0)
            phase += 360;
        return phase / 360.0 / setup.line.frequency;
    }
    case SurgeLine::Kind::Dc:
        // The rail stands at its voltage from the start, settled by the operating point: a
        // ramp would need its own settling, at a nanosecond pulse's step. The surge comes
        // after the lead the results show before it.
        return SurgeLead(setup);
    }
    return 0;
}

// The wave's duration after its last pulse's start.
double RunDuration(const SurgeSetup& setup)
{
    const SurgeWaveRow& row = WaveRow(setup.wave);
    const double repetition = RepetitionOf(setup);
    return row.duration + (setup.pulses > 1 && repetition > 0 ? (setup.pulses - 1) / repetition : 0);
}

BenchCircuit MakeBenchCircuit(const std::string& partName, const SurgeSetup& setup)
{
    BenchCircuit c;
    c.form = setup.form;
    c.start = StartOf(setup);
    const SurgeWaveRow& row = WaveRow(setup.wave);
    const double duration = RunDuration(setup);
    c.stop = c.start + duration;
    const bool line = setup.line.kind != SurgeLine::Kind::None;
    // Alone, the run is short and may be fine; on a line the lead-in is milliseconds, and
    // the surge's own breakpoint and ngspice's error control resolve it.
    c.maxStep = duration / (line ? 200.0 : 1000.0);
    SurgeNetlist& net = c.net;
    c.own = setup.circuit.get();
    if (c.own) {
        net.Raw(fmt::format("XCIRCUIT p {}", kCircuitSubckt));
    } else {
        net.Raw(fmt::format("XMOV p q {}", partName));
        net.Raw("VSENSE q 0 0");
    }

    if (row.step > 0)
        c.maxStep = std::min(c.maxStep, 50 * row.step);
    // A nanosecond wave coupled onto a line: its own step over the line's milliseconds of
    // lead-in would be millions of points; the surge's breakpoint and the part's own error
    // control resolve the pulse.
    if (line && row.coupling > 0)
        c.maxStep = std::max(c.maxStep, c.start / 20000);
    // Between a burst's pulses likewise: each pulse's start is a breakpoint.
    if (setup.pulses > 1 && RepetitionOf(setup) > 0)
        c.maxStep = std::max(c.maxStep, 1 / RepetitionOf(setup) / 400);
    // A rail's pulse on a DC rail: in series with the rail, as the battery's own pulse.
    const bool inSeries = row.inSeriesWithRail && setup.line.kind == SurgeLine::Kind::Dc;
    if (inSeries) {
        // the rail's source ends at lr; the pulse lifts l above it
    } else if (row.source == SurgeSource::Current) {
        // An ideal current source: straight into the part, on a line too.
        row.add(net, SurgeLevel{setup.level, {}}, c.start, "p", "0");
    } else {
        if (setup.pulses > 1 && row.addPulses)
            row.addPulses(net, SurgeLevel{setup.level, {}}, c.start, setup.pulses, 1 / RepetitionOf(setup), "g", "0");
        else
            row.add(net, SurgeLevel{setup.level, {}}, c.start, "g", "0");
        std::string at = "g";
        if (setup.sourceImpedance > 0) {
            net.Resistor("RSOURCE", "g", "gz", setup.sourceImpedance);
            at = "gz";
        }
        if (line)
            net.Capacitor("CCOUPLE", at, "p", CouplingCapacitanceOf(setup));
        else
            net.Resistor("RWIRE", at, "p", 1e-6);
    }
    if (line) {
        const SurgeLine& l = setup.line;
        if (l.kind == SurgeLine::Kind::Ac)
            net.VoltageSource("VLINE", "l", "0", fmt::format("SIN(0 {} {} 0 0 0)", G(l.PeakVoltage()), G(l.frequency)));
        else if (inSeries) {
            net.VoltageSource("VLINE", "lr", "0", fmt::format("DC {}", G(l.voltage)));
            row.add(net, SurgeLevel{setup.level, {}}, c.start, "l", "lr");
        } else
            net.VoltageSource("VLINE", "l", "0", fmt::format("DC {}", G(l.voltage)));
        std::string at = "l";
        if (l.resistance > 0) {
            net.Resistor("RLINE", at, l.inductance > 0 ? "ll" : "p", l.resistance);
            at = "ll";
        }
        if (l.inductance > 0)
            net.Inductor("LLINE", l.resistance > 0 ? "ll" : "l", "p", l.inductance);
        if (!(l.resistance > 0) && !(l.inductance > 0))
            net.Resistor("RLINE", "l", "p", 1e-6);
    }
    if (c.start > 0)
        net.Raw(BreakpointAt(c.start));
    return c;
}

// The part as the corner has it: V1 and V2 scaled, the model recomputed.
CMovObj Corner(const CMovObj& part, double scale)
{
    // Works on a copy. The model has to be recomputed, or the block would carry the old law with
    // the new voltages. At scale 1 this still recomputes it, so the nominal corner is treated like
    // the others.
    CMovObj corner = part;
    corner.m_dV1 *= scale;
    corner.m_dV2 *= scale;
    corner.ComputeModel();
    return corner;
}

// After the circuit's own columns: C1's voltage and the lead's current inside the part, for
// the energy they hold.
constexpr const char* kPartStoreColumns[] = {"v(xmov.2)-v(xmov.3)", "i(l.xmov.lin)"};
constexpr std::size_t kPartStoreCount = std::size(kPartStoreColumns);

// The block without the CR of its CR LF line ends.
std::string Lf(const std::string& block)
{
    std::string lines;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (!(block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n'))
            lines += block[i];
    return lines;
}

// The columns of an own circuit after the part's store: each probe, each element's sensors
// (the voltage from its first pin to the sensed one, the sensor's current) and each other
// varistor's C1 voltage and lead current.
std::vector<std::string> OwnColumns(const SurgeCircuit& own)
{
    std::vector<std::string> columns;
    for (const std::string& probe : own.probes)
        columns.push_back(CircuitNodeVector(probe, "p"));
    for (const CircuitElement& e : own.elements) {
        for (const CircuitSensor& sensor : SensorsOf(e)) {
            columns.push_back(CircuitVoltage(e.pins.front(), sensor.pin, "p"));
            columns.push_back(sensor.current);
        }
        if (e.role == CircuitElement::Role::Varistor) {
            columns.push_back(VaristorCapVoltage(e));
            columns.push_back(VaristorLeadCurrent(e));
        }
    }
    return columns;
}

std::string DeckFor(const CMovObj& corner, const BenchCircuit& c)
{
    std::vector<std::string> columns{"v(p)", "i(vsense)"};
    const CircuitElement* part = c.own ? &c.own->elements[static_cast<std::size_t>(c.own->partElement)] : nullptr;
    if (part) {
        columns = {CircuitVoltage(part->pins[0], part->pins[1], "p"), SensorsOf(*part).front().current};
    }
    for (const std::string& column : c.net.Columns())
        columns.push_back(column);
    if (part) {
        columns.push_back(VaristorCapVoltage(*part));
        columns.push_back(VaristorLeadCurrent(*part));
        for (const std::string& column : OwnColumns(*c.own))
            columns.push_back(column);
    } else {
        for (const char* column : kPartStoreColumns)
            columns.push_back(column);
    }
    std::string lines;
    if (c.form == SurgeForm::Library) {
        lines = LibraryBlockForDeck(corner) + ZeroNodeset("p");
    } else {
        lines = Lf(SimulationBlock(corner));
    }
    if (c.own) {
        for (const CMovObj& other : c.own->libraryParts)
            lines += Lf(SimulationBlock(other));
        if (c.own->usesGdt)
            lines += GdtSubcircuit();
        lines += CircuitSubcircuitText(*c.own);
    }
    return "* surge bench: " + std::string("one MOV part in a surge generator's circuit\n") + lines + c.net.Text() +
           Control(c.maxStep / 5, c.stop, c.maxStep, columns);
}

// Energies from the rows: trapezoids over ngspice's own time points.
EnergyBalance BalanceOf(const SurgeNetlist& net, const std::vector<std::vector<double>>& rows)
{
    EnergyBalance balance;
    const auto integral = [&](auto&& power) {
        double sum = 0;
        for (std::size_t k = 1; k < rows.size(); ++k)
            sum += (rows[k][0] - rows[k - 1][0]) * (power(rows[k]) + power(rows[k - 1])) / 2;
        return sum;
    };
    balance.part = integral([](const std::vector<double>& r) { return r[1] * r[2]; });
    std::size_t column = 3;
    for (const NetElement& e : net.Elements()) {
        const std::size_t at = column;
        switch (e.kind) {
        case NetElement::Kind::Resistor:
            balance.resistors += integral([&](const std::vector<double>& r) { return r[at] * r[at] / e.value; });
            column += 1;
            break;
        case NetElement::Kind::Inductor:
        case NetElement::Kind::Capacitor: {
            const double first = rows.front()[at], last = rows.back()[at];
            const double change = e.value * (last * last - first * first) / 2;
            if (e.generatorStore)
                balance.delivered -= change;
            else
                balance.stored += change;
            column += 1;
            break;
        }
        case NetElement::Kind::VoltageSource:
            // The branch current flows into the source's + node: it takes v x i.
            balance.delivered -= integral([&](const std::vector<double>& r) { return r[at] * r[at + 1]; });
            column += 2;
            break;
        case NetElement::Kind::Dissipator:
            balance.resistors += integral([&](const std::vector<double>& r) { return r[at] * r[at + 1]; });
            column += 2;
            break;
        case NetElement::Kind::CurrentProbe:
            // The probe's current leaves it at node b, at the probe's own voltage v(b).
            balance.delivered += integral([&](const std::vector<double>& r) { return r[at] * r[at + 1]; });
            column += 2;
            break;
        }
    }
    return balance;
}

// The current from which a run is past the varistor end: the end itself, or for a law
// whose alpha stays at 1 or more, its limit (where no current can be; the curve's last
// point sits just below it). The one test of "past the end" for surges and steady stress.
double PastEndCurrent(const ModelCurve& curve)
{
    if (const std::optional<double> end = curve.VaristorEndCurrent())
        return *end;
    if (const std::optional<double> limit = curve.LimitCurrent())
        return *limit * (1 - 1e-9);
    return std::numeric_limits<double>::infinity();
}

bool IsPastEnd(double current, double pastEnd) { return std::fabs(current) > pastEnd; }

// The time (s after `start`) at which |current| first passes `end`, NaN when never.
double PassedAt(const std::vector<SurgeSample>& samples, double end)
{
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].time < 0 || !IsPastEnd(samples[k].current, end))
            continue;
        if (k == 0 || samples[k - 1].time < 0)
            return std::max(samples[k].time, 0.0);
        const SurgeSample& a = samples[k - 1];
        const SurgeSample& b = samples[k];
        const double ia = std::fabs(a.current), ib = std::fabs(b.current);
        return ib == ia ? b.time : a.time + (end - ia) / (ib - ia) * (b.time - a.time);
    }
    return kNaN;
}

// The own circuit's probes and element energies from its columns (from `at` on), and its
// share of the balance. Each element's power is the sum over its sensed pins of the voltage
// from its first pin times the pin's current, integrated as the part's energy is (mean
// voltage times mean current).
void AddOwnCircuit(SurgeCorner& corner, const SurgeCircuit& own, const CMovObj& scaled,
                   const std::vector<std::vector<double>>& rows, std::size_t at, double start, double lead)
{
    for (const std::string& node : own.probes) {
        SurgeCorner::Probe probe;
        probe.node = node;
        for (const std::vector<double>& r : rows) {
            const double t = r[0] - start;
            if (t >= -lead)
                probe.voltage.push_back(r[at]);
            if (t >= 0)
                probe.peak = std::max(probe.peak, std::fabs(r[at]));
        }
        corner.probes.push_back(std::move(probe));
        ++at;
    }
    using Role = CircuitElement::Role;
    const CircuitElement& part = own.elements[static_cast<std::size_t>(own.partElement)];
    corner.elements.push_back({part.name, DescribeCircuitElement(own, part), corner.energy});
    for (const CircuitElement& e : own.elements) {
        const std::size_t first = at;
        const std::size_t sensors = e.pins.size() < 2 ? 0 : e.pins.size() - 1;
        at += 2 * sensors;
        const bool varistor = e.role == Role::Varistor;
        const std::size_t held = at;
        if (varistor)
            at += 2;
        if (e.role == Role::PartUnderTest)
            continue;
        const auto power = [&](const std::vector<double>& r, const std::vector<double>& p) {
            double sum = 0;
            for (std::size_t k = 0; k < sensors; ++k)
                sum += (r[first + 2 * k] + p[first + 2 * k]) * (r[first + 2 * k + 1] + p[first + 2 * k + 1]) / 4;
            return sum;
        };
        double whole = 0, surge = 0;
        const std::vector<double>* begin = nullptr;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const double dt = rows[k][0] - rows[k - 1][0];
            const double w = dt * power(rows[k], rows[k - 1]);
            whole += w;
            if (rows[k - 1][0] >= start) {
                surge += w;
                if (!begin)
                    begin = &rows[k - 1];
            }
        }
        double heldWhole = 0, heldSurge = 0;
        if (varistor) {
            const auto it = std::find_if(own.libraryParts.begin(), own.libraryParts.end(),
                                         [&](const CMovObj& p) { return AsciiLower(p.m_strName) == e.model; });
            // Another instance of the part under test has the corner's own C1 and lead.
            const CMovObj& of = it != own.libraryParts.end() ? *it : scaled;
            const double c = WrittenReal(of.m_dCap);
            const double l = WrittenReal(of.m_dLeadL);
            const auto holds = [&](const std::vector<double>& r) {
                return c * r[held] * r[held] / 2 + l * r[held + 1] * r[held + 1] / 2;
            };
            if (std::isfinite(c) && std::isfinite(l)) {
                heldWhole = holds(rows.back()) - holds(rows.front());
                heldSurge = begin ? holds(rows.back()) - holds(*begin) : 0;
            }
        }
        corner.elements.push_back({e.name, DescribeCircuitElement(own, e), surge - heldSurge});
        switch (e.role) {
        case Role::Storage: corner.balance.stored += whole; break;
        case Role::Source: corner.balance.delivered -= whole; break;
        default:
            corner.balance.circuit += whole - heldWhole;
            corner.balance.stored += heldWhole;
            break;
        }
    }
}

// Runs the circuit with the part and fills the corner's figures from the surge's start on;
// samples from `lead` before it.
void RunCircuit(SurgeCorner& corner, const CMovObj& scaled, const ModelCurve& curve, const BenchCircuit& circuit,
                double lead, const NgspiceOptions& options)
{
    const std::size_t store = 3 + circuit.net.Columns().size();
    const std::size_t columns =
        store + kPartStoreCount + (circuit.own ? OwnColumns(*circuit.own).size() : 0);
    std::vector<std::vector<double>> rows;
    if (!RunRows(DeckFor(scaled, circuit), columns, options, corner.run, rows)) {
        if (circuit.own) {
            const std::string at = CircuitErrorPlace(*circuit.own, corner.run.firstErrorLine);
            corner.run.message = (at.empty() ? circuit.own->path + ": " : at) + corner.run.message;
        }
        corner.run.message += fmt::format("; circuit: {}, part {}", corner.circuit, scaled.m_strName);
        if (corner.scale != 1)
            corner.run.message += fmt::format(" with V1 and V2 x {}", G(corner.scale));
        return;
    }
    corner.balance = BalanceOf(circuit.net, rows);
    const std::vector<double>* first = nullptr;
    double whole = 0;  // the part's intake over the whole run, lead-in included
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::vector<double>& r = rows[k];
        const double t = r[0] - circuit.start;
        if (k > 0)
            whole += (r[0] - rows[k - 1][0]) * (r[1] + rows[k - 1][1]) * (r[2] + rows[k - 1][2]) / 4;
        if (t >= -lead)
            corner.samples.push_back({t, r[1], r[2]});
        // The figures count from the surge's start, where a breakpoint puts a time point.
        if (t < 0)
            continue;
        if (!first)
            first = &r;
        corner.peakVoltage = std::max(corner.peakVoltage, std::fabs(r[1]));
        corner.peakCurrent = std::max(corner.peakCurrent, std::fabs(r[2]));
        if (k > 0 && rows[k - 1][0] >= circuit.start) {
            const std::vector<double>& p = rows[k - 1];
            const double dt = r[0] - p[0];
            // The mean voltage times the mean current: with ngspice's trapezoidal steps the
            // charge of C1 then sums to exactly its energy, so what it gives back cancels.
            corner.energy += dt * (r[1] + p[1]) * (r[2] + p[2]) / 4;
            corner.i2t += dt * (r[2] * r[2] + p[2] * p[2]) / 2;
        }
    }
    // What C1 and the lead hold at the end was taken in at the pins but not absorbed: it
    // leaves again. Only the change since the surge's start counts (on a line C1 starts
    // charged).
    const double c = WrittenReal(scaled.m_dCap);
    const double l = WrittenReal(scaled.m_dLeadL);
    const auto held = [&](const std::vector<double>& r) {
        return c * r[store] * r[store] / 2 + l * r[store + 1] * r[store + 1] / 2;
    };
    if (first)
        corner.energy -= held(rows.back()) - held(*first);
    // The balance's part term likewise, the energy held moved to the stored term.
    const double heldChange = held(rows.back()) - held(rows.front());
    corner.balance.part = whole - heldChange;
    corner.balance.stored += heldChange;
    corner.pastVaristorEndTime = PassedAt(corner.samples, PastEndCurrent(curve));
    corner.pastVaristorEnd = !std::isnan(corner.pastVaristorEndTime);
    if (circuit.own)
        AddOwnCircuit(corner, *circuit.own, scaled, rows, store + kPartStoreCount, circuit.start, lead);
}

// Up to 32 times the first window.
constexpr int kMaxWindowDoublings = 5;

// The first window: the wave's duration, or on a line five time constants of the loop of
// coupling capacitor, generator and line (2L/R while it rings, RC when it does not), by
// which its current is below 1 %.
double RingingWindow(const SurgeSetup& setup)
{
    const SurgeWaveRow& wave = WaveRow(setup.wave);
    double window = RunDuration(setup);
    const double c = CouplingCapacitanceOf(setup);
    // A rail's pulse in series with the rail has no coupling capacitor to ring.
    const bool inSeries = wave.inSeriesWithRail && setup.line.kind == SurgeLine::Kind::Dc;
    if (setup.line.kind == SurgeLine::Kind::None || wave.source != SurgeSource::Generator || inSeries || !(c > 0))
        return window;
    const double r = setup.line.resistance + wave.impedance + setup.sourceImpedance;
    const double l = setup.line.inductance;
    if (r > 0)
        window = std::max(window, 5 * std::max(l > 0 ? 2 * l / r : 0.0, r * c));
    return window;
}

// The part's current in the last tenth of the window is below 1 % of its peak, or below
// twice what the line alone drives through it at its peak.
bool CurrentDiedAway(const SurgeCorner& run, double window, double steadyCurrent)
{
    double tail = 0;
    for (const SurgeSample& s : run.samples)
        if (s.time >= 0.9 * window)
            tail = std::max(tail, std::fabs(s.current));
    return tail <= std::max(0.01 * run.peakCurrent, 2 * steadyCurrent);
}

SurgeCorner RunCorner(const CMovObj& part, const SurgeSetup& setup, double scale, const NgspiceOptions& options)
{
    SurgeCorner corner;
    corner.scale = scale;
    corner.circuit = DescribeSurgeCircuit(setup);
    const CMovObj scaled = Corner(part, scale);
    const ModelCurve curve(scaled);
    corner.varistorEndCurrent = curve.VaristorEndCurrent();
    if (corner.varistorEndCurrent)
        corner.varistorEndVoltage = curve.VaristorEndVoltage();
    if (setup.line.kind != SurgeLine::Kind::None)
        corner.steady = SteadyStressOf(scaled, setup.line);
    if (setup.line.kind == SurgeLine::Kind::Ac)
        corner.lostNeutral = LostNeutralStressOf(scaled);

    // The run lasts until the part's current has died away: a generator coupled onto a line
    // rings with the line's inductance long after the wave's own duration.
    BenchCircuit circuit = MakeBenchCircuit(scaled.m_strName, setup);
    circuit.stop = circuit.start + RingingWindow(setup);
    const double lead = SurgeLead(setup);
    const double floor = corner.steady.valid ? corner.steady.leakageCurrent : 0.0;
    // A rail's pulse in series with the rail is the rail's own circuit for the pulse's
    // duration; its bursts of nanosecond edges would cost seconds a doubling.
    const bool inSeries = WaveRow(setup.wave).inSeriesWithRail && setup.line.kind == SurgeLine::Kind::Dc;
    const int doublings = inSeries ? 0 : kMaxWindowDoublings;
    for (int doubling = 0;; ++doubling) {
        SurgeCorner run = corner;
        RunCircuit(run, scaled, curve, circuit, lead, options);
        if (!run.ok() || doubling == doublings || CurrentDiedAway(run, circuit.stop - circuit.start, floor)) {
            corner = std::move(run);
            corner.window = circuit.stop - circuit.start;
            const BurstFacts& burst = WaveRow(setup.wave).burst;
            corner.pulses = burst.pulses > 0 ? std::max(setup.pulses, 1) : 0;
            if (burst.pulses > 0)
                corner.burstEnergy = corner.energy * burst.pulses / corner.pulses;
            return corner;
        }
        circuit.stop = circuit.start + 2 * (circuit.stop - circuit.start);
    }
}

// The part's current at the line's voltage `v` behind `r`: v = V(I) + I r, by bisection in
// log I below the law's limit.
double CurrentAt(const ModelCurve& curve, double v, double r)
{
    if (!(v > 0))
        return 0;
    // The search runs over the logarithm because the current may lie anywhere over many decades. A
    // voltage too small for even 1e-18 A comes out as about that current.
    double lo = std::log(1e-18);
    double hi = std::log(curve.LimitCurrent() ? *curve.LimitCurrent() * (1 - 1e-12) : 1e9);
    const auto excess = [&](double lnI) {
        const double i = std::exp(lnI);
        const double vi = curve.VoltageAt(i);
        // A voltage that is not finite counts as too high, which sends the search back to lower
        // currents.
        return (std::isfinite(vi) ? vi : std::numeric_limits<double>::infinity()) + i * r - v;
    };
    // Even the highest current leaves voltage over, so that current is the answer. With a limit it
    // lies a factor 1 - 1e-12 below it, which SteadyStressOf recognises as having reached the
    // limit.
    if (excess(hi) < 0)
        return std::exp(hi);
    // Without a limit the interval is ln(1e27), about 62, and halving it to 1e-13 takes about 50
    // steps; 200 only bounds the loop. A width of 1e-13 in the logarithm is the same relative
    // error in the current.
    for (int k = 0; k < 200 && hi - lo > 1e-13; ++k) {
        const double mid = (lo + hi) / 2;
        (excess(mid) > 0 ? hi : lo) = mid;
    }
    return std::exp((lo + hi) / 2);
}

// One field of the samples at time t, linear between neighbours. Outside the range it holds the
// first or last value; without samples it is NaN. The times must ascend.
double Interpolate(const std::vector<SurgeSample>& s, double t, double SurgeSample::*field)
{
    if (s.empty())
        return kNaN;
    if (t <= s.front().time)
        return s.front().*field;
    if (t >= s.back().time)
        return s.back().*field;
    // The two returns before this leave t strictly between the first and last times, so there is a
    // sample on either side and `above - 1` exists.
    const auto above = std::lower_bound(s.begin(), s.end(), t, [](const SurgeSample& x, double v) { return x.time < v; });
    const SurgeSample& b = *above;
    const SurgeSample& a = *(above - 1);
    return b.time == a.time ? b.*field : a.*field + (t - a.time) / (b.time - a.time) * (b.*field - a.*field);
}

// A probe's voltage, sampled at the corner's sample times, at time t.
double InterpolateTrace(const std::vector<SurgeSample>& s, const std::vector<double>& v, double t)
{
    if (s.empty() || v.size() != s.size())
        return kNaN;
    if (t <= s.front().time)
        return v.front();
    if (t >= s.back().time)
        return v.back();
    const auto above = std::lower_bound(s.begin(), s.end(), t, [](const SurgeSample& x, double u) { return x.time < u; });
    const std::size_t b = static_cast<std::size_t>(above - s.begin());
    const double ta = s[b - 1].time, tb = s[b].time;
    return tb == ta ? v[b] : v[b - 1] + (t - ta) / (tb - ta) * (v[b] - v[b - 1]);
}

// The first time from index `from` on at which y passes the level in the given direction; NaN when
// it does not. With a level of 5 and values 4 at 1 s and 8 at 2 s, it gives 1 + 1/4 = 1.25 s.
double Crossing(const std::vector<double>& t, const std::vector<double>& y, double level, std::size_t from,
                bool rising)
{
    for (std::size_t k = std::max<std::size_t>(from, 1); k < t.size(); ++k) {
        // Strict on one side only: a sample exactly on the level counts once, and the two values
        // always differ, so the division below never meets 0. A curve that begins at or past the
        // level has no crossing there.
        const bool crossed = rising ? (y[k - 1] < level && y[k] >= level) : (y[k - 1] > level && y[k] <= level);
        if (crossed)
            return t[k - 1] + (level - y[k - 1]) * (t[k] - t[k - 1]) / (y[k] - y[k - 1]);
    }
    return kNaN;
}

}  // namespace

// --- lines ---------------------------------------------------------------------------------

double SurgeLine::PeakVoltage() const
{
    switch (kind) {
    case Kind::None: return 0;
    case Kind::Ac: return std::sqrt(2.0) * voltage;
    case Kind::Dc: return voltage;
    }
    return 0;
}

// Fills in a typical impedance by kind, so the text form of a line needs only voltage and
// frequency. A kind of None keeps the defaults and ignores both numbers.
SurgeLine MakeSurgeLine(SurgeLine::Kind kind, double voltage, double frequency)
{
    SurgeLine line;
    line.kind = kind;
    if (kind == SurgeLine::Kind::None)
        return line;
    line.voltage = voltage;
    line.frequency = frequency;
    if (kind == SurgeLine::Kind::Ac) {
        line.resistance = 0.4;
        line.inductance = 0.8e-3;
    } else {
        line.resistance = 0.1;
        line.inductance = 10e-6;
    }
    return line;
}

// Reads "none", "230ac", "230ac60" or "24dc", in any case; an AC line without a frequency gets 50
// Hz. Whether the frequency is in range is left to CheckSurgeSetup.
std::optional<SurgeLine> ParseSurgeLine(std::string_view text)
{
    const std::string lowered = AsciiLower(text);
    if (lowered == "none")
        return MakeSurgeLine(SurgeLine::Kind::None, 0);
    const auto number = [](std::string_view digits, double& value) {
        // The first character has to be a digit because from_chars would also take a minus sign,
        // "inf" or "nan". The whole word has to be used up as well, so "230v" is no number.
        if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front()))))
            return false;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return ec == std::errc() && ptr == digits.data() + digits.size() && std::isfinite(value) && value > 0;
    };
    for (const auto& [word, kind] : {std::pair{std::string_view("ac"), SurgeLine::Kind::Ac},
                                     std::pair{std::string_view("dc"), SurgeLine::Kind::Dc}}) {
        const std::size_t at = lowered.find(word);
        if (at == std::string::npos)
            continue;
        double voltage = 0, frequency = 50;
        if (!number(std::string_view(lowered).substr(0, at), voltage))
            return std::nullopt;
        // Both words have two letters, hence the 2. Text after "dc" is refused, since a DC line
        // has no frequency.
        const std::string_view rest = std::string_view(lowered).substr(at + 2);
        if (!rest.empty() && (kind == SurgeLine::Kind::Dc || !number(rest, frequency)))
            return std::nullopt;
        return MakeSurgeLine(kind, voltage, frequency);
    }
    return std::nullopt;
}

std::string FormatSurgeLineName(const SurgeLine& line)
{
    switch (line.kind) {
    case SurgeLine::Kind::None: return "none";
    case SurgeLine::Kind::Ac:
        // Leaves 50 Hz out because ParseSurgeLine assumes it, so a name can be read back: 230 V at
        // 60 Hz is "230ac60", at 50 Hz just "230ac".
        return line.frequency == 50 ? fmt::format("{}ac", G(line.voltage))
                                    : fmt::format("{}ac{}", G(line.voltage), G(line.frequency));
    case SurgeLine::Kind::Dc: return fmt::format("{}dc", G(line.voltage));
    }
    return "none";
}

std::string DescribeSurgeLine(const SurgeLine& line)
{
    switch (line.kind) {
    case SurgeLine::Kind::None: return "no line";
    case SurgeLine::Kind::Ac: return fmt::format("{} V AC {} Hz", G(line.voltage), G(line.frequency));
    case SurgeLine::Kind::Dc: return fmt::format("{} V DC", G(line.voltage));
    }
    return "no line";
}

// --- setups ----------------------------------------------------------------------------------

std::string CheckSurgeSetup(const SurgeSetup& setup)
{
    const SurgeWaveRow& wave = WaveRow(setup.wave);
    const bool current = wave.source == SurgeSource::Current;
    if (!std::isfinite(setup.level) || !(setup.level > 0))
        return fmt::format("the level must be a positive number of {}", current
                                                                             ? "amperes (the current's peak)"
                                                                             : "volts (the open-circuit peak)");
    if (!std::isfinite(setup.sourceImpedance) || setup.sourceImpedance < 0)
        return "the source impedance must be 0 or a positive number of ohms";
    if (current && setup.sourceImpedance > 0)
        return "the " + std::string(wave.name) + " current is an ideal current source: an impedance in series with it changes nothing; "
               "use --wave cwg for a generator with an impedance";
    if (!std::isfinite(setup.couplingCapacitance) || setup.couplingCapacitance < 0)
        return "the coupling capacitance must be 0 (the rule's) or a positive number of farads";
    if (!std::isfinite(setup.tolerance) || setup.tolerance < 0 || setup.tolerance >= 100)
        return "the tolerance must be a percentage from 0 to below 100";
    if (!std::isfinite(setup.phase))
        return "the phase must be a number of degrees";
    if (setup.pulses < 1)
        return "the count of pulses must be 1 or more";
    if (setup.pulses > 1 && wave.burst.pulses == 0)
        return "the " + std::string(wave.name) + " wave is a single surge, not a burst of pulses";
    if (setup.pulses > wave.burst.pulses && wave.burst.pulses > 0)
        return fmt::format("a burst holds {} pulses", wave.burst.pulses);
    if (!std::isfinite(setup.repetition) || setup.repetition < 0)
        return "the repetition frequency must be 0 (the wave's) or a positive number of Hz";
    // A pulse that came before the last one died away would cut it short.
    if (wave.burst.pulses > 0 && setup.repetition * wave.duration > 1)
        return fmt::format("the repetition frequency must be at most {} Hz: each pulse lasts {} s", G(1 / wave.duration),
                           G(wave.duration));
    const SurgeLine& l = setup.line;
    if (l.kind != SurgeLine::Kind::None) {
        if (!std::isfinite(l.voltage) || !(l.voltage > 0))
            return "the line's voltage must be a positive number of volts";
        if (l.kind == SurgeLine::Kind::Ac && (!std::isfinite(l.frequency) || l.frequency < 1 || l.frequency > 1e4))
            return "the line's frequency must be from 1 Hz to 10 kHz";
        if (!std::isfinite(l.resistance) || l.resistance < 0 || !std::isfinite(l.inductance) || l.inductance < 0)
            return "the line's impedance must not be negative";
    }
    if (setup.circuit && setup.form != SurgeForm::Simulation)
        return "an own circuit runs the part in its simulation form only";
    if (setup.circuit && setup.circuit->partElement < 0)
        return "the circuit is not bound to the part";
    return {};
}

double CouplingCapacitanceOf(const SurgeSetup& setup)
{
    if (setup.line.kind == SurgeLine::Kind::None)
        return 0;
    if (setup.couplingCapacitance > 0)
        return setup.couplingCapacitance;
    if (const double own = WaveRow(setup.wave).coupling; own > 0)
        return own;
    // The standard's coupling paths: line to line 18 uF; line to earth 10 ohm + 9 uF; other
    // lines 40 ohm + 0.5 uF.
    if (setup.sourceImpedance >= 40)
        return 0.5e-6;
    if (setup.sourceImpedance >= 10)
        return 9e-6;
    return 18e-6;
}

double RepetitionOf(const SurgeSetup& setup)
{
    const BurstFacts& burst = WaveRow(setup.wave).burst;
    if (burst.pulses == 0)
        return 0;
    if (setup.repetition > 0)
        return setup.repetition;
    return burst.repetitions.empty() ? 0 : burst.repetitions.front();
}

std::string DescribeSurgeCircuit(const SurgeSetup& setup)
{
    const SurgeWaveRow& wave = WaveRow(setup.wave);
    std::string text = fmt::format("{} {} {}", wave.title, G(setup.level), wave.unit);
    if (const double z = wave.impedance; z > 0)
        text += fmt::format(" ({} ohm)", G(z));
    if (setup.sourceImpedance > 0)
        text += fmt::format(" + {} ohm", G(setup.sourceImpedance));
    const std::string into = setup.circuit ? " into " + setup.circuit->path : "";
    if (setup.pulses > 1)
        text += fmt::format(", {} pulses at {} kHz", setup.pulses, G(RepetitionOf(setup) / 1e3));
    if (setup.line.kind == SurgeLine::Kind::None)
        return text + into;
    text += " on " + DescribeSurgeLine(setup.line);
    text += fmt::format(" (line {} ohm, {})", G(setup.line.resistance), Si(setup.line.inductance, "H"));
    if (setup.line.kind == SurgeLine::Kind::Ac)
        text += fmt::format(" at {} deg", G(setup.phase));
    if (wave.source != SurgeSource::Current)
        text += " through " + Si(CouplingCapacitanceOf(setup), "F");
    return text + into;
}

// --- steady state ------------------------------------------------------------------------------

SteadyStress SteadyStressOf(const CMovObj& part, const SurgeLine& line)
{
    SteadyStress stress;
    const ModelCurve curve(part);
    if (!curve.HasLaw() || line.kind == SurgeLine::Kind::None || !(line.voltage > 0))
        return stress;
    stress.valid = true;
    stress.lineVoltage = line.PeakVoltage();
    const double r = line.resistance;
    stress.leakageCurrent = CurrentAt(curve, stress.lineVoltage, r);
    stress.peakVoltage = stress.lineVoltage - stress.leakageCurrent * r;
    if (line.kind == SurgeLine::Kind::Dc) {
        stress.averagePower = stress.peakVoltage * stress.leakageCurrent;
    } else {
        // Odd in V: the mean over a quarter period is the mean over the whole.
        constexpr int kSteps = 400;
        double sum = 0;
        for (int k = 0; k < kSteps; ++k) {
            const double v = stress.lineVoltage * std::sin((k + 0.5) / kSteps * kPi / 2);
            const double i = CurrentAt(curve, v, r);
            sum += (v - i * r) * i;
        }
        stress.averagePower = sum / kSteps;
    }
    stress.pastVaristorEnd = IsPastEnd(stress.leakageCurrent, PastEndCurrent(curve));
    return stress;
}

SteadyStress LostNeutralStressOf(const CMovObj& part)
{
    return SteadyStressOf(part, MakeSurgeLine(SurgeLine::Kind::Ac, kLostNeutralVoltage));
}

// --- the bench -------------------------------------------------------------------------------

double EnergyBalance::Error() const
{
    const double accounted = part + resistors + circuit + stored;
    const double scale = std::max(std::fabs(delivered), std::fabs(accounted));
    return scale > 0 ? std::fabs(delivered - accounted) / scale : 0;
}

bool SurgeResult::ok() const
{
    // all_of is true for an empty list, so a result without corners has to be ruled out
    // separately.
    return refused.empty() && !corners.empty() &&
           std::all_of(corners.begin(), corners.end(), [](const SurgeCorner& c) { return c.ok(); });
}

bool SurgeResult::pastVaristorEnd() const
{
    return std::any_of(corners.begin(), corners.end(), [](const SurgeCorner& c) { return c.pastVaristorEnd; });
}

// The deck of the nominal corner alone, whatever the tolerance. It checks neither setup nor part,
// so CheckSurgeSetup and WhyNotInSimulationForm come first, as in RunSurgeBench.
std::string MakeSurgeBenchDeck(const CMovObj& part, const SurgeSetup& setup)
{
    CMovObj copy = part;
    copy.ComputeModel();
    return DeckFor(copy, MakeBenchCircuit(copy.m_strName, setup));
}

namespace {

// A generator that cannot drive even the part's low data-sheet current leaves no surge to
// judge (1e308 ohm in series gave a clamp of 5e-299 V). Its short-circuit current bounds the
// current through the part from above.
std::string NoSurgeReason(const CMovObj& part, const SurgeSetup& setup)
{
    const SurgeWaveRow& wave = WaveRow(setup.wave);
    if (wave.source == SurgeSource::Current)
        return {};
    const double impedance = wave.impedance + setup.sourceImpedance;
    const double shortCircuit = setup.level / impedance;
    const double i1 = std::abs(part.m_dI1);
    if (!(impedance > 0) || shortCircuit >= i1)
        return {};
    return fmt::format("the generator drives at most {:.3g} A into a short circuit ({:.6g} V behind {:.6g} ohm), below "
                       "the part's I1 of {:.3g} A: that leaves no surge to judge; lower the source impedance or raise "
                       "the level",
                       shortCircuit, setup.level, impedance, i1);
}

}  // namespace

SurgeCorner RunSurgeCorner(const CMovObj& part, const SurgeSetup& setup, double scale, const NgspiceOptions& options)
{
    return RunCorner(part, setup, scale, options);
}

SurgeResult RunSurgeBench(const CMovObj& part, const SurgeSetup& setup, const NgspiceOptions& options)
{
    SurgeResult result;
    result.refused = CheckSurgeSetup(setup);
    if (result.refused.empty() && setup.form == SurgeForm::Simulation) {
        // The form writes every line of the texts as a comment, so any text may go in.
        if (std::string why = WhyNotInSimulationForm(part); !why.empty())
            result.refused = "the part is not in the simulation form: " + why;
    } else if (result.refused.empty()) {
        const ModelCurve curve(part);
        result.refused = curve.HasLaw() ? CheckTextsForDeck(part) : curve.WhyNoLaw();
    }
    if (result.refused.empty())
        result.refused = NoSurgeReason(part, setup);
    if (!result.refused.empty())
        return result;
    std::vector<double> scales{1};
    if (setup.tolerance > 0)
        scales = {1 - setup.tolerance / 100, 1, 1 + setup.tolerance / 100};
    // The corners are independent runs: side by side.
    std::vector<std::future<SurgeCorner>> runs;
    for (const double scale : scales)
        runs.push_back(std::async(std::launch::async, [&, scale] { return RunCorner(part, setup, scale, options); }));
    for (auto& run : runs)
        result.corners.push_back(run.get());
    for (std::size_t k = 0; k < result.corners.size(); ++k) {
        const SurgeCorner& c = result.corners[k];
        if (c.ok() && (result.worstClamp < 0 || c.peakVoltage > result.corners[result.worstClamp].peakVoltage))
            result.worstClamp = static_cast<int>(k);
        if (c.steady.valid && (result.worstLeakage < 0 ||
                               c.steady.leakageCurrent > result.corners[result.worstLeakage].steady.leakageCurrent))
            result.worstLeakage = static_cast<int>(k);
    }
    if (result.pastVaristorEnd())
        result.advice = kVaristorEndAdvice;
    return result;
}

SurgeCorner SimulateSurge(const CMovObj& part, double peak, const NgspiceOptions& options)
{
    SurgeSetup setup;
    setup.wave = SurgeWave::Current8_20;
    setup.level = peak;
    setup.form = SurgeForm::Library;
    SurgeResult result = RunSurgeBench(part, setup, options);
    if (!result.refused.empty()) {
        SurgeCorner refused;
        refused.run.status = NgspiceRun::Status::Failed;
        refused.run.message = result.refused;
        return refused;
    }
    return std::move(result.corners.front());
}

double SurgePeak(const CMovObj& part) { return WrittenReal(part.m_dI2); }

// --- the part's other stresses -----------------------------------------------------------------

const char* DescribeStressCircuit(StressCircuit circuit)
{
    switch (circuit) {
    case StressCircuit::AcLine: return "230 V AC 50 Hz (line 0.4 ohm, 0.8 mH) for 100 ms";
    case StressCircuit::LostNeutral: return "400 V AC 50 Hz, a lost neutral (line 0.4 ohm, 0.8 mH) for 100 ms";
    case StressCircuit::RailSwitchOn: return "24 V DC rail (0.1 ohm) switched through 10 uH onto 10 uF";
    case StressCircuit::CoilSwitchOff: return "24 V through a 100 mH coil of 24 ohm, switched off at 20 ms";
    }
    return "";
}

SurgeCorner RunStressCircuit(const CMovObj& part, StressCircuit kind, const NgspiceOptions& options)
{
    SurgeCorner corner;
    corner.circuit = DescribeStressCircuit(kind);
    const CMovObj scaled = Corner(part, 1);
    if (std::string why = WhyNotInSimulationForm(scaled); !why.empty()) {
        corner.run.status = NgspiceRun::Status::Failed;
        corner.run.message = "the part is not in the simulation form: " + why;
        return corner;
    }
    const ModelCurve curve(scaled);
    corner.varistorEndCurrent = curve.VaristorEndCurrent();
    if (corner.varistorEndCurrent)
        corner.varistorEndVoltage = curve.VaristorEndVoltage();

    BenchCircuit c;
    SurgeNetlist& net = c.net;
    net.Raw(fmt::format("XMOV p q {}", scaled.m_strName));
    net.Raw("VSENSE q 0 0");
    switch (kind) {
    case StressCircuit::AcLine:
    case StressCircuit::LostNeutral: {
        const SurgeLine line = MakeSurgeLine(SurgeLine::Kind::Ac, kind == StressCircuit::AcLine ? 230 : kLostNeutralVoltage);
        net.VoltageSource("VLINE", "l", "0", fmt::format("SIN(0 {} 50 0 0 0)", G(line.PeakVoltage())));
        net.Resistor("RLINE", "l", "ll", line.resistance);
        net.Inductor("LLINE", "ll", "p", line.inductance);
        c.stop = 100e-3;
        c.maxStep = 20e-6;
        break;
    }
    case StressCircuit::RailSwitchOn:
        // The switch closes at 10 us, so the run starts with everything at 0 V.
        net.VoltageSource("VRAIL", "l", "0", "PWL(0 0 10u 0 11u 24)");
        net.Resistor("RRAIL", "l", "ll", 0.1);
        net.Inductor("LRAIL", "ll", "p", 10e-6);
        net.Capacitor("CRAIL", "p", "0", 10e-6);
        c.stop = 2e-3;
        c.maxStep = 0.5e-6;
        break;
    case StressCircuit::CoilSwitchOff:
        net.VoltageSource("VSUPPLY", "s", "0", "PWL(0 0 1u 24)");
        net.Raw("VOFF off 0 PWL(0 0 20m 0 20.001m 1)\nROFF_CTL off 0 1");
        net.Switch("SWITCH", "s", "p", "off", 1e3, 1e-9);
        net.Resistor("RCOIL", "p", "pl", 24);
        net.Inductor("LCOIL", "pl", "0", 100e-3);
        c.stop = 30e-3;
        c.maxStep = 5e-6;
        break;
    }
    RunCircuit(corner, scaled, curve, c, 0, options);
    return corner;
}

// --- generators alone --------------------------------------------------------------------------

GeneratorRun SimulateGenerator(SurgeWave wave, double level, GeneratorLoad load, double sourceImpedance,
                               const NgspiceOptions& options)
{
    GeneratorRun result;
    const SurgeWaveRow& row = WaveRow(wave);
    if (row.source == SurgeSource::Current && load == GeneratorLoad::Open) {
        result.run.status = NgspiceRun::Status::Failed;
        result.run.message = "an ideal current source has no open-circuit voltage";
        return result;
    }
    SurgeNetlist net;
    row.add(net, SurgeLevel{level, {}}, 0, "g", "0");
    std::string out = "g";
    if (sourceImpedance > 0) {
        net.Resistor("RSOURCE", "g", "gz", sourceImpedance);
        out = "gz";
    }
    std::vector<std::string> columns{"v(" + out + ")"};
    if (load == GeneratorLoad::Short) {
        net.Raw("VSHORT " + out + " 0 0");
        columns.push_back("i(vshort)");
    } else {
        // An open circuit is 1 Gohm, for the matrix to have a path to ground.
        const double ohm = load == GeneratorLoad::Open ? 1e9 : LoadResistance(load);
        net.Raw(fmt::format("RLOAD {} 0 {}", out, G(ohm)));
        columns.push_back(fmt::format("v({})/{}", out, G(ohm)));
    }
    const double duration = row.duration;
    const double step = row.step > 0 ? row.step : duration / 20000;
    const std::string deck = "* a surge generator alone\n" + net.Text() +
                             Control(step, duration, step, columns);
    std::vector<std::vector<double>> rows;
    if (!RunRows(deck, 3, options, result.run, rows))
        return result;
    for (const auto& r : rows) {
        result.time.push_back(r[0]);
        result.voltage.push_back(r[1]);
        result.current.push_back(r[2]);
    }
    return result;
}

ImpulseFigures MeasureImpulse(const std::vector<double>& time, const std::vector<double>& value, double low)
{
    ImpulseFigures figures;
    if (time.size() < 3 || time.size() != value.size())
        return figures;
    const auto peak = std::max_element(value.begin(), value.end());
    const auto trough = std::min_element(value.begin(), value.end());
    figures.peak = *peak;
    const std::size_t at = static_cast<std::size_t>(peak - value.begin());
    const double tLow = Crossing(time, value, low * figures.peak, 0, true);
    const double t90 = Crossing(time, value, 0.9 * figures.peak, 0, true);
    figures.front = (t90 - tLow) / (0.9 - low);
    const double origin = tLow - low * figures.front;
    const double tail50 = Crossing(time, value, 0.5 * figures.peak, at, false);
    figures.duration = tail50 - origin;
    figures.width = tail50 - Crossing(time, value, 0.5 * figures.peak, 0, true);
    figures.undershoot = *trough < 0 ? -*trough / figures.peak : 0;
    return figures;
}

RingFigures MeasureRing(const std::vector<double>& time, const std::vector<double>& value)
{
    RingFigures figures;
    if (time.size() < 3 || time.size() != value.size())
        return figures;
    // The extremes between zero crossings: Pk1, Pk2, ...
    std::vector<double> peaks, zeros;
    // The largest value by magnitude since the last zero crossing, with its sign. It becomes a
    // peak only once the next crossing closes the half wave, so one the run cuts off is not
    // counted.
    double extreme = 0;
    for (std::size_t k = 1; k < value.size(); ++k) {
        if (std::fabs(value[k]) > std::fabs(extreme))
            extreme = value[k];
        // Leaving zero is not a crossing, only reaching or passing it: the start at 0 does not
        // count, and a sample of exactly 0 counts once.
        if ((value[k - 1] > 0 && value[k] <= 0) || (value[k - 1] < 0 && value[k] >= 0)) {
            zeros.push_back(time[k - 1] + value[k - 1] * (time[k] - time[k - 1]) / (value[k - 1] - value[k]));
            peaks.push_back(extreme);
            extreme = 0;
        }
    }
    if (peaks.empty())
        return figures;
    figures.peak = peaks.front();
    // Looks for rising crossings, so the first half wave has to be positive, as the ring
    // generator's is.
    figures.rise = Crossing(time, value, 0.9 * figures.peak, 0, true) - Crossing(time, value, 0.1 * figures.peak, 0, true);
    // Three successive zeros span one whole period, two half waves.
    if (zeros.size() >= 3)
        figures.frequency = 1 / (zeros[2] - zeros[0]);
    // At most three ratios, each peak's magnitude over that of the one before it.
    for (std::size_t k = 1; k < peaks.size() && k < 4; ++k)
        figures.ratios.push_back(std::fabs(peaks[k] / peaks[k - 1]));
    return figures;
}

const GeneratorRun& GeneratorRuns::Of(GeneratorLoad load) const
{
    switch (load) {
    case GeneratorLoad::Open: return open;
    case GeneratorLoad::Short: return shorted;
    case GeneratorLoad::Ohm50: return ohm50;
    case GeneratorLoad::Ohm1000: return ohm1000;
    }
    return open;
}

GeneratorRun& GeneratorRuns::Of(GeneratorLoad load)
{
    return const_cast<GeneratorRun&>(static_cast<const GeneratorRuns&>(*this).Of(load));
}

double MeasureFigure(const SurgeWaveRow& row, const WaveFigure& figure, const GeneratorRuns& runs, double level)
{
    if (row.polarity < 0) {
        // A negative pulse's figures are those of its magnitude.
        GeneratorRuns flipped = runs;
        for (GeneratorRun* r : {&flipped.open, &flipped.shorted, &flipped.ohm50, &flipped.ohm1000}) {
            for (double& v : r->voltage)
                v = -v;
            for (double& i : r->current)
                i = -i;
        }
        SurgeWaveRow positive = row;
        positive.polarity = 1;
        return MeasureFigure(positive, figure, flipped, level);
    }
    const GeneratorRun& open = runs.open;
    const GeneratorRun& shorted = runs.shorted;
    // A voltage across the load, but into a short its current.
    const bool isOpen = figure.load != GeneratorLoad::Short;
    const GeneratorRun& run = runs.Of(figure.load);
    const std::vector<double>& value = isOpen ? run.voltage : run.current;
    if (!run.run.ok() || value.size() < 3)
        return kNaN;
    // A voltage's front runs from 30 %, a current's from 10 %.
    const bool oscillation = (figure.measure == WaveMeasure::Rise && row.wave == SurgeWave::RingWave) ||
                             figure.measure == WaveMeasure::Frequency ||
                             figure.measure == WaveMeasure::Ratio12 || figure.measure == WaveMeasure::Ratio23 ||
                             figure.measure == WaveMeasure::Ratio34;
    if (oscillation) {
        const RingFigures f = MeasureRing(run.time, value);
        const auto ratio = [&](std::size_t k) { return k < f.ratios.size() ? f.ratios[k] : kNaN; };
        switch (figure.measure) {
        case WaveMeasure::Rise: return f.rise;
        case WaveMeasure::Frequency: return f.frequency;
        case WaveMeasure::Ratio12: return ratio(0);
        case WaveMeasure::Ratio23: return ratio(1);
        case WaveMeasure::Ratio34: return ratio(2);
        default: return kNaN;
        }
    }
    const ImpulseFigures f = MeasureImpulse(run.time, value, isOpen ? 0.3 : 0.1);
    switch (figure.measure) {
    case WaveMeasure::Peak: return f.peak / level;
    case WaveMeasure::Front: return f.front;
    case WaveMeasure::Duration: return f.duration;
    case WaveMeasure::Width: return f.width;
    case WaveMeasure::Width118: return 1.18 * f.width;
    case WaveMeasure::Undershoot: return f.undershoot;
    case WaveMeasure::Rise:
        return Crossing(run.time, value, 0.9 * f.peak, 0, true) - Crossing(run.time, value, 0.1 * f.peak, 0, true);
    case WaveMeasure::PulseWidth: {
        const std::size_t top = static_cast<std::size_t>(std::max_element(value.begin(), value.end()) - value.begin());
        return Crossing(run.time, value, 0.1 * f.peak, top, false) - Crossing(run.time, value, 0.1 * f.peak, 0, true);
    }
    case WaveMeasure::Charge:
    case WaveMeasure::SpecificEnergy: {
        const bool squared = figure.measure == WaveMeasure::SpecificEnergy;
        double sum = 0;
        for (std::size_t k = 1; k < run.time.size(); ++k) {
            const double a = value[k - 1], b = value[k];
            sum += (run.time[k] - run.time[k - 1]) * (squared ? (a * a + b * b) : (a + b)) / 2;
        }
        return sum / (squared ? level * level : level);
    }
    case WaveMeasure::Impedance: {
        if (!open.run.ok() || !shorted.run.ok())
            return kNaN;
        // An oscillation's first peak, an impulse's largest value.
        const bool ring = row.wave == SurgeWave::RingWave;
        const double v = ring ? MeasureRing(open.time, open.voltage).peak : MeasureImpulse(open.time, open.voltage, 0.3).peak;
        const double i = ring ? MeasureRing(shorted.time, shorted.current).peak
                              : MeasureImpulse(shorted.time, shorted.current, 0.1).peak;
        return v / i;
    }
    default: return kNaN;
    }
}

// --- CSV ---------------------------------------------------------------------------------------

std::string SurgeCsv(const SurgeResult& result)
{
    std::string text = "time_s";
    const bool several = result.corners.size() > 1;
    for (const SurgeCorner& c : result.corners) {
        const std::string suffix = several ? "_" + G(c.scale) : "";
        text += ",voltage_V" + suffix + ",current_A" + suffix;
        for (const SurgeCorner::Probe& p : c.probes)
            text += ",v_" + p.node + "_V" + suffix;
    }
    text += '\n';
    if (result.corners.empty())
        return text;
    std::size_t row = 0;
    for (const SurgeSample& s : result.corners.front().samples) {
        // ngspice's times carry float noise (9.999999960041972e-11 for 0.1 ns): to the
        // femtosecond, far below any step it takes.
        text += fmt::format("{:.12g}", std::round(s.time * 1e15) / 1e15);
        for (std::size_t k = 0; k < result.corners.size(); ++k) {
            const std::vector<SurgeSample>& samples = result.corners[k].samples;
            if (k == 0)
                text += fmt::format(",{},{}", s.voltage, s.current);
            else
                text += fmt::format(",{},{}", Interpolate(samples, s.time, &SurgeSample::voltage),
                                    Interpolate(samples, s.time, &SurgeSample::current));
            for (const SurgeCorner::Probe& p : result.corners[k].probes)
                text += fmt::format(",{}", k == 0 && row < p.voltage.size() ? p.voltage[row]
                                                                            : InterpolateTrace(samples, p.voltage, s.time));
        }
        ++row;
        text += '\n';
    }
    return text;
}
