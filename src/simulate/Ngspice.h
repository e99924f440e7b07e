#pragma once

#include "ChildProcess.h"
#include "ModelCurve.h"
#include "MovObj.h"

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// Checking a part in a real simulator: ngspice runs as a separate process (`ngspice -b`), so
// a crash or hang of the simulator never takes the caller down. Runs share processes, one
// per thread at a time (NgspiceSession.h), with the same results as a process per run.
// Every run has its own timeout; nothing is left in TMPDIR once the processes end. All
// functions block; call them from a worker thread in a GUI. They are safe to call from
// several threads at once.

struct NgspiceOptions {
    std::string program = "ngspice";  // found on PATH unless it holds a '/'
    std::chrono::milliseconds timeout = kDefaultRunTimeout;
    // Set from another thread to stop a run: the child is killed and the result is Cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

struct NgspiceRun {
    enum class Status { Ok, NotFound, Failed, TimedOut, Cancelled };
    Status status = Status::Failed;
    // For anything but Ok: a message naming the cause, with ngspice's first error line
    // when it printed one ("ngspice was not found on PATH", "ngspice timed out after 20 s",
    // "ngspice failed: Error: ...").
    std::string message;
    std::string firstErrorLine;  // ngspice's own words, empty when none
    bool ok() const { return status == Status::Ok; }
};

// Runs a complete deck (netlist with its .control section) and returns ngspice's output.
NgspiceRun RunDeck(const std::string& deck, std::string& output, const NgspiceOptions& options = {});
// The same; what the deck writes to kNgspiceDataFile (e.g. `wrdata /dev/fd/3 imov`) comes
// back in data, apart from ngspice's messages.
inline constexpr const char* kNgspiceDataFile = "/dev/fd/3";
NgspiceRun RunDeck(const std::string& deck, std::string& output, std::string& data,
                   const NgspiceOptions& options = {});

// ngspice's first error line in its output: a line holding "error" in any case, or a failed
// analysis ("doAnalyses: ...", "... simulation(s) aborted"), apart from the "out of range
// for ^" lines a transient prints while it searches. Empty when none. A line that ends in a
// comma takes the indented lines after it, as ngspice 46 breaks some messages there.
std::string FirstErrorLine(const std::string& output);

// The numbers of wrdata's rows, in order, whatever the row length; false when a word is not a
// number.
bool ParseWrdataNumbers(std::string_view text, std::vector<double>& numbers);
// The same from one or more binary rawfiles (`set filetype=binary`, `write` of the vectors,
// the scale first), each of `columns` real variables, the numbers rounded as wrdata writes
// them (9 digits), so that either way gives the same figures; false when the data is not
// that. Writing it costs ngspice a fraction of what wrdata's text does.
bool ParseRawfileNumbers(std::string_view data, std::size_t columns, std::vector<double>& numbers);

// Why a part must not go into a deck: its name is one ngspice cannot take
// (SimulatorNameRefusal); empty when it may. The SRC entry and comment go in as the writer
// writes them, comment lines.
std::string CheckTextsForDeck(const CMovObj& part);

// DC curve of one part: the part's block as the library file holds it, swept from 0 V so
// that every point converges, up to the model's voltage at min(10 x I2, just below the
// limit) within the bounds DcSweepOf gives. points are (current, voltage), both > 0,
// ascending in current.
struct DcSimulation {
    NgspiceRun run;
    std::vector<CurvePoint> points;
    // Interpolated (log current) simulated voltages at the part's I1 and I2; NaN when the
    // sweep does not reach them.
    double vAtI1 = 0, vAtI2 = 0;
    // Largest |Vsim - Vmodel| / Vmodel over the points below the limit, in percent.
    double maxDeviation = 0;
};
DcSimulation SimulateDc(const CMovObj& part, const NgspiceOptions& options = {});

// The sweeps of SimulateDc, both from 0 V in kSteps equal steps. top is the model's voltage
// at min(10 x I2, the limit), but at most twice the larger data-sheet voltage: towards the
// limit the law's voltage runs away. When the model's voltage at I2 lies above that, a
// second, coarser sweep goes to 5 % beyond it, but to at most ten times the larger
// data-sheet voltage (wideTop); otherwise wideTop is 0.
struct DcSweep {
    static constexpr int kSteps = 4000;
    double top = 0;
    double step = 0;
    double wideTop = 0;
    double wideStep = 0;
};
DcSweep DcSweepOf(const ModelCurve& curve);
// The deck SimulateDc runs. They take the part's texts as they
// are: check them with CheckTextsForDeck first.
std::string MakeDcDeck(const CMovObj& part, const DcSweep& sweep);

// A point of a surge run's waveform (see SurgeBench.h).
struct SurgeSample {
    double time;     // s, 0 = the surge's start
    double voltage;  // V across the part
    double current;  // A into the part
};

// Runs a deck and reads what it writes to kNgspiceDataFile as rows of `columns` numbers each,
// row after row in `numbers`; false, with run Failed (ngspice's first error line when it
// printed one), when ngspice failed or left no such rows.
bool RunDeckRows(const std::string& deck, std::size_t columns, const NgspiceOptions& options, NgspiceRun& run,
                 std::vector<double>& numbers);

// The part's block as the library file holds it, with the line ends ngspice expects on a
// pipe; and the .nodeset that starts it from 0 V with its pins at `node` and ground: there
// the law's derivative (0^n ln 0) is undefined, and Newton iterations from ngspice's own
// first guess diverge for some parts. Take the texts as they are: check them first.
std::string LibraryBlockForDeck(const CMovObj& part);
std::string ZeroNodeset(const std::string& node);
