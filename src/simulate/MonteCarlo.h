#pragma once

#include "MovObj.h"
#include "Ngspice.h"
#include "SurgeBench.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Monte Carlo over a part's tolerance: samples of the part whose V1 and V2 are drawn within
// the setup's tolerance, each put through the setup's surge. A part's varistor-voltage
// tolerance moves its whole curve, so each sample scales V1 and V2 by one drawn factor, as
// the corners do: every sample then lies between the corners 1 - tol and 1 + tol. No Qt.

enum class SampleDistribution {
    Uniform,  // every factor in [1 - tol, 1 + tol] alike
    Gauss,    // mean 1, standard deviation tol / 3 (the tolerance as 3 sigma), cut at +-tol
};
// "uniform", "gauss"; nullopt for anything else.
std::optional<SampleDistribution> ParseSampleDistribution(std::string_view text);
const char* SampleDistributionName(SampleDistribution distribution);

// The factor of sample k (from 0) for a tolerance in percent: a function of the seed and k
// alone (counter-based, not a sequence), so that a sample is the same on every machine, in
// every shard and whatever the order the samples run in.
double SampleScale(std::uint64_t seed, std::size_t k, double tolerancePercent, SampleDistribution distribution);

// What a sample gives: the figures of its run, or why it did not run.
struct SampleFigures {
    std::size_t index = 0;
    double scale = 1;
    bool ran = false;
    std::string message;  // why not, when not
    double clamp = 0, peak = 0, energy = 0;  // V, A, J
    double leakage = 0;                      // A at the line's peak; NaN without a line
    bool pastEnd = false;
};
// The samples as CSV, a row each, as movlib surge --samples and the window export them.
std::string SamplesCsv(const std::vector<SampleFigures>& samples);

// One sample: the part with V1 and V2 x scale through setup (its tolerance unused).
SampleFigures RunSurgeSample(const CMovObj& part, const SurgeSetup& setup, std::size_t index, double scale,
                             const NgspiceOptions& options = {});

// Samples 0 to count - 1 of seed, `jobs` of them running at a time; once options.cancel is
// set no further sample starts (those cut short come back as not ran). done, if given,
// counts the samples that have ended.
std::vector<SampleFigures> RunSamples(const CMovObj& part, const SurgeSetup& setup, std::size_t count,
                                      std::uint64_t seed, SampleDistribution distribution, unsigned jobs,
                                      const NgspiceOptions& options = {}, std::atomic<std::size_t>* done = nullptr);

// Order statistics of one figure over the samples that ran: min, the 5th, 50th and 95th
// percentiles (linear between order statistics, as numpy's default), max and mean.
struct FigureSpread {
    std::size_t count = 0;
    double min = 0, p5 = 0, p50 = 0, p95 = 0, max = 0, mean = 0;
};
FigureSpread SpreadOf(std::vector<double> values);

struct MonteCarloSummary {
    std::size_t samples = 0;    // asked for
    std::size_t ran = 0;        // whose run ended well
    std::size_t pastEnd = 0;    // of those, past the varistor end
    std::size_t overLimit = 0;  // of those, clamping above the limit
    FigureSpread clamp, peak, energy, leakage;  // leakage: with a line only (count 0 otherwise)
};
MonteCarloSummary Summarize(const std::vector<SampleFigures>& samples, std::size_t asked,
                            std::optional<double> clampLimit);
