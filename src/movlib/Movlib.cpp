#include "Movlib.h"

#include "CheckCommands.h"
#include "Commands.h"
#include "ExportCommands.h"

#include <CLI/CLI.hpp>

#include <iostream>


#ifndef MOV_VERSION
#define MOV_VERSION "unknown"
#endif

namespace {

constexpr const char* kNumbers =
    "\nNumbers are decimal: 0.001, 1e-3 and 1.00E-003 are the same; units are A, V, F and H,\n"
    "the bulk share is in percent. A value that is not a number as a whole (2k, abc) is refused.\n";

constexpr const char* kCsv =
    "\nCSV: RFC 4180, UTF-8 (library texts are Latin-1, so only those characters fit), one\n"
    "header row naming the columns, then one row per part. export writes the columns\n"
    "  name,i1,v1,i2,v2,inom,exp,bulk,cap,lead,comment,src\n"
    "with every real at full precision and the SRC entry and comment exactly as read, so\n"
    "importing what export wrote gives back the same library bytes. Non-finite values are\n"
    "written inf, -inf and nan; import refuses them, as a library cannot hold them. import takes the columns in any order; a missing column\n"
    "keeps the default part's value (a missing name is proposed as add proposes it, a\n"
    "missing src is built from the name, a missing inom follows i2). The derived columns\n"
    "of 'list --format csv' (alpha,n,k,b1gain,ron,vcore2) are accepted and ignored.\n";

constexpr const char* kLost =
    "\nBytes that do not become part of any part are counted and reported on stderr: text\n"
    "before, between or after the blocks, lines of a block that set nothing, the pieces of a\n"
    "block that are dropped, a last block cut short with no .ENDS. Lines every save writes\n"
    "anyway (the element lines, .ENDS, the line of asterisks) and blank lines are not\n"
    "counted. A save would not write those bytes again, so add and resave refuse to save\n"
    "such a library unless --force is given.\n";

constexpr const char* kStatus =
    "\nExit status: 0 done; 1 failed (a message on stderr, every file left as it was);\n"
    "2 bad usage.\n";

constexpr const char* kSaving =
    "\nSaving: a new file is written beside the old one and renamed over it, keeping owner,\n"
    "group and mode; a file with several hard links, or whose owner cannot be kept, is\n"
    "written in place after a backup copy .NAME~XXXXXX beside it (removed on success).\n"
    "Devices and FIFOs are written into, never replaced. Files and folders without write\n"
    "permission are refused, for root too. Symbolic links are followed; loops and links to\n"
    "nothing are refused. An interrupted save leaves the old file and nothing beside it.\n"
    "\nLocking: add, resave and import --force hold an exclusive lock (flock) on the library\n"
    "for the whole command, as mov does while saving; reading takes a shared lock. A\n"
    "command waits at most 10 s for another holder, then fails naming the file.\n";

constexpr const char* kOutput = "\n-o - or -o /dev/stdout writes to standard output, whatever it is.\n";

struct Invocation {
    std::string lib;
    std::string csv;
    std::optional<std::string> output;
    std::string format = "table";
    bool force = false;
    AddOptions add;
    std::optional<std::string> kicad, libPath, spice;
};

constexpr const char* kExchange =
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

}  // namespace

int RunMovlib(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CLI::App app{"Create, fill, list, check and convert MOV part libraries (.LIB files).", "movlib"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("movlib ") + MOV_VERSION);
    app.footer(std::string(kStatus) + kSaving);

    Invocation inv;

    CLI::App* newCmd = app.add_subcommand("new", "Create a library holding no parts.");
    newCmd->add_option("LIB", inv.lib, "Library file to create; an existing file is never replaced")
        ->required()
        ->type_name("");
    newCmd->footer("\nExample: movlib new PARTS.LIB\n");

    CLI::App* addCmd = app.add_subcommand("add", "Append a part to a library, creating the library if needed.");
    addCmd->add_option("LIB", inv.add.lib, "Library file")->required()->type_name("");
    struct OptionText {
        const char* flag;
        const char* type;
        const char* help;
        std::optional<std::string> AddOptions::*field;
    };
    const OptionText options[] = {
        {"--name", "N", "Part name (default: LIB's name and the part's number, MYLIB_3)", &AddOptions::name},
        {"--i1", "A", "Current of the low I/V point (default 1.00E-003)", &AddOptions::i1},
        {"--v1", "V", "Voltage of the low I/V point (default 2.20E+002)", &AddOptions::v1},
        {"--i2", "A", "Current of the high I/V point (default 1.00E+002)", &AddOptions::i2},
        {"--v2", "V", "Voltage of the high I/V point (default 3.25E+002)", &AddOptions::v2},
        {"--inom", "A", "Upturn current (default: the high-point current)", &AddOptions::inom},
        {"--exp", "N", "Upturn exponent, an integer (default 2)", &AddOptions::exp},
        {"--bulk", "PCT", "Bulk voltage drop in percent of the high voltage (default 1.00E+000)", &AddOptions::bulk},
        {"--cap", "F", "Typical capacitance (default 1.00E-011)", &AddOptions::cap},
        {"--lead", "H", "Lead inductance (default 1.00E-008)", &AddOptions::lead},
        {"--comment", "TEXT", "Comment line; leading white space is removed, '*' put in front when missing "
                              "(default *No Comment)", &AddOptions::comment},
    };
    for (const OptionText& option : options)
        addCmd->add_option(option.flag, inv.add.*option.field, option.help)->type_name(option.type);
    addCmd->add_flag("-f,--force", inv.add.force,
                     "Add a part that will not read back as given; save a library that loses bytes");
    addCmd->footer(std::string(kNumbers) + kSaving +
                   "\nThe part starts from the default part. Its SRC entry is built from its name. The\n"
                   "library is saved as the desktop program saves it: every part's model is recomputed.\n"
                   "\nA part is refused, with the reason, when it would not read back as given: an empty\n"
                   "name (it reads back as \"1\"), a name holding white space (it reads back as its\n"
                   "first word), \".ENDS\" or \"*SRC\" in the name, a comment holding one of the keys\n"
                   "the reader looks for (*SRC .SUBCKT (I1,V1) (I2,V2) Inom Upturn Bulk LIN C1 .ENDS).\n"
                   "With --force it is added; texts that would split their block are then written with\n"
                   "those keys in lower case.\n"
                   "A name holding a character that is not ASCII is added with a warning: ngspice (39\n"
                   "and 46) refuses a whole library holding such a name, and KiCad's simulator with it.\n" +
                   kLost +
                   "\nExample: movlib add PARTS.LIB --name S14K275 --i1 1e-3 --v1 430 --i2 50 --v2 710\n");

    CLI::App* listCmd = app.add_subcommand("list", "Show each part's inputs and derived model values.");
    listCmd->add_option("LIB", inv.lib, "Library file")->required()->type_name("");
    listCmd->add_option("--format", inv.format, "table (default), csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    listCmd->footer(std::string(
        "\nThe derived values (alpha, N, K, B1 gain, RON, VCore2) are computed from the values\n"
        "as read, as the next save writes them.\n"
        "table: aligned columns, reals as the library file shows them (%4.2E); control\n"
        "       characters in texts are shown as \\r, \\n, \\t or \\xHH.\n"
        "csv:   the export columns followed by the derived ones, reals at full precision.\n"
        "json:  an array of objects with the same keys, reals at full precision (null when\n"
        "       not finite), and \"clean\": false for a part whose block was not read cleanly.\n"
        "Parts are read and written one at a time, so a library of any size lists in little\n"
        "more memory than the file itself.\n") + kLost +
        "\nExample: movlib list PARTS.LIB --format json\n");

    CLI::App* resaveCmd = app.add_subcommand("resave", "Open a library and save it as the desktop program does.");
    resaveCmd->add_option("LIB", inv.lib, "Library file")->required()->type_name("");
    resaveCmd->add_option("-o,--output", inv.output, "Save into OUT instead of LIB (- for standard output)")->type_name("OUT");
    resaveCmd->add_flag("-f,--force", inv.force, "Save even though bytes of LIB are in no part and would be lost");
    resaveCmd->footer(std::string("\nEvery part's model is recomputed from its inputs as read. A stored text that would\n"
                      "split its block is written in a form that reads back (line breaks as spaces, the\n"
                      "keys .ENDS, *SRC, .SUBCKT, (I1,V1) in lower case where they would end the block or\n"
                      "take another line's place), so a second resave gives the same bytes as the first.\n") +
                      kOutput + kSaving + kLost +
                      "\nExample: movlib resave OLD.LIB -o NEW.LIB\n");

    CLI::App* importCmd = app.add_subcommand("import", "Create a library from a CSV file.");
    importCmd->add_option("CSV", inv.csv, "CSV file to read")->required()->type_name("");
    importCmd->add_option("LIB", inv.lib, "Library file to create")->required()->type_name("");
    importCmd->add_flag("-f,--force", inv.force, "Replace LIB if it exists");
    importCmd->footer(std::string("\nLIB must not exist unless --force is given; nothing is ever appended.\n") + kCsv + kSaving +
                      "\nExample: movlib import parts.csv PARTS.LIB\n");

    CLI::App* exportCmd = app.add_subcommand(
        "export", "Write a library's parts as CSV, as KiCad symbols or for another simulator.");
    exportCmd->add_option("LIB", inv.lib, "Library file")->required()->type_name("");
    exportCmd->add_option("-o,--output", inv.output, "Write into OUT instead of standard output")->type_name("OUT");
    CLI::Option* kicadOption =
        exportCmd->add_option("--kicad", inv.kicad, "Write a KiCad symbol library instead of CSV")
            ->type_name("OUT.kicad_sym");
    exportCmd->add_option("--lib-path", inv.libPath, "Library path the KiCad symbols point at (default: LIB's)")
        ->type_name("PATH")
        ->needs(kicadOption);
    exportCmd->add_option("--spice", inv.spice, "Write the library for a simulator instead of CSV")
        ->type_name("ngspice|ltspice")
        ->check(CLI::IsMember({"ngspice", "ltspice"}, CLI::ignore_case))
        ->excludes(kicadOption);
    exportCmd->footer(std::string(kCsv) + kOutput + kLost + kExchange +
                      "\nExamples: movlib export PARTS.LIB -o parts.csv\n"
                      "          movlib export PARTS.LIB --kicad parts.kicad_sym --lib-path '${KIPRJMOD}/PARTS.LIB'\n"
                      "          movlib export PARTS.LIB --spice ltspice -o PARTS-LTspice.LIB\n");

    const CheckCommands checkCommands(app);

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << "movlib " << MOV_VERSION << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string command = "movlib";
        for (const CLI::App* sub : app.get_subcommands())
            command += " " + sub->get_name();
        err << "movlib: " << e.what() << "\nTry '" << command << " --help' for more information.\n";
        return 2;
    }

    const Io io{out, err};
    int status = 0;
    if (const std::optional<int> checked = checkCommands.Run(io, &err == &std::cerr)) {
        status = *checked;
    } else if (*newCmd) {
        status = CmdNew(inv.lib, io);
    } else if (*addCmd) {
        status = CmdAdd(inv.add, io);
    } else if (*listCmd) {
        const ListFormat format = inv.format == "csv"    ? ListFormat::Csv
                                  : inv.format == "json" ? ListFormat::Json
                                                         : ListFormat::Table;
        status = CmdList(inv.lib, format, io);
    } else if (*resaveCmd) {
        status = CmdResave(inv.lib, inv.output, inv.force, io);
    } else if (*importCmd) {
        status = CmdImport(inv.csv, inv.lib, inv.force, io);
    } else if (*exportCmd) {
        if (inv.kicad && inv.output) {
            err << "movlib: --kicad names its own output; -o is for CSV and --spice\n"
                   "Try 'movlib export --help' for more information.\n";
            return 2;
        }
        if (inv.kicad)
            status = CmdExportKicad(inv.lib, *inv.kicad, inv.libPath, io);
        else if (inv.spice)
            status = CmdExportSpice(inv.lib, *inv.spice, inv.output, io);
        else
            status = CmdExport(inv.lib, inv.output, io);
    }
    out.flush();
    if (!out) {
        err << "movlib: write error on standard output\n";
        return 1;
    }
    return status;
}
