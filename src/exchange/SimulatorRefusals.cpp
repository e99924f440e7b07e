#include "SimulatorRefusals.h"

#include "SimulatorName.h"

std::vector<SimulatorRefusal> SimulatorRefusals(const std::vector<CMovObj>& parts)
{
    std::vector<SimulatorRefusal> refusals;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (std::string problem = SimulatorNameProblem(parts[i].m_strName); !problem.empty())
            refusals.push_back({i, parts[i].m_strName, std::move(problem)});
    return refusals;
}
