#include "Ngspice.h"

#include "SimulatorName.h"

#include "AsciiCase.h"
#include "ChildProcess.h"
#include "NgspiceSession.h"
#include "NumberText.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string DescribeTimeout(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    if (ms >= 1000 && ms % 1000 == 0)
        return fmt::format("{} s", ms / 1000);
    if (ms >= 1000)
        return fmt::format("{:.1f} s", ms / 1000.0);
    return fmt::format("{} ms", ms);
}


NgspiceRun Refused(std::string message)
{
    NgspiceRun run;
    run.status = NgspiceRun::Status::Failed;
    run.message = std::move(message);
    return run;
}

// A run whose results are missing or unreadable, with ngspice's own words when it had any.
void NoResults(NgspiceRun& run, const std::string& output)
{
    run.status = NgspiceRun::Status::Failed;
    run.firstErrorLine = FirstErrorLine(output);
    run.message = run.firstErrorLine.empty() ? "ngspice gave no results" : "ngspice failed: " + run.firstErrorLine;
}

// Log-current interpolation of the simulated voltage at `current`; NaN outside the points.
double VoltageAtCurrent(const std::vector<CurvePoint>& points, double current)
{
    if (points.empty() || !(current > 0))
        return kNaN;
    const auto above = std::lower_bound(points.begin(), points.end(), current,
                                        [](const CurvePoint& p, double i) { return p.current < i; });
    if (above == points.end())
        return kNaN;
    if (above->current == current)
        return above->voltage;
    if (above == points.begin())
        return kNaN;
    const CurvePoint& below = *(above - 1);
    const double t = std::log(current / below.current) / std::log(above->current / below.current);
    return below.voltage + t * (above->voltage - below.voltage);
}

}  // namespace

namespace {

// ngspice 46 breaks some messages after a comma and goes on in indented lines ("Error:
// UTF-8 syntax error in input deck,\n    line 26 at token/word ...\n    input file ...");
// ngspice 39 wrote them on one line. Both come back as one line. "Error on line:" (39) and
// "Error on line 29 or its substitute:" (46) name the line in the indented one after them.
std::string WithContinuation(std::string line, const std::string& output, std::size_t at)
{
    if (line.back() != ',' && line.back() != ':')
        return line;
    while (at < output.size() && (output[at] == ' ' || output[at] == '\t')) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        std::string_view more(output.data() + at, end - at);
        at = end + 1;
        while (!more.empty() && (more.back() == '\r' || more.back() == ' ' || more.back() == '\t'))
            more.remove_suffix(1);
        while (!more.empty() && (more.front() == ' ' || more.front() == '\t'))
            more.remove_prefix(1);
        if (more.empty())
            break;
        line += line.back() == ',' || line.back() == ':' ? " " : ", ";
        line += more;
    }
    return line;
}

}  // namespace

std::string FirstErrorLine(const std::string& output)
{
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        std::string_view line(output.data() + at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty())
            continue;
        const std::string lowered = AsciiLower(line);
        // A transient's search for a solution prints this and recovers; it is not a failure.
        if (lowered.find("out of range for ^") != std::string::npos)
            continue;
        // ngspice reports a failed analysis as "doAnalyses: ..." without the word.
        if (lowered.find("error") != std::string::npos || lowered.starts_with("doanalyses:") ||
            lowered.find("simulation(s) aborted") != std::string::npos)
            return WithContinuation(std::string(line), output, at);
    }
    return {};
}

std::string CheckTextsForDeck(const CMovObj& part)
{
    // The deck holds the block as the next save writes it, its SRC entry and comment comment
    // lines; the name goes into the deck's own lines as it is.
    if (const std::string problem = SimulatorNameProblem(part.m_strName); !problem.empty())
        return "not run: the part's name " + problem;
    return {};
}

NgspiceRun RunDeck(const std::string& deck, std::string& output, const NgspiceOptions& options)
{
    std::string data;
    return RunDeck(deck, output, data, options);
}

NgspiceRun RunDeck(const std::string& deck, std::string& output, std::string& data, const NgspiceOptions& options)
{
    NgspiceRun run;
    output.clear();
    data.clear();
    const std::string program = FindProgram(options.program);
    if (program.empty()) {
        run.status = NgspiceRun::Status::NotFound;
        run.message = options.program.find('/') != std::string::npos
                          ? fmt::format("ngspice was not found at {} (or is not executable)", options.program)
                          : fmt::format("{} was not found on PATH; install ngspice (Debian: apt-get install ngspice)",
                                        options.program);
        return run;
    }

    ChildOptions child;
    child.timeout = options.timeout;
    child.cancel = options.cancel;
    ChildRun result;
    // "-b" reads the deck from standard input when no file is named.
    if (!RunInSharedNgspice(program, deck, child, result))
        result = RunChild({program, "-b"}, deck, child);
    output = std::move(result.output);
    data = std::move(result.data);
    run.firstErrorLine = FirstErrorLine(output);

    switch (result.outcome) {
    case ChildRun::Outcome::Exited:
        if (result.exitCode == 0 && run.firstErrorLine.empty()) {
            run.status = NgspiceRun::Status::Ok;
            return run;
        }
        run.status = NgspiceRun::Status::Failed;
        run.message = run.firstErrorLine.empty() ? fmt::format("ngspice failed (exit status {})", result.exitCode)
                                                 : "ngspice failed: " + run.firstErrorLine;
        return run;
    case ChildRun::Outcome::Signalled:
        run.status = NgspiceRun::Status::Failed;
        run.message = fmt::format("ngspice was killed by signal {} ({})", result.signal, strsignal(result.signal));
        if (!run.firstErrorLine.empty())
            run.message += ": " + run.firstErrorLine;
        return run;
    case ChildRun::Outcome::NotFound:
        run.status = NgspiceRun::Status::NotFound;
        run.message = fmt::format("ngspice could not be started from {}: {}", program, result.error);
        return run;
    case ChildRun::Outcome::StartFailed:
        run.status = NgspiceRun::Status::Failed;
        run.message = "ngspice could not be run: " + result.error;
        return run;
    case ChildRun::Outcome::TimedOut:
        run.status = NgspiceRun::Status::TimedOut;
        run.message = "ngspice timed out after " + DescribeTimeout(options.timeout);
        if (!run.firstErrorLine.empty())
            run.message += "; its first error: " + run.firstErrorLine;
        return run;
    case ChildRun::Outcome::Cancelled:
        run.status = NgspiceRun::Status::Cancelled;
        run.message = "the simulation was cancelled";
        return run;
    case ChildRun::Outcome::TooMuchOutput:
        run.status = NgspiceRun::Status::Failed;
        run.message = "ngspice wrote more output than a run of one part can need; stopped";
        return run;
    }
    return run;
}

namespace {

// The block as the next save writes it, with the line ends ngspice expects on a pipe.
}  // namespace

std::string LibraryBlockForDeck(const CMovObj& part)
{
    CMovObj copy = part;
    std::string block;
    copy.Serialize(block);
    std::string lines;
    lines.reserve(block.size());
    for (std::size_t i = 0; i < block.size(); ++i)
        if (!(block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n'))
            lines += block[i];
    return lines;
}

std::string ZeroNodeset(const std::string& node)
{
    return fmt::format(".nodeset v({})=0 v(xmov.2)=0 v(xmov.3)=0 v(xmov.4)=0 v(xmov.5)=0 v(xmov.6)=0\n", node);
}

DcSweep DcSweepOf(const ModelCurve& curve)
{
    DcSweep sweep;
    if (!curve.HasLaw())
        return sweep;
    const WrittenModel& m = curve.Written();
    double current = 10 * m.i2;
    if (const auto limit = curve.LimitCurrent())
        current = std::min(current, *limit * (1 - 1e-6));
    double full = curve.VoltageAt(current);
    if (!std::isfinite(full) || full <= 0)
        full = std::numeric_limits<double>::infinity();
    // Towards the limit the voltage runs away (ROFF alone carries the current there), so
    // the fine sweep stops at twice the data sheet's higher voltage at the latest.
    sweep.top = std::min(full, 2 * std::max(m.v1, m.v2));
    sweep.step = sweep.top / DcSweep::kSteps;
    // A model whose voltage at I2 lies beyond that still gets I2 checked, by a coarser sweep,
    // up to ten times the data sheet's voltage: beyond, ngspice itself stops converging.
    if (const double atI2 = curve.VoltageAt(m.i2); std::isfinite(atI2) && 1.05 * atI2 > sweep.top) {
        sweep.wideTop = std::min({full, 1.05 * atI2, 10 * std::max(m.v1, m.v2)});
        sweep.wideStep = sweep.wideTop / DcSweep::kSteps;
    }
    return sweep;
}

std::string MakeDcDeck(const CMovObj& part, const DcSweep& sweep)
{
    // Each sweep starts at 0 V: a single operating point at a high voltage may not converge.
    auto run = [](double top, double step) {
        return fmt::format("dc vmov 0 {:.9g} {:.9g}\nlet imov = -i(vmov)\nwrite {} imov\n", top, step,
                           kNgspiceDataFile);
    };
    std::string sweeps = run(sweep.top, sweep.step);
    if (sweep.wideTop > 0)
        sweeps += run(sweep.wideTop, sweep.wideStep);
    return fmt::format("* DC curve of one MOV part: a source swept from 0 V across it\n"
                       "{}"
                       "VMOV 1 0 DC 0\n"
                       "XMOV 1 0 {}\n"
                       "{}"
                       // Where the curve is steep, ngspice's default relative tolerance of 1e-3
                       // on the current becomes percents in voltage.
                       ".options reltol=1e-5\n"
                       ".control\n"
                       // Binary rows, whatever a .spiceinit sets: text would cost more than the sweep.
                       // Only the current is kept of each point, not every node.
                       "set filetype=binary\nsave vmov#branch\n"
                       "{}"
                       "quit\n"
                       ".endc\n"
                       ".end\n",
                       LibraryBlockForDeck(part), part.m_strName, ZeroNodeset("1"), sweeps);
}

namespace {

// Why the part cannot go to ngspice as it is; empty when it can.
std::string WhyNotSimulated(const ModelCurve& curve, const CMovObj& part)
{
    return curve.HasLaw() ? CheckTextsForDeck(part) : curve.WhyNoLaw();
}

}  // namespace

bool RunDeckRows(const std::string& deck, std::size_t columns, const NgspiceOptions& options, NgspiceRun& run,
                 std::vector<double>& numbers)
{
    std::string output, data;
    run = RunDeck(deck, output, data, options);
    if (!run.ok())
        return false;
    const bool read = std::string_view(data).starts_with("Title:") ? ParseRawfileNumbers(data, columns, numbers)
                                                                    : ParseWrdataNumbers(data, numbers);
    if (!read || numbers.empty() || numbers.size() % columns != 0) {
        NoResults(run, output);
        return false;
    }
    return true;
}

DcSimulation SimulateDc(const CMovObj& part, const NgspiceOptions& options)
{
    DcSimulation result;
    result.vAtI1 = result.vAtI2 = kNaN;
    const ModelCurve curve(part);
    if (std::string why = WhyNotSimulated(curve, part); !why.empty()) {
        result.run = Refused(std::move(why));
        return result;
    }
    const DcSweep sweep = DcSweepOf(curve);

    std::vector<double> numbers;
    if (!RunDeckRows(MakeDcDeck(part, sweep), 2, options, result.run, numbers))
        return result;
    std::vector<CurvePoint> rows;
    for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
        const double voltage = numbers[k];
        const double current = numbers[k + 1];
        // At 0 V, where a sweep starts, ngspice's current is rounding noise.
        if (voltage > 0 && current > 0 && std::isfinite(voltage) && std::isfinite(current))
            rows.push_back({current, voltage});
    }
    // The sweeps' rows together, by current.
    std::sort(rows.begin(), rows.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.current < b.current; });
    for (const CurvePoint& row : rows)
        if (result.points.empty() || row.current > result.points.back().current)
            result.points.push_back(row);
    if (result.points.empty()) {
        result.run.status = NgspiceRun::Status::Failed;
        result.run.message = "ngspice gave no results";
        return result;
    }
    const WrittenModel& m = curve.Written();
    result.vAtI1 = VoltageAtCurrent(result.points, m.i1);
    result.vAtI2 = VoltageAtCurrent(result.points, m.i2);
    result.maxDeviation = 0;
    for (const CurvePoint& point : result.points) {
        const double model = curve.VoltageAt(point.current);
        if (!std::isfinite(model) || model <= 0)
            continue;
        result.maxDeviation = std::max(result.maxDeviation, std::fabs(point.voltage - model) / model * 100);
    }
    return result;
}

bool ParseWrdataNumbers(std::string_view text, std::vector<double>& numbers)
{
    numbers.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        if (at == text.size())
            break;
        std::size_t end = at;
        while (end < text.size() && !(text[end] == ' ' || text[end] == '\t' || text[end] == '\r' || text[end] == '\n'))
            ++end;
        const char* first = text.data() + at;
        if (*first == '+')
            ++first;
        double value = 0;
        const auto [ptr, ec] = std::from_chars(first, text.data() + end, value);
        if (ec != std::errc() || ptr != text.data() + end)
            return false;
        numbers.push_back(value);
        at = end;
    }
    return true;
}

namespace {

// One header line's value ("No. Points: 4000"); false when the line does not start with key.
bool HeaderCount(std::string_view line, std::string_view key, std::size_t& value)
{
    if (!line.starts_with(key))
        return false;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    return ec == std::errc();
}

// The value as wrdata writes it (% .8e) and reads back: the same figures as from its text.
double AsWritten(double value)
{
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 8);
    double back = value;
    std::from_chars(text, written.ptr, back);
    return back;
}

}  // namespace

bool ParseRawfileNumbers(std::string_view data, std::size_t columns, std::vector<double>& numbers)
{
    numbers.clear();
    while (!data.empty()) {
        std::size_t variables = 0, points = 0;
        bool real = true, binary = false;
        // The header, line by line, up to "Binary:".
        while (!data.empty() && !binary) {
            const std::size_t end = data.find('\n');
            if (end == std::string_view::npos)
                return false;
            const std::string_view line = data.substr(0, end);
            data.remove_prefix(end + 1);
            if (line.starts_with("Flags:"))
                real = line.find("complex") == std::string_view::npos;
            HeaderCount(line, "No. Variables:", variables);
            HeaderCount(line, "No. Points:", points);
            binary = line == "Binary:";
        }
        if (!binary || !real || variables != columns)
            return false;
        const std::size_t bytes = points * variables * sizeof(double);
        if (data.size() < bytes)
            return false;
        const std::size_t first = numbers.size();
        numbers.resize(first + points * variables);
        std::memcpy(numbers.data() + first, data.data(), bytes);
        data.remove_prefix(bytes);
        for (std::size_t k = first; k < numbers.size(); ++k)
            numbers[k] = AsWritten(numbers[k]);
    }
    return true;
}
