#pragma once

#include "Fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// the descriptor, or none with error set.
Fd OpenForReading(const std::string& path, std::string& error);

// The stamp of path right after bytes were saved into it.
FileStamp StampAfterSave(const std::string& path, std::string_view bytes);

// Whether path no longer holds what stamp describes: removed, or other bytes. A file
// touched, or saved again with the same bytes, has not changed.
bool ChangedOnDisk(const std::string& path, const FileStamp& stamp);
