#include "SurgeBatch.h"

#include "ChildProcess.h"
#include "Csv.h"
#include "Interrupt.h"
#include "Latin1Text.h"
#include "LibraryFile.h"
#include "MovObj.h"
#include "OrderedRuns.h"
#include "Shards.h"
#include "SimulatorName.h"
#include "StrictNumber.h"
#include "Support.h"
#include "TextCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <map>
#include <set>

using Json = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------------------------------
// Results lines: one part's outcome with what it was made from, so that a resumed batch and
// 'movlib merge' print the very bytes of the batch that ran the part.

// Every double as it was: JSON has no inf or nan, and "null" would read back as another.
Json Real(double value)
{
    if (std::isfinite(value))
        return value;
    return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
}
double RealOf(const Json& json, const char* key)
{
    const auto at = json.find(key);
    if (at == json.end())
        return std::nan("");
    if (at->is_number())
        return at->get<double>();
    if (at->is_string())
        return *at == "inf" ? HUGE_VAL : *at == "-inf" ? -HUGE_VAL : std::nan("");
    return std::nan("");
}
Json Optional(const std::optional<double>& value) { return value ? Real(*value) : Json(nullptr); }
std::optional<double> OptionalOf(const Json& json, const char* key)
{
    const auto at = json.find(key);
    if (at == json.end() || at->is_null())
        return std::nullopt;
    return RealOf(json, key);
}

// The object under key, or an empty one: a results file may have been edited by hand.
Json ObjectAt(const Json& json, const char* key)
{
    const auto at = json.find(key);
    return at != json.end() && at->is_object() ? *at : Json::object();
}

Json StressRecord(const SteadyStress& s)
{
    return {{"valid", s.valid},
            {"line_v", Real(s.lineVoltage)},
            {"part_v", Real(s.peakVoltage)},
            {"leakage_a", Real(s.leakageCurrent)},
            {"power_w", Real(s.averagePower)},
            {"past_end", s.pastVaristorEnd}};
}
SteadyStress StressOf(const Json& json)
{
    SteadyStress s;
    s.valid = BoolField(json, "valid", false);
    s.lineVoltage = RealOf(json, "line_v");
    s.peakVoltage = RealOf(json, "part_v");
    s.leakageCurrent = RealOf(json, "leakage_a");
    s.averagePower = RealOf(json, "power_w");
    s.pastVaristorEnd = BoolField(json, "past_end", false);
    return s;
}

Json CornerRecord(const SurgeCorner& c)
{
    return {{"scale", Real(c.scale)},
            {"clamp_v", Real(c.peakVoltage)},
            {"peak_a", Real(c.peakCurrent)},
            {"energy_j", Real(c.energy)},
            {"window_s", Real(c.window)},
            {"i2t_a2s", Real(c.i2t)},
            {"pulses", c.pulses},
            {"burst_energy_j", Real(c.burstEnergy)},
            {"past_end", c.pastVaristorEnd},
            {"past_end_s", Real(c.pastVaristorEndTime)},
            {"end_a", Optional(c.varistorEndCurrent)},
            {"end_v", Optional(c.varistorEndVoltage)},
            {"steady", StressRecord(c.steady)},
            {"lost_neutral", StressRecord(c.lostNeutral)},
            {"balance",
             {{"delivered_j", Real(c.balance.delivered)},
              {"part_j", Real(c.balance.part)},
              {"resistors_j", Real(c.balance.resistors)},
              {"stored_j", Real(c.balance.stored)}}}};
}
SurgeCorner CornerOf(const Json& json, const std::string& circuit)
{
    SurgeCorner c;
    c.run.status = NgspiceRun::Status::Ok;  // only parts whose every corner ran are kept so
    c.circuit = circuit;
    c.scale = RealOf(json, "scale");
    c.peakVoltage = RealOf(json, "clamp_v");
    c.peakCurrent = RealOf(json, "peak_a");
    c.energy = RealOf(json, "energy_j");
    c.window = RealOf(json, "window_s");
    c.i2t = RealOf(json, "i2t_a2s");
    // A burst's: what the readout scales by.
    const double pulses = RealOf(json, "pulses");
    c.pulses = pulses >= 0 && pulses <= 1e6 ? static_cast<int>(pulses) : 0;
    c.burstEnergy = RealOf(json, "burst_energy_j");
    if (!std::isfinite(c.burstEnergy))
        c.burstEnergy = 0;
    c.pastVaristorEnd = BoolField(json, "past_end", false);
    c.pastVaristorEndTime = RealOf(json, "past_end_s");
    c.varistorEndCurrent = OptionalOf(json, "end_a");
    c.varistorEndVoltage = OptionalOf(json, "end_v");
    c.steady = StressOf(ObjectAt(json, "steady"));
    c.lostNeutral = StressOf(ObjectAt(json, "lost_neutral"));
    const Json balance = ObjectAt(json, "balance");
    c.balance.delivered = RealOf(balance, "delivered_j");
    c.balance.part = RealOf(balance, "part_j");
    c.balance.resistors = RealOf(balance, "resistors_j");
    c.balance.stored = RealOf(balance, "stored_j");
    return c;
}

Json VerdictRecord(const SurgeVerdict& v)
{
    Json reasons = Json::array();
    for (const VerdictReason& r : v.reasons)
        reasons.push_back({{"rating", r.rating},
                           {"what", r.what},
                           {"unit", r.unit},
                           {"figure", Real(r.figure)},
                           {"limit", Real(r.limit)},
                           {"pass", r.pass},
                           {"text", r.text}});
    return {{"rated", v.rated},          {"pass", v.pass},       {"width_s", Real(v.width)},
            {"count", Real(v.count)},    {"ambient_c", Real(v.ambient)}, {"reasons", reasons},
            {"not_judged", v.notJudged}, {"pulses_allowed", Optional(v.pulsesAllowed)}};
}
SurgeVerdict VerdictOf(const Json& json)
{
    SurgeVerdict v;
    v.rated = BoolField(json, "rated", false);
    v.pass = BoolField(json, "pass", true);
    v.width = RealOf(json, "width_s");
    v.count = RealOf(json, "count");
    v.ambient = RealOf(json, "ambient_c");
    const auto reasons = json.find("reasons");
    for (const Json& r : reasons != json.end() && reasons->is_array() ? *reasons : Json::array()) {
        if (!r.is_object())
            continue;
        VerdictReason reason;
        reason.rating = TextField(r, "rating");
        reason.what = TextField(r, "what");
        reason.unit = TextField(r, "unit");
        reason.figure = RealOf(r, "figure");
        reason.limit = RealOf(r, "limit");
        reason.pass = BoolField(r, "pass", false);
        reason.text = TextField(r, "text");
        v.reasons.push_back(std::move(reason));
    }
    const auto notJudged = json.find("not_judged");
    for (const Json& why : notJudged != json.end() && notJudged->is_array() ? *notJudged : Json::array())
        if (why.is_string())
            v.notJudged.push_back(why.get<std::string>());
    v.pulsesAllowed = OptionalOf(json, "pulses_allowed");
    return v;
}

// What every line of one batch shares; a resumed file and merged files must agree on it.
Json RunRecord(const SurgeSetup& setup, const VerdictConditions& conditions, std::size_t parts)
{
    return {{"wave", WaveRow(setup.wave).name},
            {"level", Real(setup.level)},
            {"line", FormatSurgeLineName(setup.line)},
            {"phase", Real(setup.phase)},
            {"source_impedance", Real(setup.sourceImpedance)},
            {"coupling", Real(setup.couplingCapacitance)},
            {"tolerance", Real(setup.tolerance)},
            {"pulses", setup.pulses},
            {"repetition", Real(setup.repetition)},
            {"count", Real(conditions.count)},
            {"ambient", Real(conditions.ambient)},
            // Whatever else shapes the bench shows in its description.
            {"circuit", Latin1ToUtf8(DescribeSurgeCircuit(setup))},
            {"parts", parts}};
}
std::optional<SurgeSetup> SetupOf(const Json& run)
{
    SurgeSetup setup;
    const std::optional<SurgeWave> wave = ParseSurgeWave(TextField(run, "wave"));
    const std::optional<SurgeLine> line = ParseSurgeLine(TextField(run, "line"));
    if (!wave || !line)
        return std::nullopt;
    setup.wave = *wave;
    setup.line = *line;
    setup.level = RealOf(run, "level");
    setup.phase = RealOf(run, "phase");
    setup.sourceImpedance = RealOf(run, "source_impedance");
    setup.couplingCapacitance = RealOf(run, "coupling");
    setup.tolerance = RealOf(run, "tolerance");
    const double pulses = RealOf(run, "pulses");
    if (!(pulses >= 1 && pulses <= 1e6))
        return std::nullopt;
    setup.pulses = static_cast<int>(pulses);
    setup.repetition = RealOf(run, "repetition");
    if (!CheckSurgeSetup(setup).empty())
        return std::nullopt;
    return setup;
}

Json PartRecord(const CMovObj& part, const SurgeOutcome& outcome, std::size_t index, const std::string& block,
                const Json& run, const std::string& lib)
{
    Json corners = Json::array(), verdicts = Json::array();
    if (outcome.Ran()) {
        for (const SurgeCorner& c : outcome.result.corners)
            corners.push_back(CornerRecord(c));
        for (const SurgeVerdict& v : outcome.verdicts)
            verdicts.push_back(VerdictRecord(v));
    }
    return {{"movlib", "surge"},
            {"library", lib},
            {"run", run},
            {"index", index},
            {"block", block},
            {"part", Latin1ToUtf8(part.m_strName)},
            {"v1", Real(part.m_dV1)},
            {"v2", Real(part.m_dV2)},
            {"refused", Latin1ToUtf8(outcome.result.refused)},
            {"failure", Latin1ToUtf8(outcome.failure)},
            {"corners", corners},
            {"worst_clamp", outcome.result.worstClamp},
            {"worst_leakage", outcome.result.worstLeakage},
            {"advice", outcome.result.advice},
            {"verdicts", verdicts}};
}

// Why a line is not a batch's line with the fields the report needs; empty when it is.
std::string WhyNotSurgeRecord(const Json& record)
{
    if (!IsSurgeRecord(record))
        return "not a result of a batch of 'movlib surge'";
    const Json& run = record["run"];
    if (!run.is_object() || !run.contains("parts") || !run["parts"].is_number_unsigned() || !SetupOf(run))
        return "no run it belongs to";
    if (!record.contains("index") || !record["index"].is_number_unsigned() ||
        record["index"].get<std::size_t>() >= run["parts"].get<std::size_t>())
        return "no position in the batch";
    if (!record.contains("part") || !record["part"].is_string() || !record.contains("corners") ||
        !record["corners"].is_array() || !record.contains("verdicts") || !record["verdicts"].is_array() ||
        !record.contains("failure") || !record["failure"].is_string())
        return "no part or no result";
    const Json& corners = record["corners"];
    if (record["failure"].get<std::string>().empty() &&
        (corners.empty() || record["verdicts"].size() != corners.size()))
        return "no corners";
    const auto objects = [](const Json& list) {
        return std::all_of(list.begin(), list.end(), [](const Json& item) { return item.is_object(); });
    };
    if (!objects(corners) || !objects(record["verdicts"]))
        return "a corner or verdict that is not an object";
    // The worst corners index the corners.
    for (const char* key : {"worst_clamp", "worst_leakage"}) {
        const auto at = record.find(key);
        if (at == record.end() || !at->is_number_integer() || at->get<long long>() < -1 ||
            at->get<long long>() >= static_cast<long long>(corners.size()))
            return fmt::format("no {}", key);
    }
    return {};
}

std::string Latin1Of(const Json& record, const char* key)
{
    return Utf8ToLatin1(TextField(record, key)).value_or(std::string());
}

// The part as far as the report shows it (its name, V1 and V2) and its outcome.
std::pair<CMovObj, SurgeOutcome> OutcomeOf(const Json& record, const SurgeSetup& setup)
{
    CMovObj part;
    part.m_strName = Latin1Of(record, "part");
    part.m_dV1 = RealOf(record, "v1");
    part.m_dV2 = RealOf(record, "v2");
    SurgeOutcome outcome;
    outcome.failure = Latin1Of(record, "failure");
    outcome.result.refused = Latin1Of(record, "refused");
    const std::string circuit = DescribeSurgeCircuit(setup);
    for (const Json& c : record["corners"])
        outcome.result.corners.push_back(CornerOf(c, circuit));
    for (const Json& v : record["verdicts"])
        outcome.verdicts.push_back(VerdictOf(v));
    outcome.result.worstClamp = record.value("worst_clamp", -1);
    outcome.result.worstLeakage = record.value("worst_leakage", -1);
    outcome.result.advice = TextField(record, "advice");
    return {std::move(part), std::move(outcome)};
}

// ---------------------------------------------------------------------------------------
// The report: an opening, each part in the batch's order, the close.

enum class Format { Table, Csv, Json, Jsonl };

class BatchOutput {
public:
    BatchOutput(const std::string& format, const SurgeSetup& setup) : m_setup(setup)
    {
        m_format = format == "csv" ? Format::Csv : format == "json" ? Format::Json : format == "jsonl" ? Format::Jsonl
                                                                                                       : Format::Table;
        // The columns of a part with ratings, the widest a part can have.
        SurgeOutcome rated;
        rated.verdicts.emplace_back().rated = true;
        const std::string header = SurgeCsvRows(rated);
        m_csvHeader = header.substr(0, header.find('\n'));
        m_csvColumns = static_cast<std::size_t>(std::count(m_csvHeader.begin(), m_csvHeader.end(), ',')) + 1;
    }

    std::string Opening() const
    {
        switch (m_format) {
        case Format::Table: return {};
        // One part's columns, its scale named as the corner it is, as in jsonl.
        case Format::Csv:
            return "part,wave,level,line,corner" + m_csvHeader.substr(m_csvHeader.find(',')) + ",error\n";
        case Format::Json: return "[";
        case Format::Jsonl: return {};
        }
        return {};
    }

    std::string Part(std::size_t k, const CMovObj& part, const SurgeOutcome& outcome) const
    {
        switch (m_format) {
        case Format::Table:
            return (k == 0 ? "" : "\n") +
                   (outcome.Ran() ? SurgeTable(part, m_setup, outcome)
                                  : fmt::format("part        {}\ncircuit     {}\n\nnot run: {}\n",
                                                PrintableText(part.m_strName), DescribeSurgeCircuit(m_setup),
                                                PrintableText(outcome.failure)));
        case Format::Csv: return CsvRows(part, outcome);
        case Format::Json: {
            // Each part's object as a run of that part alone writes it, with its error.
            std::string object = SurgeJson(part, m_setup, outcome.Ran() ? outcome : SurgeOutcome{});
            object.resize(object.size() - 2);  // "}\n"
            object += fmt::format(", \"error\": {}}}", outcome.Ran() ? "null" : JsonString(outcome.failure));
            return (k == 0 ? "\n" : ",\n") + object;
        }
        case Format::Jsonl: return SurgeJsonLines(part, m_setup, outcome);
        }
        return {};
    }

    std::string Close(std::size_t parts) const
    {
        if (m_format == Format::Json)
            return parts == 0 ? "]\n" : "\n]\n";
        return {};
    }

private:
    std::string CsvRows(const CMovObj& part, const SurgeOutcome& outcome) const
    {
        std::string prefix;
        CsvRow cells(prefix);
        cells.Text(Latin1ToUtf8(part.m_strName))
            .Text(WaveRow(m_setup.wave).name)
            .Text(fmt::format("{}", m_setup.level))
            .Text(FormatSurgeLineName(m_setup.line));
        if (!outcome.Ran()) {
            for (std::size_t c = 0; c < m_csvColumns; ++c)
                cells.Text("");
            cells.Text(Latin1ToUtf8(outcome.failure));
            return prefix + "\n";
        }
        std::string text;
        const std::string rows = SurgeCsvRows(outcome);
        for (std::size_t at = rows.find('\n') + 1, end; (end = rows.find('\n', at)) != std::string::npos;
             at = end + 1) {
            std::string row = prefix + "," + rows.substr(at, end - at);
            // A part without ratings has no verdict cells; its rows have no quoted cell either.
            if (!outcome.verdicts.front().rated) {
                const auto commas = std::count(rows.begin() + at, rows.begin() + end, ',');
                row.append(m_csvColumns - 1 - static_cast<std::size_t>(commas), ',');
            }
            text += row + ",\n";
        }
        return text;
    }

    Format m_format = Format::Table;
    SurgeSetup m_setup;
    std::string m_csvHeader;
    std::size_t m_csvColumns = 0;
};

// The warnings and the closing line after the report, the same for a batch and for a merge
// of its shards; the exit status.
int Close(const std::vector<std::pair<const CMovObj*, const SurgeOutcome*>>& parts, Io io)
{
    std::size_t failed = 0;
    for (const auto& [part, outcome] : parts) {
        if (!outcome->Ran())
            ++failed;
        else if (outcome->result.pastVaristorEnd())
            Warn(io, fmt::format("{}: the surge went past the varistor end: {}", PrintableText(part->m_strName),
                                 outcome->result.advice));
    }
    io.err << fmt::format("movlib: {} ran, {} failed\n", parts.size() - failed, failed);
    return failed > 0 ? 1 : 0;
}

// The parts of the batch, in library order: every part, or by each name the one ngspice
// uses (the first of the name); the exit status when it cannot run.
std::optional<int> ChooseParts(const SurgeBatch& batch, std::vector<CMovObj>& parts, Io io)
{
    std::vector<std::string> names;
    for (const std::string& name : batch.names) {
        const std::optional<std::string> latin1 = ToLatin1("--name", name, io);
        if (!latin1)
            return 1;
        names.push_back(*latin1);
    }
    std::vector<CMovObj> all;
    if (!OpenLibrary(batch.lib, all, io))
        return 1;
    WarnDuplicateNames(InputName(batch.lib), all, !batch.all, "run", io);
    if (batch.all) {
        parts = std::move(all);
        return std::nullopt;
    }
    std::set<std::size_t> chosen;
    for (std::size_t n = 0; n < names.size(); ++n) {
        const auto first = std::find_if(all.begin(), all.end(),
                                        [&](const CMovObj& p) { return SameSimulatorName(p.m_strName, names[n]); });
        if (first == all.end())
            return Fail(io, fmt::format("{}: no part named '{}'", InputName(batch.lib), batch.names[n]));
        chosen.insert(static_cast<std::size_t>(first - all.begin()));
    }
    for (const std::size_t i : chosen)
        parts.push_back(std::move(all[i]));
    return std::nullopt;
}

bool Cancelled(const SurgeOutcome& outcome)
{
    return std::any_of(outcome.result.corners.begin(), outcome.result.corners.end(),
                       [](const SurgeCorner& c) { return c.run.status == NgspiceRun::Status::Cancelled; });
}

}  // namespace

std::string SurgeJsonLines(const CMovObj& part, const SurgeSetup& setup, const SurgeOutcome& outcome)
{
    const SurgeWaveRow& wave = WaveRow(setup.wave);
    const Json head = {{"part", Latin1ToUtf8(part.m_strName)},
                       {"wave", wave.name},
                       {"level", Real(setup.level)},
                       {"unit", wave.unit},
                       {"line", FormatSurgeLineName(setup.line)},
                       {"phase", Real(setup.phase)},
                       {"source_impedance", Real(setup.sourceImpedance)},
                       {"tolerance", Real(setup.tolerance)},
                       {"circuit", Latin1ToUtf8(DescribeSurgeCircuit(setup))}};
    const auto line = [](const Json& row) {
        return row.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    };
    if (!outcome.Ran()) {
        Json row = head;
        row["corner"] = nullptr;
        row["error"] = Latin1ToUtf8(outcome.failure);
        return line(row);
    }
    // The corners as the part's JSON object holds them, each with the bench's choices.
    const Json whole = Json::parse(SurgeJson(part, setup, outcome));
    std::string text;
    for (const Json& corner : whole["corners"]) {
        Json row = head;
        row["corner"] = corner["scale"];
        for (const auto& [key, value] : corner.items())
            if (key != "scale")
                row[key] = value;
        row["error"] = nullptr;
        text += line(row);
    }
    return text;
}

bool IsSurgeRecord(const Json& record)
{
    return record.is_object() && TextField(record, "movlib") == "surge" && record.contains("run");
}

int RunSurgeBatch(const SurgeBatch& batch, const SurgeSetup& setup, const VerdictConditions& conditions,
                  NgspiceOptions ngspice, const Context& context)
{
    const Io io = context.io;
    const std::optional<unsigned> jobsGiven = ParseJobs(batch.jobs, io);
    if (!jobsGiven)
        return 1;
    const unsigned jobs = *jobsGiven;
    Shard shard;
    if (batch.shard) {
        const std::optional<Shard> parsed = ParseShard(*batch.shard, io);
        if (!parsed)
            return 1;
        shard = *parsed;
    }
    std::vector<CMovObj> all;
    if (const std::optional<int> status = ChooseParts(batch, all, io))
        return *status;
    const BatchOutput output(batch.format, setup);
    // Nothing to run succeeds, as for check; the result is the empty document.
    if (all.empty()) {
        if (!WriteReport(io, output.Opening() + output.Close(0)))
            return 1;
        io.err << fmt::format("movlib: {}: holds no parts; 0 ran, 0 failed\n", InputName(batch.lib));
        return 0;
    }
    if (FindProgram(ngspice.program).empty())
        return Fail(io, "ngspice was not found on PATH; install ngspice (Debian: apt-get install ngspice)");

    const Json run = RunRecord(setup, conditions, all.size());
    std::vector<CMovObj> parts;
    std::vector<std::size_t> indices;
    TakeShard(all, shard, parts, indices);
    std::vector<std::optional<SurgeOutcome>> known(parts.size());
    std::optional<ResultsFile> results;
    if (batch.resume) {
        if (!results.emplace().Open(*batch.resume, io) ||
            !ResumedRecords(*results, run, parts, indices, "batch", WhyNotSurgeRecord,
                            [&](std::size_t at, const Json& record) { known[at] = OutcomeOf(record, setup).second; }, io))
            return 1;
    }
    io.out << output.Opening();
    io.out.flush();

    // SIGPIPE too: a reader that went away ends the batch as well.
    InterruptGuard guard(context.interactive, {SIGINT, SIGTERM, SIGHUP, SIGPIPE});
    ngspice.cancel = &g_interrupted;
    const std::string lib = InputName(batch.lib);
    // Printed in the batch's order as soon as the parts before are.
    OrderedRuns<SurgeOutcome> runs(
        std::move(known),
        {[&](std::size_t k) {
             SurgeOutcome outcome = RunSurgePart(parts[k], setup, conditions, ngspice);
             // Only the figures are kept: a large library must not hold every waveform.
             for (SurgeCorner& c : outcome.result.corners)
                 c.samples = std::vector<SurgeSample>();
             return outcome;
         },
         [&](std::size_t k, const SurgeOutcome& outcome) {
             return PartRecord(parts[k], outcome, indices[k], BlockFingerprint(parts[k]), run, lib);
         },
         // A cancelled run is no result: a resumed batch runs that part again.
         [](const SurgeOutcome& outcome) { return !(Cancelled(outcome) && g_interrupted); }},
        results ? &*results : nullptr, io);
    runs.Start(jobs);
    runs.Show([&](std::size_t k, const SurgeOutcome& outcome) { return output.Part(k, parts[k], outcome); },
              [](std::size_t finished, std::size_t total) {
                  return fmt::format("movlib: ran {} of {} parts", finished, total);
              },
              context.interactive);
    runs.Join();

    if (const int signal = g_signal.load())
        return EndAsSignalled(guard, signal, io);
    guard.Restore();
    if (runs.FileFailed())
        return 1;
    if (g_interrupted)
        return 1;  // standard output failed; RunMovlib reports it
    if (!WriteReport(io, output.Close(parts.size())))
        return 1;
    std::vector<std::pair<const CMovObj*, const SurgeOutcome*>> shown;
    for (std::size_t k = 0; k < parts.size(); ++k)
        shown.emplace_back(&parts[k], &*runs.Results()[k]);
    return Close(shown, io);
}

int MergeSurgeBatch(const std::vector<std::pair<std::string, std::vector<Json>>>& files, const std::string& format,
                    Io io)
{
    const std::optional<MergedResults> merged =
        MergeResults(files, WhyNotSurgeRecord, "another batch (other options or another library)", io);
    if (!merged)
        return 1;
    const Json& run = (*merged->first)["run"];
    if (!EveryPartMerged(*merged, run["parts"].get<std::size_t>(), io))
        return 1;
    const SurgeSetup setup = *SetupOf(run);
    const BatchOutput output(format, setup);
    std::vector<std::pair<CMovObj, SurgeOutcome>> outcomes;
    for (const auto& [index, record] : merged->byIndex)
        outcomes.push_back(OutcomeOf(*record, setup));
    std::string text = output.Opening();
    for (std::size_t k = 0; k < outcomes.size(); ++k)
        text += output.Part(k, outcomes[k].first, outcomes[k].second);
    text += output.Close(outcomes.size());
    if (!WriteReport(io, text))
        return 1;
    std::vector<std::pair<const CMovObj*, const SurgeOutcome*>> shown;
    for (const auto& [part, outcome] : outcomes)
        shown.emplace_back(&part, &outcome);
    return Close(shown, io);
}
