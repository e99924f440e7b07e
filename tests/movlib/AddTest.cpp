#include "MovlibTestSupport.h"

#include <fmt/format.h>

#include <cmath>

namespace {

using AddTest = MovlibTest;

TEST_F(AddTest, NewThenAddWritesTheExampleFile)
{
    ASSERT_EQ(Run({"new", "T.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("T.LIB"), kHeader);
    const RunResult add = Run({"add", "T.LIB", "--name", "partname"});
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.out, "");
    EXPECT_EQ(add.err, "");
    EXPECT_EQ(ReadBytes("T.LIB"), Fixture("default-part.lib"));
}

TEST_F(AddTest, ProposesNamesFromTheTitleAndCreatesTheLibrary)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Run({"add", "MYLIB.LIB"}).status, 0);
    ASSERT_EQ(Run({"add", "MYLIB.LIB", "--name", "own"}).status, 0);
    ASSERT_EQ(Run({"add", "MYLIB.LIB"}).status, 0);
    const auto parts = PartsOf("MYLIB.LIB");
    // The proposed number is the count of parts held plus one, not the next unused number: "own"
    // is the fourth part, so the following one is MYLIB_5 and MYLIB_4 never appears.
    const std::vector<std::string> names{"MYLIB_1", "MYLIB_2", "MYLIB_3", "own", "MYLIB_5"};
    ASSERT_EQ(parts.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(parts[i].m_strName, names[i]);
        EXPECT_EQ(parts[i].m_strSrc, "*SRC=" + names[i] + ";" + names[i] + ";MOV;New;");
    }
    // The title is the file name, not the path.
    std::filesystem::create_directory("sub.d");
    ASSERT_EQ(Run({"add", "sub.d/PARTS.LIB"}).status, 0);
    // The folder name holds a dot as well, so cutting the path at its first dot would give the
    // wrong title.
    EXPECT_EQ(PartsOf("sub.d/PARTS.LIB").at(0).m_strName, "PARTS_1");
}

TEST_F(AddTest, OptionsSetTheInputs)
{
    const RunResult add = Run({"add", "T.LIB", "--name", "S14", "--i1", "1e-3", "--v1", "200", "--i2", "10",
                               "--v2", "400", "--exp", "-3", "--bulk", "5", "--cap", "-5", "--lead",
                               "2.2E-008", "--comment", "hand made"});
    ASSERT_EQ(add.status, 0) << add.err;
    const CMovObj part = PartsOf("T.LIB").at(0);
    EXPECT_EQ(part.m_dI1, 1e-3);
    EXPECT_EQ(part.m_dV1, 200);
    EXPECT_EQ(part.m_dI2, 10);
    EXPECT_EQ(part.m_dV2, 400);
    EXPECT_EQ(part.m_dInom, 10);  // follows --i2
    EXPECT_EQ(part.m_nUpturnExp, -3);
    EXPECT_EQ(part.m_dBulk, 5);
    EXPECT_EQ(part.m_dCap, -5);
    EXPECT_EQ(part.m_dLeadL, 2.2e-8);
    EXPECT_EQ(part.m_strComment, "*hand made");
    // The worked example's model, as written.
    const std::string bytes = ReadBytes("T.LIB");
    EXPECT_NE(bytes.find("B1 5 0 V = (ABS(V(2)-V(3)))*5.99E-001\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("? 14 : 14 - "), std::string::npos);
    EXPECT_NE(bytes.find("RON 3 4 2.00E+000\r\n"), std::string::npos);  // 5 % of 400 V / 10 A
}

TEST_F(AddTest, UpturnCurrentFollowsTheHighPointUnlessGiven)
{
    struct Case {
        std::vector<std::string> options;
        double inom;
    };
    // --inom wins whether it comes before or after --i2, and an explicit 0 counts as given, so it
    // must not fall back to the value of --i2.
    const Case cases[] = {
        {{}, 100},
        {{"--i2", "20"}, 20},
        {{"--i2", "20", "--inom", "7"}, 7},
        {{"--inom", "7", "--i2", "20"}, 7},
        {{"--inom", "0"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"add", "T.LIB"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args).status, 0);
        EXPECT_EQ(PartsOf("T.LIB").back().m_dInom, c.inom) << ::testing::PrintToString(c.options);
    }
}

TEST_F(AddTest, CommentGetsTheDialogRule)
{
    // Leading white space goes first, then a star is added unless one is there. Line breaks at the
    // front are therefore accepted, while one inside the text is refused, as in
    // BadInputChangesNothing.
    const std::pair<std::string, std::string> cases[] = {
        {"  hello", "*hello"},
        {"*as typed", "*as typed"},
        {" \t *star", "*star"},
        {"", "*"},
        {"\r\n\v\fx", "*x"},
        {"caf\xC3\xA9", "*caf\xE9"},  // UTF-8 on the command line, Latin-1 in the file
    };
    for (const auto& [given, stored] : cases) {
        // Without this the next add would append, and at(0) would still be the first case's part.
        std::filesystem::remove("T.LIB");
        ASSERT_EQ(Run({"add", "T.LIB", "--comment", given}).status, 0) << given;
        EXPECT_EQ(PartsOf("T.LIB").at(0).m_strComment, stored) << given;
    }
}

TEST_F(AddTest, SavingRecomputesEveryPart)
{
    // A block whose inputs were changed by hand: its model lines are stale until saved.
    std::string bytes = Fixture("default-part.lib");
    // Both texts are 21 characters long. Should the fixture no longer hold the pair, find gives
    // npos and replace throws, so the test cannot go on with unchanged input.
    bytes.replace(bytes.find("(1.00E+002,3.25E+002)"), 21, "(1.00E+001,4.00E+002)");
    WriteBytes("T.LIB", bytes);
    ASSERT_EQ(Run({"add", "T.LIB"}).status, 0);
    const std::string saved = ReadBytes("T.LIB");
    // Only the first block is searched: the part just added uses the defaults, so its block may
    // well hold the old figures.
    const std::string firstBlock = saved.substr(0, saved.find(".ENDS"));
    EXPECT_EQ(firstBlock.find("4.22E-002"), std::string::npos);
    EXPECT_NE(firstBlock.find("RON 3 4 4.00E-001"), std::string::npos);
}

TEST_F(AddTest, BadInputChangesNothing)
{
    ASSERT_EQ(Run({"add", "T.LIB", "--name", "one"}).status, 0);
    WriteBytes("BAD.LIB", "**********\n* MOV Library version 1.0\n**********\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"add", "T.LIB", "--i1", "abc"}, 1, "movlib: --i1: not a number: 'abc'\n"},
        {{"add", "T.LIB", "--v2", "2k"}, 1, "movlib: --v2: not a number: '2k'\n"},
        {{"add", "T.LIB", "--cap", "0x10"}, 1, "--cap: not a number"},
        {{"add", "T.LIB", "--lead", "inf"}, 1, "--lead: not a number"},
        {{"add", "T.LIB", "--v1", "nan"}, 1, "--v1: not a number"},
        {{"add", "T.LIB", "--inom", ""}, 1, "--inom: not a number"},
        {{"add", "T.LIB", "--i2", "1e"}, 1, "--i2: not a number"},
        {{"add", "T.LIB", "--bulk", "1e999"}, 1, "--bulk: out of range"},
        {{"add", "T.LIB", "--exp", "2.5"}, 1, "--exp: not an integer"},
        {{"add", "T.LIB", "--exp", "2147483648"}, 1, "--exp: out of range"},
        {{"add", "T.LIB", "--name", "a\nb"}, 1, "--name: must be a single line"},
        {{"add", "T.LIB", "--comment", "x\r\ny"}, 1, "--comment: must be a single line"},
        {{"add", "T.LIB", "--name", std::string(256, 'n')}, 1, "--name: longer than 255"},
        {{"add", "T.LIB", "--comment", "\xE2\x82\xAC"}, 1, "--comment: only Latin-1"},
        {{"add", "T.LIB", "--name", "M\xFCller"}, 1, "movlib: --name: not UTF-8 (byte 2 is 0xFC)"},  // a Latin-1 terminal
        {{"add", "BAD.LIB"}, 1, "movlib: BAD.LIB: Unexpected file format. Its lines end in LF alone"},
        {{"add", "nowhere/N.LIB"}, 1, "movlib: nowhere/N.LIB: No such file or directory\n"},
        {{"add", "."}, 1, "movlib: .: Is a directory\n"},
        {{"new", "T.LIB"}, 1, "movlib: T.LIB: File exists\n"},
        {{"add"}, 2, "movlib: LIB is required"},
        {{"add", "T.LIB", "--bogus", "1"}, 2, "movlib: "},
        {{"add", "T.LIB", "--i1"}, 2, "movlib: "},
        {{"frobnicate"}, 2, "movlib: "},
        {{}, 2, "movlib: "},
    };
    const auto before = Snapshot();
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(Snapshot(), before) << shown;
    }
}

TEST_F(AddTest, RefusesTextsThatDoNotReadBackUnlessForced)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--comment", "Bulk 2 %"}, "comment: holds \"Bulk\""},
        {{"--comment", "*see .ENDS"}, "comment: holds \".ENDS\""},
        {{"--name", "two words"}, "it would read back as \"two\""},
        {{"--name", ""}, "name: is empty; it would read back as \"1\""},
        {{"--name", "A.ENDSB"}, "name: holds \".ENDS\", which ends its block"},
        {{"--name", "X*SRCY"}, "name: holds \"*SRC\""},
    };
    for (const auto& [options, reason] : cases) {
        std::vector<std::string> args{"add", "T.LIB"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult refused = Run(args);
        EXPECT_EQ(refused.status, 1) << reason;
        EXPECT_NE(refused.err.find(reason), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("use --force"), std::string::npos) << refused.err;
        // The refusal has to come before the library is created, not just before the part is
        // stored.
        EXPECT_FALSE(std::filesystem::exists("T.LIB")) << reason;
    }
    // Forced, the parts are kept, and the library still reads back as many parts as it holds.
    for (const auto& [options, reason] : cases) {
        std::vector<std::string> args{"add", "F.LIB", "--force"};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(Run(args).status, 0) << reason;
    }
    EXPECT_EQ(PartsOf("F.LIB").size(), std::size(cases));
    // A forced text can change when read: "two words" is written in full but comes back as "two".
    // The bytes are therefore compared only after two resaves, from where they must stay the same.
    ASSERT_EQ(Run({"resave", "F.LIB"}).status, 0);
    ASSERT_EQ(Run({"resave", "F.LIB"}).status, 0);
    const std::string twice = ReadBytes("F.LIB");
    ASSERT_EQ(Run({"resave", "F.LIB"}).status, 0);
    EXPECT_EQ(ReadBytes("F.LIB"), twice);
    EXPECT_EQ(PartsOf("F.LIB").size(), std::size(cases));
}

// Kept as given, since the library holds Latin-1; but ngspice would refuse the library.
TEST_F(AddTest, WarnsOfANameSimulatorsCannotRead)
{
    // The two UTF-8 bytes become the single byte E9 in the file, while the warning shows UTF-8
    // again. A hex escape runs on over any hex digits that follow; here the "s" ends it.
    const RunResult result = Run({"add", "T.LIB", "--name", "R\xc3\xa9sistance"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "movlib: warning: part 'R\xc3\xa9sistance' holds '\xc3\xa9', which is not ASCII: ngspice "
                          "refuses a whole library holding such a name (\"UTF-8 syntax error\"), so none of its parts "
                          "can be simulated, in ngspice or in KiCad\n");
    EXPECT_NE(ReadBytes("T.LIB").find("\n.SUBCKT R\xe9sistance 1 7"), std::string::npos);
    EXPECT_EQ(Run({"add", "T.LIB", "--name", "Bob's_part"}).err, "");
}

// Warned, not refused: the part is stored, with the reason curve and check give.
TEST_F(AddTest, WarnsAboutUnusableValues)
{
    // Options left out keep the default part's values, with V2 at 325. A V1 of 321.75 is still
    // below that, but the model uses it as written, 3.22E+002, against V2 less the bulk share,
    // which is lower.
    const struct {
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {{"--v2", "1e9"}, "N is 0 (alpha is between -1 and 1)"},
        {{"--v1", "400"}, "N is negative (one point is above the other in current but below it in voltage)"},
        {{"--v1", "321.75"}, "N is negative (one point is above the other in current but below it in voltage)"},
        {{"--exp", "0"}, "the upturn exponent is not at least 1"},
        {{"--inom", "10"}, "I2 is at or beyond the model's limit of 64.7723 A"},
        {{"--bulk", "100"}, "the bulk share is not below 100 %"},
    };
    // Also gives the expected name: the library's title is T, so the part stored by the n-th case
    // is T_n.
    std::size_t added = 0;
    for (const auto& c : cases) {
        std::vector<std::string> args{"add", "T.LIB"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = Run(args);
        EXPECT_EQ(result.status, 0) << c.reason;
        ++added;
        EXPECT_EQ(result.err, fmt::format("movlib: warning: T_{}: no usable model: {}\n", added, c.reason));
        // With no part named, curve speaks of the newest one only; the exact comparison below
        // would fail if earlier unusable parts were reported too.
        const RunResult curve = Run({"curve", "T.LIB"});
        if (c.options[0] != "--inom") {  // curve still draws a part whose I2 lies beyond the limit
            EXPECT_EQ(curve.err, fmt::format("movlib: T_{}: no usable model: {}\n", added, c.reason));
        }
    }
    EXPECT_EQ(PartsOf("T.LIB").size(), added);
    // The warning concerns the part being added, so a default part adds quietly to a library full
    // of unusable ones.
    EXPECT_EQ(Run({"add", "T.LIB"}).err, "");
    // Even unusable parts keep the library readable.
    EXPECT_EQ(Run({"list", "T.LIB"}).status, 0);

    // Columns not given take the defaults, so FALLING has its V1 of 400 above V2. Import warns
    // about that row alone and still stores both.
    WriteBytes("in.csv", "name,v1\r\nGOOD,220\r\nFALLING,400\r\n");
    const RunResult imported = Run({"import", "in.csv", "I.LIB"});
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.err, "movlib: warning: FALLING: no usable model: N is negative (one point is above the other in "
                            "current but below it in voltage)\n");
    EXPECT_EQ(PartsOf("I.LIB").size(), 2u);
}

}  // namespace
