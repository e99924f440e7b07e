#pragma once

#include "MovObj.h"

#include <cstddef>
#include <string>
#include <vector>

// A part of an exported library that a simulator will refuse, and with it the whole file.
struct SimulatorRefusal {
    std::size_t index;    // 0-based, in library order
    std::string name;     // Latin-1, as the library holds it
    std::string problem;  // Latin-1, from SimulatorNameProblem: "holds 'ü', which is not ASCII: ..."
};

// The parts whose names ngspice, and KiCad's simulator with it, cannot read.
std::vector<SimulatorRefusal> SimulatorRefusals(const std::vector<CMovObj>& parts);
