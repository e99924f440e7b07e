#pragma once

#include "MovObj.h"

#include <string>
#include <string_view>
#include <vector>

// The engineer's own circuit around the part under test: a SPICE fragment whose node `in`
// (and ground 0) is where the generator and the line connect. It is outside input that goes
// to a simulator, so only what describes a circuit is taken: elements, .model, .subckt,
// .param, .func, and .include / .lib of files in the fragment's own folder, which are read
// here by the same rules and put in place (ngspice itself opens no file of it). No Qt.

// Where a line of the fragment came from, for messages: "chain.cir:4".
struct CircuitSource {
    std::string file;  // as the user named the fragment, or the included file's path
    int line = 0;      // 1-based; a line continued with '+' keeps its first line's number
};

// An element at the fragment's top level (outside its own .subckt definitions).
struct CircuitElement {
    std::string name;               // as written: "X1"
    std::string key;                // lower case, as ngspice names it: "x1"
    std::vector<std::string> pins;  // the nodes its current flows through, lower case
    std::string model;              // X: the subcircuit's name; D: the model's; lower case
    std::size_t line = 0;           // index into SurgeCircuit::lines
    enum class Role {
        PartUnderTest,  // the part the bench judges
        Varistor,       // another part of the library
        Gdt,            // the bench's gas discharge tube
        Storage,        // a capacitor or inductor: what it takes it holds
        Source,         // the fragment's own V or I source: it delivers
        Absorber,       // everything else
    };
    Role role = Role::Absorber;
};

struct SurgeCircuit {
    std::string path;                      // as the user named it
    std::vector<std::string> lines;        // logical lines, continuations joined, includes in place
    std::vector<CircuitSource> sources;    // one per line
    std::vector<CircuitElement> elements;  // top level
    std::vector<std::string> nodes;        // top-level nodes, lower case, in order of first use
    std::vector<std::string> subckts;      // subcircuits the fragment defines (any depth), lower case
    struct Use {
        std::string subckt;  // lower case
        std::size_t line;    // index into lines
    };
    std::vector<Use> used;                 // the subcircuits its X lines use (any depth)
    // Filled by BindSurgeCircuit.
    int partElement = -1;                  // the part under test's element
    std::vector<CMovObj> libraryParts;     // the library's other parts the fragment uses
    bool usesGdt = false;
    std::vector<std::string> probes;       // lower case, as the user gave them
};

// Reads the fragment at `path` (and what it includes) and checks it. Empty when it may go to
// the bench; else why not, naming the file and line: "chain.cir:3: .tran is not allowed in a
// circuit file: the bench runs its own analysis".
std::string ReadSurgeCircuit(const std::string& path, SurgeCircuit& circuit);
// The same for a fragment's text; `path` names it in messages and its folder is where
// .include looks.
std::string ParseSurgeCircuit(std::string_view text, const std::string& path, SurgeCircuit& circuit);

// Ties the fragment to the part under test and the library (whose parts it may use by name)
// and checks the probe nodes. Empty when it runs; else why not.
std::string BindSurgeCircuit(SurgeCircuit& circuit, const CMovObj& part, const std::vector<CMovObj>& library,
                             const std::vector<std::string>& probes);

// The subcircuit the bench instantiates between its node `pin` and ground: the fragment with
// a 0 V source in series with every pin of its elements but the first, so that each
// element's energy can be read.
inline constexpr const char* kCircuitSubckt = "MOV_CIRCUIT";
inline constexpr const char* kCircuitInstance = "xcircuit";
std::string CircuitSubcircuitText(const SurgeCircuit& circuit);

// A vector expression of the bench's deck for a node of the fragment (the bench's own node
// for `in`).
std::string CircuitNodeVector(const std::string& node, const std::string& benchNode);
// The voltage between two nodes as a vector expression.
std::string CircuitVoltage(const std::string& a, const std::string& b, const std::string& benchNode);
// The 0 V sensors of an element: for pins 2..n, the pin and the sensor's current vector.
struct CircuitSensor {
    std::string pin;
    std::string current;  // i(...) of the sensor: the current out of that pin
};
std::vector<CircuitSensor> SensorsOf(const CircuitElement& element);
// The varistor instance's C1 voltage and lead current, for what it holds.
std::string VaristorCapVoltage(const CircuitElement& element);
std::string VaristorLeadCurrent(const CircuitElement& element);

// "chain.cir:4: " for ngspice's first error line when it names an element or subcircuit of
// the fragment; empty when it names none.
std::string CircuitErrorPlace(const SurgeCircuit& circuit, const std::string& errorLine);

// What an element is, for the energy list: "the part under test MOV275", "varistor MOV40",
// "gas discharge tube", "diode model TVS33", "resistor", ...
std::string DescribeCircuitElement(const SurgeCircuit& circuit, const CircuitElement& element);

// ---------------------------------------------------------------------------------------
// The gas discharge tube the bench gives fragments: X1 a b GDT [VDC=... VS100=... ...].
// Off it is ROFF. It fires when |V| exceeds its spark-over voltage for the rate of rise S
// it sees: Vs(S) = VDC + M S / (S + S0), with S0 and M from VS100 (at 100 V/us) and VS1K
// (at 1 kV/us); then it conducts as an arc of VARC + RARC |I| and stays on while |I| is
// above IHOLD.
inline constexpr const char* kGdtName = "GDT";
struct GdtParameters {
    double vdc = 230;     // V, DC spark-over (a slow ramp)
    double vs100 = 500;   // V, impulse spark-over at 100 V/us
    double vs1k = 650;    // V, impulse spark-over at 1 kV/us
    double varc = 20;     // V, arc voltage
    double rarc = 0.05;   // ohm, arc resistance
    double ihold = 0.1;   // A, the arc goes out below this current
    double ton = 1e-9;    // s, the time constant of firing and going out
    double roff = 1e9;    // ohm, off
};
// Its spark-over voltage at a rate of rise of `rate` V/s, by the closed form above.
double GdtSparkOver(const GdtParameters& p, double rate);
// The .subckt text, with the defaults of GdtParameters.
std::string GdtSubcircuit();
