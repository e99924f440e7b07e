#include "Command.h"

#include "AsciiCase.h"

#include "HelpText.h"
#include "KicadSymbols.h"
#include "Library.h"
#include "LibraryFile.h"
#include "MovObj.h"
#include "PartsCsv.h"
#include "SafeFile.h"
#include "SimulatorRefusals.h"
#include "SimulatorName.h"
#include "SurgeWaves.h"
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
    "or at PATH given with --lib-path (e.g. '${KIPRJMOD}/PARTS.LIB', which needs the KiCad\n"
    "project's .kicad_pro beside the schematic: without it KiCad 9's kicad-cli makes it the\n"
    "folder alone). Two parts with one\n"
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
    "\nSimulation form (--spice sim [-o OUT]): one file for ngspice, KiCad's ngspice and\n"
    "LTspice, written beside LIB as NAME_sim.LIB (PARTS.LIB gives PARTS_sim.LIB) unless -o\n"
    "names another (-o - writes it to standard output); a line on stderr says where it\n"
    "went and how many parts it holds. Its blocks hold the same law as LIB's own, in the form above, which\n"
    "finds its operating point from 0 V with ngspice's default options in surge circuits\n"
    "(combination wave, 10/700, ring wave, switched coils and rails), where LIB's own\n"
    "blocks often stop with \"timestep too small\". Use it to simulate; keep LIB to edit.\n"
    "A part whose upturn exponent is below 1 (the exponent then jumps at Inom and no form\n"
    "of the law converges through it), whose model is unusable, or whose name ngspice\n"
    "cannot take (white space, characters beyond ASCII) is left out, named on stderr with\n"
    "the reason. Such a file is written only, like the ltspice one.\n"
    "--sim-form with --kicad points the symbols at LIB's simulation form (NAME_sim.LIB\n"
    "beside LIB, or --lib-path) and leaves out the parts the simulation form leaves out;\n"
    "write the simulation form itself with --spice sim.\n"
    "\nEvery other export warns of each part whose name ngspice cannot take, by number, and\n"
    "writes it all the same: a name holding a character that is not ASCII (ngspice refuses\n"
    "the whole library at such a name, in KiCad's simulator too), white space, a control\n"
    "character, '\"', ';', '=', '(' or ',', or starting with '$'. Every export, CSV too,\n"
    "warns of each part whose name an earlier part has (capitals and small letters alike):\n"
    "ngspice uses only the first part of a name; the simulation form leaves the later out.\n";

// Written all the same: the file format holds the names; the user learns which to rename.
void WarnOfRefusals(const std::vector<CMovObj>& parts, Io io)
{
    // The index is a place in the vector passed in and counts from 0, so index 0 is reported as
    // part 1.
    for (const SimulatorRefusal& refusal : SimulatorRefusals(parts))
        io.err << fmt::format("movlib: warning: part {} '{}' {}\n", refusal.index + 1, PrintableText(refusal.name),
                              PrintableText(refusal.problem));
}

struct ExportOptions {
    std::string lib;
    std::optional<std::string> output, kicad, libPath, spice;
    bool simForm = false;
    bool generators = false;
};

void Setup(CLI::App& sub, ExportOptions& options)
{
    sub.add_option("LIB", options.lib, "Library file (- for standard input); none with --generators")->type_name("");
    sub.add_flag("--generators", options.generators,
                 "Write the surge bench's generators as subcircuits (SURGE_CWG, ...) for ngspice or LTspice instead");
    sub.add_option("-o,--output", options.output,
                   "Write into OUT (- for standard output); without it CSV and --spice ngspice|ltspice go to "
                   "standard output, --spice sim to NAME_sim.LIB beside LIB")
        ->type_name("OUT");
    // With --generators the symbols' file may go unnamed: it goes beside -o's.
    CLI::Option* kicadOption =
        sub.add_option("--kicad", options.kicad,
                       "Write a KiCad symbol library instead of CSV; with --generators also the symbols (beside "
                       "OUT unless named)")
            ->type_name("OUT.kicad_sym")
            ->expected(0, 1);
    sub.add_option("--lib-path", options.libPath, "Library path the KiCad symbols point at (default: LIB's)")
        ->type_name("PATH")
        ->needs(kicadOption);
    sub.add_option("--spice", options.spice, "Write the library for a simulator instead of CSV")
        ->type_name("ngspice|ltspice|sim")
        ->check(CLI::IsMember({"ngspice", "ltspice", "sim"}, CLI::ignore_case));
    sub.add_flag("--sim-form", options.simForm, "Point the KiCad symbols at the library's simulation form")
        ->needs(kicadOption);
    sub.footer(std::string(kCsvHelp) + kOutputHelp + kLostHelp + kExchangeHelp +
               "\nExamples: movlib export PARTS.LIB -o parts.csv\n"
               "          movlib export PARTS.LIB --kicad parts.kicad_sym --lib-path '${KIPRJMOD}/PARTS.LIB'\n"
               "          movlib export PARTS.LIB --spice ltspice -o PARTS-LTspice.LIB\n"
               "          movlib export PARTS.LIB --spice sim\n"
               "          movlib export PARTS.LIB --kicad parts.kicad_sym --sim-form\n"
               "          movlib export --generators -o surge-generators.lib\n"
               "          movlib export --generators -o surge-lt.lib --spice ltspice\n"
               "          movlib export --generators -o surge-generators.lib --kicad\n"
               "\n--generators writes every wave of 'movlib surge' as a subcircuit, named SURGE_ and\n"
               "the wave's name in capitals (SURGE_CWG, SURGE_8_20, SURGE_10_700, SURGE_RING,\n"
               "SURGE_10_350, SURGE_ISO1_12V, SURGE_LD_12V, SURGE_EFT, ...), with pins OUT and RET and\n"
               "the parameter LEVEL in the unit of --level: X1 in 0 SURGE_CWG LEVEL=2000. The surge\n"
               "starts at t = 0 from 0 V; SURGE_EFT is one pulse of the burst. --spice ngspice (the\n"
               "default) or ltspice picks the simulator: the LTspice file writes its behavioural\n"
               "sources as LTspice's manual does (I=expression) and uses only functions both\n"
               "simulators document. It was checked in ngspice 39 and 46 in their LTspice\n"
               "compatibility mode (set ngbehavior=lt in .spiceinit), each generator on open and\n"
               "short circuit meeting its standard's figures, not in LTspice itself.\n"
               "--kicad adds a KiCad symbol library for them, beside OUT with the extension\n"
               ".kicad_sym unless named (--kicad NAME.kicad_sym): one symbol per generator,\n"
               "reference V, pin 1 OUT and pin 2 RET, with KiCad 7 and later's simulation fields\n"
               "(Sim.Library OUT's absolute path or --lib-path, Sim.Name, Sim.Device SUBCKT,\n"
               "Sim.Pins 1=OUT 2=RET, Sim.Params LEVEL=...; change LEVEL in Sim.Params). KiCad 6's\n"
               "simulator uses other fields and does not take these; only KiCad 9 was checked: a\n"
               "KiCad 9 netlist of SURGE_CWG into a resistor runs in ngspice 39 and 46 and meets\n"
               "the combination wave's figures.\n");
}

// Writing over the library it comes from would lose the library, also when standard input
// is that file (export - -o PARTS.LIB < PARTS.LIB).
bool RefuseSelf(const std::string& lib, const std::string& output, Io io)
{
    if (!NameOneFile(lib, output) && !(IsStandardInput(lib) && StandardInputIsFile(output, io)))
        return false;
    Fail(io, fmt::format("{}: is the library being exported; choose another output", output));
    return true;
}

// The part is written all the same: the export is the library's, whatever it holds.
void WarnUnusable(const std::string& lib, const std::vector<std::string>& warnings, Io io)
{
    for (const std::string& warning : warnings)
        io.err << "movlib: warning: " << lib << ": " << warning << " (written all the same)\n";
}

int Write(const std::string& path, const std::string& bytes, Io io)
{
    // A name that stands for standard output goes to the stream, and no file is created or
    // replaced.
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
    LibraryBytes bytes;
    if (!LoadLibrary(lib, bytes, io))
        return 1;
    std::vector<const PartColumn*> inputs = InputColumns();
    StatedRatings stated;
    std::vector<std::string> names;
    ReadParts(lib, bytes, [&](CMovObj& part) {
        stated.Note(part);
        names.push_back(part.m_strName);
    }, io, nullptr, false);
    stated.Apply(inputs);
    std::vector<std::string_view> views(names.begin(), names.end());
    for (const DuplicateName& duplicate : DuplicateNames(views))
        Warn(io, fmt::format("part {} '{}' {}", duplicate.index + 1, PrintableText(names[duplicate.index]),
                             PrintableText(DuplicateProblem(duplicate.first, names[duplicate.first]))));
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

int ExportKicad(const std::string& lib, const std::string& out, const std::optional<std::string>& libPath,
                bool simForm, Io io)
{
    if (RefuseSelf(lib, out, io))
        return 1;
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    std::string path;
    if (libPath) {
        path = *libPath;
    } else if (IsStandardInput(lib)) {
        return Fail(io, "--kicad: the symbols of standard input point at no file; give it with --lib-path");
    } else {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(lib, ec);
        if (ec)
            return Fail(io, fmt::format("{}: {}", lib, ec.message()));
        path = absolute.lexically_normal().string();
        if (simForm)
            path = SimulationFormPath(path);
    }
    if (simForm) {
        std::vector<CMovObj> inForm;
        for (CMovObj& part : parts) {
            if (std::string why = WhyNotInSimulationForm(part); !why.empty())
                Warn(io, fmt::format("{}: left out: {}", PrintableText(part.m_strName), why));
            else
                inForm.push_back(std::move(part));
        }
        parts = std::move(inForm);
        std::error_code ec;
        if (!libPath && !std::filesystem::exists(path, ec))
            Warn(io, fmt::format("{} does not exist yet; write it with: movlib export {} --spice sim", path, lib));
    }
    const KicadExport result = WriteKicadSymbols(parts, path);
    if (!result.error.empty())
        return Fail(io, fmt::format("{}: {}; nothing written", lib, result.error));
    WarnUnusable(lib, result.warnings, io);
    WarnOfRefusals(parts, io);
    return Write(out, result.text, io);
}

int ExportSpice(const std::string& lib, const std::string& flavourName, const std::optional<std::string>& output,
                Io io)
{
    // Setup admits only known names and Run has taken sim away, so this failure guards against the
    // lists drifting apart.
    const std::optional<SpiceFlavour> flavour = ParseSpiceFlavour(flavourName);
    if (!flavour)
        return Fail(io, fmt::format("--spice: unknown simulator '{}' (ngspice or ltspice)", flavourName));
    if (output && RefuseSelf(lib, *output, io))
        return 1;
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    std::vector<std::string> warnings;
    const std::string text = WriteSpiceFlavour(parts, *flavour, &warnings);
    WarnUnusable(lib, warnings, io);
    WarnOfRefusals(parts, io);
    // Without -o the text goes to standard output, since Write takes "-" for the stream.
    return Write(output.value_or("-"), text, io);
}

int ExportSimulationForm(const std::string& lib, const std::optional<std::string>& output, Io io)
{
    if (!output && IsStandardInput(lib))
        return Fail(io, "--spice sim: standard input has no folder to write beside; name the file with -o");
    const std::string path = output.value_or(SimulationFormPath(lib));
    if (RefuseSelf(lib, path, io))
        return 1;
    std::vector<CMovObj> parts;
    if (!OpenLibrary(lib, parts, io))
        return 1;
    const SimulationForm form = WriteSimulationForm(parts);
    // The warnings hold the names as the library does, in Latin-1.
    for (const std::string& warning : form.warnings)
        Warn(io, PrintableText(warning));
    if (Write(path, form.text, io) != 0)
        return 1;
    // Its place is not the user's word unless -o named it.
    if (!IsStandardOutput(path))
        io.err << fmt::format("movlib: wrote {} of {} parts to {}\n", form.written, parts.size(), path);
    return 0;
}

// The bench's generators for the user's own ngspice: a library of subcircuits with pins OUT
// and RET and the parameter LEVEL.
int ExportGenerators(const ExportOptions& options, Io io)
{
    if (!options.lib.empty() || options.simForm) {
        io.err << "movlib: --generators takes no LIB and no --sim-form; only -o, --spice ngspice|ltspice, --kicad "
                  "and --lib-path\n"
                  "Try 'movlib export --help' for more information.\n";
        return 2;
    }
    std::optional<SpiceFlavour> flavour = SpiceFlavour::Ngspice;
    if (options.spice) {
        flavour = ParseSpiceFlavour(*options.spice);
        if (!flavour)
            return Fail(io, fmt::format("--generators --spice: ngspice or ltspice, not '{}'", *options.spice));
    }
    const std::string output = options.output.value_or("-");
    std::string symbolsPath, libPath;
    if (options.kicad) {
        // The symbols point at the library's file: it must have one.
        if (IsStandardOutput(output) && !options.libPath)
            return Fail(io, "--kicad: the symbols must point at the generators' file; name it with -o (or give "
                            "--lib-path)");
        symbolsPath = *options.kicad;
        if (symbolsPath.empty()) {
            if (IsStandardOutput(output))
                return Fail(io, "--kicad: with the generators on standard output, name the symbols' file: --kicad "
                                "OUT.kicad_sym");
            symbolsPath = std::filesystem::path(output).replace_extension(".kicad_sym").string();
        }
        // Neither may exist yet: the same name, or one file by two names.
        std::error_code same;
        const bool oneName = std::filesystem::absolute(output, same).lexically_normal() ==
                             std::filesystem::absolute(symbolsPath, same).lexically_normal();
        if (!IsStandardOutput(output) && (oneName || NameOneFile(output, symbolsPath)))
            return Fail(io, fmt::format("--kicad: {} is the generators' file; name another", symbolsPath));
        if (options.libPath) {
            libPath = *options.libPath;
        } else {
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(output, ec);
            if (ec)
                return Fail(io, fmt::format("{}: {}", output, ec.message()));
            libPath = absolute.lexically_normal().string();
        }
    }
    if (Write(output, GeneratorLibrary(*flavour), io) != 0)
        return 1;
    if (!options.kicad)
        return 0;
    std::vector<KicadSubcircuitSymbol> symbols;
    for (const SurgeWaveRow& row : SurgeWaves())
        symbols.push_back({GeneratorName(row), fmt::format("{} ({}); LEVEL in {}", row.title, row.standard, row.unit),
                           fmt::format("LEVEL={}", row.defaultLevel)});
    return Write(symbolsPath, WriteKicadSubcircuitSymbols(symbols, libPath), io);
}

int Run(const ExportOptions& options, const Context& context)
{
    if (options.generators)
        return ExportGenerators(options, context.io);
    if (options.lib.empty()) {
        context.io.err << "movlib: LIB is required\n"
                          "Try 'movlib export --help' for more information.\n";
        return 2;
    }
    if (options.kicad && options.kicad->empty()) {
        context.io.err << "movlib: --kicad needs OUT.kicad_sym (only --generators puts it beside -o's file)\n"
                          "Try 'movlib export --help' for more information.\n";
        return 2;
    }
    if (options.kicad && options.spice) {
        context.io.err << "movlib: --spice excludes --kicad (but for --generators)\n"
                          "Try 'movlib export --help' for more information.\n";
        return 2;
    }
    if (options.kicad && options.output) {
        context.io.err << "movlib: --kicad names its own output; -o is for CSV and --spice\n"
                          "Try 'movlib export --help' for more information.\n";
        return 2;
    }
    if (options.kicad)
        return ExportKicad(options.lib, *options.kicad, options.libPath, options.simForm, context.io);
    if (options.spice && AsciiLower(*options.spice) == "sim")
        return ExportSimulationForm(options.lib, options.output, context.io);
    if (options.spice)
        return ExportSpice(options.lib, *options.spice, options.output, context.io);
    return ExportCsv(options.lib, options.output, context.io);
}

}  // namespace

const Command kExportCommand = MakeCommand<ExportOptions, Setup, Run>(
    "export", "Write a library's parts as CSV, as KiCad symbols or for another simulator.");
