// What movlib answers to words that are not quite a command: the nearest command, help for
// one command, options that do not go together; and the exit status rule it keeps.

#include "MovlibTestSupport.h"

namespace {

using CommandLineTest = MovlibTest;

TEST_F(CommandLineTest, UnknownCommandsAndHelp)
{
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;  // the first line of standard error
    } cases[] = {
        {{"lst", "X.LIB"}, 2, "movlib: unknown command 'lst'; the nearest is 'list'"},
        {{"chek", "X.LIB"}, 2, "movlib: unknown command 'chek'; the nearest is 'check'"},
        {{"exp", "X.LIB"}, 2, "movlib: unknown command 'exp'; the nearest is 'export'"},
        {{"help", "addd"}, 2, "movlib: unknown command 'addd'; the nearest is 'add'"},
        {{"help", "add"}, 0, ""},
        {{"help"}, 0, ""},
    };
    for (const auto& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err) << c.args[0];
    }
    EXPECT_EQ(Run({"help", "add"}).out, Run({"add", "--help"}).out);
    EXPECT_EQ(Run({"help"}).out, Run({"--help"}).out);
    EXPECT_EQ(Run({"help", "help"}).out, Run({"--help"}).out);
    EXPECT_NE(Run({"help"}).out.find("The rule: 2 when the words do not make a command line"), std::string::npos);
}

// Help cut short by a full disk is a failure, as any other output is.
TEST_F(CommandLineTest, HelpThatCannotBeWrittenFails)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"help"}, {"help", "add"}, {"list", "--help"}, {"--version"}, {"lst"},
    };
    for (const auto& args : cases) {
        const pid_t pid = SpawnMovlib(args, {.path = "/dev/full"}, {.path = "err.txt"});
        ASSERT_GT(pid, 0);
        const int status = WaitStatus(pid);
        ASSERT_TRUE(WIFEXITED(status)) << args[0];
        if (args[0] == "lst") {
            // Nothing for standard output: the usage error stands.
            EXPECT_EQ(WEXITSTATUS(status), 2);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 1) << args.back();
        EXPECT_EQ(ReadBytes("err.txt"), "movlib: write error on standard output\n") << args.back();
    }
}

// 2 when the words do not fit together, 1 when a value in its place is refused.
TEST_F(CommandLineTest, ExitStatusRule)
{
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "EX1"}).status, 0);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;  // nullptr: CLI11's words
    } cases[] = {
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "1000", "--phase", "30"}, 2, nullptr},
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "1000", "--line", "24dc", "--phase", "30"}, 1,
         "movlib: --phase: only an AC line has a phase; --line is '24dc'\n"},
        {{"list", "P.LIB", "--format", "xml"}, 2, nullptr},
        {{"check", "P.LIB", "--format", "yaml"}, 2, nullptr},
        {{"curve", "P.LIB", "--points", "1"}, 1, "movlib: --points: must be an integer from 2 to 100000: '1'\n"},
        {{"curve", "P.LIB", "--from", "0"}, 1, "movlib: --from: must be a positive number of amperes: '0'\n"},
        {{"curve", "P.LIB", "--from", "1", "--to", "0.5"}, 1, "movlib: --from 1 A lies above --to 0.5 A\n"},
        {{"curve", "P.LIB", "--from", "2000"}, 1, "movlib: --from 2000 A lies above 10 x I2 (1000 A); give --to\n"},
        {{"curve", "P.LIB", "--from", "700", "--to", "800"}, 1,
         "movlib: --from 700 A is at or beyond the law's limit of 647.723 A, where it has no solution\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.back();
        EXPECT_EQ(result.out, "") << c.args.back();
        if (c.err) {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

// --from and --to reach the currents below I1/100, where the leakage at a line's peak lies;
// equal, they give the one point.
TEST_F(CommandLineTest, CurveOverAChosenRange)
{
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "EX1"}).status, 0);
    const RunResult range = Run({"curve", "P.LIB", "--from", "1e-6", "--to", "1e-3", "--points", "4", "--format", "csv"});
    ASSERT_EQ(range.status, 0) << range.err;
    // Log-spaced: 1e-6, 1e-5, 1e-4, 1e-3, then the two data-sheet points.
    std::istringstream rows(range.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(rows, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u) << range.out;
    EXPECT_EQ(lines[1].substr(0, 12), "model,1e-06,");
    EXPECT_EQ(lines[2].substr(0, 12), "model,1e-05,");
    EXPECT_EQ(lines[4].substr(0, 12), "model,0.001,");
    // At I1 the model gives the readout's V(I1).
    EXPECT_NEAR(std::stod(lines[4].substr(12)), 219.458, 1e-3);

    const RunResult one = Run({"curve", "P.LIB", "--from", "1e-3", "--to", "1e-3", "--format", "json"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("\"points\": [[0.001, 219.45"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("]]}"), std::string::npos) << one.out;
}

}  // namespace
