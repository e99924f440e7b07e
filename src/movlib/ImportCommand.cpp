#include "Command.h"

#include "AsciiCase.h"
#include "Csv.h"
#include "HelpText.h"
#include "Library.h"
#include "MovObj.h"
#include "PartColumns.h"
#include "Ratings.h"
#include "ReadBack.h"
#include "SafeFile.h"
#include "SimulatorName.h"
#include "StrictNumber.h"
#include "Support.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

struct ImportOptions {
    std::string csv;
    std::string lib;
    bool force = false;
};

void Setup(CLI::App& sub, ImportOptions& options)
{
    sub.add_option("CSV", options.csv, "CSV file to read (- for standard input)")->required()->type_name("");
    sub.add_option("LIB", options.lib, "Library file to create (- for standard output)")->required()->type_name("");
    sub.add_flag("-f,--force", options.force, "Replace LIB if it exists; import rows of one name");
    sub.footer(std::string("\nLIB must not exist unless --force is given; nothing is ever appended. CSV - reads\n"
                           "standard input; LIB - (or /dev/stdout) writes the library to standard output.\n"
                           "Two rows of one name (as ngspice compares names: capitals and small letters alike)\n"
                           "are refused, naming both lines, unless --force is given: ngspice uses only the\n"
                           "first part of a name. A name ngspice cannot take (see 'movlib add --help') is\n"
                           "imported with a warning. The src and comment cells are made comment lines, as add\n"
                           "makes its comment; an empty name, a name holding a line break, a src that does not\n"
                           "hold *SRC and a NUL byte in any text are refused.\n") + kCsvHelp +
               kSavingHelp + "\nExamples: movlib import parts.csv PARTS.LIB\n"
               "          movlib export OLD.LIB | movlib import - NEW.LIB\n");
}

// Unknown is kept apart from Missing so that a lookup that failed for another reason is not taken
// for a free name.
enum class Existence { Missing, Present, Unknown };

Existence Exists(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return Existence::Present;
    // Only ENOENT means missing. A folder that may not be searched gives EACCES, for example, and
    // ends as Unknown with the system's message.
    if (errno == ENOENT)
        return Existence::Missing;
    error = std::strerror(errno);
    return Existence::Unknown;
}

bool IsWhiteSpace(char c)
{
    // Spelled out, the set does not depend on the locale, and bytes of UTF-8 characters, negative
    // where char is signed, are simply not in it.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Columns by name, in any order; derived columns (as list --format csv writes them) are
// recomputed and so ignored.
bool ReadHeader(const std::string& csv, const CsvRecord& record, std::vector<const PartColumn*>& header, Io io)
{
    for (const std::string& rawName : record.fields) {
        std::string_view trimmed = rawName;
        while (!trimmed.empty() && IsWhiteSpace(trimmed.front()))
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && IsWhiteSpace(trimmed.back()))
            trimmed.remove_suffix(1);
        if (trimmed.empty()) {
            Fail(io, fmt::format("{}:{}: column {} has no name (a comma too many?)", csv, record.line,
                                 &rawName - record.fields.data() + 1));
            return false;
        }
        const PartColumn* column = FindPartColumn(AsciiLower(trimmed));
        if (!column) {
            // A spreadsheet set to another list separator writes the whole header as one field.
            const bool otherSeparator = record.fields.size() == 1 && rawName.find_first_of(";\t") != std::string::npos;
            Fail(io, fmt::format("{}:{}: unknown column '{}'{}", csv, record.line, ShownUtf8(rawName),
                                 otherSeparator ? " (fields are separated by commas, not by ';' or tabs)" : ""));
            return false;
        }
        for (const PartColumn* seen : header)
            if (seen == column) {
                Fail(io, fmt::format("{}:{}: column '{}' appears twice", csv, record.line, ShownUtf8(rawName)));
                return false;
            }
        header.push_back(column);
    }
    return true;
}

bool Has(const std::vector<const PartColumn*>& header, std::string_view name)
{
    for (const PartColumn* column : header)
        if (column->name == name)
            return true;
    return false;
}

// The parts a library text reads back as.
std::size_t PartsIn(const std::string& library)
{
    std::size_t n = 0;
    ReadLibrary(library, [&n](std::unique_ptr<CMovObj>) { ++n; });
    return n;
}

// Written alone, the part reads back as exactly one part.
bool ReadsBackAsOnePart(const CMovObj& part)
{
    // WriteLibrary takes a vector, so the part is copied into one of its own.
    std::vector<CMovObj> one{part};
    return PartsIn(WriteLibrary(one)) == 1;
}

// Why a text cell cannot be stored as given, as add refuses it; empty when it can.
std::string TextCellProblem(const PartColumn& column, std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return "holds a NUL byte";
    // The reader finds an SRC entry by its key: without it the line would set nothing and be
    // lost at the next read.
    if (column.name == "src" && !text.empty() && CommentLine(text).find("*SRC") == std::string::npos)
        return "does not hold *SRC, so it would not read back as the part's SRC entry (leave the column out "
               "to have it built from the name)";
    if (column.name != "name")
        return {};
    if (text.empty())
        return "is empty (leave the column out to have names made from the library's)";
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return "must be a single line";
    return {};
}

// One record's part; number is its place in the library, for a default name; csv names the
// file in messages.
bool ReadPart(const ImportOptions& options, const std::string& csv, const std::vector<const PartColumn*>& header,
              const CsvRecord& record, int number, CMovObj& part, Io io)
{
    if (record.fields.size() != header.size()) {
        Fail(io, fmt::format("{}:{}: {} fields, the header has {}", csv, record.line, record.fields.size(),
                             header.size()));
        return false;
    }
    if (!Has(header, "name"))
        part.SetDefaultName(Title(options.lib), number);
    for (std::size_t c = 0; c < header.size(); ++c) {
        const PartColumn& column = *header[c];
        const std::string& field = record.fields[c];
        if (!column.input)
            continue;
        if (column.kind == PartColumn::Kind::Text) {
            std::optional<std::string> latin1 = Utf8ToLatin1(field);
            if (!latin1) {
                Fail(io, fmt::format("{}:{}: {}: {}", csv, record.line, column.name, Latin1Problem(field)));
                return false;
            }
            if (const std::string why = TextCellProblem(column, *latin1); !why.empty()) {
                Fail(io, fmt::format("{}:{}: {}: {}; nothing was written", csv, record.line, column.name, why));
                return false;
            }
            // The SRC entry and the comment are lines of their own in the block: comment lines,
            // by the rule of the dialog's comment field.
            part.*column.text = column.name == "name" ? std::move(*latin1) : CommentLine(*latin1);
            continue;
        }
        if (column.rating) {
            if (const std::string problem = SetRatingCell(part, column, field); !problem.empty()) {
                Fail(io, fmt::format("{}:{}: {}: {}: '{}'", csv, record.line, column.name, problem, field));
                return false;
            }
            continue;
        }
        const NumberCheck check = column.kind == PartColumn::Kind::Real ? CheckReal(field) : CheckInt(field);
        if (check.status != NumberCheck::Status::Ok) {
            Fail(io, fmt::format("{}:{}: {}: {}: '{}'", csv, record.line, column.name, Describe(check.status),
                                 field));
            return false;
        }
        if (column.kind == PartColumn::Kind::Real)
            part.*column.real = check.real;
        else
            part.*column.integer = check.integer;
    }
    if (const std::string problem = ratings::RatingProblem(part); !problem.empty()) {
        Fail(io, fmt::format("{}:{}: {}", csv, record.line, problem));
        return false;
    }
    if (!Has(header, "src"))
        part.BuildSrcEntry();
    if (!Has(header, "inom") && Has(header, "i2"))
        part.m_dInom = part.m_dI2;
    return true;
}

int Run(const ImportOptions& options, const Context& context)
{
    const Io io = context.io;
    const std::string& path = options.csv;
    const std::string csv = InputName(path);  // for messages
    const std::string& lib = options.lib;
    const bool toOutput = IsStandardOutput(lib);
    std::string error;
    const Existence existence = toOutput ? Existence::Missing : Exists(lib, error);
    if (existence == Existence::Unknown)
        return Fail(io, fmt::format("{}: {}", lib, error));
    if (existence == Existence::Present && !options.force)
        return Fail(io, fmt::format("{}: {} (use --force to replace it)", lib, std::strerror(EEXIST)));
    if (NameOneFile(path, lib))
        return Fail(io, fmt::format("{}: is the CSV file being imported; choose another library", lib));
    FileLock lock;
    if (existence == Existence::Present && lock.Acquire(lib, error) == FileLock::Status::Failed)
        return Fail(io, fmt::format("{}: {}", lib, error));

    std::string text;
    if (IsStandardInput(path)) {
        if (!ReadStandardInput(text, io))
            return 1;
    } else if (!LoadFile(path, text, error)) {
        return Fail(io, fmt::format("{}: {}", csv, error));
    }
    // Spreadsheets offer "Unicode text" too: UTF-16, with its byte order mark.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return Fail(io, fmt::format("{}: is UTF-16 text, not UTF-8; save it as CSV in UTF-8", csv));
    std::vector<CsvRecord> records;
    if (!ParseCsv(text, records, error))
        return Fail(io, fmt::format("{}:{}", csv, error));
    if (records.empty())
        return Fail(io, fmt::format("{}: no header row", csv));
    std::vector<const PartColumn*> header;
    if (!ReadHeader(csv, records.front(), header, io))
        return 1;

    std::vector<CMovObj> parts;
    parts.reserve(records.size() - 1);
    for (std::size_t r = 1; r < records.size(); ++r) {
        CMovObj part;
        if (!ReadPart(options, csv, header, records[r], static_cast<int>(parts.size()) + 1, part, io))
            return 1;
        WarnIfUnusable(part, io);
        if (const std::string problem = SimulatorNameProblem(part.m_strName); !problem.empty())
            Warn(io, fmt::format("{}:{}: name: '{}' {}", csv, records[r].line, PrintableText(part.m_strName),
                                 PrintableText(problem)));
        parts.push_back(std::move(part));
    }
    // Rows of one name: ngspice would simulate only the first.
    for (const DuplicateName& duplicate : DuplicateNames(parts)) {
        const std::string held =
            fmt::format("{}:{}: name: '{}' is the name of the row on line {} already, and ngspice uses only the first "
                        "part of a name (it does not tell capitals from small letters)",
                        csv, records[duplicate.index + 1].line, PrintableText(parts[duplicate.index].m_strName),
                        records[duplicate.first + 1].line);
        if (!options.force)
            return Fail(io, held + "; nothing was written (use --force to import it anyway)");
        Warn(io, held + "; that part is never simulated");
    }
    // Every row is one part of the library, or nothing is written.
    std::string bytes = WriteLibrary(parts);
    const std::size_t readBack = PartsIn(bytes);
    if (readBack != parts.size()) {
        // The block is found by its SRC line: a row without one is the likely cause. Checked
        // only here, as a library's own odd entries read back among their neighbours.
        for (std::size_t p = 0; p < parts.size(); ++p)
            if (Has(header, "src") && !parts[p].m_strSrc.starts_with("*SRC"))
                return Fail(io, fmt::format("{}:{}: src: an SRC entry begins with *SRC (leave the column out to have "
                                            "it built from the name): '{}'; nothing was written",
                                            csv, records[p + 1].line, parts[p].m_strSrc));
        for (std::size_t p = 0; p < parts.size(); ++p)
            if (!ReadsBackAsOnePart(parts[p]))
                return Fail(io, fmt::format("{}:{}: this row does not read back as one part; nothing was written",
                                            csv, records[p + 1].line));
        return Fail(io, fmt::format("{}: {} rows read back as {} parts; nothing was written", csv, parts.size(),
                                    readBack));
    }
    if (toOutput) {
        WriteOut(io, bytes);
        return 0;
    }
    return SaveBytes(lib, bytes, existence == Existence::Missing, io);
}

}  // namespace

const Command kImportCommand = MakeCommand<ImportOptions, Setup, Run>("import", "Create a library from a CSV file.");
