// The surge bench's matrix as the CI runs it (every part through every circuit), on every
// core and on one, the runs sharing ngspice processes and each in a process of its own
// (MOV_NGSPICE_PER_RUN=1), and one combination-wave run alone and on 230 V AC. Goals:
// under 0.5 s for one combination-wave run; the matrix on one core 3 x faster than with a
// process per run and wrdata's text (35.9 s before).

#include "ChildProcess.h"
#include "ModelCurve.h"
#include "SurgeBench.h"
#include "TestPart.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>


namespace {

const std::vector<CMovObj>& Parts()
{
    static const std::vector<CMovObj> parts{
        TestPart("EX1", 1e-3, 220, 100, 325),       TestPart("EX2", 1e-3, 200, 10, 400, 5),   TestPart("V18", 1e-3, 18, 5, 36),
        TestPart("V430", 1e-3, 430, 50, 710),       TestPart("V1000", 1e-3, 1000, 50, 1650),  TestPart("EXP1", 1e-3, 220, 100, 325, 1, 1),
        TestPart("EXP3", 1e-3, 220, 100, 325, 1, 3), TestPart("EXP4", 1e-3, 220, 100, 325, 1, 4), TestPart("EXP5", 1e-3, 220, 100, 325, 1, 5),
        TestPart("BULK0", 1e-3, 220, 100, 325, 0),  TestPart("BULK20", 1e-3, 220, 100, 325, 20),
    };
    return parts;
}

SurgeCorner Bench(const CMovObj& part, SurgeWave wave, double level, const char* line = "none")
{
    SurgeSetup setup;
    setup.wave = wave;
    setup.level = level;
    setup.line = *ParseSurgeLine(line);
    SurgeResult result = RunSurgeBench(part, setup);
    if (!result.ok())
        throw std::runtime_error(result.corners.empty() ? result.refused : result.corners[0].run.message);
    return result.corners.front();
}

std::vector<std::function<SurgeCorner(const CMovObj&)>> Circuits()
{
    std::vector<std::function<SurgeCorner(const CMovObj&)>> circuits;
    for (const double level : {500.0, 1000.0, 2000.0, 4000.0}) {
        circuits.push_back([level](const CMovObj& p) { return Bench(p, SurgeWave::CombinationWave, level); });
        circuits.push_back([level](const CMovObj& p) { return Bench(p, SurgeWave::CombinationWave, level, "230ac"); });
    }
    circuits.push_back([](const CMovObj& p) { return Bench(p, SurgeWave::Telecom10_700, 1000); });
    circuits.push_back([](const CMovObj& p) { return Bench(p, SurgeWave::Telecom10_700, 4000); });
    circuits.push_back([](const CMovObj& p) { return Bench(p, SurgeWave::RingWave, 2000); });
    circuits.push_back([](const CMovObj& p) { return Bench(p, SurgeWave::Current8_20, p.m_dI2); });
    circuits.push_back([](const CMovObj& p) { return Bench(p, SurgeWave::Current8_20, 10 * p.m_dI2); });
    circuits.push_back(
        [](const CMovObj& p) { return Bench(p, SurgeWave::Current8_20, 1.2 * *ModelCurve(p).LimitCurrent()); });
    for (const StressCircuit c : {StressCircuit::AcLine, StressCircuit::LostNeutral, StressCircuit::RailSwitchOn,
                                  StressCircuit::CoilSwitchOff})
        circuits.push_back([c](const CMovObj& p) { return RunStressCircuit(p, c); });
    return circuits;
}


// Every case once, by `workers` threads taking the next case.
void RunMatrix(unsigned workers)
{
    const auto circuits = Circuits();
    const std::size_t count = Parts().size() * circuits.size();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t k; (k = next++) < count;) {
                try {
                    circuits[k % circuits.size()](Parts()[k / circuits.size()]);
                } catch (const std::exception&) {
                    failed = true;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    if (failed)
        throw std::runtime_error("a matrix case failed");
}

void BM_Matrix(benchmark::State& state)
{
    const unsigned workers = state.range(0) == 0 ? CoresToUse() : static_cast<unsigned>(state.range(0));
    const bool perRun = state.range(1) != 0;
    if (perRun)
        ::setenv("MOV_NGSPICE_PER_RUN", "1", 1);
    for (auto _ : state)
        RunMatrix(workers);
    ::unsetenv("MOV_NGSPICE_PER_RUN");
    state.counters["cases"] = static_cast<double>(Parts().size() * Circuits().size());
    state.counters["workers"] = workers;
    state.SetLabel(perRun ? "a process per run" : "shared processes");
}
// 0: every core; then shared processes (0) or a process per run (1).
BENCHMARK(BM_Matrix)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_CombinationWave2kV(benchmark::State& state)
{
    const char* line = state.range(0) ? "230ac" : "none";
    for (auto _ : state)
        benchmark::DoNotOptimize(Bench(Parts().front(), SurgeWave::CombinationWave, 2000, line));
    state.SetLabel(state.range(0) ? "on 230 V AC at 90 deg" : "alone");
}
BENCHMARK(BM_CombinationWave2kV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fast transient's burst: one pulse (what a run simulates, the burst's energy scaled
// from it) against the whole burst of 75 pulses, at 5 kHz (15 ms) and 100 kHz (0.75 ms).
void BM_FastTransientBurst(benchmark::State& state)
{
    SurgeSetup setup;
    setup.wave = SurgeWave::FastTransient;
    setup.level = 2000;
    setup.pulses = static_cast<int>(state.range(0));
    setup.repetition = static_cast<double>(state.range(1));
    double energy = 0;
    for (auto _ : state) {
        const SurgeResult result = RunSurgeBench(Parts().front(), setup);
        if (!result.ok())
            throw std::runtime_error("the fast transient's run failed");
        energy = result.corners.front().burstEnergy;
    }
    state.counters["burst_J"] = energy;
    state.SetLabel(std::to_string(setup.pulses) + " pulses at " + std::to_string(state.range(1) / 1000) + " kHz");
}
BENCHMARK(BM_FastTransientBurst)
    ->Args({1, 5000})
    ->Args({75, 5000})
    ->Args({75, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
