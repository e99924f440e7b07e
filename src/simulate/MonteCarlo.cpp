#include "MonteCarlo.h"

#include "AsciiCase.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

std::optional<SampleDistribution> ParseSampleDistribution(std::string_view text)
{
    const std::string lowered = AsciiLower(text);
    if (lowered == "uniform")
        return SampleDistribution::Uniform;
    if (lowered == "gauss")
        return SampleDistribution::Gauss;
    return std::nullopt;
}

const char* SampleDistributionName(SampleDistribution distribution)
{
    return distribution == SampleDistribution::Gauss ? "gauss" : "uniform";
}

namespace {

// SplitMix64: a well-mixed 64-bit value for each counter.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The draw-th uniform number in (0, 1) of sample k: 53 bits, never 0 or 1.
double Uniform(std::uint64_t seed, std::size_t k, std::uint64_t draw)
{
    const std::uint64_t bits = Mix(Mix(seed) ^ Mix(static_cast<std::uint64_t>(k) * 4 + draw + 1)) >> 11;
    return (static_cast<double>(bits) + 0.5) * 0x1.0p-53;
}

}  // namespace

double SampleScale(std::uint64_t seed, std::size_t k, double tolerancePercent, SampleDistribution distribution)
{
    const double tol = tolerancePercent / 100;
    if (!(tol > 0))
        return 1;
    if (distribution == SampleDistribution::Uniform)
        return 1 + tol * (2 * Uniform(seed, k, 0) - 1);
    // Box-Muller; a draw beyond 3 sigma (0.27 %) is drawn again, so the window holds.
    for (std::uint64_t draw = 0;; draw += 2) {
        const double z = std::sqrt(-2 * std::log(Uniform(seed, k, draw))) * std::cos(2 * M_PI * Uniform(seed, k, draw + 1));
        if (std::fabs(z) <= 3 || draw > 1000)
            return 1 + tol * std::clamp(z, -3.0, 3.0) / 3;
    }
}

SampleFigures RunSurgeSample(const CMovObj& part, const SurgeSetup& setup, std::size_t index, double scale,
                             const NgspiceOptions& options)
{
    const SurgeCorner corner = RunSurgeCorner(part, setup, scale, options);
    SampleFigures sample;
    sample.index = index;
    sample.scale = scale;
    sample.ran = corner.ok();
    sample.message = corner.run.message;
    sample.clamp = corner.peakVoltage;
    sample.peak = corner.peakCurrent;
    sample.energy = corner.energy;
    sample.leakage = corner.steady.valid ? corner.steady.leakageCurrent : std::nan("");
    sample.pastEnd = corner.pastVaristorEnd;
    return sample;
}

std::vector<SampleFigures> RunSamples(const CMovObj& part, const SurgeSetup& setup, std::size_t count,
                                      std::uint64_t seed, SampleDistribution distribution, unsigned jobs,
                                      const NgspiceOptions& options, std::atomic<std::size_t>* done)
{
    std::vector<SampleFigures> samples(count);
    std::atomic<std::size_t> next{0};
    const auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    const auto work = [&] {
        for (std::size_t k; !cancelled() && (k = next++) < count;) {
            samples[k] = RunSurgeSample(part, setup, k, SampleScale(seed, k, setup.tolerance, distribution), options);
            if (done)
                ++*done;
        }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 1; w < std::min<std::size_t>(std::max(jobs, 1u), count); ++w)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    // A sample never started, or stopped, did not run.
    for (std::size_t k = 0; k < count; ++k)
        if (samples[k].index != k || (cancelled() && !samples[k].ran)) {
            samples[k].index = k;
            samples[k].ran = false;
            if (samples[k].message.empty())
                samples[k].message = "stopped";
        }
    return samples;
}

FigureSpread SpreadOf(std::vector<double> values)
{
    FigureSpread spread;
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    spread.count = values.size();
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const auto at = [&](double p) {
        const double position = p * static_cast<double>(values.size() - 1);
        const std::size_t below = static_cast<std::size_t>(std::floor(position));
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
    };
    spread.min = values.front();
    spread.max = values.back();
    spread.p5 = at(0.05);
    spread.p50 = at(0.5);
    spread.p95 = at(0.95);
    spread.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    return spread;
}

MonteCarloSummary Summarize(const std::vector<SampleFigures>& samples, std::size_t asked,
                            std::optional<double> clampLimit)
{
    MonteCarloSummary summary;
    summary.samples = asked;
    std::vector<double> clamp, peak, energy, leakage;
    for (const SampleFigures& s : samples) {
        if (!s.ran)
            continue;
        ++summary.ran;
        summary.pastEnd += s.pastEnd;
        summary.overLimit += clampLimit && s.clamp > *clampLimit;
        clamp.push_back(s.clamp);
        peak.push_back(s.peak);
        energy.push_back(s.energy);
        leakage.push_back(s.leakage);  // NaN without a line: left out
    }
    summary.clamp = SpreadOf(std::move(clamp));
    summary.peak = SpreadOf(std::move(peak));
    summary.energy = SpreadOf(std::move(energy));
    summary.leakage = SpreadOf(std::move(leakage));
    return summary;
}

std::string SamplesCsv(const std::vector<SampleFigures>& samples)
{
    std::string text = "sample,scale,clamp_v,peak_a,energy_j,leakage_a,past_end,ran\n";
    for (const SampleFigures& s : samples) {
        const auto figure = [&](double value) { return s.ran && std::isfinite(value) ? fmt::format("{}", value) : ""; };
        text += fmt::format("{},{},{},{},{},{},{},{}\n", s.index, s.scale, figure(s.clamp), figure(s.peak),
                            figure(s.energy), figure(s.leakage), s.ran ? (s.pastEnd ? "yes" : "no") : "",
                            s.ran ? "yes" : "no");
    }
    return text;
}
