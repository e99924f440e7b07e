#include "Save.h"

#include "Beside.h"
#include "Fd.h"
#include "Load.h"
#include "Lock.h"
#include "LockWait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace files_internal;

namespace {

using Producer = std::function<void(const ChunkSink&)>;

std::string Reason(int err) { return std::strerror(err); }

bool g_unnamed = true;
std::chrono::milliseconds g_fifoWait = FileLock::kDefaultWait;

// The one temporary a save may leave behind, for the signal handler; set and cleared only
// while the cleanup signals are blocked.
char g_pending[PATH_MAX + 1];
volatile std::sig_atomic_t g_hasPending = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals)
        sigaddset(&set, sig);
    return set;
}

// Keeps the cleanup signals pending for steps that must not be cut short.
class SignalBlock {
public:
    SignalBlock()
    {
        const sigset_t set = CleanupSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t m_old;
};

void SetPending(const std::string& path)
{
    g_hasPending = 0;
    if (path.size() > PATH_MAX)
        return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(g_pending, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_hasPending = 1;
}

void ClearPending()
{
    g_hasPending = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

extern "C" void RemovePendingAndDie(int sig)
{
    if (g_hasPending)
        ::unlink(g_pending);
    // SA_RESETHAND has put back the default action: the signal ends the process on return.
    ::raise(sig);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Streams produce into fd; the first write error, 0 for none. The data written so far is
// handed to the disk every few MiB, so the fsync at the end waits for the last piece only
// and not for the whole file; for what is not a file this hint does nothing.
int WriteProduced(int fd, const Producer& produce)
{
    constexpr off_t kWritebackStep = 8 << 20;
    int error = 0;
    off_t written = 0;
    off_t handedOver = 0;
    produce([&](std::string_view chunk) {
        if (error != 0)
            return;
        if (!WriteAll(fd, chunk)) {
            error = errno;
            return;
        }
        written += static_cast<off_t>(chunk.size());
#ifdef __linux__
        if (written - handedOver >= kWritebackStep) {
            ::sync_file_range(fd, handedOver, written - handedOver, SYNC_FILE_RANGE_WRITE);
            handedOver = written;
        }
#endif
    });
    return error;
}

// fsync, where the target keeps data at all.
int Flush(int fd)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS)
        return 0;
    return errno;
}

void FlushFolder(const std::string& dir)
{
    if (const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd.open())
        ::fsync(fd.get());
}

std::string RandomSuffix()
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(6, 'x');
    for (char& c : s)
        c = kChars[random() % (sizeof kChars - 1)];
    return s;
}

// The descriptor a path stands for (/dev/stdout, /dev/fd/N, /proc/self/fd/N); -1 for none.
// Opening such a name anew would lose the descriptor's offset and append mode, and
// replacing it would replace what the shell opened.
int DescriptorNamed(const std::string& path)
{
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (path.size() <= prefix.size() || path.size() > prefix.size() + 9 || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        int fd = 0;
        for (std::size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9')
                return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

std::string WriteThroughDescriptor(int fd, const Producer& produce)
{
    if (::fcntl(fd, F_GETFL) < 0)
        return Reason(errno);
    if (const int error = WriteProduced(fd, produce); error != 0)
        return Reason(error);
    return {};
}

// A sticky folder anyone may write in (/tmp). The kernel guards links, FIFOs and files in
// such folders only where protected_symlinks, protected_fifos and protected_regular are
// on, and not for links resolved here: the same rules are kept by hand, on every host.
bool IsSharedFolder(const std::string& folder, uid_t& owner)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_ISVTX) || !(st.st_mode & S_IWOTH))
        return false;
    owner = st.st_uid;
    return true;
}

bool InSharedFolder(const std::string& path, uid_t& owner, std::string& folder)
{
    const auto slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    return IsSharedFolder(folder, owner);
}

struct Step {
    std::string name;
    bool fromLink;  // a piece of a link's target
};

void PushSteps(std::vector<Step>& todo, std::string_view path, bool fromLink)
{
    std::vector<Step> steps;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            steps.push_back({std::string(path.substr(at, slash - at)), fromLink});
        at = slash + 1;
    }
    todo.insert(todo.end(), steps.rbegin(), steps.rend());
}

std::string JoinRest(std::string done, const std::vector<Step>& todo)
{
    for (auto it = todo.rbegin(); it != todo.rend(); ++it)
        done += (done.empty() || done.back() == '/' ? "" : "/") + it->name;
    return done;
}

// Follows every symbolic link on the way, in the folders as well as the last name, to a
// path without any: a save then replaces the file a link names and keeps the link. A loop,
// or a link to nothing, is an error, as replacing the link by a file would cut it and
// creating the target could put a file wherever the link points. Another user's link in a
// sticky folder anyone may write in (owned by neither the folder's owner nor us) is never
// followed, wherever it stands in the path: it may point anywhere they like.
bool ResolveLinks(const std::string& path, std::string& resolved, std::string& error)
{
    std::vector<Step> todo;
    PushSteps(todo, path, false);
    std::string done = path.front() == '/' ? "/" : "";  // "" (the working folder) or ending in '/'
    std::string lastTarget;
    int hops = 0;
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        if (step.name == ".")
            continue;
        if (step.name == "..") {
            // What is done holds no links, so going up is going up on disk.
            const std::string_view kept = std::string_view(done).substr(0, done.empty() ? 0 : done.size() - 1);
            const auto slash = kept.rfind('/');
            const std::string_view last = slash == std::string_view::npos ? kept : kept.substr(slash + 1);
            if (done == "/")
                continue;
            if (kept.empty() || last == "..")
                done += "../";
            else
                done.resize(slash == std::string_view::npos ? 0 : slash + 1);
            continue;
        }
        const std::string next = done + step.name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT && step.fromLink) {
                error = "Dangling symbolic link: its target " + lastTarget + " does not exist";
                return false;
            }
            resolved = JoinRest(next, todo);  // stat tells the caller the reason
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (todo.empty()) {
                resolved = next;
                return true;
            }
            if (!S_ISDIR(st.st_mode)) {
                resolved = JoinRest(next, todo);
                return true;
            }
            done = next + "/";
            continue;
        }
        const std::string folder = done.empty() ? std::string(".") : done.size() == 1 ? done : done.substr(0, done.size() - 1);
        uid_t folderOwner = 0;
        if (st.st_uid != ::geteuid() && IsSharedFolder(folder, folderOwner) && st.st_uid != folderOwner) {
            error = "Refused to follow the symbolic link " + next + ": it belongs to another user, in the shared folder " +
                    folder;
            return false;
        }
        if (++hops > 40) {
            error = "Symbolic link loop (" + Reason(ELOOP) + ")";
            return false;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n < 0) {
            error = Reason(errno);
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        lastTarget = target;
        if (!target.empty() && target.front() == '/')
            done = "/";
        PushSteps(todo, target, true);
    }
    resolved = done.empty() ? std::string(".") : done.size() > 1 ? done.substr(0, done.size() - 1) : done;
    return true;
}

// Root may write anything, but a file or folder without any write bit is meant to stay
// as it is: the mode bits decide for everyone. access() also reports read-only mounts.
bool MayWrite(const std::string& path, const struct stat& st)
{
    if (::access(path.c_str(), W_OK) != 0)
        return false;
    if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

struct Place {
    std::string dirPrefix;  // "" or ending in '/'
    std::string base;
    std::string Folder() const { return dirPrefix.empty() ? std::string(".") : dirPrefix; }
};

Place PlaceOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A new file in the target's folder: unnamed where the file system allows, so that
// nothing is left however the process ends; otherwise named, and known to the handlers.
struct Temporary {
    Fd fd;
    std::string name;  // empty while unnamed

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { Discard(); }

    int Open(const Place& place)
    {
        // An unnamed file can only be named through /proc, or with AT_EMPTY_PATH by root.
        if (g_unnamed && (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0)) {
            fd = Fd(::open(place.Folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (fd.open()) {
                MarkRunning(fd.get());  // for the moment it has a name before the rename
                return 0;
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                return errno;
        }
        SignalBlock block;
        std::string tmpl = place.dirPrefix + TemporaryPrefix(place.base) + "XXXXXX";
        fd = Fd(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (!fd.open())
            return errno;
        MarkRunning(fd.get());
        name = std::move(tmpl);
        SetPending(name);
        return 0;
    }

    // Mode, contents, then the disk; on failure the temporary is gone.
    int Fill(mode_t mode, const Producer& produce)
    {
        int error = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
        if (error == 0)
            error = WriteProduced(fd.get(), produce);
        if (error == 0)
            error = Flush(fd.get());
        if (error != 0)
            Discard();
        return error;
    }

    void Discard()
    {
        fd.Close();
        if (!name.empty()) {
            SignalBlock block;
            ::unlink(name.c_str());
            ClearPending();
            name.clear();
        }
    }

    int LinkUnnamed(const std::string& to)
    {
        if (::linkat(fd.get(), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno == EEXIST)
            return errno;
        const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
        return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    // Gives the complete file the name path: replacing what is there, or only where path
    // is free.
    int Publish(const Place& place, const std::string& path, bool replace)
    {
        int error = 0;
        if (name.empty() && !replace) {
            error = LinkUnnamed(path);
        } else if (name.empty()) {
            // linkat cannot replace: a name of its own first, then rename.
            SignalBlock block;
            for (int attempt = 0; attempt < 100; ++attempt) {
                std::string candidate = place.dirPrefix + TemporaryPrefix(place.base) + RandomSuffix();
                error = LinkUnnamed(candidate);
                if (error == 0) {
                    name = std::move(candidate);
                    SetPending(name);
                    break;
                }
                if (error != EEXIST)
                    break;
            }
            if (error == 0 && ::rename(name.c_str(), path.c_str()) != 0)
                error = errno;
        } else if (replace) {
            if (::rename(name.c_str(), path.c_str()) != 0)
                error = errno;
        } else if (::link(name.c_str(), path.c_str()) != 0) {
            error = errno;
        }
        if (!name.empty()) {
            SignalBlock block;
            // After a rename this name is gone; after a link it is a second name.
            if (!replace || error != 0)
                ::unlink(name.c_str());
            ClearPending();
            name.clear();
        }
        fd.Close();
        return error;
    }
};

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string CreateNew(const std::string& path, const Producer& produce, bool mustBeNew)
{
    const Place place = PlaceOf(path);
    Temporary temp;
    if (const int error = temp.Open(place); error != 0)
        return Reason(error);
    int error = temp.Fill(NewFileMode(), produce);
    if (error != 0)
        return Reason(error);
    error = temp.Publish(place, path, !mustBeNew);
    if (mustBeNew && (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK)) {
        // Folders without hard links: exclusive creation still refuses to replace anything.
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode()));
        if (!fd.open())
            return Reason(errno);
        error = WriteProduced(fd.get(), produce);
        if (error == 0)
            error = Flush(fd.get());
        fd.Close();
        if (error != 0)
            ::unlink(path.c_str());
    }
    if (error != 0)
        return Reason(error);
    FlushFolder(place.Folder());
    return {};
}

// Devices, FIFOs and the like are written into: replacing /dev/null by a regular file, or
// a FIFO a reader waits on, is never what was asked.
std::string WriteInto(const std::string& path, const struct stat& st, const Producer& produce)
{
    if (S_ISSOCK(st.st_mode))
        return "Is a socket; only files, devices and FIFOs can be written";
    Fd fd;
    if (S_ISFIFO(st.st_mode)) {
        // Opening a FIFO for writing waits for a reader, for ever: wait here, bounded.
        const auto deadline = Clock::now() + g_fifoWait;
        for (;;) {
            fd = Fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (fd.open() || errno != ENXIO)
                break;
            if (Clock::now() >= deadline)
                return "No program reads the FIFO " + path + "; gave up after " + WaitText(g_fifoWait);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (fd.open() && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
            return Reason(errno);
    } else {
        fd = Fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    }
    if (!fd.open())
        return Reason(errno);
    int error = WriteProduced(fd.get(), produce);
    if (error == 0)
        error = Flush(fd.get());
    if (const int closed = fd.Close(); error == 0)
        error = closed;
    return error == 0 ? std::string() : Reason(error);
}

// Copies from one descriptor to the other from offset 0; 0 or the error.
int CopyContents(int from, int to)
{
    if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0)
        return errno;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (!WriteAll(to, std::string_view(buf, static_cast<std::size_t>(n))))
            return errno;
    }
}

// For a file that must keep its inode (hard links, an owner we cannot give a new file,
// attributes a new file cannot get): a backup of the old contents beside it first, named
// after the new contents, then the new bytes in place, then the backup goes. However the
// process ends, the next open finds the file old, new, or torn with its backup named.
std::string WriteInPlace(const std::string& path, const struct stat& st, const Producer& produce)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    produce([&](std::string_view chunk) { bytes.append(chunk); });

    const Place place = PlaceOf(path);
    Fd out(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!out.open())
        return Reason(errno);
    // Other writers wait; readers know the backup belongs to a save still running by the
    // write lock that the backup itself holds from its making on.
    FileLock lock;
    if (std::string why; !HeldHere(st) && lock.Acquire(path, why) == FileLock::Status::Failed)
        return why;
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.open())
        return Reason(errno);
    const std::string journal = place.dirPrefix + JournalName(place.base, ContentHash(bytes));
    Temporary bak;
    if (const int error = bak.Open(place); error != 0)
        return Reason(error);
    // The backup is the library's: everyone who may write the library must find it, read
    // it and put it back should this save be cut short. Owner and group where we may give
    // them, the mode (without execute and set-ID bits) in any case.
    if (::fchown(bak.fd.get(), st.st_uid, st.st_gid) != 0)
        [[maybe_unused]] const int kept = ::fchown(bak.fd.get(), static_cast<uid_t>(-1), st.st_gid);
    int error = ::fchmod(bak.fd.get(), st.st_mode & 0666) == 0 ? 0 : errno;
    if (error == 0)
        error = CopyContents(in.get(), bak.fd.get());
    in.Close();
    if (error == 0)
        error = Flush(bak.fd.get());
    if (error == 0 && bak.name.empty()) {
        // A backup of the same name is one a dead save left and the settling found litter.
        if ((error = bak.LinkUnnamed(journal)) == EEXIST && ::unlink(journal.c_str()) == 0)
            error = bak.LinkUnnamed(journal);
    } else if (error == 0 && ::rename(bak.name.c_str(), journal.c_str()) != 0)
        error = errno;
    if (error != 0)
        return Reason(error);
    // The backup is whole and on disk under its name before the file is touched.
    FlushFolder(place.Folder());
    auto dropBackup = [&] {
        SignalBlock block;
        ::unlink(journal.c_str());
        ClearPending();
        bak.name.clear();
        bak.fd.Close();
        FlushFolder(place.Folder());
    };

    // From here the file is inconsistent until the last byte: signals wait, and the backup
    // stays on disk should the process be killed outright.
    SignalBlock block;
    ClearPending();
    bak.name.clear();
    const auto size = static_cast<off_t>(bytes.size());
    // Reserving the space first means a full disk is found before anything is overwritten.
    if (size > st.st_size && ::fallocate(out.get(), 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        error = errno;
    if (error == 0 && (!WriteAll(out.get(), bytes) || ::ftruncate(out.get(), size) != 0))
        error = errno;
    if (error == 0)
        error = Flush(out.get());
    if (error == 0) {
        dropBackup();
        return {};
    }
    const bool restored = CopyContents(bak.fd.get(), out.get()) == 0 && ::ftruncate(out.get(), st.st_size) == 0 &&
                          Flush(out.get()) == 0;
    if (restored) {
        dropBackup();
        return Reason(error);
    }
    bak.fd.Close();
    return Reason(error) + "; the old contents are kept in " + journal;
}

// Extended attributes, POSIX ACLs among them, from the old file onto its replacement; 0,
// or the error of the first that could not be set.
int CopyAttributes(const std::string& from, int to)
{
    ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return size < 0 && errno != ENOTSUP ? errno : 0;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::llistxattr(from.c_str(), names.data(), names.size());
    if (size < 0)
        return errno;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        const ssize_t length = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length < 0)
            return errno;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0)
            return errno;
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0)
            return errno;
    }
    return 0;
}

std::string Replace(const std::string& path, const struct stat& st, const Producer& produce)
{
    const Place place = PlaceOf(path);
    Temporary temp;
    if (const int error = temp.Open(place); error != 0)
        return Reason(error);
    struct stat made {};
    int error = ::fstat(temp.fd.get(), &made) == 0 ? 0 : errno;
    // Owner and group before the mode: changing them clears the set-ID bits.
    if (error == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
        ::fchown(temp.fd.get(), st.st_uid, st.st_gid) != 0) {
        if (errno == EPERM) {
            temp.Discard();
            return WriteInPlace(path, st, produce);
        }
        error = errno;
    }
    // Attributes a new file cannot be given are kept by writing in place: access never
    // widens, and no named user loses it.
    if (error == 0 && CopyAttributes(path, temp.fd.get()) != 0) {
        temp.Discard();
        return WriteInPlace(path, st, produce);
    }
    if (error == 0)
        error = temp.Fill(st.st_mode & 07777, produce);
    if (error != 0)
        return Reason(error);
    if ((error = temp.Publish(place, path, true)) != 0)
        return Reason(error);
    FlushFolder(place.Folder());
    return {};
}

// Settles what dead saves left beside a regular file: a torn file is not written over, so
// its backup stays the one copy of the old contents until it is restored.
std::string TornRefusal(const std::string& path, bool exists)
{
    const Fd fd(exists ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    std::string backup;
    if (Settle(path, fd.get(), backup) != Settled::Torn)
        return {};
    return TornReason(backup) + "; nothing was saved";
}

std::string Save(const std::string& requested, const Producer& produce, bool mustBeNew, bool settle = true)
{
    if (requested.empty())
        return Reason(ENOENT);
    // "OUT/" names a folder, existing or not, as the shell's > takes it: never a file OUT.
    if (requested.back() == '/')
        return Reason(EISDIR);
    if (const int fd = DescriptorNamed(requested); fd >= 0)
        return mustBeNew ? Reason(EEXIST) : WriteThroughDescriptor(fd, produce);
    std::string path;
    std::string error;
    if (!ResolveLinks(requested, path, error))
        return error;
    // A new file, or one replaced by renaming, needs a folder that may be written.
    auto folderRefusal = [&path]() -> std::string {
        const std::string folder = PlaceOf(path).Folder();
        struct stat dst {};
        if (::stat(folder.c_str(), &dst) != 0)
            return Reason(errno);
        if (!MayWrite(folder, dst))
            return Reason(errno) + " (cannot write in the folder " + folder + ")";
        return {};
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return Reason(errno);
        if (std::string refusal = folderRefusal(); !refusal.empty())
            return refusal;
        TornRefusal(path, false);
        return CreateNew(path, produce, mustBeNew);
    }
    if (mustBeNew)
        return Reason(EEXIST);
    if (S_ISDIR(st.st_mode))
        return Reason(EISDIR);
    // Another user's file or FIFO in a sticky folder anyone may write in is theirs to make
    // us write: the kernel's protected_regular and protected_fifos, for every open.
    uid_t folderOwner = 0;
    std::string folder;
    if (st.st_uid != ::geteuid() && InSharedFolder(path, folderOwner, folder) &&
        (S_ISREG(st.st_mode) || st.st_uid != folderOwner))
        return "Refused to write " + path + ": it belongs to another user, in the shared folder " + folder;
    if (!S_ISREG(st.st_mode))
        return WriteInto(path, st, produce);
    if (!MayWrite(path, st))
        return Reason(errno);
    if (std::string refusal = folderRefusal(); !refusal.empty())
        return refusal;
    if (std::string refusal = settle ? TornRefusal(path, true) : std::string(); !refusal.empty())
        return refusal;
    if (st.st_nlink > 1)
        return WriteInPlace(path, st, produce);
    return Replace(path, st, produce);
}

}  // namespace

std::string SaveFileAtomically(const std::string& path, std::string_view bytes)
{
    return Save(path, [bytes](const ChunkSink& sink) { sink(bytes); }, false);
}

std::string SaveFileAtomically(const std::string& path, const std::function<void(const ChunkSink&)>& produce)
{
    return Save(path, produce, false);
}

std::string SaveNewFileAtomically(const std::string& path, std::string_view bytes)
{
    return Save(path, [bytes](const ChunkSink& sink) { sink(bytes); }, true);
}

std::string RestoreTornSave(const std::string& path)
{
    const std::string backup = TornSaveBackup(path);
    if (backup.empty())
        return "Nothing to restore: no backup of a save that was cut short lies beside it";
    std::string bytes;
    std::string error;
    if (!LoadFile(backup, bytes, error))
        return backup + ": " + error;
    error = Save(path, [&bytes](const ChunkSink& sink) { sink(bytes); }, false, false);
    if (!error.empty())
        return error;
    ::unlink(backup.c_str());
    FlushFolder(PlaceOf(backup).Folder());
    return {};
}

void InstallTemporaryCleanupHandlers()
{
    for (const int sig : kCleanupSignals) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN)  // nohup and the like stay in force
            continue;
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        action.sa_mask = CleanupSignalSet();
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
}

void UseUnnamedTemporaries(bool use) { g_unnamed = use; }

void SetFifoReaderWait(std::chrono::milliseconds wait) { g_fifoWait = wait; }
