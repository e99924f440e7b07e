#include "Load.h"

#include "Fd.h"

#include "Lock.h"
#include "LockWait.h"

#include <cerrno>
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

}  // namespace

Fd OpenForReading(const std::string& path, std::string& error)
{
    const auto deadline = Clock::now() + FileLock::kDefaultWait;
    for (;;) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.open()) {
            error = Reason(errno);
            return fd;
        }
        // A shared lock waits for a writer that rewrites the file in place. Where locks do
        // not work at all, the file is read as it is.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || HeldHere(st))
            return fd;
        const int locked = WaitForLock(fd.get(), LOCK_SH, deadline);
        if (locked == EWOULDBLOCK) {
            error = LockTimeout(FileLock::kDefaultWait);
            return Fd();
        }
        if (locked != 0 || SameInode(path, st))
            return fd;
    }
}

bool LoadFile(const std::string& path, std::string& bytes, std::string& error, FileStamp& stamp)
{
    bytes.clear();
    stamp = {};
    const Fd fd = OpenForReading(path, error);
    if (!fd.open())
        return false;
    const bool ok = ReadAll(fd.get(), bytes, error);
    struct stat st {};
    if (ok && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
        stamp = StampOf(st, bytes);
    return ok;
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

