// The model curve: points per second, and what one plot of 200 points costs against its
// goal of under 5 ms.

#include "BenchData.h"
#include "BestTimes.h"
#include "Library.h"
#include "ModelCurve.h"

#include <cstdio>
#include <vector>

namespace {

// Parts of every kind the benchmark libraries hold, from 18 V to 1.4 kV.
const std::vector<CMovObj>& Parts()
{
    static const std::vector<CMovObj> parts = [] {
        std::vector<CMovObj> read;
        ReadLibrary(MakeLibrary(1000), read);
        return read;
    }();
    return parts;
}

// A plot as the dock draws it: the part's curve from scratch, 200 points.
void BM_CurveOf200Points(benchmark::State& state)
{
    const auto& parts = Parts();
    std::size_t k = 0, points = 0;
    for (auto _ : state) {
        const ModelCurve curve(parts[k++ % parts.size()]);
        const std::vector<CurvePoint> plot = curve.DefaultPoints(200);
        points += plot.size();
        benchmark::DoNotOptimize(plot.data());
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}

// One point of a curve already built.
void BM_VoltageAt(benchmark::State& state)
{
    const ModelCurve curve{CMovObj{}};
    const std::vector<CurvePoint> grid = curve.DefaultPoints(1000);
    std::size_t k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(curve.VoltageAt(grid[k++ % grid.size()].current));
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CurveOf200Points)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoltageAt)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv)
{
    BestTimes times;
    if (!RunBenchmarks(argc, argv, times))
        return 1;
    if (const double plot = times.Of("BM_CurveOf200Points"); plot >= 0)
        std::printf("\nGoal (one core)\n  %-44s %9.3f ms  goal %-22s %s\n", "model curve of 200 points", plot * 1e3,
                    "under 5 ms", plot < 5e-3 ? "met" : "MISSED");
    return 0;
}
