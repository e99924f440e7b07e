#pragma once

#include "MovObj.h"
#include "Ngspice.h"
#include "SurgeCircuit.h"
#include "SurgeWaves.h"

#include <memory>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The surge bench: a part, in its simulation form, put through a standard surge generator
// in ngspice, alone or across a mains or DC line. Every call blocks (one ngspice run per
// corner, each with the options' timeout) and is safe from several threads at once. No Qt.

// ---------------------------------------------------------------------------------------
// The line the part sits across, behind the line's impedance.
struct SurgeLine {
    enum class Kind { None, Ac, Dc };
    Kind kind = Kind::None;
    double voltage = 0;      // V: rms for AC, the rail for DC
    double frequency = 50;   // Hz, AC only
    double resistance = 0;   // ohm, the line impedance's resistance
    double inductance = 0;   // H, the line impedance's inductance
    // The line's peak voltage: sqrt(2) x rms for AC, the rail for DC, 0 for none.
    double PeakVoltage() const;
};

// A line with the default impedance for its kind: AC 0.4 ohm + 0.8 mH (the reference
// impedance of a public low-voltage network's phase, 0.4 + j0.25 ohm at 50 Hz), DC 0.1 ohm
// + 10 uH.
SurgeLine MakeSurgeLine(SurgeLine::Kind kind, double voltage, double frequency = 50);
// "none", "230ac", "120ac60" (rms and frequency), "24dc", "48.5dc" (any case); the default
// impedance of its kind. nullopt for anything else, a zero or negative voltage among it.
std::optional<SurgeLine> ParseSurgeLine(std::string_view text);
// The text ParseSurgeLine reads back: "none", "230ac", "120ac60", "24dc".
std::string FormatSurgeLineName(const SurgeLine& line);
// What a user reads: "230 V AC 50 Hz", "24 V DC", "no line".
std::string DescribeSurgeLine(const SurgeLine& line);

// ---------------------------------------------------------------------------------------
// The part's block a run takes: the simulation form (what converges in every generator
// circuit, see SpiceFlavour.h), or the block as the library file holds it (what `movlib
// check --surge` checks; it starts from 0 V with a .nodeset, and converges under a current).
enum class SurgeForm { Simulation, Library };

// One bench run's choices.
struct SurgeSetup {
    SurgeWave wave = SurgeWave::CombinationWave;
    double level = 1000;            // in the wave's unit: V open-circuit peak, or A peak of a current
    SurgeForm form = SurgeForm::Simulation;
    SurgeLine line;                 // Kind::None: the generator alone on the part
    double phase = 90;              // degrees of the AC line's voltage at the surge's start
    double sourceImpedance = 0;     // ohm added between generator and part (the standard's 10 or 40)
    // The coupling capacitor between generator and a line, in F; 0 picks the wave's own
    // coupling network (33 nF for the fast transient) or else the combination wave's rule:
    // 18 uF with no added impedance, 9 uF with 10 ohm or more, 0.5 uF with 40 ohm or more.
    double couplingCapacitance = 0;
    double tolerance = 0;           // percent on V1 and V2: 0 one corner, else three
    // The engineer's own circuit between the generator (and line) and ground, bound to the
    // part (BindSurgeCircuit); none: the part alone. Only with the simulation form.
    std::shared_ptr<const SurgeCircuit> circuit;
    // A burst wave's pulses run in a row at `repetition` Hz (0: the wave's first, 5 kHz for
    // the fast transient); 1 runs one pulse, whose energy the burst's count scales.
    int pulses = 1;
    double repetition = 0;
};
// The repetition frequency a setup's pulses run at, Hz; 0 for a wave that is no burst.
double RepetitionOf(const SurgeSetup& setup);

// Why a setup cannot be run ("the level must be a positive number of volts", ...); empty
// when it can.
std::string CheckSurgeSetup(const SurgeSetup& setup);
// The coupling capacitance a setup uses (its own, or the rule's), F; 0 when no line.
double CouplingCapacitanceOf(const SurgeSetup& setup);
// A line naming the circuit, for results and error messages:
// "IEC 61000-4-5 combination wave 2000 V (2 ohm) on 230 V AC 50 Hz at 90 deg through 18 uF".
std::string DescribeSurgeCircuit(const SurgeSetup& setup);

// ---------------------------------------------------------------------------------------
// Steady-state stress of a part across a line (no surge), from the model's law: the part
// behind the line's resistance. The line's inductance is left out: exact while the part
// leaks (the 100 ms mains run of the bench agrees to 0.1 %); where the part conducts
// amperes on the line, its reactance lowers the real figures below these.
struct SteadyStress {
    double lineVoltage = 0;     // V, peak of the line
    double peakVoltage = 0;     // V across the part at the line's peak
    double leakageCurrent = 0;  // A through the part at the line's peak
    double averagePower = 0;    // W, averaged over a period (AC) or constant (DC)
    // The part's current at the line's peak lies beyond the varistor end or the law's
    // limit: the figures then are the law's, not a varistor's.
    bool pastVaristorEnd = false;
    bool valid = false;         // false when the model is unusable or there is no line
};
SteadyStress SteadyStressOf(const CMovObj& part, const SurgeLine& line);
// The lost-neutral case: the part of a 230 V phase across 400 V AC, 50 Hz.
SteadyStress LostNeutralStressOf(const CMovObj& part);
inline constexpr double kLostNeutralVoltage = 400;

// ---------------------------------------------------------------------------------------
// The energy balance of a run: what the generator and line delivered against what the part,
// the resistors and the change of stored energy account for.
struct EnergyBalance {
    double delivered = 0;   // J, by the generator and the line
    double part = 0;        // J absorbed by the part: v x i at its pins less what its C1 and lead
                            // hold more at the end
    double resistors = 0;   // J in the generator's, the coupling's and the line's resistors
    double stored = 0;      // J, the change of energy in capacitors and inductors, the part's C1
                            // and lead among them
    double circuit = 0;     // J absorbed by the own circuit's other elements (its capacitors,
                            // inductors and varistors' C1 and lead in stored, its sources in
                            // delivered)
    // |delivered - (part + resistors + circuit + stored)| / delivered.
    double Error() const;
};

// One corner: the part with V1 and V2 scaled by `scale`.
struct SurgeCorner {
    double scale = 1;
    NgspiceRun run;             // for anything but Ok, the message names the circuit and
                                // holds ngspice's own first error line
    std::string circuit;        // DescribeSurgeCircuit of the setup
    std::vector<SurgeSample> samples;  // t (s, 0 = surge start), V across the part, I into it
    double peakVoltage = 0;     // V, the peak clamping voltage (largest |V| after the surge starts)
    double peakCurrent = 0;     // A, largest |I| after the surge starts
    double energy = 0;          // J absorbed by the part from the surge's start on: v x i at its
                                // pins less what C1 and the lead hold more at the end
    double window = 0;          // s the run lasted from the surge's start: the wave's duration,
                                // doubled until the part's current had died away
    double i2t = 0;             // A^2 s, the integral of I^2 from the surge's start on
    // A burst wave's: J, a whole burst's energy, the energy of the pulses run scaled to the
    // burst's count (one pulse run: x 75 for the fast transient); 0 for a single surge.
    double burstEnergy = 0;
    int pulses = 0;             // the burst's pulses this run simulated; 0 for a single surge
    // The current went past the varistor end (where the law's local alpha falls below 1;
    // beyond, the law no longer describes a varistor) and when that happened (s after the
    // surge's start; NaN when it did not).
    bool pastVaristorEnd = false;
    double pastVaristorEndTime = 0;
    std::optional<double> varistorEndCurrent;  // A; none when the law has no such point
    std::optional<double> varistorEndVoltage;  // V
    SteadyStress steady;        // the part across the setup's line (valid only with a line)
    SteadyStress lostNeutral;   // the part across 400 V AC (valid only with an AC line)
    EnergyBalance balance;
    // With an own circuit: each element of its top level and what it absorbed from the
    // surge's start on (a capacitor or inductor: what it holds more; a source: less what it
    // delivered), the part under test first among them with `energy` above.
    struct Element {
        std::string name;  // as the file writes it
        std::string what;  // DescribeCircuitElement
        double energy = 0; // J
    };
    std::vector<Element> elements;
    // The probed nodes' peak |V| from the surge's start on, and their voltage at each sample.
    struct Probe {
        std::string node;
        double peak = 0;
        std::vector<double> voltage;
    };
    std::vector<Probe> probes;
    bool ok() const { return run.ok(); }
};

struct SurgeResult {
    std::string refused;               // the setup or the part cannot be run: why; no corners then
    std::vector<SurgeCorner> corners;  // 1, or 3 in the order 1 - tol, 1, 1 + tol
    int worstClamp = -1;               // the corner with the highest peak voltage; -1 when none ran
    int worstLeakage = -1;             // the corner with the highest leakage at the line's peak
    // The advice shown with a result that went past the varistor end.
    std::string advice;
    bool ok() const;                   // refused empty and every corner Ok
    bool pastVaristorEnd() const;      // any corner went past
};

SurgeResult RunSurgeBench(const CMovObj& part, const SurgeSetup& setup, const NgspiceOptions& options = {});
// One run of setup with the part's V1 and V2 x scale, as RunSurgeBench runs each corner (its
// tolerance unused). For a setup and part that RunSurgeBench does not refuse.
SurgeCorner RunSurgeCorner(const CMovObj& part, const SurgeSetup& setup, double scale,
                           const NgspiceOptions& options = {});

// The part's own surge: the 8/20 us current of `peak` A through the block as the library
// holds it (SurgeForm::Library), one corner. A part or peak that cannot be run gives a
// corner whose run failed with the reason.
SurgeCorner SimulateSurge(const CMovObj& part, double peak, const NgspiceOptions& options = {});
// The peak of the part's own surge: I2 as the block states it, for every caller alike.
double SurgePeak(const CMovObj& part);

// The advice for a run past the varistor end. The simulation form goes on past the end as
// a resistor (local alpha 1), so the figures of such a run are that continued law's.
inline constexpr const char* kVaristorEndAdvice =
    "the law no longer describes a varistor there, and the clamp and energy are those of the law continued "
    "past the end with local alpha 1 (a resistor); set Inom to the data sheet's upturn current, "
    "or check the part at a lower level";
// What a clamp past the varistor end is labelled with.
inline constexpr const char* kContinuedLawLabel = "of the law continued past the varistor end";

// The deck RunSurgeBench runs for one corner (the part's simulation-form block, the
// generator, the line), and the columns its data holds after the time: see the .cpp.
std::string MakeSurgeBenchDeck(const CMovObj& part, const SurgeSetup& setup);

// ---------------------------------------------------------------------------------------
// The part's other stresses, as circuits of their own (figures from the run's start on; the
// surge fields hold the whole run, the part's steady stress is left invalid):
enum class StressCircuit {
    AcLine,         // 230 V AC 50 Hz behind the AC line impedance, 100 ms
    LostNeutral,    // 400 V AC 50 Hz behind the AC line impedance, 100 ms
    RailSwitchOn,   // a 24 V rail (0.1 ohm) switched on at 10 us through 10 uH onto 10 uF, the
                    // part across the 10 uF; 2 ms
    CoilSwitchOff,  // 24 V through a 100 mH coil of 24 ohm (1 A), the part across the coil;
                    // the supply is switched off at 20 ms (1 mohm to 1 Gohm in 1 us); 30 ms
};
const char* DescribeStressCircuit(StressCircuit circuit);
SurgeCorner RunStressCircuit(const CMovObj& part, StressCircuit circuit, const NgspiceOptions& options = {});

// ---------------------------------------------------------------------------------------
// A generator alone into an open circuit or a short, for checking its waveform.
struct GeneratorRun {
    NgspiceRun run;
    std::vector<double> time, voltage, current;  // s, V across the output, A out of it
};
GeneratorRun SimulateGenerator(SurgeWave wave, double level, GeneratorLoad load, double sourceImpedance = 0,
                               const NgspiceOptions& options = {});
// A generator's runs, one per load its figures name.
struct GeneratorRuns {
    GeneratorRun open, shorted, ohm50, ohm1000;
    const GeneratorRun& Of(GeneratorLoad load) const;
    GeneratorRun& Of(GeneratorLoad load);
};

// The figures a standard defines for a unidirectional impulse: peak; front time T1 from the
// points at `low` and 90 % of the peak (30 % for a voltage: T1 = 1.67 (t90 - t30); 10 % for a
// current: T1 = 1.25 (t90 - t10)); the virtual origin O1 where that line crosses zero; the
// duration T2 from O1 to the half value on the tail (the older definition), and the time
// between the 50 % points (IEC 61000-4-5 ed. 3's duration; for the 8/20 current that
// standard's duration is 1.18 x this width). For an oscillation (ring wave): the 10-90 %
// rise, the frequency from the first zero crossings and the ratios of successive opposite
// peaks.
struct ImpulseFigures {
    double peak = 0;
    double front = 0;       // s, T1
    double duration = 0;    // s, T2 (O1 to half value)
    double width = 0;       // s, between the 50 % points
    double undershoot = 0;  // largest opposite excursion / peak
};
ImpulseFigures MeasureImpulse(const std::vector<double>& time, const std::vector<double>& value, double low);
struct RingFigures {
    double peak = 0;
    double rise = 0;        // s, 10 % to 90 % of the first peak
    double frequency = 0;   // Hz, from the first and third zero crossings after the peak
    std::vector<double> ratios;  // |Pk2/Pk1|, |Pk3/Pk2|, |Pk4/Pk3|
};
RingFigures MeasureRing(const std::vector<double>& time, const std::vector<double>& value);
// One figure of a wave's row, measured on its generator's runs: the one its load names (a
// voltage across a resistive load, like an open circuit's); the impedance takes the open and
// the short circuit. NaN when the run lacks it.
double MeasureFigure(const SurgeWaveRow& row, const WaveFigure& figure, const GeneratorRuns& runs, double level);

// ---------------------------------------------------------------------------------------
// The samples as CSV: a header row, then one row per time point: time_s, then voltage_V and
// current_A for each corner (named voltage_V_0.9 etc. with several corners). Corners run on
// different time points, so each corner's values are interpolated to the first corner's
// times. With probes, v_NODE_V after each corner's current. Plain numbers, full
// precision, LF line ends.
std::string SurgeCsv(const SurgeResult& result);
