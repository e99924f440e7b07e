#include "ChildProcess.h"

#include "Fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Above the descriptors the child's 0..3 are made from, so that no dup2 in the child is a
// no-op that would keep close-on-exec set.
Fd Lifted(int fd)
{
    const Fd original(fd);
    return Fd(::fcntl(original.get(), F_DUPFD_CLOEXEC, 10));
}

bool MakePipe(Fd& read, Fd& write)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read = Lifted(fds[0]);
    write = Lifted(fds[1]);
    return read.open() && write.open();
}

// A socket rather than a pipe for the child's input: send() with MSG_NOSIGNAL cannot raise
// SIGPIPE in the caller when the child exits before reading it all.
bool MakeInput(Fd& ours, Fd& theirs)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    ours = Lifted(fds[0]);
    theirs = Lifted(fds[1]);
    if (!ours.open() || !theirs.open())
        return false;
    ::shutdown(ours.get(), SHUT_RD);
    ::shutdown(theirs.get(), SHUT_WR);
    return ::fcntl(ours.get(), F_SETFL, O_NONBLOCK) == 0;
}

// Closes every descriptor above keep and below it; for a fork that does not exec.
void CloseAllBut(int keep)
{
    for (const auto& [from, to] : {std::pair<unsigned, unsigned>(0, keep - 1), std::pair<unsigned, unsigned>(keep + 1, ~0u)}) {
        if (from > to)
            continue;
        if (::syscall(SYS_close_range, from, to, 0) == 0)
            continue;
        const long last = std::min<long>(::sysconf(_SC_OPEN_MAX), 1 << 16);
        for (long fd = from; fd <= std::min<long>(to, last); ++fd)
            ::close(static_cast<int>(fd));
    }
}

// The run's process group has a small process of its own as its leader, which outlives
// the caller: it waits for the end of a pipe only the caller holds, and when that ends
// (the run is over, or the caller died, even by SIGKILL) it kills the whole group, so that
// nothing the simulator started is left. As long as it lives the group id cannot be taken
// by another process.
class Watchdog {
public:
    Watchdog() = default;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { End(); }

    // removeWhenGone: files, then folders, that the watchdog removes before it ends the group.
    bool Start(const std::vector<std::string>& removeWhenGone = {})
    {
        std::vector<const char*> paths;
        for (const std::string& path : removeWhenGone)
            paths.push_back(path.c_str());
        Fd read, write;
        if (!MakePipe(read, write))
            return false;
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::setpgid(0, 0);
            sigset_t all;
            sigfillset(&all);
            ::sigprocmask(SIG_SETMASK, &all, nullptr);
            const int fd = read.get();
            CloseAllBut(fd);
            char byte = 0;
            while (::read(fd, &byte, 1) != 0 && errno == EINTR) {
            }
            for (const char* path : paths)
                if (::unlink(path) != 0 && errno == EISDIR)
                    ::rmdir(path);
            ::kill(0, SIGKILL);
            ::_exit(0);
        }
        ::setpgid(pid, pid);
        m_pid = pid;
        m_write = std::move(write);
        return true;
    }

    pid_t Group() const { return m_pid; }
    void KillGroup() const
    {
        if (m_pid > 0)
            ::kill(-m_pid, SIGKILL);
    }
    // Ends the group and reaps its leader.
    void End()
    {
        if (m_pid <= 0)
            return;
        m_write.Close();
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    Fd m_write;
};

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

ChildRun Failure(ChildRun::Outcome outcome, std::string error = {})
{
    ChildRun run;
    run.outcome = outcome;
    run.error = std::move(error);
    return run;
}

}  // namespace

std::string FindProgram(const std::string& program)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return IsExecutable(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry is the current folder; a program is never taken from there.
        if (dir.empty() || dir.front() != '/')
            continue;
        const std::string candidate = dir + "/" + program;
        if (IsExecutable(candidate))
            return candidate;
    }
    return {};
}

namespace {

// The child's ends and ours: input, output and error together, the data descriptor, and the
// start's outcome (nothing when the program runs, else the errno of what failed).
struct ChildPipes {
    Fd inOurs, inTheirs, outRead, outWrite, dataRead, dataWrite, statusRead, statusWrite;
};

bool MakePipes(ChildPipes& p)
{
    return MakeInput(p.inOurs, p.inTheirs) && MakePipe(p.outRead, p.outWrite) && MakePipe(p.dataRead, p.dataWrite) &&
           MakePipe(p.statusRead, p.statusWrite);
}

// In the child after the fork: only what is safe between a fork and an exec in a program
// with threads.
[[noreturn]] void ExecChild(const ChildPipes& pipes, char* const* args, char* const* env, const char* folder,
                            pid_t parent, pid_t group, bool dieWithThread)
{
    // However the parent ends, even by SIGKILL, the run ends with it. (The signal comes when
    // the thread that forked ends: a child that serves many threads relies on its watchdog.)
    if (dieWithThread)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    // The watchdog's group, so that a kill reaches whatever the child started, too.
    ::setpgid(0, group);
    int failed = 0;
    if (::dup2(pipes.inTheirs.get(), 0) < 0 || ::dup2(pipes.outWrite.get(), 1) < 0 ||
        ::dup2(pipes.outWrite.get(), 2) < 0 || ::dup2(pipes.dataWrite.get(), 3) < 0 || (folder && ::chdir(folder) != 0))
        failed = errno;
    if (failed == 0) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(args[0], args, env);
        failed = errno;
    }
    [[maybe_unused]] const ssize_t told = ::write(pipes.statusWrite.get(), &failed, sizeof failed);
    ::_exit(127);
}

// Forks and execs; the child's pid, or the failure of the start (the child then reaped).
pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options, ChildPipes& pipes, pid_t group,
                 ChildRun& failure, bool dieWithThread = true)
{
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    const char* folder = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    // The caller's environment, with the options' entries in place of those of the same names.
    std::vector<char*> env;
    std::vector<std::string> entries = options.environment;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(), [&](const std::string& o) {
            return o.size() > name.size() && o.compare(0, name.size(), name) == 0 && o[name.size()] == '=';
        });
        if (!replaced)
            env.push_back(*e);
    }
    for (std::string& entry : entries)
        env.push_back(entry.data());
    env.push_back(nullptr);
    const pid_t parent = ::getpid();

    // Everything is made before the fork.
    const pid_t pid = ::fork();
    if (pid < 0) {
        failure = Failure(ChildRun::Outcome::StartFailed, std::strerror(errno));
        return -1;
    }
    if (pid == 0)
        ExecChild(pipes, args.data(), env.data(), folder, parent, group, dieWithThread);
    ::setpgid(pid, group);  // also here, so that a kill right away finds it in the group
    pipes.statusWrite.Close();
    int startError = 0;
    ssize_t told = 0;
    while ((told = ::read(pipes.statusRead.get(), &startError, sizeof startError)) < 0 && errno == EINTR) {
    }
    if (told > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        failure = Failure(startError == ENOENT || startError == EACCES ? ChildRun::Outcome::NotFound
                                                                       : ChildRun::Outcome::StartFailed,
                          std::strerror(startError));
        return -1;
    }
    pipes.inTheirs.Close();
    pipes.outWrite.Close();
    pipes.dataWrite.Close();
    return pid;
}

// Text that goes into a child while its streams are read: its standard input, or a named
// pipe it opens when it is ready for the text.
class Feed {
public:
    virtual ~Feed() = default;
    // Before each wait: the descriptor to wait for room on (-1: none now) and whether to look
    // again soon (its reader is not there yet); false, with the message, when it failed.
    virtual bool Prepare(int& fd, bool& soon, std::string& error) = 0;
    // Room came, or the reader went: writes what fits.
    virtual void Write() = 0;
};

enum class Polled { Closed, Done, TimedOut, Cancelled, TooMuchOutput, Failed };

// Reads the child's output and data until both close (Closed), done(output) holds (Done:
// data then holds everything written before), the deadline passes, cancel is set or either
// text grows beyond maxOutput, feeding it meanwhile. readAll: the descriptors do not block,
// and each wake reads them empty; else one read each.
Polled PollStreams(Fd& outRead, Fd& dataRead, std::string& output, std::string& data, Feed* feed,
                   const std::function<bool(const std::string&)>* done, std::chrono::steady_clock::time_point deadline,
                   const std::atomic<bool>* cancel, std::size_t maxOutput, bool readAll, std::string& error)
{
    using Clock = std::chrono::steady_clock;
    char buffer[65536];
    // False when into grew beyond the limit.
    const auto drain = [&](Fd& fd, std::string& into, bool all) {
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, static_cast<std::size_t>(got));
                if (into.size() > maxOutput)
                    return false;
                if (all)
                    continue;
                return true;
            }
            if (got < 0 && errno == EINTR) {
                if (all)
                    continue;
                return true;
            }
            if (got == 0 || errno != EAGAIN)
                fd.Close();
            return true;
        }
    };
    while (outRead.open() || dataRead.open()) {
        if (cancel && cancel->load())
            return Polled::Cancelled;
        const auto now = Clock::now();
        if (now >= deadline)
            return Polled::TimedOut;
        int feedFd = -1;
        bool soon = false;
        if (feed && !feed->Prepare(feedFd, soon, error))
            return Polled::Failed;
        // Short slices, so that a cancel is seen within a few milliseconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int slice = static_cast<int>(std::min<long long>(left, cancel ? 10 : 100));
        if (soon)
            slice = std::min(slice, 1);
        pollfd fds[3];
        int count = 0;
        int outIndex = -1, dataIndex = -1, feedIndex = -1;
        if (outRead.open()) {
            outIndex = count;
            fds[count++] = {outRead.get(), POLLIN, 0};
        }
        if (dataRead.open()) {
            dataIndex = count;
            fds[count++] = {dataRead.get(), POLLIN, 0};
        }
        if (feedFd >= 0) {
            feedIndex = count;
            fds[count++] = {feedFd, POLLOUT, 0};
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(count), slice);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return Polled::Failed;
        }
        // Data first: whatever the child wrote there before it printed the end of a turn.
        if (dataIndex >= 0 && (fds[dataIndex].revents & (POLLIN | POLLHUP | POLLERR)) && !drain(dataRead, data, readAll))
            return Polled::TooMuchOutput;
        if (outIndex >= 0 && (fds[outIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!drain(outRead, output, readAll))
                return Polled::TooMuchOutput;
            if (done && (*done)(output)) {
                if (dataRead.open() && !drain(dataRead, data, true))
                    return Polled::TooMuchOutput;
                return Polled::Done;
            }
        }
        if (feedIndex >= 0 && (fds[feedIndex].revents & (POLLOUT | POLLERR | POLLHUP)))
            feed->Write();
    }
    return Polled::Closed;
}

// A run's input, through a socket: send() with MSG_NOSIGNAL, so a child that exits early
// raises no SIGPIPE here.
class InputFeed : public Feed {
public:
    InputFeed(Fd& socket, const std::string& input) : m_socket(socket), m_input(input)
    {
        if (input.empty())
            m_socket.Close();
    }
    bool Prepare(int& fd, bool& soon, std::string&) override
    {
        fd = m_socket.open() ? m_socket.get() : -1;
        soon = false;
        return true;
    }
    void Write() override
    {
        const ssize_t put = ::send(m_socket.get(), m_input.data() + m_sent, m_input.size() - m_sent, MSG_NOSIGNAL);
        if (put > 0)
            m_sent += static_cast<std::size_t>(put);
        // A child that stops reading early is its own business: its output tells.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || m_sent == m_input.size())
            m_socket.Close();
    }

private:
    Fd& m_socket;
    const std::string& m_input;
    std::size_t m_sent = 0;
};

// Feeds the input and collects both streams until the child closes them, the deadline
// passes, the caller cancels or the output grows too large; run.outcome says which.
void Exchange(ChildPipes& pipes, const std::string& input, const ChildOptions& options,
              std::chrono::steady_clock::time_point deadline, ChildRun& run)
{
    InputFeed feed(pipes.inOurs, input);
    switch (PollStreams(pipes.outRead, pipes.dataRead, run.output, run.data, &feed, nullptr, deadline, options.cancel,
                        options.maxOutput, false, run.error)) {
    case Polled::Closed:
    case Polled::Done: break;
    case Polled::TimedOut: run.outcome = ChildRun::Outcome::TimedOut; break;
    case Polled::Cancelled: run.outcome = ChildRun::Outcome::Cancelled; break;
    case Polled::TooMuchOutput: run.outcome = ChildRun::Outcome::TooMuchOutput; break;
    case Polled::Failed: run.outcome = ChildRun::Outcome::StartFailed; break;
    }
    pipes.inOurs.Close();
}

// The child's end: its exit code or signal when it ended in time, else its whole group killed.
void Reap(pid_t pid, const Watchdog& watchdog, const ChildOptions& options, std::chrono::steady_clock::time_point deadline,
          ChildRun& run)
{
    int status = 0;
    if (run.outcome == ChildRun::Outcome::Exited) {
        // Both streams are closed: the child is ending. Wait for it, still within the deadline.
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (done < 0 && errno != EINTR) {
                run.outcome = ChildRun::Outcome::StartFailed;
                run.error = std::strerror(errno);
                return;
            }
            if (options.cancel && options.cancel->load()) {
                run.outcome = ChildRun::Outcome::Cancelled;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                run.outcome = ChildRun::Outcome::TimedOut;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (run.outcome == ChildRun::Outcome::Exited) {
            if (WIFEXITED(status)) {
                run.exitCode = WEXITSTATUS(status);
            } else {
                run.outcome = ChildRun::Outcome::Signalled;
                run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            return;
        }
    }
    watchdog.KillGroup();
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& input, const ChildOptions& options)
{
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    if (argv.empty())
        return Failure(ChildRun::Outcome::StartFailed, "no program given");
    ChildPipes pipes;
    if (!MakePipes(pipes))
        return Failure(ChildRun::Outcome::StartFailed, std::strerror(errno));
    Watchdog watchdog;
    if (!watchdog.Start())
        return Failure(ChildRun::Outcome::StartFailed, std::strerror(errno));
    ChildRun run;
    const pid_t pid = StartChild(argv, options, pipes, watchdog.Group(), run);
    if (pid < 0)
        return run;
    run.outcome = ChildRun::Outcome::Exited;
    Exchange(pipes, input, options, deadline, run);
    Reap(pid, watchdog, options, deadline, run);
    return run;
}

unsigned CoresToUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// --- a child for many exchanges --------------------------------------------------------------

struct LiveChild::State {
    Watchdog watchdog;
    pid_t pid = -1;
    Fd outRead, dataRead;
};

LiveChild::LiveChild() = default;

LiveChild::~LiveChild() { Kill(); }

bool LiveChild::Running() const { return m_state && m_state->pid > 0; }

bool LiveChild::Start(const std::vector<std::string>& argv, const std::string& input, const ChildOptions& options,
                      const std::vector<std::string>& removeWhenGone, ChildRun& failure)
{
    Kill();
    if (argv.empty()) {
        failure = Failure(ChildRun::Outcome::StartFailed, "no program given");
        return false;
    }
    auto state = std::make_unique<State>();
    ChildPipes pipes;
    if (!MakePipes(pipes) || !state->watchdog.Start(removeWhenGone)) {
        failure = Failure(ChildRun::Outcome::StartFailed, std::strerror(errno));
        return false;
    }
    state->pid = StartChild(argv, options, pipes, state->watchdog.Group(), failure, false);
    if (state->pid < 0)
        return false;
    state->outRead = std::move(pipes.outRead);
    state->dataRead = std::move(pipes.dataRead);
    ::fcntl(state->outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(state->dataRead.get(), F_SETFL, O_NONBLOCK);
    m_state = std::move(state);
    // The input is small (the child's script): it goes in whole, then the child sees its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t sent = 0;
    while (sent < input.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{pipes.inOurs.get(), POLLOUT, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        const ssize_t put = ::send(pipes.inOurs.get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
        if (put > 0)
            sent += static_cast<std::size_t>(put);
        else if (put < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    if (sent < input.size()) {
        failure = Failure(ChildRun::Outcome::StartFailed, "the child did not take its input");
        Kill();
        return false;
    }
    return true;
}

namespace {

// SIGPIPE blocked in this thread while it writes into a pipe whose reader may be gone; one
// that came is taken back before the old mask returns.
class NoSigpipe {
public:
    NoSigpipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~NoSigpipe()
    {
        sigset_t pending;
        sigemptyset(&pending);
        if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) && !sigismember(&m_old, SIGPIPE)) {
            const timespec now{0, 0};
            ::sigtimedwait(&m_pipe, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t m_pipe{}, m_old{};
};

}  // namespace

namespace {

// A text through a named pipe that the child opens when it is ready for it.
class FifoFeed : public Feed {
public:
    FifoFeed(const std::string& fifo, const std::string& text) : m_fifo(fifo), m_text(text), m_feeding(!fifo.empty()) {}
    bool Prepare(int& fd, bool& soon, std::string& error) override
    {
        // Until the child opens the pipe, try again soon.
        if (m_feeding && !m_fd.open()) {
            m_fd = Fd(::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (!m_fd.open() && errno != ENXIO && errno != EINTR) {
                error = "cannot open " + m_fifo + ": " + std::strerror(errno);
                return false;
            }
        }
        fd = m_feeding && m_fd.open() ? m_fd.get() : -1;
        soon = m_feeding && !m_fd.open();
        return true;
    }
    void Write() override
    {
        const ssize_t put = ::write(m_fd.get(), m_text.data() + m_fed, m_text.size() - m_fed);
        if (put > 0)
            m_fed += static_cast<std::size_t>(put);
        // A child that stops reading early is its own business: its output tells.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || m_fed == m_text.size()) {
            m_fd.Close();
            m_feeding = false;
        }
    }

private:
    const std::string& m_fifo;
    const std::string& m_text;
    Fd m_fd;
    bool m_feeding;
    std::size_t m_fed = 0;
};

}  // namespace

LiveChild::Pumped LiveChild::Pump(const std::string& fifo, const std::string& feed,
                                  const std::function<bool(const std::string&)>& done,
                                  std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel,
                                  std::size_t maxOutput, std::string& output, std::string& data, std::string& error)
{
    if (!Running())
        return Pumped::Ended;
    State& s = *m_state;
    const NoSigpipe noSigpipe;
    FifoFeed text(fifo, feed);
    switch (PollStreams(s.outRead, s.dataRead, output, data, &text, &done, deadline, cancel, maxOutput, true, error)) {
    case Polled::Done: return Pumped::Done;
    case Polled::Closed: return Pumped::Ended;
    case Polled::TimedOut: return Pumped::TimedOut;
    case Polled::Cancelled: return Pumped::Cancelled;
    case Polled::TooMuchOutput: return Pumped::TooMuchOutput;
    case Polled::Failed: return Pumped::Failed;
    }
    return Pumped::Failed;
}

void LiveChild::Kill()
{
    if (!m_state)
        return;
    State& s = *m_state;
    if (s.pid > 0) {
        s.watchdog.KillGroup();
        int status = 0;
        while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
        }
        s.pid = -1;
    }
    s.watchdog.End();
    m_state.reset();
}
