#include "Command.h"

#include "FileBytes.h"
#include "HelpText.h"
#include "KicadSymbols.h"
#include "Library.h"
#include "LibraryFile.h"
#include "MovObj.h"
#include "PartsCsv.h"
#include "SafeFile.h"
#include "SimulatorRefusals.h"
#include "SpiceFlavour.h"
#include "Support.h"
#include "TextCodec.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kExchangeHelp =
    "\nKiCad (--kicad OUT.kicad_sym): one symbol per part, in library order, reference RV,\n"
    "value the part name, the comment as description, pins 1 and 2, no footprint. The file\n"
    "is KiCad 6's symbol library format (version 20211014), which KiCad 7 and later read\n"
    "too. Each symbol carries simulation fields for KiCad 6 (Spice_Primitive X, Spice_Model,\n"
    "Spice_Lib_File, Spice_Node_Sequence 1 2) and for KiCad 7 and later (Sim.Library,\n"
    "Sim.Name, Sim.Pins 1=1 2=7), so each picks its own. They point at LIB's absolute path,\n"
    "or at PATH given with --lib-path (e.g. '${KIPRJMOD}/PARTS.LIB'). Two parts with one\n"
    "name, or a name KiCad cannot hold (empty, control characters, : \" / \\ < >), is an\n"
    "error and nothing is written.\n"
    "\nSPICE (--spice ngspice|ltspice [-o OUT]): ngspice is the library itself, byte for\n"
    "byte. ltspice rewrites each block with only what LTspice's and ngspice's B-source\n"
    "pages both document (pwr(), abs(), sgn(), uramp(); no ^, which LTspice reads as XOR,\n"
    "and no a ? b : c), with the same nodes, numbers and pins, and VC given its 0 V. It\n"
    "was checked against the native block in ngspice, not in LTspice itself. Such a file\n"
    "is written only: mov and movlib refuse to open it. PSpice has no B element: a PSpice\n"
    "user must rewrite the B sources as E/G sources with VALUE = {...} using PSpice's\n"
    "IF() and PWR(), and give VC its 0 V.\n"
    "\nEvery export warns of each part whose name holds a character that is not ASCII,\n"
    "by number, and writes it all the same: ngspice refuses the whole library at such a\n"
    "name, in KiCad's simulator too.\n";

// Written all the same: the file format holds the names; the user learns which to rename.
void WarnOfRefusals(const std::vector<CMovObj>& parts, Io io)
{
    for (const SimulatorRefusal& refusal : SimulatorRefusals(parts))
        io.err << fmt::format("movlib: warning: part {} '{}' {}\n", refusal.index + 1, PrintableText(refusal.name),
                              PrintableText(refusal.problem));
}

struct ExportOptions {
    std::string lib;
    std::optional<std::string> output, kicad, libPath, spice;
};

void Setup(CLI::App& sub, ExportOptions& options)
{
    sub.add_option("LIB", options.lib, "Library file")->required()->type_name("");
    sub.add_option("-o,--output", options.output, "Write into OUT instead of standard output")->type_name("OUT");
    CLI::Option* kicadOption =
        sub.add_option("--kicad", options.kicad, "Write a KiCad symbol library instead of CSV")
            ->type_name("OUT.kicad_sym");
    sub.add_option("--lib-path", options.libPath, "Library path the KiCad symbols point at (default: LIB's)")
        ->type_name("PATH")
        ->needs(kicadOption);
    sub.add_option("--spice", options.spice, "Write the library for a simulator instead of CSV")
        ->type_name("ngspice|ltspice")
        ->check(CLI::IsMember({"ngspice", "ltspice"}, CLI::ignore_case))
        ->excludes(kicadOption);
    sub.footer(std::string(kCsvHelp) + kOutputHelp + kLostHelp + kExchangeHelp +
               "\nExamples: movlib export PARTS.LIB -o parts.csv\n"
               "          movlib export PARTS.LIB --kicad parts.kicad_sym --lib-path '${KIPRJMOD}/PARTS.LIB'\n"
               "          movlib export PARTS.LIB --spice ltspice -o PARTS-LTspice.LIB\n");
}

// Writing over the library it comes from would lose the library.
bool RefuseSelf(const std::string& lib, const std::string& output, Io io)
{
    if (!NameOneFile(lib, output))
        return false;
    Fail(io, fmt::format("{}: is the library being exported; choose another output", output));
    return true;
}

int Write(const std::string& path, const std::string& bytes, Io io)
{
    if (IsStandardOutput(path)) {
        io.out << bytes;
        return 0;
    }
    return SaveBytes(path, bytes, false, io);
}

int ExportCsv(const std::string& lib, const std::optional<std::string>& output, Io io)
{
    if (output && RefuseSelf(lib, *output, io))
        return 1;
    FileBytes bytes;
    if (!LoadLibrary(lib, bytes, io))
        return 1;
    const std::vector<const PartColumn*> inputs = InputColumns();
    // Part by part, in pieces, never the whole CSV at once.
    auto produce = [&](const ChunkSink& sink) {
        std::string text;
        AppendPartsCsvHeader(text, inputs);
        ReadParts(lib, bytes, [&](CMovObj& part) {
            AppendPartsCsvRow(text, part, inputs);
            if (text.size() >= 1 << 16) {
                sink(text);
                text.clear();
            }
        }, io);
        sink(text);
    };
    if (!output || IsStandardOutput(*output)) {
        produce([&](std::string_view chunk) { WriteOut(io, chunk); });
        return 0;
    }
    if (const std::string error = SaveFileAtomically(*output, produce); !error.empty())
        return Fail(io, fmt::format("{}: {}", *output, error));
    return 0;
}

int ExportKicad(const std::string& lib, const std::string& out, const std::optional<std::string>& libPath, Io io)
{
    if (RefuseSelf(lib, out, io))
        return 1;
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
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

int ExportSpice(const std::string& lib, const std::string& flavourName, const std::optional<std::string>& output,
                Io io)
{
    const std::optional<SpiceFlavour> flavour = ParseSpiceFlavour(flavourName);
    if (!flavour)
        return Fail(io, fmt::format("--spice: unknown simulator '{}' (ngspice or ltspice)", flavourName));
    if (output && RefuseSelf(lib, *output, io))
        return 1;
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    const std::string text = WriteSpiceFlavour(parts, *flavour);
    WarnOfRefusals(parts, io);
    return Write(output.value_or("-"), text, io);
}

int Run(const ExportOptions& options, const Context& context)
{
    if (options.kicad && options.output) {
        context.io.err << "movlib: --kicad names its own output; -o is for CSV and --spice\n"
                          "Try 'movlib export --help' for more information.\n";
        return 2;
    }
    if (options.kicad)
        return ExportKicad(options.lib, *options.kicad, options.libPath, context.io);
    if (options.spice)
        return ExportSpice(options.lib, *options.spice, options.output, context.io);
    return ExportCsv(options.lib, options.output, context.io);
}

}  // namespace

const Command kExportCommand = MakeCommand<ExportOptions, Setup, Run>(
    "export", "Write a library's parts as CSV, as KiCad symbols or for another simulator.");
