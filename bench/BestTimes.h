#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The console tables as usual, and the fastest seconds per iteration of every run by name,
// for the goals printed after them.
class BestTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, fresh] = best.try_emplace(run.run_name.str(), seconds);
            if (!fresh)
                it->second = std::min(it->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // -1 for a run that was left out or failed.
    double Of(const std::string& name) const
    {
        const auto it = best.find(name);
        return it == best.end() ? -1.0 : it->second;
    }
    std::map<std::string, double> best;
};

// The benchmarks the command line selects; false on an argument it does not know.
inline bool RunBenchmarks(int& argc, char** argv, BestTimes& times)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    return true;
}
