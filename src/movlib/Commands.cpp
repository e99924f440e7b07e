/*
 * Carries out the library commands: create, add a part, list, rewrite, and convert to and from
 * CSV. Reading goes from LoadLibrary, which checks the header, through ReadParts, which hands
 * parts one at a time to a callback, to OpenLibrary where a command needs them all in a vector.
 * The PartColumns table drives list, export and import, so these three agree on column names and
 * kinds. Failures go through Fail and end in status 1. Commands that rewrite an existing library
 * take its lock before reading or replacing it, and bytes that belong to no part stop a rewrite
 * unless it is forced.
 */
#include "Commands.h"

#include "FileBytes.h"
#include "FlavourMark.h"
#include "Library.h"
#include "MovObj.h"
#include "NumberText.h"
#include "PartColumns.h"
#include "ReadBack.h"
#include "SimulatorName.h"
#include "StrictNumber.h"
#include "TextCodec.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The dialog's fields hold at most this many characters.
constexpr std::size_t kMaxTextLength = 255;

// The result is the exit status, so a command can end with `return Fail(...)`; helpers that return
// bool ignore it and return false themselves.
int Fail(Io io, std::string_view message)
{
    io.err << "movlib: " << message << '\n';
    return 1;
}

void Warn(Io io, std::string_view message) { io.err << "movlib: warning: " << message << '\n'; }

// The count is part of the result: 1 gives "1 byte", while 0 and 2 give "0 bytes" and "2 bytes".
std::string Plural(std::size_t n, std::string_view one, std::string_view many)
{
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The bytes of a library with a good header; a zero-length file is an empty library.
bool LoadLibrary(const std::string& path, FileBytes& file, Io io)
{
    std::string error;
    if (!file.Load(path, error)) {
        Fail(io, fmt::format("{}: {}", path, error));
        return false;
    }
    const std::string_view bytes = file.View();
    // The emptiness test comes first because a zero-length file has no header and would otherwise
    // be refused. For a wrong header, a recognised simulator gets its own refusal text; an empty
    // name from WrittenForSimulator falls back to the general message.
    if (!bytes.empty() && !bytes.starts_with(kLibraryHeader)) {
        const std::string simulator = WrittenForSimulator(bytes);
        Fail(io, fmt::format("{}: {}", path,
                             simulator.empty() ? std::string(kUnexpectedFormat) : FlavourRefusal(simulator)));
        return false;
    }
    return true;
}

// A library as the program opens it. Each part goes to sink as it is read, so a caller
// that does not keep them needs no memory for them. What did not read cleanly and the bytes
// no part took are reported on stderr; lost receives that number of bytes.
bool ReadParts(const std::string& path, const FileBytes& file, const std::function<void(CMovObj&)>& sink,
               Io io, std::size_t* lost = nullptr, bool warn = true)
{
    // The part is owned by the callback's unique_ptr and destroyed when sink returns. A sink must
    // therefore move or copy out whatever it wants to keep, never store the reference.
    const LibraryReadResult result =
        ReadLibrary(file.View(), [&sink](std::unique_ptr<CMovObj> part) { sink(*part); });
    if (!result.headerOk) {
        Fail(io, fmt::format("{}: {}", path, kUnexpectedFormat));
        return false;
    }
    // Unclean and dropped blocks only cause a warning; the read still succeeds. A caller that
    // walks the same bytes a second time passes warn = false so that the user does not see each
    // message twice.
    if (warn && (result.uncleanBlocks > 0 || result.droppedBlocks > 0)) {
        std::string message = fmt::format("{}: {} not read cleanly", path,
                                          Plural(result.uncleanBlocks, "block was", "blocks were"));
        if (result.droppedBlocks > 0)
            message += fmt::format("; {} without SRC entry or name dropped",
                                   Plural(result.droppedBlocks, "leftover piece", "leftover pieces"));
        Warn(io, message);
    }
    if (warn && result.lostBytes > 0)
        Warn(io, fmt::format("{}: {} of the file did not become part of any part", path,
                             Plural(result.lostBytes, "byte", "bytes")));
    // Written only on success, so callers start their own counter at 0.
    if (lost)
        *lost = result.lostBytes;
    return true;
}

bool ReadParts(const std::string& path, const std::function<void(CMovObj&)>& sink, Io io)
{
    FileBytes bytes;
    return LoadLibrary(path, bytes, io) && ReadParts(path, bytes, sink, io);
}

// Empties parts first, so the result holds this library alone. Each part is moved out of the
// reader's object, which is about to be destroyed anyway. On false the message has already been
// printed, and callers just return 1.
bool OpenLibrary(const std::string& path, std::vector<CMovObj>& parts, Io io, std::size_t* lost = nullptr)
{
    parts.clear();
    FileBytes bytes;
    return LoadLibrary(path, bytes, io) &&
           ReadParts(path, bytes, [&parts](CMovObj& part) { parts.push_back(std::move(part)); }, io, lost);
}

// A save would drop those bytes for good: only with --force.
bool RefuseLoss(const std::string& path, std::size_t lost, bool force, Io io)
{
    // True means "stop": the caller must return without saving. With nothing lost, force makes no
    // difference.
    if (lost == 0 || force)
        return false;
    Fail(io, fmt::format("{}: not saved: {} in no part would be lost (use --force to save anyway)", path,
                         Plural(lost, "byte", "bytes")));
    return true;
}

// Unknown is kept apart from Missing so that a path that cannot be examined, for example because a
// directory denies access, is never treated as free for a new file.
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
    // Compares device and inode, not spelling, so "a.lib", "./a.lib" and a link to it all match.
    // stat fails on a path that does not exist, which makes the answer false: an output that is
    // yet to be created cannot be the input.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// mustBeNew selects the save meant for a path with no file yet; the other one replaces what is
// there. An empty error string means success, and any other text becomes the message after the
// path.
int Save(const std::string& path, const std::string& bytes, bool mustBeNew, Io io)
{
    const std::string error = mustBeNew ? SaveNewFileAtomically(path, bytes) : SaveFileAtomically(path, bytes);
    if (!error.empty())
        return Fail(io, fmt::format("{}: {}", path, error));
    return 0;
}

// A library of any size streamed to its file, never held twice.
int Save(const std::string& path, std::vector<CMovObj>& parts, bool mustBeNew, Io io)
{
    // The new-file save is given one complete string, so this branch builds the whole library text
    // first. The branch below passes a producer instead, which WriteLibrary feeds chunk by chunk.
    if (mustBeNew)
        return Save(path, WriteLibrary(parts), true, io);
    const std::string error = SaveFileAtomically(path, [&parts](const ChunkSink& sink) { WriteLibrary(parts, sink); });
    if (!error.empty())
        return Fail(io, fmt::format("{}: {}", path, error));
    return 0;
}

// "-" and /dev/stdout are the output stream itself, whatever it is connected to.
bool IsStandardOutput(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

std::string Title(const std::string& lib) { return std::filesystem::path(lib).filename().string(); }

// Full precision, so that what is written reads back to the very same double.
std::string ExactReal(double value) { return fmt::format("{}", value); }

// One CSV field of a part, appended without a string of its own for numbers.
void AppendCsvCell(std::string& out, CMovObj& part, const PartColumn& column)
{
    switch (column.kind) {
    // Text is held as Latin-1 and leaves as UTF-8, the reverse of the Utf8ToLatin1 step in
    // CmdImport. It is converted before CsvField sees it, so any quoting applies to the final
    // bytes.
    case PartColumn::Kind::Text: out += CsvField(Latin1ToUtf8(part.*column.text)); return;
    case PartColumn::Kind::Real: fmt::format_to(std::back_inserter(out), "{}", part.*column.real); return;
    case PartColumn::Kind::Integer: AppendInt(out, part.*column.integer); return;
    }
}

std::string CellText(CMovObj& part, const PartColumn& column, bool exact)
{
    switch (column.kind) {
    case PartColumn::Kind::Text: return part.*column.text;
    // exact chooses the round-trip form of a real; otherwise FormatReal gives the form meant for
    // display. Text is returned as stored, still Latin-1, and the caller makes it printable.
    case PartColumn::Kind::Real: return exact ? ExactReal(part.*column.real) : FormatReal(part.*column.real);
    case PartColumn::Kind::Integer: return FormatInt(part.*column.integer);
    }
    return {};
}

bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Covers six ASCII characters only, so a Latin-1 no-break space (0xA0) is kept. It takes a plain
// char of either sign and does not depend on the locale, unlike std::isspace, for which a negative
// char is undefined.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void WarnIfDegenerate(const CMovObj& stored, Io io)
{
    // ComputeModel fills in the derived fields, so it runs on a copy and the part about to be
    // saved stays as it was. The result is only a warning: infinite or NaN constants, or an N of
    // 0, do not stop the add.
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
    // A new library is nothing but the header, which is what LoadLibrary later looks for. Passing
    // true keeps this command from replacing an existing library.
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
    // Each row ties a flag to its option text and to the field of part it fills, both by
    // reference, so the loop writes straight into part. An option that was not given leaves the
    // field at the value CMovObj starts with.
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
            // Two messages cover all failures here: a number too large for the field is "out of
            // range", and everything else, such as "2.5" or "x", is "not an integer".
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
        // The length is measured after conversion, in stored bytes. An "é" is two bytes in UTF-8
        // but one in Latin-1, so it counts once towards the limit of 255.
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
        // Leading blanks go and a '*' is put in front unless one is there: "  disc" becomes
        // "*disc", "* disc" stays, and an empty comment becomes "*". The line-end test follows the
        // trimming, so line breaks at the very start are dropped, while one inside the text is
        // refused.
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
        // The lock is local to the attempt, so a retry gives up the old one and acquires afresh.
        // That matters because the first attempt may have found no file to lock, whereas the next
        // one does.
        FileLock lock;
        std::string error;
        const FileLock::Status status = lock.Acquire(options.lib, error);
        if (status == FileLock::Status::Failed)
            return Fail(io, fmt::format("{}: {}", options.lib, error));
        std::vector<CMovObj> parts;
        std::size_t lost = 0;
        // Without a file there is nothing to open: parts stays empty and lost stays 0, so the new
        // library will hold just this part.
        if (status == FileLock::Status::Locked && !OpenLibrary(options.lib, parts, io, &lost))
            return 1;
        if (RefuseLoss(options.lib, lost, options.force, io))
            return 1;

        // Copied afresh in each attempt, because the copy is moved into parts below and because
        // the default name depends on how many parts this attempt found. In a library of three
        // parts the new one is numbered 4.
        CMovObj added = part;
        if (name) {
            added.m_strName = *name;
            added.BuildSrcEntry();
        } else {
            added.SetDefaultName(Title(options.lib), static_cast<int>(parts.size()) + 1);
        }

        // The checks and warnings run in the first attempt only, so a retry does not print them
        // again. They need the final name, which is why they come after the naming above rather
        // than with the option checks.
        if (!warned) {
            warned = true;
            if (const std::vector<std::string> problems = ReadBackProblems(added); !problems.empty()) {
                for (const std::string& problem : problems)
                    io.err << fmt::format("movlib: part '{}': {}\n", PrintableText(added.m_strName), problem);
                // With force the problems are still listed, but the part is added. Without it the
                // command ends before anything is written.
                if (!options.force)
                    return Fail(io, fmt::format("{}: not saved: the part would not read back as given (use --force "
                                                "to add it anyway)",
                                                options.lib));
            }
            WarnIfDegenerate(added, io);
            if (const std::string problem = SimulatorNameProblem(added.m_strName); !problem.empty())
                Warn(io, fmt::format("part '{}' {}", PrintableText(added.m_strName), PrintableText(problem)));
        }

        parts.push_back(std::move(added));
        const bool creating = status == FileLock::Status::Missing;
        error = creating ? SaveNewFileAtomically(options.lib, WriteLibrary(parts))
                         : SaveFileAtomically(options.lib, [&parts](const ChunkSink& sink) { WriteLibrary(parts, sink); });
        if (error.empty())
            return 0;
        // Retries only when this attempt was creating the file and the file now exists, which
        // means someone else made it in between. Any other error, such as a directory that cannot
        // be written, leaves no file and is reported at once. The attempt limit keeps the loop
        // from running forever.
        if (creating && attempt < 10 && ::access(options.lib.c_str(), F_OK) == 0)
            continue;
        return Fail(io, fmt::format("{}: {}", options.lib, error));
    }
}

int CmdList(const std::string& lib, ListFormat format, Io io)
{
    // Part by part: the derived values as the next save would write them, each row written
    // as soon as it is made.
    const auto columns = PartColumns();
    std::string text;
    // Rows collect in text and go out once it holds 65536 bytes or more, which bounds memory
    // without a write per row. Whatever is left when the last row is done is written at the end of
    // the function.
    auto flush = [&] {
        if (text.size() >= 1 << 16) {
            io.out << text;
            text.clear();
        }
    };

    if (format == ListFormat::Csv) {
        // The first column is recognised by its address, so the loop variable must stay a
        // reference; a copy would never match and the line would start with a comma.
        for (const PartColumn& column : columns)
            text += fmt::format("{}{}", &column == &columns.front() ? "" : ",", column.name);
        text += "\r\n";
        const bool ok = ReadParts(lib, [&](CMovObj& part) {
            part.ComputeModel();
            for (const PartColumn& column : columns) {
                if (&column != &columns.front())
                    text += ',';
                AppendCsvCell(text, part, column);
            }
            text += "\r\n";
            flush();
        }, io);
        // A library that cannot be opened fails before any row is made. The header line is then
        // still in text and is dropped, so standard output stays empty.
        if (!ok)
            return 1;
    } else if (format == ListFormat::Json) {
        text += "[";
        bool first = true;
        const bool ok = ReadParts(lib, [&](CMovObj& part) {
            part.ComputeModel();
            // The separator goes before each object rather than after it, so there is no trailing
            // comma. With no parts first stays true and the output is "[]"; otherwise the closing
            // bracket gets its own line.
            text += first ? "\n  {" : ",\n  {";
            first = false;
            for (const PartColumn& column : columns) {
                if (&column != &columns.front())
                    text += ", ";
                text += '"';
                text += column.name;
                text += "\": ";
                if (column.kind == PartColumn::Kind::Text)
                    text += JsonString(part.*column.text);
                else if (column.kind == PartColumn::Kind::Integer)
                    text += FormatInt(part.*column.integer);
                else if (std::isfinite(part.*column.real))
                    fmt::format_to(std::back_inserter(text), "{}", part.*column.real);
                else
                    text += "null";  // JSON has no infinities
            }
            // In a fmt string "}}" prints one brace, so this writes the clean flag and then closes
            // the object.
            text += fmt::format(", \"clean\": {}}}", part.ReadCleanly() ? "true" : "false");
            flush();
        }, io);
        if (!ok)
            return 1;
        text += first ? "]\n" : "\n]\n";
    } else {
        // Aligned columns; the comment, of any length, comes last. The SRC entry is left to
        // the csv and json forms. The widths need every row, so the library is read twice
        // rather than held.
        std::vector<const PartColumn*> shown;
        for (const PartColumn& column : columns)
            if (column.name != "comment" && column.name != "src")
                shown.push_back(&column);
        shown.push_back(FindPartColumn("comment"));
        // Counts characters rather than bytes by skipping UTF-8 continuation bytes, those of the
        // form 10xxxxxx. "é" is C3 A9: C3 counts, A9 does not, so the width is 1 and columns with
        // accented names still line up.
        auto width = [](const std::string& utf8) {
            std::size_t n = 0;
            for (const char c : utf8)
                n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return n;
        };
        std::vector<std::size_t> widths(shown.size(), 0);
        std::vector<std::string> row(shown.size());
        // A null part fills row with the column names. The heading thus goes through the same
        // measure and emit steps as the data, and a column is never narrower than its name.
        auto makeRow = [&](CMovObj* part) {
            for (std::size_t c = 0; c < shown.size(); ++c)
                row[c] = part ? PrintableText(CellText(*part, *shown[c], false)) : std::string(shown[c]->name);
        };
        auto measure = [&] {
            for (std::size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], width(row[c]));
        };
        auto emit = [&] {
            const std::size_t start = text.size();
            for (std::size_t c = 0; c < row.size(); ++c) {
                // The subtraction is unsigned, so widths must already cover this row. Every row
                // emitted has to have been measured before in exactly the same form; a change to
                // makeRow between the passes would make pad wrap to a huge number.
                const std::size_t pad = widths[c] - width(row[c]);
                const bool last = c + 1 == row.size();
                if (c > 0)
                    text += "  ";
                // Text is aligned left and padded on the right, numbers the other way round so
                // that their ends line up. The last column gets no padding.
                if (shown[c]->kind == PartColumn::Kind::Text) {
                    text += row[c];
                    if (!last)
                        text.append(pad, ' ');
                } else {
                    text.append(pad, ' ');
                    text += row[c];
                }
            }
            // An empty comment would leave the column gap at the end of the line. The start mark
            // confines the trimming to this row.
            while (text.size() > start && text.back() == ' ')
                text.pop_back();
            text += '\n';
            flush();
        };
        // Loaded once and walked twice, so both passes see the same bytes even if the file is
        // replaced in the meantime; the widths measured first then still fit the rows printed
        // later.
        FileBytes bytes;
        if (!LoadLibrary(lib, bytes, io))
            return 1;
        makeRow(nullptr);
        measure();
        ReadParts(lib, bytes, [&](CMovObj& part) {
            part.ComputeModel();
            makeRow(&part);
            measure();
        }, io);
        makeRow(nullptr);
        emit();
        ReadParts(lib, bytes, [&](CMovObj& part) {
            part.ComputeModel();
            makeRow(&part);
            emit();
        }, io, nullptr, false);
    }
    io.out << text;
    return 0;
}

int CmdResave(const std::string& lib, const std::optional<std::string>& output, bool force, Io io)
{
    std::size_t lost = 0;
    // Standard output is not a file to be replaced, so no lock is taken here. The whole library is
    // read and checked for lost bytes before the first chunk goes out.
    if (output && IsStandardOutput(*output)) {
        std::vector<CMovObj> parts;
        if (!OpenLibrary(lib, parts, io, &lost) || RefuseLoss(*output, lost, force, io))
            return 1;
        WriteLibrary(parts, [&](std::string_view chunk) { io.out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); });
        return 0;
    }
    // The target's lock covers the read as well when it is the library itself.
    const std::string target = output.value_or(lib);
    FileLock lock;
    std::string error;
    // Only Failed stops the command: a target that does not exist yet has nothing to lock and is
    // simply created by the save.
    if (lock.Acquire(target, error) == FileLock::Status::Failed)
        return Fail(io, fmt::format("{}: {}", target, error));
    std::vector<CMovObj> parts;
    // The order matters: OpenLibrary sets lost, and RefuseLoss then judges it. Both come before
    // the save, so a refusal leaves the target untouched.
    if (!OpenLibrary(lib, parts, io, &lost) || RefuseLoss(target, lost, force, io))
        return 1;
    return Save(target, parts, false, io);
}

int CmdExport(const std::string& lib, const std::optional<std::string>& output, Io io)
{
    // Writing the CSV over the library it comes from would lose the library.
    if (output && SameFile(lib, *output))
        return Fail(io, fmt::format("{}: is the library being exported; choose another output", *output));
    FileBytes bytes;
    // Done before any output is opened, so an unreadable library does not cost the user an
    // existing CSV file.
    if (!LoadLibrary(lib, bytes, io))
        return 1;
    std::vector<const PartColumn*> inputs;
    for (const PartColumn& column : PartColumns())
        if (column.input)
            inputs.push_back(&column);
    // Part by part, in pieces, never the whole CSV at once.
    auto produce = [&](const ChunkSink& sink) {
        std::string text;
        for (const PartColumn* column : inputs)
            text += fmt::format("{}{}", column == inputs.front() ? "" : ",", column->name);
        text += "\r\n";
        ReadParts(lib, bytes, [&](CMovObj& part) {
            for (const PartColumn* column : inputs) {
                if (column != inputs.front())
                    text += ',';
                AppendCsvCell(text, part, *column);
            }
            text += "\r\n";
            if (text.size() >= 1 << 16) {
                sink(text);
                text.clear();
            }
        }, io);
        // Sends the remainder, which for a library without parts is the header line alone.
        sink(text);
    };
    if (!output || IsStandardOutput(*output)) {
        produce([&](std::string_view chunk) { io.out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); });
        return 0;
    }
    if (const std::string error = SaveFileAtomically(*output, produce); !error.empty())
        return Fail(io, fmt::format("{}: {}", *output, error));
    return 0;
}

int CmdImport(const std::string& csv, const std::string& lib, bool force, Io io)
{
    std::string error;
    const Existence existence = Exists(lib, error);
    if (existence == Existence::Unknown)
        return Fail(io, fmt::format("{}: {}", lib, error));
    // The wording is the system's own text for an existing file. force lifts this refusal, but not
    // the one below for a CSV file that is the library itself.
    if (existence == Existence::Present && !force)
        return Fail(io, fmt::format("{}: {} (use --force to replace it)", lib, std::strerror(EEXIST)));
    if (SameFile(csv, lib))
        return Fail(io, fmt::format("{}: is the CSV file being imported; choose another library", lib));
    FileLock lock;
    // An existing library is locked from here until its replacement is saved. A missing one has no
    // file to lock; the new-file save at the end covers that case.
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
        // Trimming and ASCII lower-casing apply to the lookup only, so " Name " finds "name".
        // Messages quote the heading as it stands in the file.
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
    // records holds at least the header row, as checked above, so the subtraction cannot wrap.
    parts.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        // Values are matched to columns by position, so a short or long row is refused outright
        // rather than shifted or padded.
        if (record.fields.size() != header.size())
            return Fail(io, fmt::format("{}:{}: {} fields, the header has {}", csv, record.line,
                                        record.fields.size(), header.size()));
        CMovObj part;
        // Applied only when the header has no name column at all. The number follows the parts
        // made so far, so the first data row gets 1.
        if (!has("name"))
            part.SetDefaultName(Title(lib), static_cast<int>(parts.size()) + 1);
        for (std::size_t c = 0; c < header.size(); ++c) {
            const PartColumn& column = *header[c];
            const std::string& field = record.fields[c];
            // Skipped before any parsing, so a derived field that holds text no number check would
            // take does not stop the import.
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
            const NumberCheck check = column.kind == PartColumn::Kind::Real ? CheckReal(field) : CheckInt(field);
            if (check.status != NumberCheck::Status::Ok)
                return Fail(io, fmt::format("{}:{}: {}: {}: '{}'", csv, record.line, column.name,
                                            Describe(check.status), field));
            if (column.kind == PartColumn::Kind::Real)
                part.*column.real = check.real;
            else
                part.*column.integer = check.integer;
        }
        // Runs after the row's fields are in place. A src column, when there is one, is stored as
        // given instead.
        if (!has("src"))
            part.BuildSrcEntry();
        // The same rule as in CmdAdd: i2 also serves as inom when only i2 is given. It has to wait
        // until the loop is done, because the columns may come in any order.
        if (!has("inom") && has("i2"))
            part.m_dInom = part.m_dI2;
        parts.push_back(std::move(part));
    }
    // Reached only when every row has parsed, so one bad row leaves the library as it was.
    // Existence is the answer from the start: a path that was free then is saved as a new file, so
    // a library that has appeared since is not meant to be overwritten.
    return Save(lib, WriteLibrary(parts), existence == Existence::Missing, io);
}
