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
// No lock is taken. A save of another process writing the file in place is waited for (as
// long as FileLock waits); a file that a save cut short left torn is refused, the reason
// naming the backup of its old contents (see TornSaveBackup).
bool LoadFile(const std::string& path, std::string& bytes, std::string& error);
// The same, also giving the stamp of what was read.
bool LoadFile(const std::string& path, std::string& bytes, std::string& error, FileStamp& stamp);

// As LoadFile, for a program that must never hang on what it is handed: only a regular
// file of at most maxSize bytes is read ("Not a regular file", "Too large to open ...").
bool LoadRegularFile(const std::string& path, std::uint64_t maxSize, std::string& bytes, std::string& error,
                     FileStamp& stamp);

// Opens a file for reading as LoadFile does; returns the descriptor, or none with error set.
Fd OpenForReading(const std::string& path, std::string& error);

// The stamp of path right after bytes were saved into it.
FileStamp StampAfterSave(const std::string& path, std::string_view bytes);

// Whether path no longer holds what stamp describes: removed, or other bytes. A file
// touched, or saved again with the same bytes, has not changed.
bool ChangedOnDisk(const std::string& path, const FileStamp& stamp);

// The backup of the old contents when a save writing path in place was cut short and left
// it torn; empty otherwise. Temporaries and backups that dead saves left beside a file are
// removed by its next save or open. RestoreTornSave (Save.h) puts the backup back.
std::string TornSaveBackup(const std::string& path);
