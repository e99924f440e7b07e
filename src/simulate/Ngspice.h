#pragma once

#include "ModelCurve.h"
#include "MovObj.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

// Checking a part in a real simulator: ngspice runs as a separate process (`ngspice -b`), so
// a crash or hang of the simulator never takes the caller down. Every run has a timeout and
// leaves no temporary file. All functions block; call them from a worker thread in a GUI.
// They are safe to call from several threads at once.

struct NgspiceOptions {
    std::string program = "ngspice";  // found on PATH unless it holds a '/'
    std::chrono::milliseconds timeout{20000};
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

// DC curve of one part: the part's block as the library file holds it, swept from 0 V so
// that every point converges, up to the model's voltage at min(10 x I2, just below the
// limit). points are (current, voltage) with current > 0, ascending in current.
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

// An 8/20 us current surge of peak `peak` (A) through the part with its lead inductance:
// the standard 8/20 double-exponential current source, 0 to 100 us.
struct SurgeSample {
    double time;     // s
    double voltage;  // V across the part's pins 1 and 7
    double current;  // A into pin 1
};
struct SurgeSimulation {
    NgspiceRun run;
    std::vector<SurgeSample> samples;
    double peakVoltage = 0;  // the clamping voltage, V
    double peakCurrent = 0;  // A
    double energy = 0;       // J absorbed, the integral of v x i
};
SurgeSimulation SimulateSurge(const CMovObj& part, double peak, const NgspiceOptions& options = {});
