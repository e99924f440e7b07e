#pragma once

#include "Fd.h"

#include <chrono>
#include <cstdint>
#include <string>

// An exclusive advisory lock on the file a path names, for a whole read-modify-write: an
// open file description write lock, taken on a descriptor opened for writing, so someone
// who may only read the file can never hold it. Readers take no lock. It dies with the
// process. Saves replace the file by renaming, so the lock is retaken until the path
// still names the locked file.
class FileLock {
public:
    static constexpr std::chrono::seconds kDefaultWait{10};

    enum class Status { Locked, Missing, Failed };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Release(); }

    // Waits at most wait for other holders. Missing: nothing to lock (the caller creates
    // the file without replacing anything). Failed: error says why. Not a regular file, or
    // one this process may not write: Locked without a lock, as the first are written
    // into, never read back, and the save of the second is refused.
    Status Acquire(const std::string& path, std::string& error,
                   std::chrono::milliseconds wait = kDefaultWait);
    void Release();

private:
    Fd m_fd;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};
