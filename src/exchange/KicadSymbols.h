#pragma once

#include "MovObj.h"

#include <string>
#include <vector>

// The symbol library file version written: KiCad 6's, which KiCad 7 and later still read,
// while 6.0 refuses any later one.
inline constexpr int kKicadSymbolLibVersion = 20211014;

struct KicadExport {
    std::string text;   // the .kicad_sym file, UTF-8, when error is empty
    std::string error;  // why nothing can be written, naming the part
    // Parts written that give no usable model (see ExportWarnings.h).
    std::vector<std::string> warnings;
};

// One symbol per part, in library order, each carrying the simulation fields of KiCad 6
// (Spice_*) and of KiCad 7 and later (Sim.*) for the subcircuit in libPath. Texts are
// Latin-1, as the library holds them.
KicadExport WriteKicadSymbols(const std::vector<CMovObj>& parts, const std::string& libPath);

// A quoted S-expression string: quotes, backslashes and line ends escaped.
std::string SexprQuoted(std::string_view utf8);

// A source written as a subcircuit (the surge generators): its symbol points at the
// subcircuit through KiCad 7 and later's simulation fields, its parameters in Sim.Params.
struct KicadSubcircuitSymbol {
    std::string name;         // the subcircuit's and the symbol's: "SURGE_CWG"
    std::string description;  // UTF-8
    std::string params;       // Sim.Params: "LEVEL=1000"
};
// Symbols with pin 1 "OUT" (top) and pin 2 "RET" (bottom), reference V, for libPath's
// subcircuits with pins OUT and RET.
std::string WriteKicadSubcircuitSymbols(const std::vector<KicadSubcircuitSymbol>& symbols, const std::string& libPath);
