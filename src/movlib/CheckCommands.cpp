/*
 * Adds the curve and check subcommands to a CLI11 application and runs whichever one was parsed.
 * Both read the library through OpenParts and compute a ModelCurve and its CurveReadout for a
 * part; curve prints them as a table, CSV or JSON, while check also simulates the part in ngspice
 * and compares the two. The check runs on worker threads that take part indices from a shared
 * counter and store results under a mutex, while the calling thread prints finished rows in
 * library order. g_interrupted stops the workers and the printing loop and is also handed to the
 * ngspice runs as their cancel flag. The command-line values must be parsed before Run is called.
 */
#include "CheckCommands.h"

#include "ChildProcess.h"
#include "Library.h"
#include "ModelCurve.h"
#include "Ngspice.h"
#include "SimulatorName.h"
#include "StrictNumber.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace {

// Returns the exit status 1, so a command can report and leave in one statement, as in "return
// Fail(...)". Helpers that return bool use it for the message only and drop the value.
int Fail(Io io, std::string_view message)
{
    io.err << "movlib: " << message << '\n';
    return 1;
}

// A library as the program opens it, with the reader's complaints as a warning.
bool OpenParts(const std::string& path, std::vector<CMovObj>& parts, Io io)
{
    // The file's bytes and the reason a load failed; the reason is only used when LoadFile returns
    // false.
    std::string bytes, error;
    if (!LoadFile(path, bytes, error)) {
        Fail(io, fmt::format("{}: {}", path, error));
        return false;
    }
    // A bad header ends the command, but blocks that were not read cleanly only cause a warning,
    // so the caller goes on with the parts that ReadLibrary delivered.
    const LibraryReadResult result = ReadLibrary(bytes, parts);
    if (!result.headerOk) {
        Fail(io, fmt::format("{}: {}", path, kUnexpectedFormat));
        return false;
    }
    if (result.uncleanBlocks > 0)
        io.err << fmt::format("movlib: warning: {}: {} not read cleanly\n", path,
                              result.uncleanBlocks == 1 ? std::string("1 block was")
                                                        : fmt::format("{} blocks were", result.uncleanBlocks));
    return true;
}

// Counts code points by skipping UTF-8 continuation bytes, which have the bit pattern 10xxxxxx.
// "é" is the two bytes C3 A9 and counts as 1, so names with accents still line up in the table.
std::size_t DisplayWidth(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Six significant digits for people to read: 710.123456 becomes "710.123". NaN and infinity become
// "-", which is how a figure that was never obtained appears in a table.
std::string Number(double value) { return std::isfinite(value) ? fmt::format("{:.6g}", value) : "-"; }
// Carries an explicit sign, so 1.5 becomes "+1.500" and the direction of a deviation stays
// visible.
std::string Percent(double value) { return std::isfinite(value) ? fmt::format("{:+.3f}", value) : "-"; }
// Writes the shortest digits that read back as the same double. JSON has no NaN or infinity, hence
// null.
std::string JsonNumber(double value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

// Leaves value untouched on failure, after naming the flag and the offending text: "-1" given to
// --tolerance reports "--tolerance: must not be negative: '-1'". Zero is accepted.
bool ReadPercent(const std::string& text, const char* flag, double& value, Io io)
{
    const NumberCheck check = CheckReal(text);
    if (check.status != NumberCheck::Status::Ok || check.real < 0) {
        // Reaching this with status Ok means the text was a valid number, so the sign is what was
        // wrong; otherwise the parser's own description is used.
        Fail(io, fmt::format("{}: {}: '{}'", flag,
                             check.status == NumberCheck::Status::Ok ? "must not be negative" : Describe(check.status),
                             text));
        return false;
    }
    value = check.real;
    return true;
}

// --- curve ---------------------------------------------------------------------------------

int CurveTable(const CMovObj& part, const CurveReadout& r, const std::vector<CurvePoint>& points, Io io)
{
    // The output is collected in one string and written at the end, so the stream sees a single
    // write.
    std::string text;
    text += fmt::format("part     {}\n", PrintableText(part.m_strName));
    text += fmt::format("N        {} (alpha {})\n", r.n, Number(r.alpha));
    text += fmt::format("V(I1)    {} V at I1 = {} A: {} % from V1 = {} V\n", Number(r.vAtI1), Number(part.m_dI1),
                        Percent(r.deviationI1), Number(part.m_dV1));
    text += fmt::format("V(I2)    {} V at I2 = {} A: {} % from V2 = {} V\n", Number(r.vAtI2), Number(part.m_dI2),
                        Percent(r.deviationI2), Number(part.m_dV2));
    text += r.limit ? fmt::format("limit    {} A (from there on the law has no solution)\n", Number(*r.limit))
                    : std::string("limit    none\n");
    text += fmt::format("\n{:>14}  {:>14}\n", "current (A)", "voltage (V)");
    for (const CurvePoint& p : points)
        text += fmt::format("{:>14.6e}  {:>14.6g}\n", p.current, p.voltage);
    io.out << text;
    return 0;
}

int CurveCsv(const std::vector<CurvePoint>& points, Io io)
{
    // Holds the points only, without the readout, so that a program can load it as a plain
    // two-column table. The values are not rounded, unlike those in CurveTable.
    std::string text = "current,voltage\r\n";
    for (const CurvePoint& p : points)
        text += fmt::format("{},{}\r\n", p.current, p.voltage);
    io.out << text;
    return 0;
}

int CurveJson(const CMovObj& part, const CurveReadout& r, const std::vector<CurvePoint>& points, Io io)
{
    std::string text = "{";
    text += fmt::format("\"name\": {}, \"n\": {}, \"alpha\": {}", JsonString(part.m_strName), r.n, JsonNumber(r.alpha));
    text += fmt::format(", \"i1\": {}, \"v1\": {}, \"v_at_i1\": {}, \"deviation_i1\": {}", JsonNumber(part.m_dI1),
                        JsonNumber(part.m_dV1), JsonNumber(r.vAtI1), JsonNumber(r.deviationI1));
    text += fmt::format(", \"i2\": {}, \"v2\": {}, \"v_at_i2\": {}, \"deviation_i2\": {}", JsonNumber(part.m_dI2),
                        JsonNumber(part.m_dV2), JsonNumber(r.vAtI2), JsonNumber(r.deviationI2));
    text += fmt::format(", \"limit\": {}", r.limit ? JsonNumber(*r.limit) : "null");
    text += ",\n \"points\": [";
    // Comparing addresses finds the first element without an index; it gets no separator, which
    // gives "[1, 2], [3, 4]" with no stray comma.
    for (const CurvePoint& p : points)
        text += fmt::format("{}[{}, {}]", &p == &points.front() ? "" : ", ", p.current, p.voltage);
    text += "]}\n";
    io.out << text;
    return 0;
}

// --- check ---------------------------------------------------------------------------------

struct PartCheck {
    CurveReadout readout;
    DcSimulation dc;
    // Empty unless a surge was asked for and the DC simulation ran, so readers must test it before
    // use.
    std::optional<SurgeSimulation> surge;
    double simDeviation = std::nan("");  // largest |sim - model| / model in percent
    bool pass = false;
    std::string why;
};

// Shared by the worker threads, which only read it. It must be complete, including the cancel
// pointer, before the first worker starts.
struct CheckLimits {
    double tolerance = 1;
    // In percent like tolerance, but measured between the model and V1 or V2. When unset, that
    // comparison is skipped.
    std::optional<double> maxDeviation;
    bool surge = false;
    NgspiceOptions ngspice;
};

std::string Verdict(PartCheck& check, const CheckLimits& limits);

// Works in stages, and the first that fails sets why and returns: an unusable curve, a name the
// simulator would refuse, then a failed DC run. Only a part that gets through these is judged by
// Verdict. Several workers call this at the same time on different parts.
PartCheck CheckPart(const CMovObj& part, const CheckLimits& limits)
{
    PartCheck check;
    const ModelCurve curve(part);
    check.readout = MakeReadout(curve, part);
    // Set to NaN before the early returns, so that Cells shows "-" for a part that was never
    // simulated.
    check.dc.vAtI1 = check.dc.vAtI2 = std::nan("");
    if (!curve.Usable()) {
        check.why = curve.Unusable();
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
    // Runs before the DC figures are judged, so a part that fails on tolerance still shows its
    // clamping voltage and energy.
    if (limits.surge)
        check.surge = SimulateSurge(part, part.m_dI2, limits.ngspice);
    // Must come before the points are released below, because Verdict reads the last one to tell
    // how far the sweep reached.
    check.why = Verdict(check, limits);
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
    // A voltage that is not finite means the law has no solution at that current. If both are
    // missing, I1 is the one named.
    if (!std::isfinite(r.vAtI1) || !std::isfinite(r.vAtI2))
        return fmt::format("{} is at or beyond the model's limit of {} A", std::isfinite(r.vAtI1) ? "I2" : "I1",
                           r.limit ? Number(*r.limit) : "-");
    if (!std::isfinite(check.dc.vAtI1) || !std::isfinite(check.dc.vAtI2)) {
        // The last point of the sweep tells how far it got; without points the reach is given as 0
        // V.
        const double reach = check.dc.points.empty() ? 0 : check.dc.points.back().voltage;
        const bool first = !std::isfinite(check.dc.vAtI1);
        return fmt::format("the model's voltage at {} ({} V) lies beyond the simulated sweep (up to {} V)",
                           first ? "I1" : "I2", Number(first ? r.vAtI1 : r.vAtI2), Number(reach));
    }
    // Both readout voltages are finite by now, so the differences are meaningful. With 700 V from
    // the model and 714 V simulated at I1, that term is 14 / 700 * 100 = 2 %, which fails the
    // default tolerance of 1. The test is strict: a deviation equal to the tolerance passes.
    check.simDeviation = std::max({check.dc.maxDeviation, std::fabs(check.dc.vAtI1 - r.vAtI1) / r.vAtI1 * 100,
                                   std::fabs(check.dc.vAtI2 - r.vAtI2) / r.vAtI2 * 100});
    if (check.simDeviation > limits.tolerance)
        return fmt::format("ngspice differs from the model curve by {:.3g} % (tolerance {:g} %)", check.simDeviation,
                           limits.tolerance);
    if (limits.maxDeviation) {
        // Picks the larger deviation by size but keeps its sign for the message. With +2 at I1, -6
        // at I2 and a maximum of 5, the reason reads "the model is -6 % from V2 (at most 5 %)". A
        // tie names V1.
        const bool first = std::fabs(r.deviationI1) >= std::fabs(r.deviationI2);
        const double worst = first ? r.deviationI1 : r.deviationI2;
        if (std::fabs(worst) > *limits.maxDeviation)
            return fmt::format("the model is {:+.3g} % from {} (at most {:g} %)", worst, first ? "V1" : "V2",
                               *limits.maxDeviation);
    }
    if (check.surge && !check.surge->run.ok())
        return "surge: " + check.surge->run.message;
    return {};
}

// Width is counted in characters as DisplayWidth sees them, not in bytes.
struct Column {
    const char* header;
    std::size_t width;
};

// Aligns the first cell left and the middle ones right, and adds no padding to the last, so that a
// long reason can run on without trailing blanks. A cell wider than its column is not cut; it
// pushes the rest of its row to the right. There must be at least as many columns as cells.
std::string Row(const std::vector<Column>& columns, const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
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

// The cells must stay in the order of the columns that CmdCheck sets up, and surge must be the
// same flag that added its two columns there. Otherwise the figures end up under the wrong
// headers.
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
        // A surge that was skipped or failed shows "-" in both columns, so the row keeps its
        // number of cells.
        const bool ran = check.surge && check.surge->run.ok();
        cells.push_back(ran ? Number(check.surge->peakVoltage) : "-");
        cells.push_back(ran ? Number(check.surge->energy) : "-");
    }
    // ngspice echoes the deck's bytes, which are Latin-1 like the library's.
    cells.push_back(check.pass ? "pass" : "FAIL: " + PrintableText(check.why));
    return cells;
}

// Set by SIGINT, SIGTERM or SIGHUP during a check: every run is cancelled, which kills the
// simulators, before movlib ends.
std::atomic<bool> g_interrupted{false};
// Which signal arrived, or 0. It tells an interruption by signal apart from one that CmdCheck
// raises itself when standard output fails.
std::atomic<int> g_signal{0};

// Does nothing but store to two atomics, because a handler may cut into code that holds a lock or
// is allocating. The number is stored before the flag, so whoever sees the flag set by a signal
// also finds its number.
extern "C" void OnInterrupt(int signal)
{
    g_signal = signal;
    g_interrupted = true;
}

// Holds the signal handlers for the length of a check and puts the previous ones back when it is
// destroyed or when Restore is called, whichever comes first.
class InterruptGuard {
public:
    explicit InterruptGuard(bool install) : m_installed(install)
    {
        // Cleared even when no handler is installed, since a failed output also sets the flag and
        // would stop the next check at once. Clearing comes before installing; the other way
        // round, a signal arriving in between would be lost.
        g_interrupted = false;
        g_signal = 0;
        if (!m_installed)
            return;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t k = 0; k < std::size(kSignals); ++k)
            ::sigaction(kSignals[k], &action, &m_old[k]);
    }
    ~InterruptGuard() { Restore(); }
    // Clears m_installed, so the destructor does nothing after an explicit call and cannot undo a
    // disposition set in the meantime.
    void Restore()
    {
        if (m_installed)
            for (std::size_t k = 0; k < std::size(kSignals); ++k)
                ::sigaction(kSignals[k], &m_old[k], nullptr);
        m_installed = false;
    }

private:
    // SIGPIPE too: a reader that went away ends the check as well.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    bool m_installed;
    // The previous dispositions, in the order of kSignals; filled only when m_installed is true.
    struct sigaction m_old[std::size(kSignals)] {};
};

// The cores this process may run on (taskset, cgroups' cpusets), not all of the machine's.
unsigned CoresToUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity call can fail, for instance when the kernel's mask is larger than cpu_set_t.
    // The fallback may itself report 0 for "unknown", so it is raised to at least 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// CLI11 keeps references to the option members and fills them in while parsing, so this object
// must stay alive and in place until then. Ranges of numbers are not checked here but in CmdCurve
// and CmdCheck, which word their own messages.
CheckCommands::CheckCommands(CLI::App& app)
{
    m_curveCmd = app.add_subcommand("curve", "Show the model curve V(I) of one part and its readout.");
    m_curveCmd->add_option("LIB", m_curve.lib, "Library file")->required()->type_name("");
    m_curveCmd->add_option("--name", m_curve.name, "The part (default: the last part, the one the desktop "
                                                    "program shows as current after opening)")
        ->type_name("N");
    m_curveCmd->add_option("--points", m_curve.points, "Number of curve points, 2 to 100000 (default 50)")
        ->type_name("K");
    // Any other word is rejected while parsing, so CmdCurve can treat whatever is neither csv nor
    // json as table.
    m_curveCmd->add_option("--format", m_curve.format, "table (default), csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    m_curveCmd->footer(
        "\nThe curve is the steady-state law of the part's block exactly as the next save writes\n"
        "it (every value rounded to the three digits the file holds): K points log-spaced in\n"
        "current from I1/100 to 10 x I2, cut where the law stops having a solution (the limit,\n"
        "where the upturn has brought the exponent down to 0).\n"
        "The readout: the model's voltage at I1 and I2 and its deviation in % from V1 and V2,\n"
        "the limit current and N. When several parts share the name, the last is shown.\n"
        "table: the readout, then the points; csv: the points only (current,voltage); json: one\n"
        "object with the readout and \"points\": [[current, voltage], ...], null where a value is\n"
        "not finite. A part whose values give no usable model is an error naming the reason.\n"
        "\nExamples:\n"
        "  movlib curve PARTS.LIB\n"
        "  movlib curve PARTS.LIB --name S14K275 --points 200 --format csv > s14k275.csv\n");

    m_checkCmd = app.add_subcommand("check", "Simulate every part in ngspice and compare with its model curve.");
    m_checkCmd->add_option("LIB", m_check.lib, "Library file")->required()->type_name("");
    // Without allow_extra_args(false) a repeatable option would swallow the words after it: in
    // "--name S14K275 PARTS.LIB" the library would be taken for a second name.
    m_checkCmd->add_option("--name", m_check.names, "Check only the parts of this name; may be repeated")
        ->type_name("N")
        ->allow_extra_args(false);
    m_checkCmd->add_option("--jobs", m_check.jobs, "ngspice runs at the same time (default: the number of cores)")
        ->type_name("J");
    m_checkCmd->add_option("--tolerance", m_check.tolerance,
                           "Largest deviation of the simulation from the model curve, in % (default 1)")
        ->type_name("PCT");
    m_checkCmd->add_option("--max-deviation", m_check.maxDeviation,
                           "Also fail parts whose model voltage at I1 or I2 is further than PCT % from V1 or V2")
        ->type_name("PCT");
    m_checkCmd->add_flag("--surge", m_check.surge, "Also run an 8/20 us surge of peak I2; show clamping voltage and energy");
    m_checkCmd->add_option("--timeout", m_check.timeout, "Seconds one ngspice run may take (default 20)")->type_name("S");
    m_checkCmd->footer(
        "\nEach part's block, as the next save writes it, runs in ngspice (ngspice -b, a process\n"
        "of its own with a timeout; no file is written): a DC sweep of a voltage source from 0 V\n"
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
        "A part whose name, SRC entry or comment holds a line break, or whose SRC entry or\n"
        "comment does not start with '*', is not run: a simulator would read it as netlist.\n"
        "A part whose name holds a character that is not ASCII is not run and fails; a\n"
        "warning after the table names every such part of the library, checked or not, as\n"
        "the one that breaks it: ngspice refuses the whole library at that name.\n"
        "A progress line goes to standard error when it is a terminal and the check takes\n"
        "longer than a second.\n"
        "\nExit status: 0 when every part simulates and agrees with its model curve within the\n"
        "tolerance (and, with --max-deviation, with its data sheet); 1 when any part fails or\n"
        "the check cannot run (no ngspice, unreadable library, unknown --name); 2 bad usage.\n"
        "Interrupted, movlib stops the simulators and ends by the signal (128 + its number).\n"
        "\nExamples:\n"
        "  movlib check PARTS.LIB\n"
        "  movlib check PARTS.LIB --name S14K275 --name S14K300 --surge\n"
        "  movlib check PARTS.LIB --jobs 4 --tolerance 0.5 --max-deviation 5\n");
}

// Returns the exit status of the subcommand that was given, or nullopt when it was neither of
// these two, which leaves the caller free to try others.
std::optional<int> CheckCommands::Run(Io io, bool interactive) const
{
    if (*m_curveCmd)
        return CmdCurve(m_curve, io);
    if (*m_checkCmd)
        return CmdCheck(m_check, io, interactive);
    return std::nullopt;
}

int CmdCurve(const CheckCommands::Curve& options, Io io)
{
    const NumberCheck points = CheckInt(options.points);
    if (points.status != NumberCheck::Status::Ok || points.integer < 2 || points.integer > 100000)
        return Fail(io, fmt::format("--points: must be an integer from 2 to 100000: '{}'", options.points));
    std::optional<std::string> name;
    if (options.name) {
        // Names in a library are Latin-1 while the command line is UTF-8, so the name is converted
        // before it is compared. One that cannot be converted could not match any part and is
        // refused at once.
        name = Utf8ToLatin1(*options.name);
        if (!name)
            return Fail(io, "--name: only Latin-1 characters can be stored in a library");
    }

    std::vector<CMovObj> parts;
    if (!OpenParts(options.lib, parts, io))
        return 1;
    if (parts.empty())
        return Fail(io, fmt::format("{}: holds no parts", options.lib));
    // Searching from the back gives the last part by default, and the last of several with the
    // same name.
    auto chosen = parts.rbegin();
    if (name) {
        chosen = std::find_if(parts.rbegin(), parts.rend(), [&](const CMovObj& p) { return p.m_strName == *name; });
        if (chosen == parts.rend())
            return Fail(io, fmt::format("{}: no part named '{}'", options.lib, *options.name));
    }
    const CMovObj& part = *chosen;
    const ModelCurve curve(part);
    if (!curve.Usable())
        return Fail(io, fmt::format("{}: {}", PrintableText(part.m_strName), curve.Unusable()));
    const CurveReadout readout = MakeReadout(curve, part);
    const std::vector<CurvePoint> curvePoints = curve.DefaultPoints(points.integer);

    if (options.format == "csv")
        return CurveCsv(curvePoints, io);
    if (options.format == "json")
        return CurveJson(part, readout, curvePoints, io);
    return CurveTable(part, readout, curvePoints, io);
}

// Validates the options, selects the parts, then simulates them and prints the table. Whatever can
// be refused is refused before the header is written, so a usage error never leaves half a table.
int CmdCheck(const CheckCommands::Check& options, Io io, bool interactive)
{
    CheckLimits limits;
    limits.surge = options.surge;
    if (!ReadPercent(options.tolerance, "--tolerance", limits.tolerance, io))
        return 1;
    if (options.maxDeviation) {
        double value = 0;
        if (!ReadPercent(*options.maxDeviation, "--max-deviation", value, io))
            return 1;
        limits.maxDeviation = value;
    }
    // The default when --jobs is absent; a given value replaces it and may exceed the number of
    // cores.
    unsigned jobs = CoresToUse();
    if (options.jobs) {
        const NumberCheck check = CheckInt(*options.jobs);
        if (check.status != NumberCheck::Status::Ok || check.integer < 1 || check.integer > 1024)
            return Fail(io, fmt::format("--jobs: must be an integer from 1 to 1024: '{}'", *options.jobs));
        jobs = static_cast<unsigned>(check.integer);
    }
    {
        const NumberCheck check = CheckReal(options.timeout);
        // Written as !(x > 0) so that NaN is refused together with zero and negative values.
        if (check.status != NumberCheck::Status::Ok || !(check.real > 0) || check.real > 86400)
            return Fail(io, fmt::format("--timeout: must be a number of seconds above 0, up to 86400: '{}'",
                                        options.timeout));
        // Rounded up, so a tiny timeout never turns into 0: 0.0004 s becomes 1 ms.
        limits.ngspice.timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(check.real * 1000)));
    }
    std::set<std::string> names;
    for (const std::string& name : options.names) {
        std::optional<std::string> latin1 = Utf8ToLatin1(name);
        if (!latin1)
            return Fail(io, "--name: only Latin-1 characters can be stored in a library");
        names.insert(*latin1);
    }

    std::vector<CMovObj> all;
    if (!OpenParts(options.lib, all, io))
        return 1;
    // One such part breaks the library for every other part, checked or not.
    std::vector<std::string> breaking;
    for (const CMovObj& part : all)
        if (!SimulatorNameProblem(part.m_strName).empty())
            breaking.push_back(part.m_strName);
    std::vector<CMovObj> parts;
    std::set<std::string> found;
    // Moves the chosen parts out of all, so the search for breaking names has to come first, and
    // found takes its copy of the name before the move. Unlike curve, this keeps every part that
    // shares a requested name.
    for (CMovObj& part : all)
        if (names.empty() || names.count(part.m_strName)) {
            found.insert(part.m_strName);
            parts.push_back(std::move(part));
        }
    // One unknown name stops the command before anything is simulated, even if the others exist.
    for (const std::string& name : names)
        if (!found.count(name))
            return Fail(io, fmt::format("{}: no part named '{}'", options.lib, PrintableText(name)));
    // Reached only for a library without parts, because a name that matched nothing has already
    // failed above. Having nothing to check counts as success.
    if (parts.empty()) {
        io.err << fmt::format("movlib: {}: holds no parts to check\n", options.lib);
        return 0;
    }
    // Asked once here, so that a missing simulator gives one message instead of a failure for each
    // part.
    if (FindProgram(limits.ngspice.program).empty())
        return Fail(io, "ngspice was not found on PATH; install ngspice (Debian: apt-get install ngspice)");

    std::vector<std::string> shownNames;
    std::vector<Column> columns{{"part", 4},          {"V(I1)", 10},     {"vs V1 %", 8},     {"sim V(I1)", 10},
                                {"V(I2)", 10},        {"vs V2 %", 8},    {"sim V(I2)", 10},  {"sim-model %", 11},
                                {"limit A", 10}};
    for (const CMovObj& part : parts) {
        shownNames.push_back(PrintableText(part.m_strName));
        // The first column grows to the longest name before the header is printed, since rows
        // appear one at a time and cannot be realigned later.
        columns[0].width = std::max(columns[0].width, DisplayWidth(shownNames.back()));
    }
    if (limits.surge) {
        columns.push_back({"clamp V", 10});
        columns.push_back({"energy J", 10});
    }
    columns.push_back({"result", 0});
    std::vector<std::string> header;
    for (const Column& column : columns)
        header.emplace_back(column.header);
    io.out << Row(columns, header);
    io.out.flush();

    // Must exist before the workers start, because its constructor clears the flag that they test.
    InterruptGuard guard(interactive);
    limits.ngspice.cancel = &g_interrupted;
    // One slot per part, sized up front so that it never reallocates under the workers. An empty
    // slot means that part is not finished.
    std::vector<std::optional<PartCheck>> results(parts.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::vector<std::thread> workers;
    // No more threads than parts: with 8 jobs and 3 parts, 3 workers start.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(jobs, parts.size()));
    for (unsigned w = 0; w < count; ++w)
        workers.emplace_back([&] {
            // The flag is tested first, so no new part is begun after an interruption. The atomic
            // increment hands each index to one worker only; the counter ends above the number of
            // parts, which does no harm.
            for (std::size_t k; !g_interrupted && (k = next++) < parts.size();) {
                PartCheck check = CheckPart(parts[k], limits);
                // Taken only after CheckPart has returned, so the simulations run in parallel and
                // only the handing over is serialised.
                const std::lock_guard lock(mutex);
                results[k] = std::move(check);
                ++done;
                ready.notify_one();
            }
        });

    const bool progress = interactive && ::isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    bool progressShown = false;
    std::size_t printed = 0, failed = 0;
    {
        std::unique_lock lock(mutex);
        while (printed < parts.size() && !g_interrupted) {
            // The wait is bounded because the signal handler cannot notify a condition variable:
            // an interruption is noticed within about 100 ms. The same wake-ups keep the progress
            // line moving while no part finishes.
            ready.wait_for(lock, std::chrono::milliseconds(100));
            std::string lines;
            // Stops at the first empty slot to keep library order. If part 1 finishes before part
            // 0, nothing is printed; once part 0 is done, both rows come out together.
            for (; printed < parts.size() && results[printed]; ++printed) {
                failed += !results[printed]->pass;
                lines += Row(columns, Cells(shownNames[printed], *results[printed], limits.surge));
            }
            const std::size_t finished = done;
            if (!lines.empty()) {
                // Wipes the progress line first, as a row written to the same terminal would
                // otherwise start in the middle of it.
                if (progressShown)
                    io.err << "\r\033[K" << std::flush;
                io.out << lines;
                io.out.flush();
                // Nobody reads the results any more: stop the simulators, too.
                if (!io.out) {
                    g_interrupted = true;
                    break;
                }
            }
            if (progress && printed < parts.size() &&
                std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                io.err << fmt::format("\rmovlib: checked {} of {} parts\033[K", finished, parts.size()) << std::flush;
                progressShown = true;
            }
        }
    }
    // The workers use this function's locals by reference, so they must end before it returns. The
    // lock was released with the block above; joining while holding it would deadlock with a
    // worker waiting to store its result.
    for (std::thread& worker : workers)
        worker.join();
    if (progressShown)
        io.err << "\r\033[K" << std::flush;
    // Tested before the plain flag, which a signal sets as well. A signal that arrives after the
    // last row still ends the program this way.
    if (const int signal = g_signal.load()) {
        if (signal != SIGPIPE)
            io.err << "movlib: interrupted; every simulator was stopped\n" << std::flush;
        // End as the signal would have ended us, so that the shell sees it.
        guard.Restore();
        // The restored disposition may be to ignore the signal, so the default is set explicitly
        // to let raise end the process. The return below is reached only if the signal is not
        // delivered, for example while blocked, and gives the shell's usual status: 130 for
        // SIGINT, which is 2.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal;
    }
    if (g_interrupted)
        return 1;  // standard output failed; RunMovlib reports it
    for (const std::string& name : breaking)
        io.err << fmt::format("movlib: warning: {}: part '{}' breaks the library: no part of it can be simulated in "
                              "ngspice or KiCad while that name holds a character that is not ASCII\n",
                              options.lib, PrintableText(name));
    if (failed > 0)
        return Fail(io, fmt::format("{} of {} parts failed", failed, parts.size()));
    return 0;
}
