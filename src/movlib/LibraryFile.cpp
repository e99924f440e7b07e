#include "LibraryFile.h"

#include "FileBytes.h"
#include "FlavourMark.h"
#include "Library.h"
#include "MovObj.h"
#include "SafeFile.h"
#include "SimulatorName.h"
#include "TextCodec.h"
#include "Support.h"

#include <fmt/format.h>

#include <algorithm>

bool LoadLibrary(const std::string& path, LibraryBytes& file, Io io)
{
    std::string error;
    if (IsStandardInput(path)) {
        file.m_piped = true;
        if (!ReadStandardInput(file.m_input, io))
            return false;
    } else if (!file.m_file.Load(path, error)) {
        if (!TornSaveBackup(path).empty())
            error += fmt::format("; 'movlib restore {}' puts them back", path);
        Fail(io, fmt::format("{}: {}", path, error));
        return false;
    }
    const std::string_view bytes = file.View();
    if (!bytes.empty() && !bytes.starts_with(kLibraryHeader)) {
        std::string why = HeaderRefusal(bytes);
        if (why.empty())
            why = kUnexpectedFormat;
        Fail(io, fmt::format("{}: {}", InputName(path), why));
        return false;
    }
    return true;
}

bool ReadParts(const std::string& path, const LibraryBytes& file, const std::function<void(CMovObj&)>& sink, Io io,
               std::size_t* lost, bool warn)
{
    const LibraryReadResult result =
        ReadLibrary(file.View(), [&sink](std::unique_ptr<CMovObj> part) { sink(*part); });
    if (!result.headerOk) {
        Fail(io, fmt::format("{}: {}", InputName(path), kUnexpectedFormat));
        return false;
    }
    if (warn && (result.uncleanBlocks > 0 || result.droppedBlocks > 0)) {
        std::string message = fmt::format("{}: {} not read cleanly", InputName(path),
                                          Plural(result.uncleanBlocks, "block was", "blocks were"));
        if (result.droppedBlocks > 0)
            message += fmt::format("; {} without SRC entry or name dropped",
                                   Plural(result.droppedBlocks, "leftover piece", "leftover pieces"));
        Warn(io, message);
    }
    if (warn && result.lostBytes > 0)
        Warn(io, fmt::format("{}: {} of the file did not become part of any part", InputName(path),
                             Plural(result.lostBytes, "byte", "bytes")));
    if (lost)
        *lost = result.lostBytes;
    return true;
}

bool ReadParts(const std::string& path, const std::function<void(CMovObj&)>& sink, Io io)
{
    LibraryBytes bytes;
    return LoadLibrary(path, bytes, io) && ReadParts(path, bytes, sink, io);
}

bool OpenLibrary(const std::string& path, std::vector<CMovObj>& parts, Io io, std::size_t* lost)
{
    parts.clear();
    LibraryBytes bytes;
    return LoadLibrary(path, bytes, io) &&
           ReadParts(path, bytes, [&parts](CMovObj& part) { parts.push_back(std::move(part)); }, io, lost);
}

std::optional<std::size_t> ChoosePart(const std::string& path, const std::vector<CMovObj>& parts,
                                      const std::optional<std::string>& latin1, const std::string& shown, Io io)
{
    // By name, the part ngspice uses: the first of that name, as it compares names.
    std::size_t chosen = parts.size() - 1;
    if (latin1) {
        const auto named = [&](const CMovObj& p) { return SameSimulatorName(p.m_strName, *latin1); };
        const auto first = std::find_if(parts.begin(), parts.end(), named);
        if (first == parts.end()) {
            Fail(io, fmt::format("{}: no part named '{}'", InputName(path), shown));
            return std::nullopt;
        }
        chosen = static_cast<std::size_t>(first - parts.begin());
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i == chosen || !SameSimulatorName(parts[i].m_strName, parts[chosen].m_strName) || parts[i].m_strName.empty())
            continue;
        if (i > chosen)
            Warn(io, fmt::format("{}: part {} '{}' has the name of part {} too; ngspice uses part {}, and so does "
                                 "this command",
                                 InputName(path), i + 1, PrintableText(parts[i].m_strName), chosen + 1, chosen + 1));
        else
            Warn(io, fmt::format("{}: part {} '{}' has the name of part {}, the library's last; ngspice uses part {} "
                                 "for that name (give --name to pick by name)",
                                 InputName(path), i + 1, PrintableText(parts[i].m_strName), chosen + 1, i + 1));
        break;
    }
    return chosen;
}

std::optional<std::size_t> OpenChosenPart(const std::string& path, const std::optional<std::string>& name, Io io,
                                          std::vector<CMovObj>& parts, std::size_t* lost)
{
    std::optional<std::string> latin1;
    if (name) {
        latin1 = ToLatin1("--name", *name, io);
        if (!latin1)
            return std::nullopt;
    }
    if (!OpenLibrary(path, parts, io, lost))
        return std::nullopt;
    if (parts.empty()) {
        Fail(io, fmt::format("{}: holds no parts", InputName(path)));
        return std::nullopt;
    }
    return ChoosePart(path, parts, latin1, name.value_or(""), io);
}

std::optional<CMovObj> OpenChosenPart(const std::string& path, const std::optional<std::string>& name, Io io)
{
    std::vector<CMovObj> parts;
    const std::optional<std::size_t> chosen = OpenChosenPart(path, name, io, parts);
    if (!chosen)
        return std::nullopt;
    return std::move(parts[*chosen]);
}

std::vector<bool> WarnDuplicateNames(const std::string& lib, const std::vector<CMovObj>& parts, bool byName,
                                     const char* done, Io io)
{
    std::vector<bool> later(parts.size());
    const std::vector<DuplicateName> duplicates = DuplicateNames(parts);
    constexpr std::size_t kNamed = 10;
    if (duplicates.size() > kNamed)
        Warn(io, fmt::format("{}: {} parts have the name of an earlier part; the first {}:", lib, duplicates.size(),
                             kNamed));
    for (const DuplicateName& duplicate : duplicates) {
        later[duplicate.index] = true;
        if (&duplicate - duplicates.data() >= static_cast<std::ptrdiff_t>(kNamed))
            continue;
        Warn(io, fmt::format("{}: part {} '{}' has the name of part {} ('{}'): ngspice uses only the first part of a "
                             "name{}",
                             lib, duplicate.index + 1, PrintableText(parts[duplicate.index].m_strName),
                             duplicate.first + 1, PrintableText(parts[duplicate.first].m_strName),
                             byName ? fmt::format(", which is the one {} by name", done) : ""));
    }
    return later;
}

bool RefuseLoss(const std::string& path, std::size_t lost, bool force, Io io)
{
    if (lost == 0 || force)
        return false;
    Fail(io, fmt::format("{}: not saved: {} in no part would be lost (use --force to save anyway)", path,
                         Plural(lost, "byte", "bytes")));
    return true;
}

int SaveLibrary(const std::string& path, std::vector<CMovObj>& parts, bool mustBeNew, Io io)
{
    const std::size_t oldRon = OldRonParts(parts);
    if (mustBeNew) {
        if (SaveBytes(path, WriteLibrary(parts), true, io) != 0)
            return 1;
    } else if (const std::string error =
                   SaveFileAtomically(path, [&parts](const ChunkSink& sink) { WriteLibrary(parts, sink); });
               !error.empty()) {
        return Fail(io, fmt::format("{}: {}", path, error));
    }
    NoteOldRon(path, parts, oldRon, io);
    return 0;
}

void NoteOldRon(const std::string& path, std::vector<CMovObj>& parts, std::size_t count, Io io)
{
    if (count == 0)
        return;
    Warn(io, fmt::format("{}: {}", path, OldRonNote(count)));
    ForgetOldRon(parts);
}
