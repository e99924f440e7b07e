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
