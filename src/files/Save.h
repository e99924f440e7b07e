#pragma once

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

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary of a save in progress before the
// process dies of them. For programs; the handlers only unlink a path prepared in advance.
void InstallTemporaryCleanupHandlers();

// Tests only: false makes saves use named temporaries even where unnamed ones work.
void UseUnnamedTemporaries(bool use);
