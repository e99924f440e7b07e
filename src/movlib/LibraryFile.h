#pragma once

#include "Command.h"
#include "FileBytes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CMovObj;

// Opening a library as the program does, for every command: an LTspice export or another
// file is refused naming what it is, and what did not read cleanly and the bytes no part
// took are reported on io.err. A path "-" is standard input, read whole.

// A library's bytes: mapped from its file, or what standard input held.
class LibraryBytes {
public:
    std::string_view View() const { return m_piped ? std::string_view(m_input) : m_file.View(); }

private:
    friend bool LoadLibrary(const std::string& path, LibraryBytes& bytes, Io io);
    FileBytes m_file;
    std::string m_input;
    bool m_piped = false;
};

// The bytes of a library with a good header; a zero-length file is an empty library.
bool LoadLibrary(const std::string& path, LibraryBytes& bytes, Io io);

// Each part goes to sink as it is read, so a caller that does not keep them needs no memory
// for them. lost receives the number of bytes no part took; warn false reads quietly, for a
// second pass over bytes already reported.
bool ReadParts(const std::string& path, const LibraryBytes& file, const std::function<void(CMovObj&)>& sink, Io io,
               std::size_t* lost = nullptr, bool warn = true);
bool ReadParts(const std::string& path, const std::function<void(CMovObj&)>& sink, Io io);

// Every part, in library order.
bool OpenLibrary(const std::string& path, std::vector<CMovObj>& parts, Io io, std::size_t* lost = nullptr);

// The one part a command works on: by name the one ngspice uses, the first of that name as
// ngspice compares names (capitals and small letters alike), or without a name the library's
// last; a warning names another part of the same name. Empty, with the message, when the
// name cannot be a part's or there is none.
std::optional<CMovObj> OpenChosenPart(const std::string& path, const std::optional<std::string>& name, Io io);
// The same, for a command that needs the whole library: parts receives every part, the
// result is the chosen one's index, and lost, when given, the bytes no part took.
std::optional<std::size_t> OpenChosenPart(const std::string& path, const std::optional<std::string>& name, Io io,
                                          std::vector<CMovObj>& parts, std::size_t* lost = nullptr);
// The same choice among parts already read (not empty); name is Latin-1 here, and the
// message names it as given (shown).
std::optional<std::size_t> ChoosePart(const std::string& path, const std::vector<CMovObj>& parts,
                                      const std::optional<std::string>& latin1, const std::string& shown, Io io);

// Warns of each part whose name an earlier part has (the first ten, and how many in all):
// ngspice uses only the first part of a name. byName: the run picks its parts by name, and
// the warning says that the first is the one it picks (done: "checked", "run"). Returns, by
// part, whether an earlier part has its name.
std::vector<bool> WarnDuplicateNames(const std::string& lib, const std::vector<CMovObj>& parts, bool byName,
                                     const char* done, Io io);

// A save would drop lost bytes for good: true (with the message) unless force.
bool RefuseLoss(const std::string& path, std::size_t lost, bool force, Io io);

// A library of any size streamed to its file, never held twice. Says how many parts' RON
// line the save changed from the old factor (NoteOldRon).
int SaveLibrary(const std::string& path, std::vector<CMovObj>& parts, bool mustBeNew, Io io);
// After a save of parts to path: count parts (OldRonParts, taken before the save) had their
// RON line changed from the old factor; says so on io.err, once.
void NoteOldRon(const std::string& path, std::vector<CMovObj>& parts, std::size_t count, Io io);
