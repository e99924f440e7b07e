/*
 * Exports a library as KiCad symbols or in a simulator's dialect, as two plain functions returning
 * an exit status. Both refuse to write over the library, open it, convert all parts in memory,
 * warn of names a simulator refuses, and write last. A failure before that last step leaves the
 * output untouched.
 */
#include "ExportCommands.h"

#include "KicadSymbols.h"
#include "Library.h"
#include "MovObj.h"
#include "SimulatorRefusals.h"
#include "SpiceFlavour.h"
#include "TextCodec.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace {

// Returns 1 so that a caller can print the message and leave in one statement.
int Fail(Io io, std::string_view message)
{
    io.err << "movlib: " << message << '\n';
    return 1;
}

bool SameFile(const std::string& a, const std::string& b)
{
    // Device and inode together identify a file, so PARTS.LIB, ./PARTS.LIB and a link to it all
    // count as one. If either name cannot be looked up the answer is false, which lets an output
    // that does not exist yet pass.
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// "-" and /dev/stdout are the output stream itself, as for the CSV.
bool IsStandardOutput(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

int Write(const std::string& path, const std::string& bytes, Io io)
{
    if (IsStandardOutput(path)) {
        io.out << bytes;
        return 0;
    }
    const std::string error = SaveFileAtomically(path, bytes);
    if (!error.empty())
        return Fail(io, fmt::format("{}: {}", path, error));
    return 0;
}

// Written all the same: the file format holds the names; the user learns which to rename.
void WarnOfRefusals(const std::vector<CMovObj>& parts, Io io)
{
    for (const SimulatorRefusal& refusal : SimulatorRefusals(parts))
        io.err << fmt::format("movlib: warning: part {} '{}' {}\n", refusal.index + 1, PrintableText(refusal.name),
                              PrintableText(refusal.problem));
}

}  // namespace

int CmdExportKicad(const std::string& lib, const std::string& out, const std::optional<std::string>& libPath, Io io)
{
    if (SameFile(lib, out))
        return Fail(io, fmt::format("{}: is the library being exported; choose another output", out));
    std::vector<CMovObj> parts;
    if (!OpenLibraryFile(lib, parts, io))
        return 1;
    // The path the symbols will point at; a given libPath is used exactly as typed.
    std::string path;
    if (libPath) {
        path = *libPath;
    } else {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(lib, ec);
        if (ec)
            return Fail(io, fmt::format("{}: {}", lib, ec.message()));
        path = absolute.lexically_normal().string();
    }
    const KicadExport result = WriteKicadSymbols(parts, path);
    if (!result.error.empty())
        return Fail(io, fmt::format("{}: {}; nothing written", lib, result.error));
    WarnOfRefusals(parts, io);
    return Write(out, result.text, io);
}

int CmdExportSpice(const std::string& lib, const std::string& flavourName, const std::optional<std::string>& output,
                   Io io)
{
    // The name is checked before any file is touched.
    const std::optional<SpiceFlavour> flavour = ParseSpiceFlavour(flavourName);
    if (!flavour)
        return Fail(io, fmt::format("--spice: unknown simulator '{}' (ngspice or ltspice)", flavourName));
    if (output && SameFile(lib, *output))
        return Fail(io, fmt::format("{}: is the library being exported; choose another output", *output));
    std::vector<CMovObj> parts;
    if (!OpenLibraryFile(lib, parts, io))
        return 1;
    const std::string text = WriteSpiceFlavour(parts, *flavour);
    WarnOfRefusals(parts, io);
    // No output name means "-", which Write sends to the stream.
    return Write(output.value_or("-"), text, io);
}
