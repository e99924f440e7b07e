#include "NewFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int error) { return std::strerror(error); }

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

// Writes, flushes and closes fd; on failure errno tells why.
bool FinishFile(int fd, std::string_view bytes)
{
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    errno = ok ? errno : saved;
    return ok && closed;
}

}  // namespace

std::string SaveNewFileAtomically(const std::string& path, std::string_view bytes)
{
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    // The temporary is created with 0666 so that the umask gives the new file its usual mode.
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (folder / ("." + target.filename().string() + ".tmp" +
                          std::to_string(random() % 1000000000)))
                   .string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Reason(errno);
    }
    if (fd < 0)
        return Reason(EEXIST);
    if (!FinishFile(fd, bytes)) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Reason(error);
    }

    // link() publishes the complete file under its name only if that name is still free.
    if (::link(temp.c_str(), path.c_str()) == 0) {
        ::unlink(temp.c_str());
        return {};
    }
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP)
        return Reason(linkError);

    // Folders without hard links: exclusive creation still refuses to replace anything.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return Reason(errno);
    if (!FinishFile(fd, bytes)) {
        const int error = errno;
        ::unlink(path.c_str());
        return Reason(error);
    }
    return {};
}
