#pragma once

// What a save leaves beside the file it writes while it runs, and how a later save or open
// tells a save still running from one that died.
#include <cstdint>
#include <string>
#include <string_view>

namespace files_internal {

// Named temporaries: ".BASE.mov-" and six characters. A running save holds the write lock
// on its temporary, so one without it was left by a save that died.
std::string TemporaryPrefix(const std::string& base);
// The backup an in-place save keeps while it overwrites BASE: ".BASE.mov~" and the hash of
// the bytes being written, so that a later open can tell a finished save from a torn one.
std::string JournalName(const std::string& base, std::uint64_t hash);
std::uint64_t ContentHash(std::string_view bytes);

// Takes the write lock on a temporary just made, for as long as fd stays open.
void MarkRunning(int fd);

enum class Settled { Clean, Torn, Busy };

// Looks beside the regular file path (links resolved) that fd is open on: removes the
// temporaries and finished backups that dead saves of this program left, and tells whether
// a dead in-place save tore the file (backup then names its old contents) or a save of
// another process is still writing it. With fd -1 (no file yet) only the temporaries go.
Settled Settle(const std::string& path, int fd, std::string& backup);

std::string TornReason(const std::string& backup);

}  // namespace files_internal
