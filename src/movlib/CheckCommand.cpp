#include "Command.h"

#include "ChildProcess.h"
#include "Csv.h"
#include "Interrupt.h"
#include "Latin1Text.h"
#include "LibraryFile.h"
#include "ModelCurve.h"
#include "MovObj.h"
#include "Ngspice.h"
#include "OrderedRuns.h"
#include "SimulatorName.h"
#include "AsciiCase.h"
#include "StrictNumber.h"
#include "Support.h"
#include "Shards.h"
#include "SurgeBatch.h"
#include "SurgeSamples.h"
#include "SurgeBench.h"
#include "Ratings.h"
#include "Verdict.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

struct CheckOptions {
    std::string lib;
    std::vector<std::string> names;
    std::optional<std::string> jobs;
    std::string tolerance = "1";
    std::string format = "table";
    std::optional<std::string> maxDeviation;
    std::optional<std::string> timeout;
    bool surge = false;
    std::optional<std::string> surgePeak;
    bool ratings = false;
    std::optional<std::string> shard;
    std::optional<std::string> resume;
};

void Setup(CLI::App& sub, CheckOptions& options)
{
    sub.add_option("LIB", options.lib, "Library file (- for standard input)")->required()->type_name("");
    sub.add_option("--name", options.names, "Check only the parts of this name; may be repeated")
        ->type_name("N")
        ->allow_extra_args(false);
    sub.add_option("--jobs", options.jobs, "ngspice runs at the same time (default: the number of cores)")
        ->type_name("J");
    sub.add_option("--sim-tolerance,--tolerance", options.tolerance,
                   "Pass threshold: largest deviation of the simulation from the model curve, in % (default 1)")
        ->type_name("PCT");
    sub.add_option("--max-deviation", options.maxDeviation,
                   "Also fail parts whose model voltage at I1 or I2 is further than PCT % from V1 or V2")
        ->type_name("PCT");
    sub.add_flag("--surge", options.surge, "Also run an 8/20 us surge of peak I2; show clamping voltage and energy");
    sub.add_option("--surge-peak", options.surgePeak,
                   "Run the 8/20 us surge at peak A instead, in the simulation form; fail a part it drives past "
                   "the varistor end")
        ->type_name("A");
    sub.add_flag("--ratings", options.ratings,
                 "Also run each part that states ratings at its own Imax and maximum continuous voltage; fail "
                 "a part whose model breaks its own energy or power rating there");
    sub.add_option("--timeout", options.timeout, TimeoutHelp())->type_name("S");
    sub.add_option("--format", options.format, "table (default), csv, json or jsonl")
        ->check(CLI::IsMember({"table", "csv", "json", "jsonl"}));
    sub.add_option("--shard", options.shard,
                   "Check only shard K of N: the parts at positions K, K+N, K+2N, ... (counted from 1, in library "
                   "order, after --name)")
        ->type_name("K/N");
    sub.add_option("--resume", options.resume,
                   "Append each part's result to FILE as a JSON line as soon as it is known, and skip the parts "
                   "FILE already holds; 'movlib merge' joins such files into one report")
        ->type_name("FILE");
    sub.footer(
        "\nEach part's block, as the next save writes it, runs in ngspice (ngspice -b, apart from\n"
        "movlib, each run with its own timeout; runs share ngspice processes, see SIMULATOR\n"
        "PROCESSES in movlib(1); MOV_NGSPICE_PER_RUN=1 gives each a process of its own): a DC\n"
        "sweep of a voltage source from 0 V\n"
        "across the part, up to the model's voltage at 10 x I2, but at most twice the larger\n"
        "data-sheet voltage, as the voltage runs away towards the limit. When the model puts I2\n"
        "above that, a second, coarser sweep reaches it, up to ten times the data-sheet voltage.\n"
        "One line per part, in library order: the model's voltage at I1 and its deviation from\n"
        "V1, the simulated voltage at I1, the same at I2, the largest deviation of the\n"
        "simulation from the model curve, the limit current, and pass or FAIL with the reason:\n"
        "ngspice's own first error line when it could not run the part.\n"
        "--surge drives the 8/20 us pulse i(t) = I2 (t/3tau)^3 e^(3 - t/tau), tau = 3.911 us\n"
        "(front 8 us, half value at 20 us) through the part and its lead inductance and adds\n"
        "the clamping voltage (the peak) and the energy absorbed in joules.\n"
        "--surge-peak A drives the same pulse at peak A (any peak an engineer designs for)\n"
        "through the part's simulation form (see 'movlib export --help'), which converges\n"
        "beyond the varistor end too, and fails a part whose current went past the varistor\n"
        "end (where the law's local alpha falls below 1, shown by 'movlib curve'), saying\n"
        "when. For generators, lines and corners see 'movlib surge'.\n"
        "--ratings runs each part that states ratings through an 8/20 us pulse at its own Imax\n"
        "(in the simulation form) and fails it when the energy of that pulse exceeds its Wmax\n"
        "scaled to the pulse (with no width-exp, the Wmax as stated); and it puts the part\n"
        "across its own Vrms (AC, 50 Hz) and Vdc and fails it when the model's average power\n"
        "there exceeds its Pavg. Each failure names the rating, the figure and the margin.\n"
        "ngspice gets each block as the next save writes it: its SRC entry and comment are\n"
        "comment lines whatever the library holds. A part whose name holds a line break is\n"
        "not run: a simulator would read the rest of it as netlist.\n"
        "A part whose name holds a character that is not ASCII is not run and fails; a\n"
        "warning after the table names every such part of the library, checked or not, as\n"
        "the one that breaks it: ngspice refuses the whole library at that name.\n"
        "A progress line goes to standard error when it is a terminal and the check takes\n"
        "longer than a second. The check ends with 'N passed, M failed' on standard error.\n"
        "--sim-tolerance is the pass threshold (the older name --tolerance still works; in\n"
        "'movlib surge' the spread of the corners is --corner-spread).\n"
        "\nFormats: table (aligned columns); csv (RFC 4180, a header row, then one row per part:\n"
        "  name,v_at_i1,deviation_i1,sim_v_at_i1,v_at_i2,deviation_i2,sim_v_at_i2,\n"
        "  sim_deviation,limit[,clamp_v,energy_j],result,reason\n"
        "  with reals at full precision, empty where there is no figure, result pass or fail);\n"
        "json (an array of objects with those keys, null where there is no figure, \"pass\":\n"
        "true or false in place of result); jsonl (the same objects, one per line). Every\n"
        "format writes each part as soon as it and the parts before it are done.\n"
        "--shard K/N and --resume FILE split a large check over several processes or machines:\n"
        "each shard appends its results to a file of its own, a shard that was stopped goes on\n"
        "where it stopped when run again with the same file, and 'movlib merge FILE...' prints\n"
        "the report of the whole library from the files, the same as one unsplit check.\n"
        "\nExit status: 0 when every part simulates and agrees with its model curve within the\n"
        "tolerance (and, with --max-deviation, with its data sheet); 1 when any part fails or\n"
        "the check cannot run (no ngspice, unreadable library, unknown --name); 2 bad usage.\n"
        "Interrupted, movlib stops the simulators and ends by the signal (128 + its number).\n"
        "\nExamples:\n"
        "  movlib check PARTS.LIB\n"
        "  movlib check PARTS.LIB --name MOV275-14 --name MOV300-14 --surge\n"
        "  movlib check PARTS.LIB --jobs 4 --sim-tolerance 0.5 --max-deviation 5\n"
        "  movlib check PARTS.LIB --format json > check.json\n"
        "  movlib check PARTS.LIB --shard 2/8 --resume shard-2.jsonl\n");
}

// Zero is accepted. On failure value keeps what it held, and the message says whether the text was
// no usable number or a negative one.
bool ReadPercent(const std::string& text, const char* flag, double& value, Io io)
{
    const NumberCheck check = CheckReal(text);
    if (check.status != NumberCheck::Status::Ok || check.real < 0) {
        Fail(io, fmt::format("{}: {}: '{}'", flag,
                             check.status == NumberCheck::Status::Ok ? "must not be negative" : Describe(check.status),
                             text));
        return false;
    }
    value = check.real;
    return true;
}

struct PartCheck {
    CurveReadout readout;
    DcSimulation dc;
    std::optional<SurgeCorner> surge;
    double simDeviation = std::nan("");  // largest |sim - model| / model in percent
    std::string pastEnd;                  // why the --surge-peak run fails the part
    std::string ratings;                  // why --ratings fails the part
    bool pass = false;
    std::string why;
};

struct CheckLimits {
    double tolerance = 1;
    std::optional<double> maxDeviation;
    bool surge = false;
    std::optional<double> surgePeak;  // A; the simulation form's run, failing past the varistor end
    bool ratings = false;
    NgspiceOptions ngspice;
};

std::string Verdict(PartCheck& check, const CheckLimits& limits);

// The part against its own ratings at its own Imax and continuous voltages: why it fails
// (empty when it does not).
std::string RatingsFailure(const CMovObj& part, const NgspiceOptions& ngspice)
{
    std::vector<std::string> failures;
    if (part.m_dImax && part.m_dWmax && part.m_dWmaxPulse) {
        SurgeSetup setup;
        setup.wave = SurgeWave::Current8_20;
        setup.level = *part.m_dImax;
        const SurgeResult result = RunSurgeBench(part, setup, ngspice);
        if (!result.refused.empty())
            return "ratings: " + result.refused;
        const SurgeCorner& corner = result.corners.front();
        if (!corner.ok())
            return "ratings: " + corner.run.message;
        const SurgeVerdict v = JudgeSurge(part, setup, corner);
        bool judged = false;
        for (const VerdictReason& r : v.reasons)
            if (r.rating == "Wmax") {
                judged = true;
                if (!r.pass)
                    failures.push_back("the Imax pulse's " + r.text);
            }
        // Without the width exponent the stated Wmax, which is larger than its 20 us share.
        if (!judged && corner.energy > *part.m_dWmax)
            failures.push_back(fmt::format("the Imax pulse's energy {} J exceeds the {} J rating stated for {}",
                                           VerdictNumber(corner.energy), VerdictNumber(*part.m_dWmax),
                                           *part.m_dWmaxPulse == ratings::kPulse2ms ? "2 ms" : "10/1000 us"));
    }
    if (part.m_dPavg) {
        const auto power = [&](SurgeLine::Kind kind, double voltage, const char* rating) {
            const SteadyStress s = SteadyStressOf(part, MakeSurgeLine(kind, voltage));
            if (s.valid && s.averagePower > *part.m_dPavg)
                failures.push_back(fmt::format("power {} W at the {} V {} rating exceeds the {} W rating by {:.0f} %",
                                               VerdictNumber(s.averagePower), VerdictNumber(voltage), rating,
                                               VerdictNumber(*part.m_dPavg),
                                               (s.averagePower - *part.m_dPavg) / *part.m_dPavg * 100));
        };
        if (part.m_dVrms)
            power(SurgeLine::Kind::Ac, *part.m_dVrms, "Vrms");
        if (part.m_dVdc)
            power(SurgeLine::Kind::Dc, *part.m_dVdc, "Vdc");
    }
    std::string why;
    for (const std::string& f : failures)
        why += (why.empty() ? "ratings: " : "; ") + f;
    return why;
}

PartCheck CheckPart(const CMovObj& part, const CheckLimits& limits)
{
    PartCheck check;
    const ModelCurve curve(part);
    check.readout = MakeReadout(curve);
    check.dc.vAtI1 = check.dc.vAtI2 = std::nan("");
    const std::string unusable = UnusableReason(curve);
    if (!curve.HasLaw()) {
        check.why = unusable;
        return check;
    }
    // ngspice would refuse it with a word about UTF-8; the cause is the name.
    if (const std::string problem = SimulatorNameProblem(part.m_strName); !problem.empty()) {
        check.why = "not run: the name " + problem;
        return check;
    }
    check.dc = SimulateDc(part, limits.ngspice);
    if (!check.dc.run.ok()) {
        check.why = check.dc.run.message;
        return check;
    }
    if (limits.surgePeak) {
        SurgeSetup setup;
        setup.wave = SurgeWave::Current8_20;
        setup.level = *limits.surgePeak;
        SurgeResult result = RunSurgeBench(part, setup, limits.ngspice);
        SurgeCorner& surge = check.surge.emplace();
        if (!result.refused.empty()) {
            surge.run.status = NgspiceRun::Status::Failed;
            surge.run.message = result.refused;
        } else {
            surge = std::move(result.corners.front());
            if (surge.ok() && surge.pastVaristorEnd)
                check.pastEnd = fmt::format("the {} A surge went past the varistor end ({} A) at {} us: {}",
                                            Number(setup.level), Number(*surge.varistorEndCurrent),
                                            Number(surge.pastVaristorEndTime * 1e6), kVaristorEndAdvice);
        }
    } else if (limits.surge) {
        check.surge = SimulateSurge(part, SurgePeak(part), limits.ngspice);
    }
    if (limits.ratings && ratings::HasRatings(part))
        check.ratings = RatingsFailure(part, limits.ngspice);
    // I1 or I2 beyond the limit: the sweep still shows what ngspice makes of it.
    check.why = unusable.empty() ? Verdict(check, limits) : unusable;
    check.pass = check.why.empty();
    // Only the figures of the line are kept: a large library must not hold every waveform.
    check.dc.points = std::vector<CurvePoint>();  // "= {}" would keep the capacity
    if (check.surge)
        check.surge->samples = std::vector<SurgeSample>();
    return check;
}

// Why a part whose DC sweep ran fails; empty when it passes.
std::string Verdict(PartCheck& check, const CheckLimits& limits)
{
    const CurveReadout& r = check.readout;
    if (!std::isfinite(check.dc.vAtI1) || !std::isfinite(check.dc.vAtI2)) {
        const double reach = check.dc.points.empty() ? 0 : check.dc.points.back().voltage;
        const bool first = !std::isfinite(check.dc.vAtI1);
        return fmt::format("the model's voltage at {} ({} V) lies beyond the simulated sweep (up to {} V)",
                           first ? "I1" : "I2", Number(first ? r.vAtI1 : r.vAtI2), Number(reach));
    }
    check.simDeviation = std::max({check.dc.maxDeviation, std::fabs(check.dc.vAtI1 - r.vAtI1) / r.vAtI1 * 100,
                                   std::fabs(check.dc.vAtI2 - r.vAtI2) / r.vAtI2 * 100});
    if (check.simDeviation > limits.tolerance)
        return fmt::format("ngspice differs from the model curve by {:.3g} % (tolerance {:g} %)", check.simDeviation,
                           limits.tolerance);
    if (limits.maxDeviation) {
        const bool first = std::fabs(r.deviationI1) >= std::fabs(r.deviationI2);
        const double worst = first ? r.deviationI1 : r.deviationI2;
        if (std::fabs(worst) > *limits.maxDeviation)
            return fmt::format("the model is {:+.3g} % from {} (at most {:g} %)", worst, first ? "V1" : "V2",
                               *limits.maxDeviation);
    }
    if (check.surge && !check.surge->run.ok())
        return "surge: " + check.surge->run.message;
    if (!check.pastEnd.empty())
        return check.pastEnd;
    return check.ratings;
}

// width is the least number of places; a longer cell is not cut but pushes the rest of its line to
// the right.
struct Column {
    const char* header;
    std::size_t width;
};

// The first cell is aligned left, the middle ones right after two spaces, and the last is not
// padded, so a long reason can run on. In a column of width 10, "430" gets 2 + 7 spaces in front.
// There must be a column for every cell.
std::string Row(const std::vector<Column>& columns, const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // Padding goes by the width on the screen, as the byte count can differ for names that are
        // not ASCII.
        const std::size_t width = DisplayWidth(cells[c]);
        const std::size_t pad = width < columns[c].width ? columns[c].width - width : 0;
        if (c == 0) {
            line += cells[c];
            line.append(pad, ' ');
        } else if (c + 1 == cells.size()) {
            line += "  " + cells[c];
        } else {
            line += "  ";
            line.append(pad, ' ');
            line += cells[c];
        }
    }
    return line + '\n';
}

// The cells must keep the order of Columns, and surge must be the same in both calls, or figures
// land under the wrong header.
std::vector<std::string> Cells(const std::string& name, const PartCheck& check, bool surge)
{
    const CurveReadout& r = check.readout;
    std::vector<std::string> cells{name,
                                   Number(r.vAtI1),
                                   Percent(r.deviationI1),
                                   Number(check.dc.vAtI1),
                                   Number(r.vAtI2),
                                   Percent(r.deviationI2),
                                   Number(check.dc.vAtI2),
                                   std::isfinite(check.simDeviation) ? fmt::format("{:.3f}", check.simDeviation) : "-",
                                   r.limit ? Number(*r.limit) : "none"};
    if (surge) {
        // False too for a part that failed before its surge was started; its line still needs both
        // cells to keep the result in its column.
        const bool ran = check.surge && check.surge->run.ok();
        cells.push_back(ran ? Number(check.surge->peakVoltage) : "-");
        cells.push_back(ran ? Number(check.surge->energy) : "-");
    }
    // ngspice echoes the deck's bytes, which are Latin-1 like the library's.
    cells.push_back(check.pass ? "pass" : "FAIL: " + PrintableText(check.why));
    return cells;
}


// The figures a check runs with, from the options; false with the message when one is bad.
bool ReadLimits(const CheckOptions& options, CheckLimits& limits, unsigned& jobs, Io io)
{
    limits.surge = options.surge || options.surgePeak;
    limits.ratings = options.ratings;
    if (options.surgePeak) {
        const NumberCheck peak = CheckReal(*options.surgePeak);
        if (peak.status != NumberCheck::Status::Ok || !(peak.real > 0) || !std::isfinite(peak.real)) {
            Fail(io, fmt::format("--surge-peak: must be a positive number of amperes: '{}'", *options.surgePeak));
            return false;
        }
        limits.surgePeak = peak.real;
    }
    if (!ReadPercent(options.tolerance, "--sim-tolerance", limits.tolerance, io))
        return false;
    if (options.maxDeviation) {
        double value = 0;
        if (!ReadPercent(*options.maxDeviation, "--max-deviation", value, io))
            return false;
        limits.maxDeviation = value;
    }
    const std::optional<unsigned> jobsGiven = ParseJobs(options.jobs, io);
    if (!jobsGiven)
        return false;
    jobs = *jobsGiven;
    const std::optional<std::chrono::milliseconds> timeout = ReadTimeout(options.timeout, io);
    if (!timeout)
        return false;
    limits.ngspice.timeout = *timeout;
    return true;
}

// The parts to check, in library order, and the names of the library's parts that break it
// for every other part, checked or not; the exit status when there is nothing to run.
std::optional<int> ChooseParts(const CheckOptions& options, std::vector<CMovObj>& parts,
                               std::vector<std::string>& breaking, Io io)
{
    std::set<std::string> names;
    for (const std::string& name : options.names) {
        const std::optional<std::string> latin1 = ToLatin1("--name", name, io);
        if (!latin1)
            return 1;
        names.insert(*latin1);
    }
    std::vector<CMovObj> all;
    if (!OpenLibrary(options.lib, all, io))
        return 1;
    for (const CMovObj& part : all)
        if (SimulatorNameRefusal(part.m_strName).wholeLibrary)
            breaking.push_back(part.m_strName);
    // A later part of a name is never simulated: ngspice keeps the first. By name, the part
    // ngspice uses is checked.
    const std::vector<bool> hidden = WarnDuplicateNames(options.lib, all, !names.empty(), "checked", io);
    std::set<std::string> found;
    for (std::size_t i = 0; i < all.size(); ++i) {
        CMovObj& part = all[i];
        const std::string key = AsciiLower(part.m_strName);
        bool named = names.empty();
        for (const std::string& name : names)
            named = named || (!hidden[i] && AsciiLower(name) == key);
        if (named) {
            found.insert(key);
            parts.push_back(std::move(part));
        }
    }
    for (const std::string& name : names)
        if (!found.count(AsciiLower(name)))
            return Fail(io, fmt::format("{}: no part named '{}'", options.lib, PrintableText(name)));
    return std::nullopt;
}

// The result table's columns, the first as wide as the longest name.
std::vector<Column> Columns(const std::vector<std::string>& shownNames, bool surge)
{
    // Cells fills these in the same order.
    std::vector<Column> columns{{"part", 4},          {"V(I1)", 10},     {"vs V1 %", 8},     {"sim V(I1)", 10},
                                {"V(I2)", 10},        {"vs V2 %", 8},    {"sim V(I2)", 10},  {"sim-model %", 11},
                                {"limit A", 10}};
    // The names must be the printable ones that the rows will show, or the widths would not fit.
    for (const std::string& name : shownNames)
        columns[0].width = std::max(columns[0].width, DisplayWidth(name));
    if (surge) {
        columns.push_back({"clamp V", 10});
        columns.push_back({"energy J", 10});
    }
    columns.push_back({"result", 0});
    return columns;
}

std::string JsonFigure(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

// A part's figures under the keys of csv and json; NaN where there is none.
std::vector<std::pair<const char*, double>> Figures(const PartCheck& check, bool surge)
{
    const double none = std::nan("");
    const CurveReadout& r = check.readout;
    std::vector<std::pair<const char*, double>> figures{
        {"v_at_i1", r.vAtI1},         {"deviation_i1", r.deviationI1},      {"sim_v_at_i1", check.dc.vAtI1},
        {"v_at_i2", r.vAtI2},         {"deviation_i2", r.deviationI2},      {"sim_v_at_i2", check.dc.vAtI2},
        {"sim_deviation", check.simDeviation}, {"limit", r.limit ? *r.limit : none}};
    if (surge) {
        const bool ran = check.surge && check.surge->run.ok();
        figures.emplace_back("clamp_v", ran ? check.surge->peakVoltage : none);
        figures.emplace_back("energy_j", ran ? check.surge->energy : none);
    }
    return figures;
}

enum class Format { Table, Csv, Json, Jsonl };

// The result in the chosen format, piece by piece: the opening, each part's line in library
// order, the close.
class CheckOutput {
public:
    CheckOutput(const std::string& format, const std::vector<CMovObj>& parts, bool surge)
        : CheckOutput(format, NamesOf(parts), surge)
    {
    }
    // names: the parts' names as the library holds them (Latin-1).
    CheckOutput(const std::string& format, std::vector<std::string> names, bool surge)
        : m_surge(surge), m_names(std::move(names))
    {
        m_format = format == "csv" ? Format::Csv : format == "json" ? Format::Json : format == "jsonl" ? Format::Jsonl
                                                                                                       : Format::Table;
        for (const std::string& name : m_names)
            m_shown.push_back(PrintableText(name));
        m_columns = Columns(m_shown, surge);
    }

    std::string Opening() const
    {
        switch (m_format) {
        case Format::Table: {
            if (m_names.empty())
                return {};
            std::vector<std::string> header;
            for (const Column& column : m_columns)
                header.emplace_back(column.header);
            return Row(m_columns, header);
        }
        case Format::Csv: {
            std::string text;
            CsvRow row(text);
            row.Text("name");
            for (const auto& [key, value] : Figures(PartCheck{}, m_surge))
                row.Text(key);
            row.Text("result").Text("reason").End();
            return text;
        }
        case Format::Json: return "[";
        case Format::Jsonl: return {};
        }
        return {};
    }

    std::string Part(std::size_t k, const PartCheck& check) const
    {
        switch (m_format) {
        case Format::Table: return Row(m_columns, Cells(m_shown[k], check, m_surge));
        case Format::Csv: {
            std::string text;
            CsvRow row(text);
            row.Text(Latin1ToUtf8(m_names[k]));
            for (const auto& [key, value] : Figures(check, m_surge)) {
                if (std::isfinite(value))
                    row.Real(value);
                else
                    row.Text("");
            }
            row.Text(check.pass ? "pass" : "fail").Text(Latin1ToUtf8(check.why)).End();
            return text;
        }
        case Format::Json: return (k == 0 ? "\n  " : ",\n  ") + Object(k, check);
        case Format::Jsonl: return Object(k, check) + '\n';
        }
        return {};
    }

    std::string Close() const
    {
        if (m_format == Format::Json)
            return m_names.empty() ? "]\n" : "\n]\n";
        return {};
    }

private:
    static std::vector<std::string> NamesOf(const std::vector<CMovObj>& parts)
    {
        std::vector<std::string> names;
        for (const CMovObj& part : parts)
            names.push_back(part.m_strName);
        return names;
    }

    std::string Object(std::size_t k, const PartCheck& check) const
    {
        std::string text = "{\"name\": " + JsonString(m_names[k]);
        for (const auto& [key, value] : Figures(check, m_surge))
            text += fmt::format(", \"{}\": {}", key, JsonFigure(value));
        // ngspice echoes the deck's bytes, which are Latin-1 like the library's.
        text += fmt::format(", \"pass\": {}, \"reason\": {}}}", check.pass ? "true" : "false",
                            check.why.empty() ? "null" : JsonString(check.why));
        return text;
    }

    Format m_format = Format::Table;
    bool m_surge = false;
    std::vector<std::string> m_names, m_shown;
    std::vector<Column> m_columns;
};

// A results line: one part's figures with what they were made from, so that a resumed
// check and 'movlib merge' print the same line as the check that ran the part.
using Json = nlohmann::ordered_json;

Json OrNull(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
double RealOf(const Json& record, const char* key)
{
    const auto at = record.find(key);
    return at != record.end() && at->is_number() ? at->get<double>() : std::nan("");
}

// What every line of one check shares; a resumed file and merged files must agree on it.
Json RunRecord(const CheckLimits& limits, std::size_t parts, const std::vector<std::string>& breaking)
{
    Json shown = Json::array();
    for (const std::string& name : breaking)
        shown.push_back(PrintableText(name));
    Json record = {{"tolerance", limits.tolerance},
                   {"max_deviation", limits.maxDeviation ? Json(*limits.maxDeviation) : Json(nullptr)},
                   {"surge", limits.surge},
                   {"surge_peak", limits.surgePeak ? Json(*limits.surgePeak) : Json(nullptr)},
                   {"parts", parts},
                   {"breaking", shown}};
    // Only when asked for, so the files of checks without it stay as they were.
    if (limits.ratings)
        record["ratings"] = true;
    return record;
}

Json ToRecord(const PartCheck& check, const std::string& name, std::size_t index, const std::string& block,
              const Json& run, const std::string& lib)
{
    const CurveReadout& r = check.readout;
    Json surge = nullptr;
    if (check.surge) {
        const bool ran = check.surge->run.ok();
        surge = {{"ran", ran},
                 {"clamp_V", ran ? OrNull(check.surge->peakVoltage) : Json(nullptr)},
                 {"peak_A", ran ? OrNull(check.surge->peakCurrent) : Json(nullptr)},
                 {"energy_J", ran ? OrNull(check.surge->energy) : Json(nullptr)}};
    }
    return {{"movlib", "check"},
            {"library", lib},
            {"run", run},
            {"index", index},
            {"block", block},
            {"part", Latin1ToUtf8(name)},
            {"v_at_i1", OrNull(r.vAtI1)},
            {"vs_v1_pct", OrNull(r.deviationI1)},
            {"sim_v_at_i1", OrNull(check.dc.vAtI1)},
            {"v_at_i2", OrNull(r.vAtI2)},
            {"vs_v2_pct", OrNull(r.deviationI2)},
            {"sim_v_at_i2", OrNull(check.dc.vAtI2)},
            {"sim_model_pct", OrNull(check.simDeviation)},
            {"limit_A", r.limit ? OrNull(*r.limit) : Json(nullptr)},
            {"surge", surge},
            {"pass", check.pass},
            {"why", check.why}};
}

// The figures a line of the report shows, back from a results line.
PartCheck FromRecord(const Json& record)
{
    PartCheck check;
    CurveReadout& r = check.readout;
    r.vAtI1 = RealOf(record, "v_at_i1");
    r.deviationI1 = RealOf(record, "vs_v1_pct");
    r.vAtI2 = RealOf(record, "v_at_i2");
    r.deviationI2 = RealOf(record, "vs_v2_pct");
    if (const double limit = RealOf(record, "limit_A"); std::isfinite(limit))
        r.limit = limit;
    check.dc.vAtI1 = RealOf(record, "sim_v_at_i1");
    check.dc.vAtI2 = RealOf(record, "sim_v_at_i2");
    check.simDeviation = RealOf(record, "sim_model_pct");
    if (const auto surge = record.find("surge"); surge != record.end() && surge->is_object()) {
        SurgeCorner& s = check.surge.emplace();
        s.run.status = BoolField(*surge, "ran", false) ? NgspiceRun::Status::Ok : NgspiceRun::Status::Failed;
        s.peakVoltage = RealOf(*surge, "clamp_V");
        s.peakCurrent = RealOf(*surge, "peak_A");
        s.energy = RealOf(*surge, "energy_J");
    }
    check.pass = BoolField(record, "pass", false);
    check.why = TextField(record, "why");
    return check;
}

// Whether a line is a check's line with the fields the report needs; the reason when not.
std::string WhyNotCheckRecord(const Json& record)
{
    if (TextField(record, "movlib") != "check")
        return "not a result of 'movlib check'";
    const auto run = record.find("run");
    if (run == record.end() || !run->is_object() || !run->contains("parts") || !(*run)["parts"].is_number_unsigned())
        return "no run it belongs to";
    if (!record.contains("index") || !record["index"].is_number_unsigned() ||
        record["index"].get<std::size_t>() >= (*run)["parts"].get<std::size_t>())
        return "no position in the library";
    if (!record.contains("part") || !record["part"].is_string() || !record.contains("pass") ||
        !record["pass"].is_boolean())
        return "no part or no result";
    return {};
}

// The warnings and the closing line after the report, the same for a check and for a merge
// of its shards.
int Close(const std::string& lib, const std::vector<std::string>& shownBreaking, std::size_t failed,
          std::size_t parts, Io io)
{
    for (const std::string& name : shownBreaking)
        io.err << fmt::format("movlib: warning: {}: part '{}' breaks the library: no part of it can be simulated in "
                              "ngspice or KiCad while that name holds a character that is not ASCII\n",
                              lib, name);
    io.err << fmt::format("movlib: {} passed, {} failed\n", parts - failed, failed);
    return failed > 0 ? 1 : 0;
}


int Run(const CheckOptions& options, const Context& context)
{
    const Io io = context.io;
    CheckLimits limits;
    unsigned jobs = 1;
    if (!ReadLimits(options, limits, jobs, io))
        return 1;
    Shard shard;
    if (options.shard) {
        const std::optional<Shard> parsed = ParseShard(*options.shard, io);
        if (!parsed)
            return 1;
        shard = *parsed;
    }
    std::vector<CMovObj> all;
    std::vector<std::string> breaking;
    if (const std::optional<int> status = ChooseParts(options, all, breaking, io))
        return *status;
    // Nothing to check passes, as for list and export; the result is the empty document.
    if (all.empty()) {
        const CheckOutput output(options.format, std::vector<std::string>(), limits.surge);
        if (!WriteReport(io, output.Opening() + output.Close()))
            return 1;
        io.err << fmt::format("movlib: {}: holds no parts to check; 0 passed, 0 failed\n", InputName(options.lib));
        return 0;
    }
    if (FindProgram(limits.ngspice.program).empty())
        return Fail(io, "ngspice was not found on PATH; install ngspice (Debian: apt-get install ngspice)");

    const Json run = RunRecord(limits, all.size(), breaking);
    std::vector<CMovObj> parts;
    std::vector<std::size_t> indices;
    TakeShard(all, shard, parts, indices);
    std::vector<std::optional<PartCheck>> known(parts.size());
    std::optional<ResultsFile> results;
    if (options.resume) {
        if (!results.emplace().Open(*options.resume, io) || !ResumedRecords(*results, run, parts, indices, "check", WhyNotCheckRecord,
                                        [&](std::size_t at, const Json& record) { known[at] = FromRecord(record); }, io))
            return 1;
    }
    const CheckOutput output(options.format, parts, limits.surge);
    io.out << output.Opening();
    io.out.flush();

    // SIGPIPE too: a reader that went away ends the check as well.
    InterruptGuard guard(context.interactive, {SIGINT, SIGTERM, SIGHUP, SIGPIPE});
    limits.ngspice.cancel = &g_interrupted;
    // Lines of a resumed file at once, the others as the workers finish their parts.
    OrderedRuns<PartCheck> checks(
        std::move(known),
        {[&](std::size_t k) { return CheckPart(parts[k], limits); },
         [&](std::size_t k, const PartCheck& check) {
             return ToRecord(check, parts[k].m_strName, indices[k], BlockFingerprint(parts[k]), run, options.lib);
         },
         // Cancelled runs are no results: a resumed check runs those parts again.
         [](const PartCheck& check) {
             const bool cancelled = check.dc.run.status == NgspiceRun::Status::Cancelled ||
                                    (check.surge && check.surge->run.status == NgspiceRun::Status::Cancelled);
             return !(cancelled && g_interrupted);
         }},
        results ? &*results : nullptr, io);
    checks.Start(jobs);
    std::size_t failed = 0;
    checks.Show(
        [&](std::size_t k, const PartCheck& check) {
            failed += !check.pass;
            return output.Part(k, check);
        },
        [](std::size_t finished, std::size_t total) {
            return fmt::format("movlib: checked {} of {} parts", finished, total);
        },
        context.interactive);
    checks.Join();

    if (const int signal = g_signal.load())
        return EndAsSignalled(guard, signal, io);
    if (checks.FileFailed())
        return 1;
    if (g_interrupted)
        return 1;  // standard output failed; RunMovlib reports it
    if (!WriteReport(io, output.Close()))
        return 1;
    std::vector<std::string> shownBreaking;
    for (const std::string& name : breaking)
        shownBreaking.push_back(PrintableText(name));
    return Close(options.lib, shownBreaking, failed, parts.size(), io);
}

// movlib merge: the report of a check from the results files of its shards.
struct MergeOptions {
    std::vector<std::string> files;
    std::string format = "table";
};

void SetupMerge(CLI::App& sub, MergeOptions& options)
{
    sub.add_option("FILE", options.files, "Results files of --resume of 'movlib check' or 'movlib surge' ('-': standard input)")
        ->required()
        ->type_name("");
    sub.add_option("--format", options.format, "table (default), csv, json or jsonl, as check writes them")
        ->check(CLI::IsMember({"table", "csv", "json", "jsonl"}));
    sub.footer(
        "\nJoins the results files of a check that ran in shards (movlib check LIB --shard K/N\n"
        "--resume FILE, one file per shard) and prints the report of the whole check: the same\n"
        "table, warnings and closing line, in library order, as one 'movlib check LIB' with the\n"
        "same options. Every file must come from the same check (the same library and options);\n"
        "a part that no file holds, because a shard did not finish, is named and fails the merge.\n"
        "A result that two files hold (a shard run twice) counts once.\n"
        "The files of a surge batch's shards (movlib surge LIB --all ... --shard K/N --resume\n"
        "FILE) merge the same way into the batch's report and closing line, and so do those of\n"
        "a Monte Carlo's shards (movlib surge ... --samples N --shard K/N --resume FILE).\n"
        "\nExit status: 0 when every part of the check passed (of a batch: every part ran); 1\n"
        "when any failed, any is missing or a file cannot be read or is not a check's; 2 bad\n"
        "usage.\n"
        "\nExamples:\n"
        "  movlib merge shard-1.jsonl shard-2.jsonl shard-3.jsonl shard-4.jsonl\n"
        "  movlib merge results/shard-*.jsonl > report.txt\n");
}

int RunMerge(const MergeOptions& options, const Context& context)
{
    const Io io = context.io;
    // A Monte Carlo's samples, or a check's parts: the files' first line tells.
    std::vector<std::pair<std::string, std::vector<Json>>> files;
    for (const std::string& path : options.files) {
        std::vector<Json> records;
        if (!ReadResults(path, records, io))
            return 1;
        files.emplace_back(path, std::move(records));
    }
    for (const auto& [path, records] : files)
        if (!records.empty()) {
            if (IsSampleRecord(records.front()))
                return MergeSamples(files, options.format, io);
            if (IsSurgeRecord(records.front()))
                return MergeSurgeBatch(files, options.format, io);
            break;
        }
    const std::optional<MergedResults> merged =
        MergeResults(files, WhyNotCheckRecord, "another check (other options or another library)", io);
    if (!merged)
        return 1;
    const Json& run = (*merged->first)["run"];
    // The library's name, as the check's warnings give it.
    const std::string lib = TextField(*merged->first, "library");
    const std::size_t parts = run["parts"].get<std::size_t>();
    if (!EveryPartMerged(*merged, parts, io))
        return 1;
    const bool surge = BoolField(run, "surge", false);
    std::vector<std::string> names;
    std::vector<PartCheck> checks;
    for (const auto& [index, record] : merged->byIndex) {
        // Written from the library's Latin-1, so it reads back.
        names.push_back(Utf8ToLatin1((*record)["part"].get<std::string>()).value_or(std::string()));
        checks.push_back(FromRecord(*record));
    }
    const CheckOutput output(options.format, std::move(names), surge);
    std::string text = output.Opening();
    std::size_t failed = 0;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        failed += !checks[k].pass;
        text += output.Part(k, checks[k]);
    }
    text += output.Close();
    if (!WriteReport(io, text))
        return 1;
    std::vector<std::string> shownBreaking;
    if (const auto breaking = run.find("breaking"); breaking != run.end() && breaking->is_array())
        for (const Json& name : *breaking)
            if (name.is_string())
                shownBreaking.push_back(name.get<std::string>());
    return Close(lib, shownBreaking, failed, parts, io);
}

}  // namespace

const Command kCheckCommand = MakeCommand<CheckOptions, Setup, Run>(
    "check", "Simulate every part in ngspice and compare with its model curve.");
const Command kMergeCommand = MakeCommand<MergeOptions, SetupMerge, RunMerge>(
    "merge", "Join the results files of shards (a check, a surge batch) into the report of the whole run.");
