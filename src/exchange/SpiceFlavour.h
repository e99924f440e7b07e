#pragma once

#include "MovObj.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The SPICE dialects a library can be written in. Ngspice is our own file.
enum class SpiceFlavour { Ngspice, Ltspice };

// "ngspice" or "ltspice" (any case); nullopt for anything else.
std::optional<SpiceFlavour> ParseSpiceFlavour(std::string_view name);
const char* SimulatorName(SpiceFlavour flavour);

// The library in that dialect. Each part recomputes its model first, as a save does, so the
// numbers are the ones the library file holds. For Ngspice these are the library's bytes.
// warnings, when given, gets a line per part that gives no usable model (ExportWarnings.h);
// such parts are written all the same.
std::string WriteSpiceFlavour(std::vector<CMovObj>& parts, SpiceFlavour flavour,
                              std::vector<std::string>* warnings = nullptr);

// One part's block for LTspice, for a part whose model is computed.
void AppendLtspiceBlock(std::string& out, const CMovObj& part);

// The simulation form: one file for ngspice, KiCad's ngspice and LTspice, the same law as
// the library's own blocks written so that it finds its operating point from 0 V in surge
// circuits. Parts with an upturn exponent below 1 are left out; each gets a warning naming
// it and the reason. Each part recomputes its model first, as a save does.
struct SimulationForm {
    std::string text;
    std::vector<std::string> warnings;  // "TESTPART: left out: ..."
    int written = 0;                    // parts in text
};
SimulationForm WriteSimulationForm(std::vector<CMovObj>& parts);
// Why a part is left out of the simulation form; empty when it is written.
std::string WhyNotInSimulationForm(const CMovObj& part);
// The simulation form's block of one part whose model is computed: the LTspice block with
// the exponent B2 reads bounded to [0, N], which changes no point of the law.
std::string SimulationBlock(const CMovObj& part);
// The file name beside the library: PARTS.LIB gives PARTS_sim.LIB, parts.lib parts_sim.lib,
// parts parts_sim.LIB.
std::string SimulationFormPath(const std::string& libraryPath);
