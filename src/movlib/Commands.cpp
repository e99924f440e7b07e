#include "Commands.h"

#include "FlavourMark.h"
#include "Library.h"
#include "MovObj.h"
#include "NumberText.h"
#include "PartColumns.h"
#include "StrictNumber.h"
#include "TextCodec.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The dialog's fields hold at most this many characters.
constexpr std::size_t kMaxTextLength = 255;

// The keys the reader looks for; a comment holding one is not read back cleanly.
constexpr std::array kReaderKeys{"*SRC",  ".SUBCKT", "(I1,V1)", "(I2,V2)", "Inom",
                                 "Upturn", "Bulk",   "LIN",     "C1",      ".ENDS"};

int Fail(Io io, std::string_view message)
{
    io.err << "movlib: " << message << '\n';
    return 1;
}

void Warn(Io io, std::string_view message) { io.err << "movlib: warning: " << message << '\n'; }

std::string Plural(std::size_t n, std::string_view one, std::string_view many)
{
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// A library as the program opens it: a zero-length file is an empty library.
bool OpenLibrary(const std::string& path, std::vector<CMovObj>& parts, Io io)
{
    std::string bytes;
    std::string error;
    if (!LoadFile(path, bytes, error)) {
        Fail(io, fmt::format("{}: {}", path, error));
        return false;
    }
    parts.clear();
    const LibraryReadResult result = ReadLibrary(bytes, parts);
    if (!result.headerOk) {
        const std::string simulator = WrittenForSimulator(bytes);
        Fail(io, fmt::format("{}: {}", path, simulator.empty() ? std::string(kUnexpectedFormat) : FlavourRefusal(simulator)));
        return false;
    }
    if (result.uncleanBlocks > 0 || result.droppedBlocks > 0) {
        std::string message = fmt::format("{}: {} not read cleanly", path,
                                          Plural(result.uncleanBlocks, "block was", "blocks were"));
        if (result.droppedBlocks > 0)
            message += fmt::format("; {} without SRC entry or name dropped",
                                   Plural(result.droppedBlocks, "leftover piece", "leftover pieces"));
        Warn(io, message);
    }
    return true;
}

enum class Existence { Missing, Present, Unknown };

Existence Exists(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return Existence::Present;
    if (errno == ENOENT)
        return Existence::Missing;
    error = std::strerror(errno);
    return Existence::Unknown;
}

// Whether two paths name one existing file.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int Save(const std::string& path, const std::string& bytes, bool mustBeNew, Io io)
{
    const std::string error = mustBeNew ? SaveNewFileAtomically(path, bytes) : SaveFileAtomically(path, bytes);
    if (!error.empty())
        return Fail(io, fmt::format("{}: {}", path, error));
    return 0;
}

// "-" and /dev/stdout are the output stream itself, whatever it is connected to.
bool IsStandardOutput(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

std::string Title(const std::string& lib) { return std::filesystem::path(lib).filename().string(); }

// Full precision, so that what is written reads back to the very same double.
std::string ExactReal(double value) { return fmt::format("{}", value); }

std::string CellText(CMovObj& part, const PartColumn& column, bool exact)
{
    switch (column.kind) {
    case PartColumn::Kind::Text: return part.*column.text;
    case PartColumn::Kind::Real: return exact ? ExactReal(part.*column.real) : FormatReal(part.*column.real);
    case PartColumn::Kind::Integer: return FormatInt(part.*column.integer);
    }
    return {};
}

bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void WarnIfDegenerate(const CMovObj& stored, Io io)
{
    CMovObj part = stored;
    part.ComputeModel();
    const bool finite = std::isfinite(part.m_dAlpha) && std::isfinite(part.m_dK) &&
                        std::isfinite(part.m_dB1Gain) && std::isfinite(part.m_dRon) &&
                        std::isfinite(part.m_dVCore2);
    if (!finite || part.m_nAlpha == 0)
        Warn(io, fmt::format("{}: these values give no usable model (alpha {}, N {})",
                             PrintableText(part.m_strName), FormatReal(part.m_dAlpha), part.m_nAlpha));
}

}  // namespace

bool OpenLibraryFile(const std::string& path, std::vector<CMovObj>& parts, Io io)
{
    return OpenLibrary(path, parts, io);
}

int CmdNew(const std::string& lib, Io io)
{
    return Save(lib, std::string(kLibraryHeader), true, io);
}

int CmdAdd(const AddOptions& options, Io io)
{
    // Everything is checked before the library is touched.
    CMovObj part;
    struct RealOption {
        const char* flag;
        const std::optional<std::string>& text;
        double& field;
    };
    const RealOption reals[] = {
        {"--i1", options.i1, part.m_dI1},     {"--v1", options.v1, part.m_dV1},
        {"--i2", options.i2, part.m_dI2},     {"--v2", options.v2, part.m_dV2},
        {"--inom", options.inom, part.m_dInom}, {"--bulk", options.bulk, part.m_dBulk},
        {"--cap", options.cap, part.m_dCap},  {"--lead", options.lead, part.m_dLeadL},
    };
    for (const RealOption& option : reals) {
        if (!option.text)
            continue;
        const NumberCheck check = CheckReal(*option.text);
        if (check.status != NumberCheck::Status::Ok)
            return Fail(io, fmt::format("{}: {}: '{}'", option.flag, Describe(check.status), *option.text));
        option.field = check.real;
    }
    if (options.exp) {
        const NumberCheck check = CheckInt(*options.exp);
        if (check.status != NumberCheck::Status::Ok) {
            const auto what = check.status == NumberCheck::Status::OutOfRange ? "out of range"
                                                                             : "not an integer";
            return Fail(io, fmt::format("--exp: {}: '{}'", what, *options.exp));
        }
        part.m_nUpturnExp = check.integer;
    }
    // As leaving the dialog's high-point current field does.
    if (options.i2 && !options.inom)
        part.m_dInom = part.m_dI2;

    std::optional<std::string> name;
    if (options.name) {
        name = Utf8ToLatin1(*options.name);
        if (!name)
            return Fail(io, "--name: only Latin-1 characters can be stored in a library");
        if (name->size() > kMaxTextLength)
            return Fail(io, fmt::format("--name: longer than {} characters", kMaxTextLength));
        if (HasLineEnd(*name))
            return Fail(io, "--name: must be a single line");
    }
    if (options.comment) {
        std::optional<std::string> comment = Utf8ToLatin1(*options.comment);
        if (!comment)
            return Fail(io, "--comment: only Latin-1 characters can be stored in a library");
        if (comment->size() > kMaxTextLength)
            return Fail(io, fmt::format("--comment: longer than {} characters", kMaxTextLength));
        // The comment rule of the part data dialog.
        std::size_t start = 0;
        while (start < comment->size() && IsWhiteSpace((*comment)[start]))
            ++start;
        std::string text = comment->substr(start);
        if (text.empty() || text.front() != '*')
            text.insert(text.begin(), '*');
        if (HasLineEnd(text))
            return Fail(io, "--comment: must be a single line");
        part.m_strComment = std::move(text);
    }

    // The whole read-modify-write holds the library's lock, so that concurrent adds all
    // count. Another add may create the library first: then this one adds to it.
    bool warned = false;
    for (int attempt = 0;; ++attempt) {
        FileLock lock;
        std::string error;
        const FileLock::Status status = lock.Acquire(options.lib, error);
        if (status == FileLock::Status::Failed)
            return Fail(io, fmt::format("{}: {}", options.lib, error));
        std::vector<CMovObj> parts;
        if (status == FileLock::Status::Locked && !OpenLibrary(options.lib, parts, io))
            return 1;

        CMovObj added = part;
        if (name) {
            added.m_strName = *name;
            added.BuildSrcEntry();
        } else {
            added.SetDefaultName(Title(options.lib), static_cast<int>(parts.size()) + 1);
        }

        if (!warned) {
            warned = true;
            if (added.m_strName.empty())
                Warn(io, "the part name is empty");
            else if (added.m_strName.find_first_of(" \t\v\f") != std::string::npos)
                Warn(io, "a name holding white space reads back as its first word");
            for (const char* key : kReaderKeys)
                if (added.m_strComment.find(key) != std::string::npos) {
                    Warn(io, fmt::format("the comment holds \"{}\"; the part will not read back cleanly", key));
                    break;
                }
            WarnIfDegenerate(added, io);
        }

        parts.push_back(std::move(added));
        const bool creating = status == FileLock::Status::Missing;
        const std::string bytes = WriteLibrary(parts);
        error = creating ? SaveNewFileAtomically(options.lib, bytes) : SaveFileAtomically(options.lib, bytes);
        if (error.empty())
            return 0;
        if (creating && attempt < 10 && ::access(options.lib.c_str(), F_OK) == 0)
            continue;
        return Fail(io, fmt::format("{}: {}", options.lib, error));
    }
}

int CmdList(const std::string& lib, ListFormat format, Io io)
{
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    // The derived values as the next save would write them.
    for (CMovObj& part : parts)
        part.ComputeModel();
    const auto columns = PartColumns();
    std::string text;

    if (format == ListFormat::Csv) {
        for (const PartColumn& column : columns)
            text += fmt::format("{}{}", &column == &columns.front() ? "" : ",", column.name);
        text += "\r\n";
        for (CMovObj& part : parts) {
            for (const PartColumn& column : columns) {
                if (&column != &columns.front())
                    text += ',';
                text += CsvField(Latin1ToUtf8(CellText(part, column, true)));
            }
            text += "\r\n";
        }
    } else if (format == ListFormat::Json) {
        text += "[";
        for (CMovObj& part : parts) {
            text += &part == &parts.front() ? "\n  {" : ",\n  {";
            for (const PartColumn& column : columns) {
                text += fmt::format("{}\"{}\": ", &column == &columns.front() ? "" : ", ", column.name);
                if (column.kind == PartColumn::Kind::Text)
                    text += JsonString(part.*column.text);
                else if (column.kind == PartColumn::Kind::Integer)
                    text += FormatInt(part.*column.integer);
                else if (std::isfinite(part.*column.real))
                    text += ExactReal(part.*column.real);
                else
                    text += "null";  // JSON has no infinities
            }
            text += fmt::format(", \"clean\": {}}}", part.ReadCleanly() ? "true" : "false");
        }
        text += parts.empty() ? "]\n" : "\n]\n";
    } else {
        // Aligned columns; the comment, of any length, comes last. The SRC entry is left to
        // the csv and json forms.
        std::vector<const PartColumn*> shown;
        for (const PartColumn& column : columns)
            if (column.name != "comment" && column.name != "src")
                shown.push_back(&column);
        shown.push_back(FindPartColumn("comment"));

        std::vector<std::vector<std::string>> rows;
        rows.emplace_back();
        for (const PartColumn* column : shown)
            rows.back().emplace_back(column->name);
        for (CMovObj& part : parts) {
            rows.emplace_back();
            for (const PartColumn* column : shown)
                rows.back().push_back(PrintableText(CellText(part, *column, false)));
        }
        auto width = [](const std::string& utf8) {
            std::size_t n = 0;
            for (const char c : utf8)
                n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return n;
        };
        std::vector<std::size_t> widths(shown.size(), 0);
        for (const auto& row : rows)
            for (std::size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], width(row[c]));
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t c = 0; c < row.size(); ++c) {
                const std::size_t pad = widths[c] - width(row[c]);
                const bool last = c + 1 == row.size();
                if (c > 0)
                    line += "  ";
                if (shown[c]->kind == PartColumn::Kind::Text) {
                    line += row[c];
                    if (!last)
                        line.append(pad, ' ');
                } else {
                    line.append(pad, ' ');
                    line += row[c];
                }
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            text += line + '\n';
        }
    }
    io.out << text;
    return 0;
}

int CmdResave(const std::string& lib, const std::optional<std::string>& output, Io io)
{
    if (output && IsStandardOutput(*output)) {
        std::vector<CMovObj> parts;
        if (!OpenLibrary(lib, parts, io))
            return 1;
        WriteLibrary(parts, [&](std::string_view chunk) { io.out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); });
        return 0;
    }
    // The target's lock covers the read as well when it is the library itself.
    const std::string target = output.value_or(lib);
    FileLock lock;
    std::string error;
    if (lock.Acquire(target, error) == FileLock::Status::Failed)
        return Fail(io, fmt::format("{}: {}", target, error));
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    return Save(target, WriteLibrary(parts), false, io);
}

int CmdExport(const std::string& lib, const std::optional<std::string>& output, Io io)
{
    // Writing the CSV over the library it comes from would lose the library.
    if (output && SameFile(lib, *output))
        return Fail(io, fmt::format("{}: is the library being exported; choose another output", *output));
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    std::string text;
    std::vector<const PartColumn*> inputs;
    for (const PartColumn& column : PartColumns())
        if (column.input)
            inputs.push_back(&column);
    for (const PartColumn* column : inputs)
        text += fmt::format("{}{}", column == inputs.front() ? "" : ",", column->name);
    text += "\r\n";
    for (CMovObj& part : parts) {
        for (const PartColumn* column : inputs) {
            if (column != inputs.front())
                text += ',';
            text += CsvField(Latin1ToUtf8(CellText(part, *column, true)));
        }
        text += "\r\n";
    }
    if (output && !IsStandardOutput(*output))
        return Save(*output, text, false, io);
    io.out << text;
    return 0;
}

int CmdImport(const std::string& csv, const std::string& lib, bool force, Io io)
{
    std::string error;
    const Existence existence = Exists(lib, error);
    if (existence == Existence::Unknown)
        return Fail(io, fmt::format("{}: {}", lib, error));
    if (existence == Existence::Present && !force)
        return Fail(io, fmt::format("{}: {} (use --force to replace it)", lib, std::strerror(EEXIST)));
    if (SameFile(csv, lib))
        return Fail(io, fmt::format("{}: is the CSV file being imported; choose another library", lib));
    FileLock lock;
    if (existence == Existence::Present && lock.Acquire(lib, error) == FileLock::Status::Failed)
        return Fail(io, fmt::format("{}: {}", lib, error));

    std::string text;
    if (!LoadFile(csv, text, error))
        return Fail(io, fmt::format("{}: {}", csv, error));
    std::vector<CsvRecord> records;
    if (!ParseCsv(text, records, error))
        return Fail(io, fmt::format("{}:{}", csv, error));
    if (records.empty())
        return Fail(io, fmt::format("{}: no header row", csv));

    // Columns by name, in any order; derived columns (as list --format csv writes them)
    // are recomputed and so ignored.
    std::vector<const PartColumn*> header;
    for (const std::string& rawName : records.front().fields) {
        std::string_view trimmed = rawName;
        while (!trimmed.empty() && IsWhiteSpace(trimmed.front()))
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && IsWhiteSpace(trimmed.back()))
            trimmed.remove_suffix(1);
        std::string lowered;
        for (const char c : trimmed)
            lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const PartColumn* column = FindPartColumn(lowered);
        if (!column)
            return Fail(io, fmt::format("{}:{}: unknown column '{}'", csv, records.front().line, rawName));
        for (const PartColumn* seen : header)
            if (seen == column)
                return Fail(io, fmt::format("{}:{}: column '{}' appears twice", csv, records.front().line, rawName));
        header.push_back(column);
    }
    auto has = [&](std::string_view name) {
        for (const PartColumn* column : header)
            if (column->name == name)
                return true;
        return false;
    };

    std::vector<CMovObj> parts;
    parts.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        if (record.fields.size() != header.size())
            return Fail(io, fmt::format("{}:{}: {} fields, the header has {}", csv, record.line,
                                        record.fields.size(), header.size()));
        CMovObj part;
        if (!has("name"))
            part.SetDefaultName(Title(lib), static_cast<int>(parts.size()) + 1);
        for (std::size_t c = 0; c < header.size(); ++c) {
            const PartColumn& column = *header[c];
            const std::string& field = record.fields[c];
            if (!column.input)
                continue;
            if (column.kind == PartColumn::Kind::Text) {
                std::optional<std::string> latin1 = Utf8ToLatin1(field);
                if (!latin1)
                    return Fail(io, fmt::format("{}:{}: {}: only Latin-1 characters can be stored in a library",
                                                csv, record.line, column.name));
                part.*column.text = std::move(*latin1);
                continue;
            }
            const NumberCheck check = column.kind == PartColumn::Kind::Real ? CheckReal(field, true) : CheckInt(field);
            if (check.status != NumberCheck::Status::Ok)
                return Fail(io, fmt::format("{}:{}: {}: {}: '{}'", csv, record.line, column.name,
                                            Describe(check.status), field));
            if (column.kind == PartColumn::Kind::Real)
                part.*column.real = check.real;
            else
                part.*column.integer = check.integer;
        }
        if (!has("src"))
            part.BuildSrcEntry();
        if (!has("inom") && has("i2"))
            part.m_dInom = part.m_dI2;
        parts.push_back(std::move(part));
    }
    return Save(lib, WriteLibrary(parts), existence == Existence::Missing, io);
}
