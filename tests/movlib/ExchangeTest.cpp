#include "ExchangeProperty.h"
#include "MovlibTestSupport.h"

#include "SpiceFlavour.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using ExchangeTest = MovlibTest;

// One part block named partname, without the library header, so that tests can put several blocks
// after a single header.
std::string DefaultBlock() { return Fixture("default-part.lib").substr(kHeader.size()); }

// Changes the first occurrence only, on a copy of the text. If from is not there, the failure is
// recorded and std::string::replace then throws out_of_range, so a changed fixture is noticed.
// EXPECT is used because ASSERT does not compile in a function that returns a value.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Blocks a user may meet in libraries written by hand or by older versions.
std::string OddLibrary()
{
    // Six blocks, with these oddities after the plain first one: an SRC entry that does not match
    // the part name; a Latin-1 byte, quotes and line ends in the comment with a tab in the name; a
    // comment that starts like a Bulk line; more digits than a save keeps, a negative zero and a
    // number too small for a double; and an empty comment.
    return kHeader + DefaultBlock() +
           Replace(DefaultBlock(), "*SRC=partname;partname;MOV;New;", "*SRC=other;entry;MOV;Old;") +
           Replace(Replace(DefaultBlock(), "*No Comment", "*R\xE9sistance, \"quoted\"\n2nd\r"),
                   ".SUBCKT partname", ".SUBCKT tab\tname") +
           Replace(DefaultBlock(), "*No Comment", "*Bulk in the comment") +
           Replace(Replace(DefaultBlock(), "1.00E-003,2.20E+002", "1.23456789E-003,-0.0"), "1.00E-011", "1E-999") +
           Replace(DefaultBlock(), "*No Comment", "");
}

// A library cannot hold an infinity: it would be written INF and read back as 0.
TEST_F(ExchangeTest, ImportRefusesNonFiniteValues)
{
    // The last value is a plain number in form, but it is too large for a double and would become
    // an infinity, so it has to be refused like the written ones.
    for (const char* value : {"inf", "-inf", "nan", "1e999"}) {
        WriteBytes("in.csv", std::string("name,cap\r\nA,") + value + "\r\n");
        const RunResult result = Run({"import", "in.csv", "T.LIB"});
        EXPECT_EQ(result.status, 1) << value;
        EXPECT_NE(result.err.find("in.csv:2: cap:"), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists("T.LIB"));
    }
}

TEST_F(ExchangeTest, ExportThenImportGivesTheSameBytes)
{
    WriteBytes("ODD.LIB", OddLibrary());
    ASSERT_EQ(Run({"resave", "ODD.LIB", "-o", "SAVED.LIB"}).status, 0);

    const RunResult exported = Run({"export", "ODD.LIB"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_EQ(Run({"export", "ODD.LIB", "-o", "odd.csv"}).status, 0);
    EXPECT_EQ(ReadBytes("odd.csv"), exported.out);
    EXPECT_EQ(exported.out.substr(0, exported.out.find("\r\n")), "name,i1,v1,i2,v2,inom,exp,bulk,cap,lead,comment,src");

    // Its parts share names, which import takes only when forced.
    const RunResult imported = Run({"import", "odd.csv", "BACK.LIB", "--force"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(ReadBytes("BACK.LIB"), ReadBytes("SAVED.LIB"));

    // A library as the program saves it comes back unchanged, and so does list's csv.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Run({"add", "T.LIB"}).status, 0);
    ASSERT_EQ(Run({"export", "T.LIB", "-o", "t.csv"}).status, 0);
    ASSERT_EQ(Run({"import", "t.csv", "T2.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("T2.LIB"), ReadBytes("T.LIB"));
    WriteBytes("list.csv", Run({"list", "T.LIB", "--format", "csv"}).out);
    ASSERT_EQ(Run({"import", "list.csv", "T3.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("T3.LIB"), ReadBytes("T.LIB"));
}

// Every column holds a value of its own, so a value taken from or written under another
// heading shows; a round trip alone cannot see two columns swapped.
TEST_F(ExchangeTest, EachColumnGoesToItsOwnField)
{
    const std::string header = "name,i1,v1,i2,v2,inom,exp,bulk,cap,lead,comment,src";
    const std::string row = "TESTPART,0.002,230,50,340,40,3,2,4.7e-09,2.2e-08,*invented,*SRC=TESTPART;TESTPART;MOV;Old;";
    WriteBytes("in.csv", header + "\r\n" + row + "\r\n");
    ASSERT_EQ(Run({"import", "in.csv", "T.LIB"}).status, 0);
    const auto parts = PartsOf("T.LIB");
    ASSERT_EQ(parts.size(), 1u);
    const CMovObj& p = parts[0];
    EXPECT_EQ(p.m_strName, "TESTPART");
    EXPECT_EQ(p.m_dI1, 0.002);
    EXPECT_EQ(p.m_dV1, 230);
    EXPECT_EQ(p.m_dI2, 50);
    EXPECT_EQ(p.m_dV2, 340);
    EXPECT_EQ(p.m_dInom, 40);
    EXPECT_EQ(p.m_nUpturnExp, 3);
    EXPECT_EQ(p.m_dBulk, 2);
    EXPECT_EQ(p.m_dCap, 4.7e-9);
    EXPECT_EQ(p.m_dLeadL, 2.2e-8);
    EXPECT_EQ(p.m_strComment, "*invented");
    EXPECT_EQ(p.m_strSrc, "*SRC=TESTPART;TESTPART;MOV;Old;");

    // Written back under the same headings, in the same order.
    const RunResult exported = Run({"export", "T.LIB"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, header + "\r\n" + row + "\r\n");
    // Columns in another order still go by their headings.
    WriteBytes("swapped.csv", "lead,cap,name\r\n3.3e-08,1e-10,OTHER\r\n");
    ASSERT_EQ(Run({"import", "swapped.csv", "S.LIB"}).status, 0);
    const auto other = PartsOf("S.LIB");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].m_dLeadL, 3.3e-8);
    EXPECT_EQ(other[0].m_dCap, 1e-10);
}

TEST_F(ExchangeTest, ImportTakesDefaultsForMissingColumns)
{
    // The header is matched without regard to case and surrounding spaces, the columns may come in
    // any order, and plain LF line ends are accepted.
    WriteBytes("a.csv", " I2 ,name\n20,first\n30,\"second one\"\n");
    ASSERT_EQ(Run({"import", "a.csv", "A.LIB"}).status, 0);
    auto parts = PartsOf("A.LIB");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].m_strName, "first");
    EXPECT_EQ(parts[0].m_strSrc, "*SRC=first;first;MOV;New;");
    EXPECT_EQ(parts[0].m_dI2, 20);
    // Without an inom column Inom follows the row's I2, here 20, and not the default of 100.
    EXPECT_EQ(parts[0].m_dInom, 20);
    EXPECT_EQ(parts[0].m_dV1, 220);
    EXPECT_EQ(parts[0].m_strComment, "*No Comment");
    EXPECT_EQ(parts[1].m_strSrc, "*SRC=second one;second one;MOV;New;");

    // Starts with a UTF-8 byte order mark, which must not become part of the first column name,
    // and has an empty line between the two rows.
    WriteBytes("b.csv", "\xEF\xBB\xBFv1\r\n300\r\n\r\n301\r\n");
    ASSERT_EQ(Run({"import", "b.csv", "MYLIB.LIB"}).status, 0);
    parts = PartsOf("MYLIB.LIB");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].m_strName, "MYLIB_1");
    EXPECT_EQ(parts[1].m_strName, "MYLIB_2");
    EXPECT_EQ(parts[1].m_dV1, 301);
    EXPECT_EQ(parts[1].m_dInom, 100);

    // A header without rows is valid input and gives a library with no parts, while a file without
    // a header is refused below.
    WriteBytes("c.csv", "name\r\n");
    ASSERT_EQ(Run({"import", "c.csv", "EMPTY.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("EMPTY.LIB"), kHeader);
}

TEST_F(ExchangeTest, ImportRefusesBadInputAndChangesNothing)
{
    WriteBytes("OLD.LIB", kHeader + DefaultBlock());
    struct Case {
        std::string csv;
        std::string message;
    };
    const Case cases[] = {
        {"name,foo\r\nx,1\r\n", "movlib: in.csv:1: unknown column 'foo'\n"},
        {"name,i1,\r\nx,1,\r\n", "movlib: in.csv:1: column 3 has no name (a comma too many?)\n"},
        // What spreadsheets write when asked for another separator or for "Unicode text".
        {"name;v1\r\nx;1\r\n",
         "movlib: in.csv:1: unknown column 'name;v1' (fields are separated by commas, not by ';' or tabs)\n"},
        {"name\tv1\r\n", "unknown column 'name\\x09v1' (fields are separated by commas"},
        {std::string("\xFF\xFEn\0a\0m\0e\0\r\0\n\0", 14), "movlib: in.csv: is UTF-16 text, not UTF-8; save it as CSV in UTF-8\n"},
        {"name,v\x1B[2J\xFF\r\n", "movlib: in.csv:1: unknown column 'v\\x1B[2J\\xFF'\n"},  // nothing for the terminal
        {"name,NAME\r\nx,y\r\n", "in.csv:1: column 'NAME' appears twice"},
        {"name,i1\r\nx,1\r\ny\r\n", "movlib: in.csv:3: 1 fields, the header has 2\n"},
        {"name,i1\r\nx,abc\r\n", "movlib: in.csv:2: i1: not a number: 'abc'\n"},
        {"name,i1\r\nx,\r\n", "in.csv:2: i1: not a number: ''"},
        {"name,i1\r\nx,1e999\r\n", "in.csv:2: i1: out of range"},
        {"name,exp\r\nx,2.5\r\n", "in.csv:2: exp: not a number: '2.5'"},
        {"name,i1\r\n\"x\r\n2,1\r\n", "in.csv:2: quoted field is not closed"},
        {"name,i1\r\n\"x\"y,1\r\n", "in.csv:2: unexpected text after a closing quote"},
        {"name\r\nx\"y\r\n", "in.csv:2: quote inside an unquoted field"},
        {"name\r\n\xE2\x82\xAC\r\n", "in.csv:2: name: only Latin-1 characters can be stored in a library, and '\xE2\x82\xAC' is not one"},
        // A CSV saved as Latin-1: the cause is the encoding, not the character.
        {"name\r\nM\xFCller\r\n", "movlib: in.csv:2: name: not UTF-8 (byte 2 is 0xFC); movlib reads text as UTF-8\n"},
        {"name\r\n\xC3\r\n", "in.csv:2: name: not UTF-8 (byte 1 is 0xC3)"},  // cut short
        {"name\r\n\xED\xA0\x80\r\n", "in.csv:2: name: not UTF-8 (byte 1 is 0xED)"},  // a surrogate
        {"", "movlib: in.csv: no header row\n"},
        // A block without its SRC line would read back as nothing.
        {"name,v1,src\r\nA,100,\r\n", "in.csv:2: src: an SRC entry begins with *SRC"},
        // As add refuses them, row and column named.
        {"name,comment\r\nA,*a\r\n\"B\r\nC\",*b\r\n", "in.csv:3: name: must be a single line; nothing was written"},
        {"name,comment\r\nA,*a\r\n,*b\r\n", "in.csv:3: name: is empty"},
        {std::string("name,comment\r\nA,*a\0b\r\n", 22), "in.csv:2: comment: holds a NUL byte"},
        {std::string("name,src\r\nA,*SRC=\0\r\n", 20), "in.csv:2: src: holds a NUL byte"},
        {"name,src\r\nA,*SRC=a\r\nB,.control\r\n", "in.csv:3: src: does not hold *SRC"},
    };
    for (const Case& c : cases) {
        WriteBytes("in.csv", c.csv);
        const auto before = Snapshot();
        for (const char* lib : {"NEW.LIB", "OLD.LIB"}) {
            const RunResult result = Run({"import", "in.csv", lib, "--force"});
            EXPECT_EQ(result.status, 1) << c.csv;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.csv << ": " << result.err;
            EXPECT_EQ(Snapshot(), before) << c.csv;
        }
    }

    WriteBytes("in.csv", "name\r\nfresh\r\n");
    const auto before = Snapshot();
    const RunResult exists = Run({"import", "in.csv", "OLD.LIB"});
    EXPECT_EQ(exists.status, 1);
    EXPECT_EQ(exists.err, "movlib: OLD.LIB: File exists (use --force to replace it)\n");
    EXPECT_EQ(Snapshot(), before);
    const RunResult missing = Run({"import", "none.csv", "NEW.LIB"});
    EXPECT_EQ(missing.err, "movlib: none.csv: No such file or directory\n");
    EXPECT_EQ(Snapshot(), before);

    ASSERT_EQ(Run({"import", "in.csv", "OLD.LIB", "--force"}).status, 0);
    EXPECT_EQ(PartsOf("OLD.LIB").at(0).m_strName, "fresh");
}

TEST_F(ExchangeTest, ExportRefusesWhatItCannotRead)
{
    WriteBytes("BAD.LIB", "* MOV Library version 2.0\r\n");
    const RunResult bad = Run({"export", "BAD.LIB", "-o", "out.csv"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "movlib: BAD.LIB: Unexpected file format.\n");
    EXPECT_FALSE(std::filesystem::exists("out.csv"));
    EXPECT_EQ(Run({"export", "NONE.LIB"}).err, "movlib: NONE.LIB: No such file or directory\n");

    // Neither direction may write over its own input, under any spelling of the path.
    WriteBytes("T.LIB", kHeader);
    const auto before = Snapshot();
    EXPECT_EQ(Run({"export", "T.LIB", "-o", "./T.LIB"}).status, 1);
    EXPECT_EQ(Run({"import", "T.LIB", "T.LIB", "--force"}).status, 1);
    EXPECT_EQ(Snapshot(), before);
}

}  // namespace

namespace {

// The simulation form lands beside the library, the library keeps its bytes, and a part
// it cannot hold is named; KiCad's symbols can point at the form and leave that part out.
TEST_F(ExchangeTest, SimulationFormBesideTheLibraryAndKicadPointingAtIt)
{
    for (const auto& [lib, form] : {std::pair{"PARTS.LIB", "PARTS_sim.LIB"}, std::pair{"dir/parts.lib", "dir/parts_sim.lib"},
                                    std::pair{"parts", "parts_sim.LIB"}, std::pair{"a.b/.LIB", "a.b/.LIB_sim.LIB"}})
        EXPECT_EQ(SimulationFormPath(lib), form);

    ASSERT_EQ(Run({"add", "P.LIB", "--name", "MOV275-14"}).status, 0);
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "FLAT", "--exp", "0"}).status, 0);
    const std::string before = ReadBytes("P.LIB");
    const RunResult sim = Run({"export", "P.LIB", "--spice", "sim"});
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_EQ(sim.out, "");
    EXPECT_EQ(sim.err, "movlib: warning: FLAT: left out: its upturn exponent 0 is below 1: the exponent then jumps at "
                       "Inom instead of bending, and no form of the law converges through it; give it an exponent of "
                       "1 or more\nmovlib: wrote 1 of 2 parts to P_sim.LIB\n");
    EXPECT_EQ(ReadBytes("P.LIB"), before);
    const std::string form = ReadBytes("P_sim.LIB");
    EXPECT_EQ(form.substr(0, form.find("\r\n", 12) + 2), "**********\r\n* MOV Library for ngspice, KiCad and LTspice version 1.0\r\n");
    EXPECT_NE(form.find("B2 6 0 V = 1E-32 * pwr(min(max(V(5),1E-20),"), std::string::npos);
    // Past the varistor end of the default part (267.725 A) a resistor.
    EXPECT_NE(form.find("B3 2 3 I = sgn(V(2,3)) * V(6) * uramp(sgn(267.725"), std::string::npos);
    EXPECT_EQ(form.find("FLAT"), std::string::npos);
    const RunResult open = Run({"list", "P_sim.LIB"});
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("exported for ngspice, KiCad and LTspice"), std::string::npos) << open.err;

    const RunResult kicad = Run({"export", "P.LIB", "--kicad", "P.kicad_sym", "--sim-form"});
    EXPECT_EQ(kicad.status, 0) << kicad.err;
    EXPECT_NE(kicad.err.find("FLAT: left out"), std::string::npos) << kicad.err;
    const std::string symbols = ReadBytes("P.kicad_sym");
    EXPECT_NE(symbols.find("(property \"Sim.Library\" \"" + (dir_ / "P_sim.LIB").string() + "\""), std::string::npos)
        << symbols;
    EXPECT_EQ(symbols.find("\"FLAT\""), std::string::npos);
    EXPECT_EQ(Run({"export", "P.LIB", "--sim-form"}).status, 2);

    // Names in those warnings are UTF-8, as everywhere else movlib prints them.
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "M\xc3\xbcLLER"}).status, 0);
    for (const std::vector<std::string>& words : {std::vector<std::string>{"export", "P.LIB", "--spice", "sim", "-o", "-"},
                                                  {"export", "P.LIB", "--kicad", "-", "--sim-form"}}) {
        const RunResult named = Run(words);
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_NE(named.err.find("movlib: warning: M\xc3\xbcLLER: left out: "), std::string::npos) << named.err;
        EXPECT_EQ(named.err.find("wrote"), std::string::npos) << named.err;
    }
}

// Reads in binary mode to keep CR LF and other bytes as they are. A file that cannot be opened
// gives an empty string.
std::string FileBytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seeds of the exchange fuzz target keep its round trips in the ordinary build too:
// the library seeds of the save target, and CSV seeds of its own.
TEST(ExchangeRoundTrip, FuzzSeedsKeepEveryPartAndValue)
{
    ExchangeProperty property;
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MOV_FUZZ_DIR "/corpus")) {
        const std::string bytes = FileBytesOf(entry.path());
        // A seed that begins with the byte FF is a whole library file after that byte; others are
        // the text after the header, which is added here. The test for an empty seed comes first
        // because bytes[0] is read next.
        EXPECT_EQ(property.CheckLibrary(!bytes.empty() && bytes[0] == '\xFF' ? bytes.substr(1)
                                                                             : std::string(kLibraryHeader) + bytes),
                  "")
            << entry.path();
        ++seen;
    }
    for (const auto& entry : std::filesystem::directory_iterator(MOV_FUZZ_DIR "/corpus-csv")) {
        const std::string bytes = FileBytesOf(entry.path());
        // The first byte of a CSV seed is not part of the CSV text and is skipped. substr(1)
        // throws on an empty view, so a seed in this folder needs at least one byte.
        EXPECT_EQ(property.CheckCsv(std::string_view(bytes).substr(1)), "") << entry.path();
        ++seen;
    }
    // Guards against folders that have lost their seeds: the loops would then check nothing and
    // the test would still pass.
    EXPECT_GT(seen, 10u);
}

}  // namespace

// "-" reads standard input wherever a library or a CSV is read, with the same result as the
// file; what needs the library's own path says so.
TEST_F(ExchangeTest, StandardInputInPlaceOfAFile)
{
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "EX1"}).status, 0);
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "EX2", "--v1", "200", "--i2", "10", "--v2", "400"}).status, 0);
    const std::string lib = ReadBytes("P.LIB");
    const std::vector<std::vector<std::string>> readers{
        {"list", "@"},
        {"list", "@", "--format", "json"},
        {"curve", "@", "--points", "5"},
        {"curve", "@", "--name", "EX1", "--format", "csv"},
        {"export", "@"},
        {"export", "@", "--spice", "ltspice"},
        {"export", "@", "--kicad", "-", "--lib-path", "/parts/P.LIB"},
    };
    for (const std::vector<std::string>& words : readers) {
        std::vector<std::string> fromFile = words, fromInput = words;
        std::replace(fromFile.begin(), fromFile.end(), std::string("@"), std::string("P.LIB"));
        std::replace(fromInput.begin(), fromInput.end(), std::string("@"), std::string("-"));
        const RunResult file = Run(fromFile);
        const RunResult input = RunWithInput(fromInput, lib);
        EXPECT_EQ(input.status, 0) << words[0] << input.err;
        EXPECT_EQ(input.out, file.out) << words[0];
        EXPECT_EQ(input.err, file.err) << words[0];
    }

    // A filter: CSV in, library out, and the library resaved from a pipe to standard output.
    const RunResult csv = Run({"export", "P.LIB"});
    const RunResult imported = RunWithInput({"import", "-", "-"}, csv.out);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, lib);
    const RunResult resaved = RunWithInput({"resave", "-"}, lib);
    EXPECT_EQ(resaved.status, 0) << resaved.err;
    EXPECT_EQ(resaved.out, lib);
    EXPECT_EQ(RunWithInput({"import", "-", "COPY.LIB"}, csv.out).status, 0);
    EXPECT_EQ(ReadBytes("COPY.LIB"), lib);

    const struct {
        std::vector<std::string> args;
        std::string input;
        const char* message;
    } refusals[] = {
        {{"list", "-"}, "not a library\r\n", "movlib: standard input: "},
        {{"curve", "-"}, std::string(kHeader), "movlib: standard input: holds no parts\n"},
        {{"curve", "-", "--name", "NOPE"}, lib, "movlib: standard input: no part named 'NOPE'\n"},
        {{"export", "-", "--spice", "sim"}, lib,
         "movlib: --spice sim: standard input has no folder to write beside; name the file with -o\n"},
        {{"export", "-", "--kicad", "-"}, lib,
         "movlib: --kicad: the symbols of standard input point at no file; give it with --lib-path\n"},
        {{"import", "-", "X.LIB"}, "", "movlib: standard input: no header row\n"},
        {{"import", "-", "X.LIB"}, "name,i1\r\nA,abc\r\n", "movlib: standard input:2: i1: not a number: 'abc'\n"},
    };
    for (const auto& c : refusals) {
        const RunResult result = RunWithInput(c.args, c.input);
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
        EXPECT_EQ(result.err.substr(0, std::strlen(c.message)), c.message) << c.args[0];
    }
    EXPECT_FALSE(std::filesystem::exists("X.LIB"));

    // Standard input that is the output file: the export would take the library's place.
    for (const char* options : {"--spice ltspice -o P.LIB", "-o P.LIB", "--kicad P.LIB --lib-path /parts/P.LIB"}) {
        const std::string command =
            fmt::format("'{}' export - {} < P.LIB > out.txt 2> err.txt", MOVLIB_BINARY, options);
        EXPECT_NE(std::system(command.c_str()), 0) << options;
        EXPECT_EQ(ReadBytes("err.txt"), "movlib: P.LIB: is the library being exported; choose another output\n");
        EXPECT_EQ(ReadBytes("P.LIB"), lib) << options;
    }
}
