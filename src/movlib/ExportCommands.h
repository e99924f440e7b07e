#pragma once

#include "Commands.h"

#include <optional>
#include <string>

// export --kicad: a KiCad symbol library for LIB's parts, pointing at libPath (default:
// LIB's absolute path).
int CmdExportKicad(const std::string& lib, const std::string& out, const std::optional<std::string>& libPath, Io io);
// export --spice: LIB in a simulator's dialect, into output or stdout.
int CmdExportSpice(const std::string& lib, const std::string& flavour, const std::optional<std::string>& output,
                   Io io);
