#include "SurgeSamples.h"

#include "ChildProcess.h"
#include "Interrupt.h"
#include "Latin1Text.h"
#include "MonteCarlo.h"
#include "MovObj.h"
#include "OrderedRuns.h"
#include "Shards.h"
#include "StrictNumber.h"
#include "Support.h"
#include "SurgeBench.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <vector>

#include <unistd.h>

using Json = nlohmann::ordered_json;

void SetupSampleOptions(CLI::App& sub, SampleOptions& options)
{
    sub.add_option("--samples", options.samples,
                   "Monte Carlo: N samples of the part with V1 and V2 drawn within --corner-spread; shows the spread "
                   "of the figures")
        ->type_name("N");
    sub.add_option("--seed", options.seed, "The samples' seed (default 1): the same seed draws the same samples")
        ->type_name("S");
    sub.add_option("--distribution", options.distribution,
                   "How the samples are drawn: uniform (default) or gauss (the spread as 3 sigma)")
        ->type_name("D")
        ->check(CLI::IsMember({"uniform", "gauss"}, CLI::ignore_case));
    sub.add_option("--clamp-limit", options.clampLimit,
                   "With --samples: count the samples that clamp above V (what the protected input withstands)")
        ->type_name("V");
    sub.add_option("--jobs", options.jobs,
                   "Parts of a batch, or samples, run at the same time (default: the number of cores)")
        ->type_name("J");
    sub.add_option("--shard", options.shard,
                   "Run only shard K of N: of a batch the parts at positions K, K+N, ... (counted from 1, in library "
                   "order); with --samples the samples K-1, K-1+N, ... (counted from 0)")
        ->type_name("K/N");
    sub.add_option("--resume", options.resume,
                   "Append each part's (or sample's) result to FILE as a JSON line as it ends and skip those FILE "
                   "holds; 'movlib merge' joins the shards' files")
        ->type_name("FILE");
}

std::string SampleHelp()
{
    return "--samples N (with --corner-spread) runs N samples of the part instead: each scales V1\n"
           "and V2 by one factor drawn within the spread (a part's varistor-voltage tolerance moves\n"
           "its whole curve), uniform or, with --distribution gauss, normal with the spread as 3\n"
           "sigma and cut there. Sample k is the same for a given --seed on every machine. Shown:\n"
           "min, 5th, 50th and 95th percentile, max and mean of the clamp, peak current, energy\n"
           "and (with a line) leakage, the share past the varistor end and above --clamp-limit,\n"
           "and the three corners beside them. csv gives one row per sample. The samples' V1\n"
           "and V2 are written with three digits, as their blocks would be, and the written\n"
           "exponent N is an integer: a sample whose N differs from the corners' leaks outside\n"
           "their leakage. --shard K/N and --resume FILE split the samples over processes or\n"
           "machines as for 'movlib check'; 'movlib merge' prints the report of all of them.\n";
}

namespace {

bool ReadPositive(const std::string& text, const char* flag, double& value, Io io)
{
    const NumberCheck check = CheckReal(text);
    if (check.status != NumberCheck::Status::Ok || !(check.real > 0) || !std::isfinite(check.real)) {
        Fail(io, fmt::format("{}: must be a positive number: '{}'", flag, text));
        return false;
    }
    value = check.real;
    return true;
}

Json OrNull(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
double RealOf(const Json& record, const char* key)
{
    const auto at = record.find(key);
    return at != record.end() && at->is_number() ? at->get<double>() : std::nan("");
}
std::string JsonReal(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

struct CornerFigures {
    double scale = 1, clamp = 0, peak = 0, energy = 0, leakage = 0;  // leakage NaN without a line
};

// Everything the report shows; the same from a run and from a merge of its shards.
struct SamplesReport {
    std::string name;  // Latin-1, as the library holds it
    std::string circuit;
    std::size_t samples = 0;  // of the whole run
    std::string distribution;
    std::uint64_t seed = 1;
    double spread = 0;  // percent
    std::optional<double> clampLimit;
    bool line = false;
    std::optional<Shard> shard;  // a run of one shard shows only its samples
    std::vector<CornerFigures> corners;
    std::vector<SampleFigures> figures;  // by sample number
};

std::string JsonSpread(const FigureSpread& s)
{
    if (s.count == 0)
        return "null";
    return fmt::format("{{\"min\": {}, \"p5\": {}, \"p50\": {}, \"p95\": {}, \"max\": {}, \"mean\": {}}}",
                       JsonReal(s.min), JsonReal(s.p5), JsonReal(s.p50), JsonReal(s.p95), JsonReal(s.max),
                       JsonReal(s.mean));
}

std::string Share(std::size_t k, std::size_t n)
{
    return fmt::format("{} of {} ({:.3g} %)", k, n, n ? 100.0 * static_cast<double>(k) / static_cast<double>(n) : 0.0);
}

int PrintReport(const SamplesReport& r, const std::string& format, Io io)
{
    const MonteCarloSummary summary = Summarize(r.figures, r.figures.size(), r.clampLimit);
    const std::string name = PrintableText(r.name);
    std::string text;
    if (format == "csv") {
        text = SamplesCsv(r.figures);
    } else if (format == "json") {
        std::string corners;
        for (const CornerFigures& c : r.corners)
            corners += fmt::format("{}{{\"scale\": {}, \"clamp_v\": {}, \"peak_a\": {}, \"energy_j\": {}, "
                                   "\"leakage_a\": {}}}",
                                   corners.empty() ? "" : ", ", JsonReal(c.scale), JsonReal(c.clamp), JsonReal(c.peak),
                                   JsonReal(c.energy), JsonReal(c.leakage));
        text = fmt::format(
            "{{\"name\": {}, \"circuit\": {}, \"samples\": {}, \"ran\": {}, \"distribution\": {}, \"seed\": {}, "
            "\"tolerance\": {}, \"clamp_limit\": {},\n \"clamp_v\": {},\n \"peak_a\": {},\n \"energy_j\": {},\n "
            "\"leakage_a\": {},\n \"past_varistor_end\": {}, \"above_clamp_limit\": {},\n \"corners\": [{}]}}\n",
            JsonString(r.name), JsonString(r.circuit), r.figures.size(), summary.ran, JsonString(r.distribution),
            r.seed, JsonReal(r.spread), r.clampLimit ? JsonReal(*r.clampLimit) : "null", JsonSpread(summary.clamp),
            JsonSpread(summary.peak), JsonSpread(summary.energy), JsonSpread(summary.leakage), summary.pastEnd,
            r.clampLimit ? fmt::format("{}", summary.overLimit) : "null", corners);
    } else {
        text += fmt::format("part        {}\n", name);
        text += fmt::format("circuit     {}\n", r.circuit);
        text += fmt::format("samples     {}{} ({}, V1 and V2 within +-{} %, seed {}); {} ran\n\n",
                            r.shard ? fmt::format("{} of {}, shard {}/{}", r.figures.size(), r.samples, r.shard->k,
                                                  r.shard->n)
                                    : fmt::format("{}", r.samples),
                            "", r.distribution, Number(r.spread), r.seed, summary.ran);
        text += fmt::format("{:<11} {:>10}  {:>10}  {:>10}  {:>10}  {:>10}  {:>10}\n", "", "min", "p5", "median", "p95",
                            "max", "mean");
        const auto row = [&](const char* what, const FigureSpread& s) {
            if (s.count > 0)
                text += fmt::format("{:<11} {:>10}  {:>10}  {:>10}  {:>10}  {:>10}  {:>10}\n", what, Number(s.min),
                                    Number(s.p5), Number(s.p50), Number(s.p95), Number(s.max), Number(s.mean));
        };
        row("clamp V", summary.clamp);
        row("peak A", summary.peak);
        row("energy J", summary.energy);
        if (r.line)
            row("leakage A", summary.leakage);
        text += fmt::format("\npast the varistor end: {}\n", Share(summary.pastEnd, summary.ran));
        if (r.clampLimit)
            text += fmt::format("clamp above {} V: {}\n", Number(*r.clampLimit), Share(summary.overLimit, summary.ran));
        text += "corners:";
        for (const CornerFigures& c : r.corners)
            text += fmt::format("  x {}: clamp {} V", Number(c.scale), Number(c.clamp));
        text += "\n";
    }
    WriteOut(io, text);
    if (summary.pastEnd > 0)
        Warn(io, fmt::format("{}: {} of the samples went past the varistor end", name, summary.pastEnd));
    if (summary.ran < r.figures.size())
        for (const SampleFigures& s : r.figures)
            if (!s.ran)
                return Fail(io, fmt::format("{} of {} samples failed; the first: sample {}: {}",
                                            r.figures.size() - summary.ran, r.figures.size(), s.index,
                                            PrintableText(s.message)));
    return 0;
}

// What every line of one run shares; the lines of a resumed file and merged files agree on it.
Json RunRecord(const SamplesReport& r, const std::string& block)
{
    return {{"part", Latin1ToUtf8(r.name)},
            {"block", block},
            {"circuit", Latin1ToUtf8(r.circuit)},
            {"samples", r.samples},
            {"seed", r.seed},
            {"distribution", r.distribution},
            {"tolerance", r.spread},
            {"clamp_limit", r.clampLimit ? Json(*r.clampLimit) : Json(nullptr)},
            {"line", r.line}};
}

Json CornersRecord(const std::vector<CornerFigures>& corners)
{
    Json list = Json::array();
    for (const CornerFigures& c : corners)
        list.push_back({{"scale", c.scale},
                        {"clamp_v", OrNull(c.clamp)},
                        {"peak_a", OrNull(c.peak)},
                        {"energy_j", OrNull(c.energy)},
                        {"leakage_a", OrNull(c.leakage)}});
    return list;
}

Json SampleRecord(const Json& run, const Json& corners, const SampleFigures& s)
{
    return {{"movlib", "surge-samples"},
            {"run", run},
            {"corners", corners},
            {"index", s.index},
            {"scale", s.scale},
            {"ran", s.ran},
            {"message", s.ran ? std::string() : Latin1ToUtf8(s.message)},
            {"clamp_v", OrNull(s.clamp)},
            {"peak_a", OrNull(s.peak)},
            {"energy_j", OrNull(s.energy)},
            {"leakage_a", OrNull(s.leakage)},
            {"past_end", s.pastEnd}};
}

SampleFigures FiguresOf(const Json& record)
{
    SampleFigures s;
    s.index = record["index"].get<std::size_t>();
    s.scale = RealOf(record, "scale");
    s.ran = BoolField(record, "ran", false);
    s.message = Utf8ToLatin1(TextField(record, "message")).value_or(std::string());
    s.clamp = RealOf(record, "clamp_v");
    s.peak = RealOf(record, "peak_a");
    s.energy = RealOf(record, "energy_j");
    s.leakage = RealOf(record, "leakage_a");
    s.pastEnd = BoolField(record, "past_end", false);
    return s;
}

std::string WhyNotSampleRecord(const Json& record)
{
    if (!IsSampleRecord(record))
        return "not a sample of 'movlib surge --samples'";
    const Json& run = record["run"];
    if (!run.is_object() || !run.contains("samples") || !run["samples"].is_number_unsigned())
        return "no run it belongs to";
    if (!record.contains("index") || !record["index"].is_number_unsigned() ||
        record["index"].get<std::size_t>() >= run["samples"].get<std::size_t>())
        return "no sample number";
    if (!record.contains("corners") || !record["corners"].is_array())
        return "no corners";
    return {};
}

std::vector<CornerFigures> CornersOf(const Json& list)
{
    std::vector<CornerFigures> corners;
    for (const Json& c : list)
        corners.push_back({RealOf(c, "scale"), RealOf(c, "clamp_v"), RealOf(c, "peak_a"), RealOf(c, "energy_j"),
                           RealOf(c, "leakage_a")});
    return corners;
}

}  // namespace

bool IsSampleRecord(const Json& record)
{
    return record.is_object() && TextField(record, "movlib") == "surge-samples" && record.contains("run");
}

int RunSurgeSamples(const CMovObj& part, const SurgeSetup& setup, const SampleOptions& options,
                    const std::string& format, NgspiceOptions ngspice, const Context& context)
{
    const Io io = context.io;
    const NumberCheck count = CheckInt(*options.samples);
    if (count.status != NumberCheck::Status::Ok || count.integer < 1 || count.integer > 10000000)
        return Fail(io, fmt::format("--samples: must be a whole number from 1 to 10000000: '{}'", *options.samples));
    if (!(setup.tolerance > 0))
        return Fail(io, "--samples: give --corner-spread PCT, the window the samples are drawn in");
    const NumberCheck seed = CheckInt(options.seed);
    if (seed.status != NumberCheck::Status::Ok || seed.integer < 0)
        return Fail(io, fmt::format("--seed: must be a whole number of 0 or more: '{}'", options.seed));
    const SampleDistribution distribution = *ParseSampleDistribution(options.distribution);
    SamplesReport report;
    report.name = part.m_strName;
    report.circuit = DescribeSurgeCircuit(setup);
    report.samples = static_cast<std::size_t>(count.integer);
    report.distribution = SampleDistributionName(distribution);
    report.seed = static_cast<std::uint64_t>(seed.integer);
    report.spread = setup.tolerance;
    report.line = setup.line.kind != SurgeLine::Kind::None;
    if (options.clampLimit) {
        double value = 0;
        if (!ReadPositive(*options.clampLimit, "--clamp-limit", value, io))
            return 1;
        report.clampLimit = value;
    }
    const std::optional<unsigned> jobsGiven = ParseJobs(options.jobs, io);
    if (!jobsGiven)
        return 1;
    const unsigned jobs = *jobsGiven;
    Shard shard;
    if (options.shard) {
        const std::optional<Shard> parsed = ParseShard(*options.shard, io);
        if (!parsed)
            return 1;
        shard = *parsed;
        report.shard = shard;
    }
    const Json run = RunRecord(report, BlockFingerprint(part));

    // The samples this run holds, and those a resumed file already has.
    std::vector<std::size_t> indices;
    for (std::size_t k = 0; k < report.samples; ++k)
        if (shard.Holds(k))
            indices.push_back(k);
    std::map<std::size_t, SampleFigures> known;
    std::optional<ResultsFile> results;
    if (options.resume) {
        if (!results.emplace().Open(*options.resume, io))
            return 1;
        for (std::size_t line = 0; line < results->Records().size(); ++line) {
            const Json& record = results->Records()[line];
            std::string why = WhyNotSampleRecord(record);
            if (why.empty() && record["run"] != run)
                why = "made by another run (other options, or another version of the part)";
            if (why.empty() && !shard.Holds(record["index"].get<std::size_t>()))
                why = "of a sample outside this shard";
            if (!why.empty())
                return Fail(io, fmt::format("{}: result {}: {}; give a new file for this run", *options.resume,
                                            line + 1, why));
            known[record["index"].get<std::size_t>()] = FiguresOf(record);
        }
    }

    InterruptGuard guard(context.interactive, {SIGINT, SIGTERM, SIGHUP});
    ngspice.cancel = &g_interrupted;
    // The corners first: they refuse what cannot run, and bound the samples.
    const SurgeResult corners = RunSurgeBench(part, setup, ngspice);
    if (const int signal = g_signal.load())
        return EndAsSignalled(guard, signal, io);
    if (!corners.refused.empty())
        return Fail(io, fmt::format("{}: {}", PrintableText(part.m_strName), corners.refused));
    for (const SurgeCorner& c : corners.corners) {
        if (!c.ok())
            return Fail(io, PrintableText(c.run.message));
        report.corners.push_back({c.scale, c.peakVoltage, c.peakCurrent, c.energy,
                                  c.steady.valid ? c.steady.leakageCurrent : std::nan("")});
    }
    const Json cornersRecord = CornersRecord(report.corners);

    std::vector<std::optional<SampleFigures>> start(indices.size());
    for (std::size_t p = 0; p < indices.size(); ++p)
        if (const auto at = known.find(indices[p]); at != known.end())
            start[p] = std::move(at->second);
    OrderedRuns<SampleFigures> samples(
        std::move(start),
        {[&](std::size_t p) {
             const std::size_t k = indices[p];
             return RunSurgeSample(part, setup, k, SampleScale(report.seed, k, setup.tolerance, distribution), ngspice);
         },
         [&](std::size_t, const SampleFigures& sample) { return SampleRecord(run, cornersRecord, sample); },
         // A cancelled run is no result: a resumed run takes the sample again.
         [](const SampleFigures&) { return !g_interrupted; }},
        results ? &*results : nullptr, io);
    samples.Start(jobs);
    // The report needs them all; until then only the progress line.
    samples.Show([](std::size_t, const SampleFigures&) { return std::string(); },
                 [](std::size_t finished, std::size_t total) {
                     return fmt::format("movlib: ran {} of {} samples", finished, total);
                 },
                 context.interactive, std::chrono::milliseconds(200));
    samples.Join();
    if (const int signal = g_signal.load())
        return EndAsSignalled(guard, signal, io);
    guard.Restore();
    if (samples.FileFailed())
        return 1;
    for (std::optional<SampleFigures>& sample : samples.TakeResults())
        if (sample)
            report.figures.push_back(std::move(*sample));
    return PrintReport(report, format, io);
}

int MergeSamples(const std::vector<std::pair<std::string, std::vector<Json>>>& files, const std::string& format,
                 Io io)
{
    const std::optional<MergedResults> merged = MergeResults(files, WhyNotSampleRecord, "another run", io);
    if (!merged)
        return 1;
    const Json& run = (*merged->first)["run"];
    SamplesReport report;
    report.samples = run["samples"].get<std::size_t>();
    if (merged->byIndex.size() < report.samples)
        return Fail(io, fmt::format("{} of {} samples have no result: a shard did not finish; run it again with the "
                                    "same --resume file",
                                    report.samples - merged->byIndex.size(), report.samples));
    report.name = Utf8ToLatin1(TextField(run, "part")).value_or(std::string());
    report.circuit = Utf8ToLatin1(TextField(run, "circuit")).value_or(std::string());
    report.distribution = TextField(run, "distribution");
    const auto seed = run.find("seed");
    report.seed = seed != run.end() && seed->is_number_unsigned() ? seed->get<std::uint64_t>() : 1;
    report.spread = RealOf(run, "tolerance");
    if (const double limit = RealOf(run, "clamp_limit"); std::isfinite(limit))
        report.clampLimit = limit;
    report.line = BoolField(run, "line", false);
    report.corners = CornersOf((*merged->first)["corners"]);
    for (const auto& [index, record] : merged->byIndex)
        report.figures.push_back(FiguresOf(*record));
    return PrintReport(report, format, io);
}
