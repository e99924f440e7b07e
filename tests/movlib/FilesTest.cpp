#include "MovlibTestSupport.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using FilesTest = MovlibTest;

std::string DefaultBlock() { return Fixture("default-part.lib").substr(kHeader.size()); }

TEST_F(FilesTest, NewCreatesAnEmptyLibraryAndNeverReplaces)
{
    ASSERT_EQ(Run({"new", "N.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("N.LIB"), kHeader);
    // An empty file counts as existing too. It must stay at zero bytes and not be filled with a
    // header.
    for (const std::string& bytes : {std::string(), std::string("keep me")}) {
        WriteBytes("OLD.LIB", bytes);
        const RunResult result = Run({"new", "OLD.LIB"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "movlib: OLD.LIB: File exists\n");
        EXPECT_EQ(ReadBytes("OLD.LIB"), bytes);
    }
    // Not even through a symbolic link whose target is missing.
    std::filesystem::create_symlink("target.LIB", "link.LIB");
    EXPECT_EQ(Run({"new", "link.LIB"}).status, 1);
    // exists follows the link, so this asks whether the missing target was created through it.
    EXPECT_FALSE(std::filesystem::exists("target.LIB"));
    EXPECT_EQ(Run({"new", "missing/N.LIB"}).err, "movlib: missing/N.LIB: No such file or directory\n");
}

TEST_F(FilesTest, ResaveSavesAsTheProgramDoes)
{
    // Unrounded inputs: the first save rewrites them and the model lines, later saves are stable.
    std::string block = DefaultBlock();
    // The text replaced is 19 characters long. The new values have more digits than a save keeps:
    // 0.00123456 becomes 1.23E-003 and 219.5 becomes 2.20E+002.
    block.replace(block.find("1.00E-003,2.20E+002"), 19, "0.00123456,219.5");
    const std::string original = kHeader + block;
    WriteBytes("T.LIB", original);

    ASSERT_EQ(Run({"resave", "T.LIB", "-o", "OUT.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("T.LIB"), original);
    const std::string first = ReadBytes("OUT.LIB");
    EXPECT_NE(first.find("(I1,V1)=(1.23E-003,2.20E+002)"), std::string::npos);
    EXPECT_NE(first, original);

    ASSERT_EQ(Run({"resave", "OUT.LIB"}).status, 0);
    const std::string second = ReadBytes("OUT.LIB");
    // The first save calculates from the unrounded values and the second from the rounded ones, so
    // these two may differ. From the second on the input is the same, which is why the third is
    // compared with the second and not with the first.
    ASSERT_EQ(Run({"resave", "OUT.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("OUT.LIB"), second);

    // A zero-length file opens as an empty library and is saved as the header.
    WriteBytes("ZERO.LIB", "");
    ASSERT_EQ(Run({"resave", "ZERO.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("ZERO.LIB"), kHeader);

    // -o replaces an existing file, as Save As does after its question.
    WriteBytes("X.LIB", "old");
    ASSERT_EQ(Run({"resave", "ZERO.LIB", "-o", "X.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("X.LIB"), kHeader);
}

TEST_F(FilesTest, ResaveReportsWhatDidNotReadCleanly)
{
    std::string unclean = DefaultBlock();
    // The 11 characters of the comment are replaced by the start of a Bulk line, so the comment is
    // taken for something else and the block does not read cleanly.
    unclean.replace(unclean.find("*No Comment"), 11, "*Bulk");
    WriteBytes("T.LIB", kHeader + unclean + DefaultBlock());
    const RunResult result = Run({"resave", "T.LIB"});
    // This is a warning and not a refusal: the file is saved without --force, and both parts are
    // still there.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "movlib: warning: T.LIB: 1 block was not read cleanly; 1 leftover piece "
                          "without SRC entry or name dropped\n");
    EXPECT_EQ(PartsOf("T.LIB").size(), 2u);
}

// Files that a save would shrink: the bytes no part takes are reported, and add and resave
// save them away only with --force.
TEST_F(FilesTest, BytesInNoPartAreReportedAndSavedOnlyWithForce)
{
    const std::string block = DefaultBlock();
    std::string nameless = block;
    // Cutting up to *SYM takes the SRC entry away, and removing the 20 characters of the .SUBCKT
    // line takes the name. With neither, the block cannot become a part.
    nameless.erase(0, nameless.find("*SYM"));
    nameless.replace(nameless.find(".SUBCKT partname 1 7"), 20, "");
    const struct {
        const char* what;
        std::string bytes;
        // The count expected in the message. The text case is 5 + 2 + 10 + 2 = 19 bytes, since
        // both line ends count; the last case leaves the number open.
        const char* lost;
    } cases[] = {
        // All but the *SYM=MOV and B1 lines of the piece.
        {"cut inside its last block", kHeader + block + block.substr(0, 300), "251 bytes"},
        {"text after the last block", kHeader + block + "notes\r\nmore notes\r\n", "19 bytes"},
        {"blocks with neither name nor SRC", kHeader + nameless + nameless + block, "bytes"},
    };
    for (const auto& c : cases) {
        WriteBytes("T.LIB", c.bytes);
        const RunResult listed = Run({"list", "T.LIB"});
        // Reading is still allowed: list ends with 0 and reports the loss, while the commands that
        // write end with 1.
        EXPECT_EQ(listed.status, 0) << c.what;
        EXPECT_NE(listed.err.find(std::string(c.lost) + " of the file did not become part of any part"),
                  std::string::npos)
            << c.what << ": " << listed.err;

        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"resave", "T.LIB"}, std::vector<std::string>{"add", "T.LIB"}}) {
            const RunResult refused = Run(args);
            EXPECT_EQ(refused.status, 1) << c.what;
            EXPECT_NE(refused.err.find("T.LIB: not saved: "), std::string::npos) << c.what << ": " << refused.err;
            EXPECT_NE(refused.err.find("use --force"), std::string::npos) << refused.err;
            // Compared after both resave and add, so that a refused command leaves the file ready
            // for the next one.
            EXPECT_EQ(ReadBytes("T.LIB"), c.bytes) << c.what;
        }
        ASSERT_EQ(Run({"resave", "T.LIB", "--force"}).status, 0) << c.what;
        // After the forced save the lost bytes are gone from the file, so it opens without the
        // message and saves without --force.
        const RunResult clean = Run({"resave", "T.LIB"});
        EXPECT_EQ(clean.status, 0) << c.what;
        EXPECT_EQ(clean.err.find("did not become part"), std::string::npos) << clean.err;
    }
}

TEST_F(FilesTest, LostBytesAreCountedExactly)
{
    // The text before the block counts with its line end, 12 + 2 = 14 bytes, and "tail" adds 4,
    // which makes 18. The line ends and spaces between the block and "tail" are not counted.
    WriteBytes("T.LIB", kHeader + "twelve bytes\r\n" + DefaultBlock() + "\r\n   \r\n" + "tail");
    // Every command opens a library the same way.
    for (const char* command : {"list", "export", "curve", "check"}) {
        const RunResult result = Run({command, "T.LIB"});
        // Only the message is compared. The status is left out because the four commands do
        // different work after opening the file.
        EXPECT_NE(result.err.find("T.LIB: 18 bytes of the file did not become part of any part"), std::string::npos)
            << command << ": " << result.err;
    }
}

TEST_F(FilesTest, FailuresLeaveEveryFileAsItWas)
{
    const std::string library = kHeader + DefaultBlock();
    WriteBytes("T.LIB", library);
    std::filesystem::create_directory("D.LIB");
    WriteBytes("HEADER.LIB", "**********\r\n* MOV Library version 1.1\r\n**********\r\n");
    WriteBytes("SHORT.LIB", kHeader.substr(0, 50));
    // As git's autocrlf or dos2unix leaves a library.
    std::string unix = library;
    std::erase(unix, '\r');
    WriteBytes("UNIX.LIB", unix);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"list", "NONE.LIB"}, "movlib: NONE.LIB: No such file or directory\n"},
        {{"list", "D.LIB"}, "movlib: D.LIB: Is a directory\n"},
        {{"resave", "HEADER.LIB"}, "movlib: HEADER.LIB: Unexpected file format.\n"},
        {{"resave", "SHORT.LIB", "-o", "OUT.LIB"}, "movlib: SHORT.LIB: Unexpected file format.\n"},
        {{"add", "UNIX.LIB"},
         "movlib: UNIX.LIB: Unexpected file format. Its lines end in LF alone, a library's in CR LF: it went "
         "through a line-end conversion (such as git's autocrlf or dos2unix); unix2dos puts the CRs back.\n"},
        {{"resave", "T.LIB", "-o", "D.LIB"}, "movlib: D.LIB: Is a directory\n"},
        // A trailing slash names a folder, as the shell's > takes it: never a file beside.
        {{"resave", "T.LIB", "-o", "NEW/"}, "movlib: NEW/: Is a directory\n"},
        {{"export", "T.LIB", "-o", "NEW/"}, "movlib: NEW/: Is a directory\n"},
        {{"add", "NEW.LIB/"}, "movlib: NEW.LIB/: Is a directory\n"},
        {{"resave", "T.LIB", "-o", "T.LIB/X.LIB"}, "movlib: T.LIB/X.LIB: Not a directory\n"},
        {{"add", "D.LIB"}, "movlib: D.LIB: Is a directory\n"},
        {{"export", "T.LIB", "-o", "D.LIB"}, "movlib: D.LIB: Is a directory\n"},
    };
    const auto before = Snapshot();
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(Snapshot(), before) << ::testing::PrintToString(c.args);
    }
}

// Root may read anything, but the mode bits still keep a file or folder from being written.
TEST_F(FilesTest, PermissionDenied)
{
    WriteBytes("T.LIB", kHeader);
    WriteBytes("RO.LIB", kHeader);
    std::filesystem::create_directory("ro");
    WriteBytes("ro/R.LIB", kHeader);
    ::chmod("T.LIB", 0);
    ::chmod("RO.LIB", 0444);
    ::chmod("ro", 0555);
    // Root may read a file without read bits, never write one without write bits.
    if (::geteuid() != 0)
        EXPECT_EQ(Run({"list", "T.LIB"}).err, "movlib: T.LIB: Permission denied\n");
    else
        EXPECT_EQ(Run({"list", "T.LIB"}).status, 0);
    EXPECT_EQ(Run({"add", "T.LIB"}).err, "movlib: T.LIB: Permission denied\n");
    // Added to the message when the folder is what prevents the save. RO.LIB lies in a folder that
    // can be written, so its messages do not have it, while R.LIB could be written itself and
    // still fails.
    const std::string folder = " (cannot write in the folder ro/)\n";
    EXPECT_EQ(Run({"add", "RO.LIB"}).err, "movlib: RO.LIB: Permission denied\n");
    EXPECT_EQ(Run({"resave", "RO.LIB"}).err, "movlib: RO.LIB: Permission denied\n");
    EXPECT_EQ(Run({"add", "ro/R.LIB"}).err, "movlib: ro/R.LIB: Permission denied" + folder);
    EXPECT_EQ(Run({"add", "ro/NEW.LIB"}).err, "movlib: ro/NEW.LIB: Permission denied" + folder);
    EXPECT_EQ(ReadBytes("ro/R.LIB"), kHeader);
    EXPECT_EQ(ReadBytes("RO.LIB"), kHeader);
    // R.LIB must be the single entry, so neither NEW.LIB nor a half-written file was left. The
    // folder then gets its write bit back, without which an ordinary user could not delete its
    // contents.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("ro"), {}), 1);
    ::chmod("ro", 0755);
}

// The built program: status, and data and messages on their own streams.
TEST_F(FilesTest, TheProgramKeepsDataAndMessagesApart)
{
    const RunResult help = RunBinary({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: movlib"), std::string::npos);
    EXPECT_EQ(help.err, "");
    for (const char* command : {"new", "add", "list", "resave", "import", "export"}) {
        const RunResult sub = RunBinary({command, "--help"});
        EXPECT_EQ(sub.status, 0);
        EXPECT_NE(sub.out.find(std::string("Usage: movlib ") + command), std::string::npos) << sub.out;
    }

    const RunResult usage = RunBinary({"list"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means that the
    // message begins with the program's name.
    EXPECT_EQ(usage.err.rfind("movlib: ", 0), 0u);

    EXPECT_EQ(RunBinary({"new", "T.LIB"}).status, 0);
    const RunResult add = RunBinary({"add", "T.LIB", "--name", "partname"});
    EXPECT_EQ(add.status, 0);
    // A successful add is silent on both streams, so they are joined and compared once.
    EXPECT_EQ(add.out + add.err, "");
    // With nothing but a name given, add must write the fixture byte for byte, which fixes all the
    // default values and their format.
    EXPECT_EQ(ReadBytes("T.LIB"), Fixture("default-part.lib"));

    const RunResult bad = RunBinary({"add", "T.LIB", "--v1", "abc"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "movlib: --v1: not a number: 'abc'\n");

    const RunResult list = RunBinary({"list", "T.LIB", "--format", "csv"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out.rfind("name,i1,", 0), 0u);
}

// A standard stream the caller closed is no place for the next file movlib opens: the report
// must not go into the file, and its loss is a failure.
TEST_F(FilesTest, AClosedStandardStreamTakesNoFile)
{
    REQUIRE_NGSPICE();
    ASSERT_EQ(Run({"add", "T.LIB", "--name", "partname"}).status, 0);
    const std::string lib = ReadBytes("T.LIB");
    const struct {
        const char* words;  // after the program, in sh
        const char* file;   // the file the command writes
        const char* lines;  // how each of its lines begins
        int status;
    } cases[] = {
        {"check T.LIB --resume r.jsonl >&-", "r.jsonl", "{", 1},
        {"surge T.LIB --wave cwg --level 1000 --waveform w.csv >&-", "w.csv", "", 1},
        {"resave T.LIB -o COPY.LIB --force >&- 2>&-", "COPY.LIB", "", 0},  // nothing for standard output
    };
    for (const auto& c : cases) {
        const int status = std::system(fmt::format("'{}' {}", MOVLIB_BINARY, c.words).c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.words;
        const std::string written = ReadBytes(c.file);
        ASSERT_FALSE(written.empty()) << c.words;
        std::istringstream lines(written);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.starts_with(c.lines)) << c.words << ": " << line;
        // Not the report: no table heading, no readout.
        EXPECT_EQ(written.find("V(I1)"), std::string::npos) << c.words;
        EXPECT_EQ(written.find("corner"), std::string::npos) << c.words;
    }
    EXPECT_TRUE(ReadBytes("w.csv").starts_with("time_s,voltage_V,current_A\n"));
    EXPECT_EQ(ReadBytes("COPY.LIB"), lib);
    // Standard input closed: "-" cannot be read, and no file stands in for it.
    EXPECT_NE(std::system(fmt::format("'{}' list - <&- > out.txt 2> err.txt", MOVLIB_BINARY).c_str()), 0);
    EXPECT_EQ(ReadBytes("out.txt"), "");
}

}  // namespace
