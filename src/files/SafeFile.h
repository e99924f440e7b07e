#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using ChunkSink = std::function<void(std::string_view)>;

// Saving a file so that nothing is ever lost: every function returns the reason of a
// failure (empty on success), and on failure the old file is as it was and nothing is
// left beside it.
//
// - A regular file gets a new file written beside it, unnamed where the file system allows,
//   flushed and renamed over it; owner, group and mode are kept.
// - A file with several hard links, or whose owner or group this process cannot give to a
//   new file, is written in place after a backup copy beside it; the copy is removed once
//   the file is whole on disk.
// - Something that is not a regular file (a device, a FIFO) is written into, never
//   replaced; /dev/stdout, /dev/fd/N and /proc/self/fd/N write through that descriptor.
// - A symbolic link is followed, so the file it names gets the bytes and the link stays.
//   A loop of links, or a link to nothing, is refused with that reason.
// - A file without write permission is refused whoever runs, root included (the mode
//   bits decide), and so is a save into a folder without write permission.
std::string SaveFileAtomically(const std::string& path, std::string_view bytes);
// The same, with the bytes streamed by produce into the sink it is given.
std::string SaveFileAtomically(const std::string& path, const std::function<void(const ChunkSink&)>& produce);

// Like SaveFileAtomically, but never replaces anything: when path exists the call fails
// with the system's "File exists" and the existing file is untouched.
std::string SaveNewFileAtomically(const std::string& path, std::string_view bytes);

// What a document remembers of its file to notice that someone else changed it.
struct FileStamp {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::size_t hash = 0;
};

// Reads a whole file; on failure returns false and sets error to the system's reason.
// A regular file is read under a shared lock, so a save writing it in place is waited for
// (as long as FileLock waits); files this process holds a FileLock on are read at once.
bool LoadFile(const std::string& path, std::string& bytes, std::string& error);
// The same, also giving the stamp of what was read.
bool LoadFile(const std::string& path, std::string& bytes, std::string& error, FileStamp& stamp);

// Opens a file for reading as LoadFile does, a regular file under a shared lock; returns
// the descriptor, or -1 with error set.
int OpenForReading(const std::string& path, std::string& error);

// The stamp of path right after bytes were saved into it.
FileStamp StampAfterSave(const std::string& path, std::string_view bytes);

// Whether path no longer holds what stamp describes: removed, or other bytes. A file
// touched, or saved again with the same bytes, has not changed.
bool ChangedOnDisk(const std::string& path, const FileStamp& stamp);

// An exclusive advisory lock (flock) on the file a path names, for a whole read-modify-
// write. It dies with the process. Saves replace the file by renaming, so the lock is
// retaken until the path still names the locked file.
class FileLock {
public:
    static constexpr std::chrono::seconds kDefaultWait{10};

    enum class Status { Locked, Missing, Failed };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Release(); }

    // Waits at most wait for other holders. Missing: nothing to lock (the caller creates
    // the file without replacing anything). Failed: error says why. Not a regular file:
    // Locked without a lock, as such targets are written into, never read back.
    Status Acquire(const std::string& path, std::string& error,
                   std::chrono::milliseconds wait = kDefaultWait);
    void Release();

private:
    int m_fd = -1;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary of a save in progress before the
// process dies of them. For programs; the handlers only unlink a path prepared in advance.
void InstallTemporaryCleanupHandlers();

// Tests only: false makes saves use named temporaries even where unnamed ones work.
void UseUnnamedTemporaries(bool use);
