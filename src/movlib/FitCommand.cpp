#include "Command.h"

#include "CurveCsv.h"
#include "CurveFit.h"
#include "FileBytes.h"
#include "HelpText.h"
#include "LibraryFile.h"
#include "MovObj.h"
#include "NumberText.h"
#include "SafeFile.h"
#include "Support.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

struct FitOptions {
    std::string lib;
    std::optional<std::string> name;
    std::string points;
    std::string format = "table";
    bool dryRun = false;
    bool force = false;
};

void Setup(CLI::App& sub, FitOptions& options)
{
    sub.add_option("LIB", options.lib, "Library file")->required()->type_name("");
    sub.add_option("--name", options.name, "The part (default: the last part, the one the desktop "
                                           "program shows as current after opening)")
        ->type_name("N");
    sub.add_option("--points", options.points, "CSV of measured points, current_A,voltage_V (- for standard input)")
        ->required()
        ->type_name("FILE");
    sub.add_option("--format", options.format, "table (default) or json")->check(CLI::IsMember({"table", "json"}));
    sub.add_flag("-n,--dry-run", options.dryRun, "Fit and show the result, save nothing");
    sub.add_flag("-f,--force", options.force, "Save a library that loses bytes");
    sub.footer(
        "\nFits the part to measured points of its V/I curve, read off a data sheet's graph for\n"
        "instance: I1, V1, I2 and V2 stay; the upturn current Inom, the upturn exponent (1 to " +
        std::to_string(kFitMaxUpturnExp) +
        ")\nand the bulk share are chosen so that the largest deviation of the model from the\n"
        "points is least, with the varistor end (where the law's local alpha falls below 1)\n"
        "above the highest point. The fit works on the values as the file writes them (three\n"
        "digits), so the part saved is the model the figures describe.\n"
        "\nThe points: the same CSV the desktop program's V/I Curve window loads as measured\n"
        "points, one point a line, current in A then voltage in V (comma, semicolon or tab):\n"
        "  current_A,voltage_V\n"
        "  0.001,430\n"
        "  50,710\n"
        "Lines without two numbers (the header) are skipped; a curve CSV of 'movlib curve' is\n"
        "read by its columns. Refused, with nothing saved: fewer than two points, a value that\n"
        "is not a positive number, two points at one current, a voltage that does not rise\n"
        "with the current, a point below I1, a part that gives no usable model.\n"
        "\nThe result: per point the model's voltage and its deviation in %, the largest\n"
        "deviation before and after, the fitted values and the varistor end; json: one object\n"
        "with the same. The library is saved as add saves it (locked, every part's model\n"
        "recomputed). --name picks as ngspice does, as curve picks: the first part of that\n"
        "name, capitals and small letters alike; a warning says when another part has it.\n" +
        std::string(kSavingHelp) + kLostHelp +
        "\nExamples:\n"
        "  movlib fit PARTS.LIB --name MOV275-14 --points mov275-14-points.csv\n"
        "  movlib fit PARTS.LIB --name MOV275-14 --points - --dry-run --format json < points.csv\n");
}

// The points file's text; none, with the message, when it cannot be read.
std::optional<std::string> ReadPointsText(const std::string& path, Io io)
{
    std::string text;
    if (IsStandardInput(path))
        return ReadStandardInput(text, io) ? std::optional<std::string>(std::move(text)) : std::nullopt;
    FileBytes bytes;
    std::string error;
    if (!bytes.Load(path, error)) {
        Fail(io, fmt::format("{}: {}", path, error));
        return std::nullopt;
    }
    return std::string(bytes.View());
}

std::string JsonNumber(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

std::string Largest(const FitReport& report)
{
    return std::isfinite(report.largest) ? fmt::format("{:.3f} %", report.largest)
                                         : std::string("none (a point is beyond the law's limit)");
}

std::string End(const FitReport& report)
{
    return report.varistorEnd ? fmt::format("{} A at {} V", Number(*report.varistorEnd),
                                            Number(report.varistorEndVoltage))
                              : std::string("none");
}

void Table(const CMovObj& before, const FitReport& was, const CurveFit& fit, const std::string& saved, Io io)
{
    const CMovObj& part = fit.part;
    std::string text;
    text += fmt::format("part      {}\n", PrintableText(part.m_strName));
    text += fmt::format("Inom      {} A (was {})\n", FormatReal(part.m_dInom), FormatReal(before.m_dInom));
    text += fmt::format("exponent  {} (was {})\n", part.m_nUpturnExp, before.m_nUpturnExp);
    text += fmt::format("bulk      {} % (was {})\n", FormatReal(part.m_dBulk), FormatReal(before.m_dBulk));
    text += fmt::format("\n{:>14}  {:>14}  {:>14}  {:>13}\n", "current (A)", "measured (V)", "model (V)",
                        "deviation (%)");
    for (const FitDeviation& p : fit.report.points)
        text += fmt::format("{:>14.6e}  {:>14}  {:>14}  {:>13}\n", p.current, Number(p.voltage), Number(p.model),
                            Percent(p.deviation));
    text += fmt::format("\nlargest   {}; before the fit {}\n", Largest(fit.report), Largest(was));
    text += fmt::format("end       {}; before the fit {} (above the end alpha is below 1: the law no longer "
                        "describes a varistor)\n",
                        End(fit.report), End(was));
    text += saved;
    io.out << text;
}

void Json(const CMovObj& before, const FitReport& was, const CurveFit& fit, bool saved, Io io)
{
    const CMovObj& part = fit.part;
    const auto end = [](const FitReport& r) {
        return fmt::format("\"varistor_end\": {}, \"varistor_end_voltage\": {}",
                           r.varistorEnd ? JsonNumber(*r.varistorEnd) : "null", JsonNumber(r.varistorEndVoltage));
    };
    std::string text = "{";
    text += fmt::format("\"name\": {}, \"inom\": {}, \"upturn_exp\": {}, \"bulk\": {}", JsonString(part.m_strName),
                        JsonNumber(part.m_dInom), part.m_nUpturnExp, JsonNumber(part.m_dBulk));
    text += fmt::format(", \"largest_deviation\": {}, {}", JsonNumber(fit.report.largest), end(fit.report));
    text += fmt::format(",\n \"before\": {{\"inom\": {}, \"upturn_exp\": {}, \"bulk\": {}, \"largest_deviation\": {}, {}}}",
                        JsonNumber(WrittenReal(before.m_dInom)), before.m_nUpturnExp,
                        JsonNumber(WrittenReal(before.m_dBulk)), JsonNumber(was.largest), end(was));
    text += fmt::format(",\n \"saved\": {},\n \"points\": [", saved ? "true" : "false");
    for (const FitDeviation& p : fit.report.points)
        text += fmt::format("{}{{\"current\": {}, \"voltage\": {}, \"model\": {}, \"deviation\": {}}}",
                            &p == &fit.report.points.front() ? "" : ",\n  ", p.current, p.voltage,
                            JsonNumber(p.model), JsonNumber(p.deviation));
    text += "]}\n";
    io.out << text;
}

int Run(const FitOptions& options, const Context& context)
{
    const Io io = context.io;
    // A name that cannot be a part's is named before the points are read.
    if (options.name && !ToLatin1("--name", *options.name, io))
        return 1;
    const std::optional<std::string> text = ReadPointsText(options.points, io);
    if (!text)
        return 1;
    const std::string pointsName = InputName(options.points);
    std::vector<CurvePoint> points;
    if (const std::string problem = ReadMeasuredCsv(*text, points); !problem.empty())
        return Fail(io, fmt::format("{}: {}", pointsName, problem));

    // The whole read-fit-write holds the library's lock, as add does; a dry run only reads.
    FileLock lock;
    if (!options.dryRun) {
        std::string error;
        const FileLock::Status status = lock.Acquire(options.lib, error);
        if (status == FileLock::Status::Failed)
            return Fail(io, fmt::format("{}: {}", options.lib, error));
    }
    std::vector<CMovObj> parts;
    std::size_t lost = 0;
    // The part curve, check and surge show for the name: the one ngspice uses.
    const std::optional<std::size_t> choice = OpenChosenPart(options.lib, options.name, io, parts, &lost);
    if (!choice)
        return 1;
    CMovObj& chosen = parts[*choice];
    const CMovObj before = chosen;
    const CurveFit fit = FitToPoints(before, points);
    if (!fit.problem.empty())
        return Fail(io, fmt::format("{}: part '{}': not fitted: {}", pointsName, PrintableText(before.m_strName),
                                    fit.problem));
    const FitReport was = CompareToPoints(before, points);

    if (!options.dryRun) {
        if (RefuseLoss(options.lib, lost, options.force, io))
            return 1;
        chosen = fit.part;
        if (const int status = SaveLibrary(options.lib, parts, false, io); status != 0)
            return status;
    }
    if (options.format == "json")
        Json(before, was, fit, !options.dryRun, io);
    else
        Table(before, was, fit,
              options.dryRun ? "not saved (--dry-run)\n" : fmt::format("saved     {}\n", options.lib), io);
    return 0;
}

}  // namespace

const Command kFitCommand =
    MakeCommand<FitOptions, Setup, Run>("fit", "Fit a part's upturn and bulk share to measured points of its curve.");
