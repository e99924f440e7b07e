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
