#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One run of a program as a child process in a process group of its own, fed `input` on
// standard input. Standard output and standard error are collected together in `output`;
// whatever the child writes to its descriptor 3 goes to `data`, so results never mix with
// messages. On a timeout or a cancel the whole group is killed; nothing is left behind.
// The child is killed, too, when the thread that started it ends, and whatever it started
// when the run ends or the caller dies, however it dies (a watchdog leads the group).
struct ChildRun {
    enum class Outcome { Exited, Signalled, NotFound, StartFailed, TimedOut, Cancelled, TooMuchOutput };
    Outcome outcome = Outcome::StartFailed;
    int exitCode = 0;   // Exited
    int signal = 0;     // Signalled
    std::string error;  // StartFailed: why
    std::string output;
    std::string data;
};

// How long one run may take unless the caller says otherwise; the most a user may ask for.
inline constexpr std::chrono::milliseconds kDefaultRunTimeout{20000};
inline constexpr std::chrono::milliseconds kLongestRunTimeout{86400000};

struct ChildOptions {
    std::chrono::milliseconds timeout = kDefaultRunTimeout;
    const std::atomic<bool>* cancel = nullptr;
    // The child's working folder, so that nothing in the caller's folder changes the run.
    std::string workingDirectory = "/";
    // Either stream is cut off beyond this, and the run fails.
    std::size_t maxOutput = 64u << 20;
    // NAME=value entries the child gets in place of (or beside) the caller's own.
    std::vector<std::string> environment;
};

// The program's path: `program` itself when it holds a '/', else the first executable of
// that name on PATH; empty when there is none.
std::string FindProgram(const std::string& program);

// The cores this process may run on (taskset, cgroups' cpusets), not all of the machine's:
// how many runs to keep going at once.
unsigned CoresToUse();

// argv[0] is the program as FindProgram resolves it.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& input, const ChildOptions& options);

// A child that serves many exchanges in turn: started once with `input` on its standard
// input (closed after it), then read by Pump, which can feed a text through a named pipe the
// child opens. It lives in a process group of its own with a watchdog as RunChild's does, but
// not tied to the thread that started it, so that any thread may use it next: it ends when
// Kill is called, when the object goes, or when the caller dies, however it dies; the
// watchdog then removes the paths given to Start.
class LiveChild {
public:
    LiveChild();
    ~LiveChild();
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    // false, with failure's outcome NotFound or StartFailed, when it could not be started.
    bool Start(const std::vector<std::string>& argv, const std::string& input, const ChildOptions& options,
               const std::vector<std::string>& removeWhenGone, ChildRun& failure);
    bool Running() const;

    enum class Pumped { Done, Ended, TimedOut, Cancelled, TooMuchOutput, Failed };
    // Writes `feed` into the named pipe `fifo` once the child opens it (nothing when fifo is
    // empty) and appends what the child writes to `output` and to its descriptor 3 to `data`,
    // until done(output) holds (Done; data then holds everything written before), the child
    // closes both streams (Ended: Kill it), the deadline passes or cancel is set (the child
    // is still there: Kill it), or either text grows beyond maxOutput.
    Pumped Pump(const std::string& fifo, const std::string& feed, const std::function<bool(const std::string&)>& done,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel, std::size_t maxOutput,
                std::string& output, std::string& data, std::string& error);
    // Kills the child's whole group and reaps it.
    void Kill();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
