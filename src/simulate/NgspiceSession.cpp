#include "NgspiceSession.h"

#include "AsciiCase.h"
#include "Ngspice.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <thread>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A process is started afresh after this many runs, so that what ngspice keeps of each
// circuit cannot pile up.
constexpr int kRunsPerProcess = 1000;

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// Dot lines that make a deck behave differently when sourced than when run with -b: an
// analysis of its own (-b runs it, source does not), a file found relative to the deck.
bool ChangesWhenSourced(const std::string& lowered)
{
    if (lowered.starts_with(".inc") || lowered.starts_with(".lib") || lowered.starts_with(".meas") ||
        lowered.starts_with(".control") || lowered.starts_with(".endc"))
        return true;
    const std::string word = lowered.substr(0, lowered.find_first_of(" \t("));
    static constexpr const char* kAnalyses[] = {".tran", ".dc", ".op", ".ac", ".noise", ".tf", ".pz", ".sens",
                                                ".disto", ".four", ".fourier", ".print", ".plot", ".pss", ".sp"};
    return std::any_of(std::begin(kAnalyses), std::end(kAnalyses), [&](const char* a) { return word == a; });
}

// The deck as the shared process sources it: its control section without its quit. false
// when the deck does not go that way.
bool SharedDeck(const std::string& deck, std::string& shared)
{
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < deck.size();) {
        std::size_t end = deck.find('\n', at);
        if (end == std::string::npos)
            end = deck.size();
        lines.emplace_back(deck.data() + at, end - at);
        at = end + 1;
    }
    std::size_t control = lines.size(), endc = lines.size();
    bool quits = false;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string lowered = AsciiLower(Trimmed(lines[k]));
        if (lowered == ".control" && control == lines.size()) {
            control = k;
        } else if (lowered == ".endc" && control < k && endc == lines.size()) {
            endc = k;
        } else if (control < k && endc == lines.size()) {
            // Only a plain quit ends the run; any other way out of the loop is not ours.
            if (lowered == "quit")
                quits = true;
            else if (lowered.starts_with("quit") || lowered.starts_with("exit") || lowered.starts_with("source") ||
                     lowered.starts_with("reset") || lowered.starts_with("remcirc") || lowered.starts_with("break") ||
                     lowered.starts_with("continue") || lowered.starts_with("goto"))
                return false;
        } else if (ChangesWhenSourced(lowered)) {
            return false;
        }
    }
    if (endc == lines.size() || !quits)
        return false;
    shared.clear();
    shared.reserve(deck.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (control < k && k < endc && AsciiLower(Trimmed(lines[k])) == "quit")
            continue;
        shared.append(lines[k]);
        shared += '\n';
    }
    return true;
}

// Where a mark stands in the output as a line of its own; npos when not yet.
std::size_t MarkAt(const std::string& output, const std::string& mark)
{
    for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
        const std::size_t end = at + mark.size();
        if ((at == 0 || output[at - 1] == '\n') && end < output.size() && (output[end] == '\n' || output[end] == '\r'))
            return at;
    }
    return std::string::npos;
}

// A path the control language takes as one word.
bool PlainPath(const std::string& path)
{
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '_' || c == '-';
    });
}

// coreutils' library that sets a program's buffering from the environment; empty when none.
std::string LineBufferLibrary()
{
    for (const char* path : {"/usr/libexec/coreutils/libstdbuf.so", "/usr/lib/coreutils/libstdbuf.so"})
        if (::access(path, R_OK) == 0)
            return path;
    return {};
}

std::atomic<unsigned long> g_processes{0};

class SharedProcess {
public:
    explicit SharedProcess(std::string program) : m_program(std::move(program)) {}
    ~SharedProcess() { End(); }

    const std::string& Program() const { return m_program; }
    bool Running() const { return m_child.Running(); }

    // Starts the process and sees it answer a first deck; false when it does not.
    bool Start(const ChildOptions& options)
    {
        End();
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        std::string pattern = base + "/mov-ngspice-XXXXXX";
        if (!PlainPath(pattern) || !::mkdtemp(pattern.data())) {
            pattern = "/tmp/mov-ngspice-XXXXXX";
            if (!::mkdtemp(pattern.data()))
                return false;
        }
        m_folder = pattern;
        m_fifo = m_folder + "/deck";
        if (::mkfifo(m_fifo.c_str(), 0600) != 0) {
            ::rmdir(m_folder.c_str());
            m_folder.clear();
            return false;
        }
        // The loop, not the deck, marks the end of each run: a deck whose circuit does not
        // load never runs its control section. Runs go one at a time, so the marks of a
        // process (no deck writes them) need no number of the run.
        const unsigned long process = g_processes++;
        m_done = fmt::format("@@mov-{}-{}-done@@", ::getpid(), process);
        m_idle = fmt::format("@@mov-{}-{}-idle@@", ::getpid(), process);
        const std::string loop = fmt::format("* mov: decks in turn\n.control\nwhile 1\nsource {}\necho {}\n"
                                             "remcirc\ndestroy all\necho {}\nend\n.endc\n.end\n",
                                             m_fifo, m_done, m_idle);
        // ngspice's standard output is a pipe, which its C library fills up before it writes:
        // the end of a run would wait for the next. coreutils' stdbuf library makes it write
        // each line (the library stdbuf(1) preloads, as it does).
        const std::string lineBuffer = LineBufferLibrary();
        if (lineBuffer.empty()) {
            End();
            return false;
        }
        ChildOptions child = options;
        const char* preload = std::getenv("LD_PRELOAD");
        child.environment = {"LD_PRELOAD=" + lineBuffer + (preload && *preload ? ":" + std::string(preload) : ""),
                             "_STDBUF_O=L"};
        ChildRun failure;
        if (!m_child.Start({m_program, "-b"}, loop, child, {m_fifo, m_folder}, failure)) {
            End();
            return false;
        }
        m_runs = 0;
        // The first deck: a circuit that runs at once. What ngspice says at its start is not
        // any run's; the start is not either, so it has a time of its own.
        ChildRun probe;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A start that says "error" (a .spiceinit of the user's) would fail every run of a
        // process of its own: then so it shall.
        if (!Run("* mov: ready\nR1 1 0 1\nV1 1 0 DC 1\n.control\nop\nquit\n.endc\n.end\n", options, deadline, probe) ||
            probe.outcome != ChildRun::Outcome::Exited || probe.exitCode != 0 || !FirstErrorLine(probe.output).empty()) {
            End();
            return false;
        }
        return true;
    }

    // One deck; false when the process ended during it (it is gone then).
    bool Run(const std::string& deck, const ChildOptions& options, std::chrono::steady_clock::time_point deadline,
             ChildRun& result)
    {
        const std::string& done = m_done;
        const std::string& idle = m_idle;
        std::string shared;
        if (!SharedDeck(deck, shared))
            return false;
        result = ChildRun();
        std::string error;
        const auto pumped = m_child.Pump(
            m_fifo, shared, [&](const std::string& output) { return MarkAt(output, idle) != std::string::npos; },
            deadline, options.cancel, options.maxOutput, result.output, result.data, error);
        switch (pumped) {
        case LiveChild::Pumped::Done:
            result.outcome = ChildRun::Outcome::Exited;
            result.exitCode = 0;
            result.output.resize(std::min(MarkAt(result.output, done), result.output.size()));
            if (++m_runs >= kRunsPerProcess)
                End();
            return true;
        case LiveChild::Pumped::TimedOut: result.outcome = ChildRun::Outcome::TimedOut; break;
        case LiveChild::Pumped::Cancelled: result.outcome = ChildRun::Outcome::Cancelled; break;
        case LiveChild::Pumped::TooMuchOutput: result.outcome = ChildRun::Outcome::TooMuchOutput; break;
        case LiveChild::Pumped::Ended:
        case LiveChild::Pumped::Failed:
            End();
            return false;
        }
        End();
        return true;
    }

    void End()
    {
        m_child.Kill();
        if (!m_folder.empty()) {
            ::unlink(m_fifo.c_str());
            ::rmdir(m_folder.c_str());
            m_folder.clear();
        }
    }

private:
    std::string m_program;
    LiveChild m_child;
    std::string m_folder, m_fifo, m_done, m_idle;
    int m_runs = 0;
};

// The idle processes, and the programs that cannot serve runs in turn. A process idle for
// a second ends: runs that come one after another keep theirs, and a program that ran a
// simulation now and then (the GUI) keeps no simulator waiting.
class Pool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kIdleLife{1000};

    ~Pool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_reaper.joinable())
            m_reaper.join();
        EndAll();
    }

    std::unique_ptr<SharedProcess> Take(const std::string& program)
    {
        const std::lock_guard lock(m_mutex);
        if (m_refused.count(program))
            return nullptr;
        // The one given back last: the others may then end.
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it)
            if (it->process->Program() == program) {
                std::unique_ptr<SharedProcess> process = std::move(it->process);
                m_idle.erase(std::next(it).base());
                return process;
            }
        return std::make_unique<SharedProcess>(program);
    }

    void Give(std::unique_ptr<SharedProcess> process)
    {
        if (!process->Running())
            return;
        {
            const std::lock_guard lock(m_mutex);
            // As many as ever ran at once, and a few: more would only wait.
            if (m_stopping || m_idle.size() >= std::max(CoresToUse(), 1u) + 4)
                return;
            m_idle.push_back({std::move(process), Clock::now()});
            if (!m_reaper.joinable())
                m_reaper = std::thread([this] { Reap(); });
        }
        m_wake.notify_all();
    }

    void Refuse(const std::string& program)
    {
        const std::lock_guard lock(m_mutex);
        m_refused.insert(program);
    }

    void EndAll()
    {
        std::vector<Idle> idle;
        {
            const std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
        }
    }

private:
    struct Idle {
        std::unique_ptr<SharedProcess> process;
        Clock::time_point since;
    };

    void Reap()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_idle.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto oldest = std::min_element(m_idle.begin(), m_idle.end(),
                                                 [](const Idle& a, const Idle& b) { return a.since < b.since; });
            if (Clock::now() - oldest->since < kIdleLife) {
                m_wake.wait_until(lock, oldest->since + kIdleLife);
                continue;
            }
            std::unique_ptr<SharedProcess> process = std::move(oldest->process);
            m_idle.erase(oldest);
            lock.unlock();
            process.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_reaper;
    bool m_stopping = false;
    std::vector<Idle> m_idle;
    std::set<std::string> m_refused;
};

// Never destroyed: a thread may still run decks while the program exits. The idle processes
// end and are reaped at exit, so that nothing waits and their time counts as the program's;
// those still running end with the program all the same (their watchdogs see it go).
Pool& ThePool()
{
    static Pool* const pool = [] {
        Pool* made = new Pool;
        std::atexit([] { ThePool().EndAll(); });
        return made;
    }();
    return *pool;
}

}  // namespace

bool SharedNgspiceEnabled()
{
    const char* perRun = std::getenv("MOV_NGSPICE_PER_RUN");
    return !perRun || !*perRun || std::strcmp(perRun, "0") == 0;
}

bool RunInSharedNgspice(const std::string& program, const std::string& deck, const ChildOptions& options,
                        ChildRun& result)
{
    if (!SharedNgspiceEnabled() || (options.cancel && options.cancel->load()))
        return false;
    {
        std::string shared;
        if (!SharedDeck(deck, shared))
            return false;
    }
    std::unique_ptr<SharedProcess> process = ThePool().Take(program);
    if (!process)
        return false;
    if (!process->Running() && !process->Start(options)) {
        // A version that cannot run decks in turn runs each in a process of its own.
        if (!(options.cancel && options.cancel->load()))
            ThePool().Refuse(program);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    const bool ran = process->Run(deck, options, deadline, result);
    ThePool().Give(std::move(process));
    return ran;
}

void EndSharedNgspice() { ThePool().EndAll(); }
