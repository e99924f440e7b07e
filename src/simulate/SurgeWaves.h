#pragma once

#include "SpiceFlavour.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The surge generators, one row per wave: what it is called, which standard it follows,
// the unit of its level, the network it is built of, the figures and tolerances its
// waveform must meet and the function that writes it into a netlist. The bench, movlib,
// the window, completion and the docs take the waves from these rows. No Qt.

enum class SurgeWave {
    Current8_20,      // 8/20 us current of a given peak (an ideal current source)
    CombinationWave,  // IEC 61000-4-5: 1.2/50 us open circuit, 8/20 us short circuit, 2 ohm
    Telecom10_700,    // ITU-T K.44 10/700 us: 10/700 us open circuit, 5/320 us short circuit, 40 ohm
    RingWave,         // IEEE C62.41 / IEC 61000-4-12 100 kHz ring wave: 0.5 us rise, 12 ohm
    Current10_350,    // IEC 62305-1 / IEC 61643-11 class I 10/350 us impulse current (an ideal current source)
    Iso7637Pulse1_12V,   // ISO 7637-2 pulse 1 (a supply disconnected from an inductive load), 12 V system
    Iso7637Pulse1_24V,   // the same, 24 V system
    Iso7637Pulse2a,      // ISO 7637-2 pulse 2a (a load in parallel switched off), 12 and 24 V
    Iso7637Pulse3a,      // ISO 7637-2 pulse 3a (switching spikes, negative)
    Iso7637Pulse3b,      // ISO 7637-2 pulse 3b (switching spikes, positive)
    LoadDump12V,         // ISO 16750-2 load dump, test A (no central clamping), 12 V system
    LoadDump24V,         // the same, 24 V system
    FastTransient,       // IEC 61000-4-4 electrical fast transient: 5/50 ns pulses behind 50 ohm, in bursts
};

// A generator's output into an open circuit, a short or the resistor a standard verifies it
// with.
enum class GeneratorLoad { Open, Short, Ohm50, Ohm1000 };
// The load's resistance: 0 for a short, infinity for an open circuit.
double LoadResistance(GeneratorLoad load);

// How a wave drives the circuit: an ideal current into the part, or a generator whose
// output has an impedance (a voltage given as its open-circuit peak).
enum class SurgeSource { Current, Generator };

// What one figure of a waveform measures.
enum class WaveMeasure {
    Peak,        // per unit of the level: V/V open circuit, A/V short circuit, A/A of a current
    Front,       // s: 1.67 (t90 - t30) for a voltage, 1.25 (t90 - t10) for a current
    Duration,    // s: from the virtual origin to the half value on the tail (the older definition)
    Width,       // s: IEC 61000-4-5 ed. 3's duration, the time between the 50 % points
    Width118,    // s: IEC 61000-4-5 ed. 3's duration of the 8/20 current, 1.18 x that time
    Impedance,   // ohm: open-circuit peak / short-circuit peak
    Undershoot,  // largest opposite excursion / peak
    Rise,        // s: 10 % to 90 % of the first peak of an oscillation
    Frequency,   // Hz: of an oscillation, from its first and third zero crossings
    Ratio12,     // |Pk2/Pk1| of an oscillation
    Ratio23,     // |Pk3/Pk2|
    Ratio34,     // |Pk4/Pk3|
    Charge,      // s: the integral of the current per ampere of level (Q / Ipeak)
    SpecificEnergy,  // s: the integral of the current squared per ampere squared (W/R / Ipeak^2)
    PulseWidth,  // s: ISO 7637-2's td, from 10 % of the peak on the front to 10 % on the tail
};

// A figure the standard sets, its window, and what our network gives (measured in ngspice;
// the tests hold the network to it within 2 %, so that a wrong element shows even where the
// standard's window is wide).
struct WaveFigure {
    GeneratorLoad load;
    WaveMeasure measure;
    double nominal;  // the standard's value
    double low;      // the standard's window
    double high;
    double design;   // what the network gives
    const char* text;  // the standard's value and window as the docs give it: "1.2 us +-30 %"
};

// A wave that comes as a burst of equal pulses: one pulse is what a run simulates; the
// burst's energy is the pulses' count times one pulse's (they do not overlap: each has
// died away long before the next).
struct BurstFacts {
    int pulses = 0;                       // per burst; 0: the wave is a single surge
    std::vector<double> repetitions;      // Hz, the pulse repetition frequencies the standard names
    double period = 0;                    // s from one burst's start to the next
    const char* text = "";                // "75 pulses at 5 kHz (15 ms) or 100 kHz (0.75 ms), every 300 ms"
};

// A level a standard names: "ul1449" for the combination wave's 6 kV / 3 kA.
struct NamedLevel {
    const char* name;
    double level;      // in the wave's unit
    const char* text;  // what it is: "6 kV / 3 kA, the UL 1449 voltage protection rating's"
};

class SurgeNetlist;

// The level a generator is written for: a number, or the parameter of an exported
// subcircuit (the netlist then says {LEVEL*k} where it would say level x k).
struct SurgeLevel {
    double value = 0;
    std::string parameter;
    // The text of level x factor for a netlist.
    std::string Times(double factor) const;
};

struct SurgeWaveRow {
    SurgeWave wave;
    const char* name;      // what --wave reads (any case): "cwg"
    const char* title;     // "IEC 61000-4-5 combination wave 1.2/50 us, 8/20 us"
    const char* standard;  // "IEC 61000-4-5"
    const char* unit;      // of the level: "A" (peak current) or "V" (open-circuit peak)
    SurgeSource source;
    const char* network;   // what the generator is built of, in words
    double impedance;      // ohm, Voc/Isc; 0 for a current source
    double duration;       // s a run lasts after the surge's start
    double defaultLevel;   // in unit
    std::vector<WaveFigure> figures;
    std::vector<NamedLevel> namedLevels;
    // -1 for a pulse that goes negative (its level is the magnitude); the figures are of -v.
    int polarity;
    // A rail's pulse: on a DC line it sits in series with the rail (the battery's pulse), not
    // coupled through a capacitor.
    bool inSeriesWithRail;
    // s, the largest time step that resolves the wave's fastest part; 0: the run's duration
    // / 20000.
    double step;
    // Writes the generator between node `out` and `ref`, its surge starting at `start` (s)
    // at `level` (in unit).
    std::function<void(SurgeNetlist& net, const SurgeLevel& level, double start, const std::string& out,
                       const std::string& ref)>
        add;
    // For a burst: writes `pulses` pulses `spacing` s apart, the first at `start`; empty for a
    // single surge.
    std::function<void(SurgeNetlist& net, const SurgeLevel& level, double start, int pulses, double spacing,
                       const std::string& out, const std::string& ref)>
        addPulses;
    // F, the coupling capacitor of the standard's coupling network onto a line; 0: the
    // combination wave's rule (see CouplingCapacitanceOf).
    double coupling = 0;
    BurstFacts burst;
};

// Every wave, in the order the docs and the window list them.
const std::vector<SurgeWaveRow>& SurgeWaves();
const SurgeWaveRow& WaveRow(SurgeWave wave);
// The wave named `name` (any case); nullopt for anything else.
std::optional<SurgeWave> ParseSurgeWave(std::string_view name);
// The level a standard names for the wave ("ul1449", any case); nullopt when it names none.
std::optional<double> NamedLevelOf(const SurgeWaveRow& row, std::string_view name);
// The waves' names joined by `separator`: "8/20, cwg, 10/700, ring".
std::string SurgeWaveNames(std::string_view separator);

// Every wave as a subcircuit for the user's own simulator: SURGE_CWG, SURGE_8_20, ... with pins
// OUT and RET and the parameter LEVEL in the wave's unit (its default level by default).
// LTspice's form writes its behavioural sources as LTspice's manual does (I=expression).
std::string GeneratorLibrary(SpiceFlavour flavour = SpiceFlavour::Ngspice);
// The subcircuit's name of a wave: "SURGE_" and its name in capitals, '_' for the rest.
std::string GeneratorName(const SurgeWaveRow& row);

// The 8/20 us current: i(t) = peak (t/3tau)^3 e^(3 - t/tau), 0 before t = 0. A difference of
// two exponentials cannot have an 8 us front with a 20 us time to half value (its
// front/tail ratio stays below 0.27), so this is the usual equivalent: peak at 11.7 us,
// front time 8.02 us, time to half value 19.9 us.
inline constexpr double kSurgeTau = 3.911e-6;
double SurgeCurrent(double peak, double time);

// ---------------------------------------------------------------------------------------
// A netlist that knows its energies: every element it holds, for the energy balance.
struct NetElement {
    enum class Kind { Resistor, Inductor, Capacitor, VoltageSource, CurrentProbe, Dissipator };
    Kind kind;
    std::string name, a, b;
    double value = 0;
    bool generatorStore = false;  // a generator's storage capacitor: its loss is delivered energy
};

class SurgeNetlist {
public:
    void Resistor(std::string name, std::string a, std::string b, double ohm);
    void Inductor(std::string name, std::string a, std::string b, double henry);
    void Capacitor(std::string name, std::string a, std::string b, double farad, bool generatorStore = false);
    void VoltageSource(std::string name, std::string a, std::string b, const std::string& value);
    // A behavioural current source driving `expression` amperes into node b, through a 0 V
    // source that reads it.
    void CurrentSource(const std::string& name, const std::string& b, const std::string& expression,
                       const std::string& from = "0");
    // A switch: a behavioural conductance from gOn to gOff as control node `ctl` goes from
    // 0 V to 1 V, read through a 0 V source.
    void Switch(const std::string& name, const std::string& a, const std::string& b, const std::string& ctl, double gOn,
                double gOff);
    void Raw(const std::string& line) { m_text += line + "\n"; }

    const std::string& Text() const { return m_text; }
    const std::vector<NetElement>& Elements() const { return m_elements; }

    // The vectors written after the time, v(p) and the part's current: per element its
    // voltage (R, C), current (L) or both (sources).
    std::vector<std::string> Columns() const;

private:
    std::string m_text;
    std::vector<NetElement> m_elements;
};

// What a figure measures, as the docs say it: "front 1.67 (t90 - t30)", "Voc/Isc", ...
const char* DescribeMeasure(const WaveFigure& figure);
// "open circuit" or "short circuit".
const char* DescribeLoad(GeneratorLoad load);
