#pragma once

#include <string>
#include <string_view>

// Why a simulator cannot read a part of this name (Latin-1, as the library holds it); empty
// when it can. ngspice (39 and 46 alike) reads a library as UTF-8 and refuses the whole file
// at the first name holding a byte above 127 ("UTF-8 syntax error"), so one such part makes
// every part of its library unusable, in ngspice and in KiCad's simulator, which includes
// the library the same way. The text names the first such character and is Latin-1, like
// the name.
std::string SimulatorNameProblem(std::string_view latin1Name);
