// A check split into shards, resumed from its results files and merged: the same report as
// one check of the whole library.

#include "MovlibTestSupport.h"

#include <filesystem>

namespace {

class ShardTest : public MovlibTest {
protected:
    // Seven parts: six that pass and one (FAR) whose model is far from its data sheet, so
    // that --max-deviation fails it; two of them made far apart in voltage.
    void SetUp() override
    {
        MovlibTest::SetUp();
        const std::vector<std::vector<std::string>> adds{
            {"--name", "SH1"},
            {"--name", "SH2", "--v1", "200", "--i2", "10", "--v2", "400", "--bulk", "5"},
            {"--name", "SH3", "--v1", "18", "--i2", "5", "--v2", "36"},
            {"--name", "FAR", "--v1", "100", "--i2", "100", "--v2", "110", "--inom", "1", "--exp", "3"},
            {"--name", "SH5", "--v1", "1000", "--i2", "50", "--v2", "1650"},
            {"--name", "SH6", "--v1", "470", "--i2", "50", "--v2", "775"},
            {"--name", "SH7", "--v1", "56", "--i2", "10", "--v2", "100"},
        };
        for (const auto& options : adds) {
            std::vector<std::string> args{"add", "P.LIB"};
            args.insert(args.end(), options.begin(), options.end());
            const RunResult add = Run(args);
            ASSERT_EQ(add.status, 0) << add.err;
        }
    }

    static std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
    {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    static std::size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }
};

TEST_F(ShardTest, MergedShardsGiveTheReportOfOneCheck)
{
    const std::vector<std::string> check{"check", "P.LIB", "--max-deviation", "5", "--jobs", "2"};
    const RunResult whole = Run(check);
    ASSERT_EQ(whole.status, 1) << whole.err;  // FAR fails
    ASSERT_NE(whole.out.find("FAR "), std::string::npos);
    for (const int shards : {1, 3, 7, 10}) {
        std::vector<std::string> merge{"merge"};
        std::size_t lines = 0;
        for (int k = 1; k <= shards; ++k) {
            const std::string file = "shard-" + std::to_string(k) + ".jsonl";
            std::filesystem::remove(file);
            const RunResult part = Run(With(check, {"--shard", std::to_string(k) + "/" + std::to_string(shards),
                                                    "--resume", file}));
            EXPECT_LE(part.status, 1) << part.err;
            lines += Lines(ReadBytes(file));
            merge.push_back(file);
        }
        EXPECT_EQ(lines, 7u) << shards << " shards: one line per part";
        const RunResult merged = Run(merge);
        EXPECT_EQ(merged.status, whole.status) << shards;
        EXPECT_EQ(merged.out, whole.out) << shards;
        EXPECT_EQ(merged.err, whole.err) << shards;
        // Every format of check, from the same files.
        for (const char* format : {"csv", "json", "jsonl"}) {
            const RunResult direct = Run(With(check, {"--format", format}));
            std::vector<std::string> formatted = merge;
            formatted.insert(formatted.begin() + 1, {"--format", format});
            const RunResult joined = Run(formatted);
            EXPECT_EQ(joined.out, direct.out) << format;
            EXPECT_EQ(joined.status, direct.status) << format;
            // Output that fails only at the closing "]" leaves no summary either.
            if (std::string_view(format) == "json")
                for (const auto& args : {With(check, {"--format", format}), formatted}) {
                    const RunResult cut = RunWithOutputRoom(args, direct.out.size() - 1);
                    EXPECT_EQ(cut.out, direct.out.substr(0, direct.out.size() - 1)) << args[0];
                    EXPECT_EQ(cut.status, 1) << args[0];
                    EXPECT_EQ(cut.err, "movlib: write error on standard output\n") << args[0];
                }
        }
        // A report that could not be written has no summary, merged or not.
        for (const auto& args : {check, merge}) {
            const RunResult full = RunWithFailingOutput(args);
            EXPECT_EQ(full.status, 1) << args[0];
            EXPECT_EQ(full.err, "movlib: write error on standard output\n") << args[0];
        }
    }
}

TEST_F(ShardTest, AStoppedShardGoesOnWhereItStopped)
{
    const std::vector<std::string> shard{"check", "P.LIB", "--shard", "1/2", "--resume", "r.jsonl"};
    const RunResult first = Run(shard);
    ASSERT_EQ(first.status, 0) << first.err;  // SH1, SH3, SH5, SH7
    const std::string file = ReadBytes("r.jsonl");
    ASSERT_EQ(Lines(file), 4u);
    // A kill: one whole line kept, the second cut in the middle.
    const std::size_t firstEnd = file.find('\n') + 1;
    WriteBytes("r.jsonl", file.substr(0, firstEnd + 40));
    const RunResult again = Run(shard);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_NE(again.err.find("dropped a last line cut short (40 bytes)"), std::string::npos) << again.err;
    EXPECT_EQ(Lines(ReadBytes("r.jsonl")), 4u);
    EXPECT_EQ(ReadBytes("r.jsonl").substr(0, firstEnd), file.substr(0, firstEnd)) << "kept lines are not run again";
    // Everything there: nothing runs, the same lines print.
    const RunResult done = Run(shard);
    EXPECT_EQ(done.out, first.out);
    EXPECT_EQ(ReadBytes("r.jsonl").size(), ReadBytes("r.jsonl").size());
    EXPECT_EQ(Lines(ReadBytes("r.jsonl")), 4u);
}

TEST_F(ShardTest, ResultsOfAnotherCheckAreRefused)
{
    ASSERT_EQ(Run({"check", "P.LIB", "--shard", "1/2", "--resume", "a.jsonl"}).status, 0);
    ASSERT_EQ(Run({"check", "P.LIB", "--shard", "2/2", "--resume", "b.jsonl", "--max-deviation", "5"}).status, 1);
    WriteBytes("junk.jsonl", "{\"movlib\":\"check\"}\nnot json\n");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"check", "P.LIB", "--shard", "0/2"}, "--shard: must be K/N"},
        {{"check", "P.LIB", "--shard", "3/2"}, "--shard: must be K/N"},
        {{"check", "P.LIB", "--shard", "1/0"}, "--shard: must be K/N"},
        {{"check", "P.LIB", "--shard", "one/2"}, "--shard: must be K/N"},
        {{"check", "P.LIB", "--shard", "2/2", "--resume", "a.jsonl"}, "of a part outside this shard"},
        {{"check", "P.LIB", "--shard", "1/2", "--resume", "a.jsonl", "--tolerance", "2"},
         "made by a check with other options"},
        {{"check", "P.LIB", "--resume", "junk.jsonl"}, "junk.jsonl:2: not a line of movlib's results"},
        {{"merge", "a.jsonl"}, "3 of 7 parts have no result (positions 2, 4, 6)"},
        {{"merge", "a.jsonl", "b.jsonl"}, "b.jsonl: result 1: made by another check"},
        {{"merge", "junk.jsonl"}, "junk.jsonl:2: not a line of movlib's results"},
        {{"merge", "missing.jsonl"}, "missing.jsonl: No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string before = ReadBytes("a.jsonl");
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, 1) << c.args.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args.back() << ": " << result.err;
        EXPECT_EQ(ReadBytes("a.jsonl"), before) << "a refused resume changes nothing";
    }
    // A part changed since its result was made.
    ASSERT_EQ(Run({"add", "P.LIB", "--name", "SH8"}).status, 0);
    const RunResult changed = Run({"check", "P.LIB", "--shard", "1/2", "--resume", "a.jsonl"});
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find("made by a check with other options or of another library"), std::string::npos)
        << changed.err;
}

}  // namespace
