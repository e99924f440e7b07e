/*
 * Scans a name byte by byte, cast to unsigned so that 0xE9 counts as 233, and reports the first
 * above 127.
 */
#include "SimulatorName.h"

std::string SimulatorNameProblem(std::string_view latin1Name)
{
    for (const char c : latin1Name)
        if (static_cast<unsigned char>(c) > 0x7F)
            return "holds '" + std::string(1, c) +
                   "', which is not ASCII: ngspice refuses a whole library holding such a name (\"UTF-8 syntax "
                   "error\"), so none of its parts can be simulated, in ngspice or in KiCad";
    return {};
}
