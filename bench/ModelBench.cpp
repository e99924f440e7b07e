// Reading and writing libraries: throughput per size, and the hostile files against a
// normal library of the same size. After the runs a summary sets the figures against
// their goals.

#include "BenchData.h"
#include "BestTimes.h"
#include "Library.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string& Library(std::size_t parts)
{
    static std::map<std::size_t, std::string> cache;
    auto [it, fresh] = cache.try_emplace(parts);
    if (fresh)
        it->second = MakeLibrary(parts);
    return it->second;
}

// Hostile files as large as the normal library of that many parts.
const std::string& Hostile(const std::string& kind, std::size_t parts)
{
    static std::map<std::pair<std::string, std::size_t>, std::string> cache;
    auto [it, fresh] = cache.try_emplace({kind, parts});
    if (fresh) {
        const std::size_t size = Library(parts).size();
        it->second = kind == "late-src" ? MakeLateSrcLibrary(size) : MakeJunkLibrary(size, kind == "junk-keys");
    }
    return it->second;
}

// As the document reads: every part its own heap object.
void ReadInto(benchmark::State& state, const std::string& bytes)
{
    std::size_t parts = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<CMovObj>> list;
        const LibraryReadResult result =
            ReadLibrary(bytes, [&](std::unique_ptr<CMovObj> part) { list.push_back(std::move(part)); });
        if (!result.headerOk)
            state.SkipWithError("header refused");
        parts = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["parts"] = static_cast<double>(parts);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_Read(benchmark::State& state) { ReadInto(state, Library(static_cast<std::size_t>(state.range(0)))); }

// As a save writes: the bytes streamed in pieces to the file, here to a sink that only
// touches them.
void BM_Write(benchmark::State& state)
{
    std::vector<std::unique_ptr<CMovObj>> parts;
    ReadLibrary(Library(static_cast<std::size_t>(state.range(0))),
                [&](std::unique_ptr<CMovObj> part) { parts.push_back(std::move(part)); });
    std::size_t size = 0;
    for (auto _ : state) {
        size = 0;
        WriteLibrary(parts, [&](std::string_view chunk) {
            benchmark::DoNotOptimize(chunk.data());
            size += chunk.size();
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["parts"] = static_cast<double>(parts.size());
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

// The whole library as one string, as movlib builds it.
void BM_WriteString(benchmark::State& state)
{
    std::vector<std::unique_ptr<CMovObj>> parts;
    ReadLibrary(Library(static_cast<std::size_t>(state.range(0))),
                [&](std::unique_ptr<CMovObj> part) { parts.push_back(std::move(part)); });
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string bytes = WriteLibrary(parts);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["parts"] = static_cast<double>(parts.size());
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void BM_ReadLateSrc(benchmark::State& state)
{
    ReadInto(state, Hostile("late-src", static_cast<std::size_t>(state.range(0))));
}

void BM_ReadJunk(benchmark::State& state)
{
    ReadInto(state, Hostile("junk", static_cast<std::size_t>(state.range(0))));
}

void BM_ReadJunkWithKeys(benchmark::State& state)
{
    ReadInto(state, Hostile("junk-keys", static_cast<std::size_t>(state.range(0))));
}

BENCHMARK(BM_Read)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLateSrc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJunk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJunkWithKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void Summary(const BestTimes& times)
{
    auto get = [&](const std::string& name) { return times.Of(name); };
    auto line = [](const char* what, double value, const char* unit, const char* goal, bool ok) {
        if (value < 0)
            return;
        std::printf("  %-44s %9.3f %-2s  goal %-22s %s\n", what, value, unit, goal, ok ? "met" : "MISSED");
    };
    std::printf("\nGoals (one core)\n");
    const double read100k = get("BM_Read/100000");
    const double write100k = get("BM_Write/100000");
    line("read 100k parts", read100k, "s", "well under 1 s", read100k < 0.5);
    line("write 100k parts", write100k, "s", "well under 1 s", write100k < 0.5);
    for (const char* op : {"BM_Read", "BM_Write"}) {
        for (const auto& [small, large] : {std::pair{"1000", "10000"}, std::pair{"10000", "100000"}}) {
            const double a = get(std::string(op) + "/" + small);
            const double b = get(std::string(op) + "/" + large);
            if (a <= 0 || b < 0)
                continue;
            const std::string what = std::string(op + 3) + " " + large + " / " + small + " parts";
            line(what.c_str(), b / a, "x", "at most 11x", b / a <= 11);
        }
    }
    // The hostile files have the size of the normal library they are named after.
    for (const char* kind : {"BM_ReadLateSrc", "BM_ReadJunk", "BM_ReadJunkWithKeys"}) {
        for (const char* parts : {"10000", "100000"}) {
            const double normal = get(std::string("BM_Read/") + parts);
            const double hostile = get(std::string(kind) + "/" + parts);
            if (normal <= 0 || hostile < 0)
                continue;
            const std::string what = std::string(kind + 3) + " / Read, size of " + parts + " parts";
            line(what.c_str(), hostile / normal, "x", "at most 3x", hostile / normal <= 3);
        }
    }
    std::printf("Peak memory: run movbench_mem per file (bench/run.sh does).\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Keep freed memory in the heap between iterations. Otherwise glibc hands the large
    // cases' memory back to the kernel after every iteration and faults it in again,
    // while the small cases reuse theirs: the growth figures would measure page faults,
    // not our code. MOVBENCH_COLD_HEAP=1 keeps glibc's defaults.
    if (!std::getenv("MOVBENCH_COLD_HEAP")) {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
    }
    BestTimes times;
    if (!RunBenchmarks(argc, argv, times))
        return 1;
    Summary(times);
    return 0;
}
