#include "Load.h"

#include "Fd.h"

#include "Beside.h"
#include "Lock.h"
#include "LockWait.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace files_internal;

namespace {

std::string Reason(int err) { return std::strerror(err); }

std::size_t HashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

FileStamp StampOf(const struct stat& st, std::string_view bytes)
{
    FileStamp stamp;
    stamp.known = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.hash = HashOf(bytes);
    return stamp;
}

bool ReadAll(int fd, std::string& bytes, std::string& error)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = Reason(errno);
            bytes.clear();
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

std::string ResolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// maxSize 0: anything that opens, a FIFO waited for; else only a regular file of at most
// maxSize bytes, and nothing ever blocks.
Fd Open(const std::string& path, std::string& error, std::uint64_t maxSize)
{
    const auto deadline = Clock::now() + FileLock::kDefaultWait;
    for (;;) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (maxSize > 0 ? O_NONBLOCK | O_NOCTTY : 0)));
        if (!fd.open()) {
            error = Reason(errno);
            return fd;
        }
        struct stat st {};
        const bool stated = ::fstat(fd.get(), &st) == 0;
        if (maxSize > 0) {
            if (!stated || !S_ISREG(st.st_mode)) {
                error = stated ? "Not a regular file" : Reason(errno);
                return Fd();
            }
            if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
                error = "Too large to open (" + std::to_string(st.st_size) + " bytes; at most " +
                        std::to_string(maxSize >> 20) + " MiB)";
                return Fd();
            }
            ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        }
        if (!stated || !S_ISREG(st.st_mode))
            return fd;
        // Readers take no lock: a save by renaming never shows a half-written file, and
        // one in place leaves its backup beside it until the file is whole.
        std::string backup;
        switch (Settle(ResolvedPath(path), fd.get(), backup)) {
        case Settled::Clean:
            return fd;
        case Settled::Torn:
            error = TornReason(backup);
            return Fd();
        case Settled::Busy:
            break;
        }
        if (Clock::now() >= deadline) {
            error = LockTimeout(FileLock::kDefaultWait);
            return Fd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::string TornSaveBackup(const std::string& path)
{
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.open() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string backup;
    return Settle(ResolvedPath(path), fd.get(), backup) == Settled::Torn ? backup : std::string();
}

namespace {

bool Load(const std::string& path, std::string& bytes, std::string& error, FileStamp& stamp, std::uint64_t maxSize)
{
    bytes.clear();
    stamp = {};
    const Fd fd = Open(path, error, maxSize);
    if (!fd.open())
        return false;
    const bool ok = ReadAll(fd.get(), bytes, error);
    struct stat st {};
    if (ok && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        stamp = StampOf(st, bytes);
    return ok;
}

}  // namespace

Fd OpenForReading(const std::string& path, std::string& error) { return Open(path, error, 0); }

bool LoadFile(const std::string& path, std::string& bytes, std::string& error, FileStamp& stamp)
{
    return Load(path, bytes, error, stamp, 0);
}

bool LoadRegularFile(const std::string& path, std::uint64_t maxSize, std::string& bytes, std::string& error,
                     FileStamp& stamp)
{
    return Load(path, bytes, error, stamp, maxSize);
}

bool LoadFile(const std::string& path, std::string& bytes, std::string& error)
{
    FileStamp unused;
    return LoadFile(path, bytes, error, unused);
}

FileStamp StampAfterSave(const std::string& path, std::string_view bytes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return StampOf(st, bytes);
}

bool ChangedOnDisk(const std::string& path, const FileStamp& stamp)
{
    if (!stamp.known)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return true;
    const FileStamp now = StampOf(st, {});
    if (now.size != stamp.size)
        return true;
    if (now.device == stamp.device && now.inode == stamp.inode && now.mtimeNs == stamp.mtimeNs)
        return false;
    std::string bytes;
    std::string error;
    if (!LoadFile(path, bytes, error))
        return true;
    return bytes.size() != stamp.size || HashOf(bytes) != stamp.hash;
}

