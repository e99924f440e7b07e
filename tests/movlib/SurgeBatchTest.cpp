// movlib surge over several parts: the same figures as each part run alone, a part that
// cannot run among them, shards, resumed results and merges, an interrupt.

#include "MovlibTestSupport.h"

#include "ChildProcess.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

#include <signal.h>

namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SurgeBatchTest : public MovlibTest {
protected:
    // Four invented parts: one that states ratings, one whose law ends far below the surge
    // (past the varistor end), a 1 kV class, and a 470 V class; optionally one that cannot
    // run (an upturn exponent below 1 has no simulation form) third.
    void MakeLibrary(bool withUnrunnable)
    {
        std::vector<std::vector<std::string>> adds{
            {"--name", "RATED-A", "--v1", "430", "--i2", "50", "--v2", "710", "--inom", "3000", "--vrms", "275",
             "--imax", "2000", "--wmax", "90", "--wmax-pulse", "2ms", "--pavg", "0.6", "--width-exp", "0.85"},
            {"--name", "LOWEND-B", "--v1", "220", "--i2", "10", "--v2", "325"},
            {"--name", "KILO-C", "--v1", "1000", "--i2", "50", "--v2", "1650", "--inom", "3000"},
            {"--name", "MID-D", "--v1", "470", "--i2", "50", "--v2", "775", "--inom", "3000"},
        };
        if (withUnrunnable)
            adds.insert(adds.begin() + 2, {"--name", "FLAT-X", "--exp", "0"});
        for (const auto& options : adds) {
            const RunResult add = Run(With({"add", "P.LIB"}, options));
            ASSERT_EQ(add.status, 0) << add.err;
        }
    }

    // A 1 kV combination wave on 230 V AC at three corners: every column of the readout.
    const std::vector<std::string> bench_{"--wave", "cwg", "--level", "1000", "--line", "230ac", "--corner-spread", "10"};
    std::vector<std::string> Surge(const std::vector<std::string>& more) const
    {
        return With(With({"surge", "P.LIB"}, bench_), more);
    }
};

// Every format of the batch carries each part's figures exactly as its run alone gives them.
TEST_F(SurgeBatchTest, EveryPartAsItRunsAlone)
{
    REQUIRE_NGSPICE();
    MakeLibrary(false);
    const std::vector<std::string> names{"RATED-A", "LOWEND-B", "KILO-C", "MID-D"};
    std::vector<RunResult> tables, jsons, csvs;
    for (const std::string& name : names) {
        tables.push_back(Run(Surge({"--name", name})));
        jsons.push_back(Run(Surge({"--name", name, "--format", "json"})));
        csvs.push_back(Run(Surge({"--name", name, "--format", "csv"})));
        ASSERT_EQ(tables.back().status, 0) << tables.back().err;
    }

    const RunResult table = Run(Surge({"--all"}));
    ASSERT_EQ(table.status, 0) << table.err;
    std::string joined, warnings;
    for (const RunResult& one : tables) {
        joined += (joined.empty() ? "" : "\n") + one.out;
        warnings += one.err;
    }
    EXPECT_EQ(table.out, joined);
    EXPECT_EQ(table.err, warnings + "movlib: 4 ran, 0 failed\n");
    EXPECT_NE(table.out.find("verdict, corner 1: "), std::string::npos) << "the rated part's verdicts";
    EXPECT_NE(warnings.find("LOWEND-B: the surge went past the varistor end"), std::string::npos) << warnings;

    // By name, in any order and any case: the library's order.
    const RunResult named = Run(Surge({"--name", "mid-d", "--name", "RATED-A", "--name", "KILO-C", "--name",
                                       "LOWEND-B", "--jobs", "1"}));
    EXPECT_EQ(named.out, joined);

    const RunResult json = Run(Surge({"--all", "--format", "json"}));
    ASSERT_EQ(json.status, 0) << json.err;
    const Json document = Json::parse(json.out);
    ASSERT_EQ(document.size(), 4u);
    for (std::size_t k = 0; k < names.size(); ++k) {
        Json object = document[k];
        EXPECT_TRUE(object["error"].is_null());
        object.erase("error");
        EXPECT_EQ(object, Json::parse(jsons[k].out)) << names[k];
    }

    const RunResult csv = Run(Surge({"--all", "--format", "csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 1 + 4 * 3u);
    const std::string header = Lines(csvs[0].out)[0];
    ASSERT_EQ(header.substr(0, 6), "scale,");
    EXPECT_EQ(rows[0], "part,wave,level,line,corner," + header.substr(6) + ",error");
    for (std::size_t k = 0; k < names.size(); ++k)
        for (std::size_t c = 1; c <= 3; ++c) {
            const std::string row = rows[1 + 3 * k + c - 1];
            const std::string alone = Lines(csvs[k].out)[c];
            EXPECT_EQ(row.substr(0, row.find(alone)), names[k] + ",cwg,1000,230ac,") << row;
            EXPECT_NE(row.find(alone), std::string::npos) << row;
            // Every row has every column; the error one empty.
            EXPECT_EQ(row.back(), ',') << row;
        }

    const RunResult jsonl = Run(Surge({"--all", "--format", "jsonl"}));
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    const std::vector<std::string> objects = Lines(jsonl.out);
    ASSERT_EQ(objects.size(), 4 * 3u);
    for (std::size_t k = 0; k < names.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c) {
            const Json row = Json::parse(objects[3 * k + c]);
            const Json corner = Json::parse(jsons[k].out)["corners"][c];
            EXPECT_EQ(row["part"], names[k]);
            EXPECT_EQ(row["wave"], "cwg");
            EXPECT_EQ(row["level"], 1000.0);
            EXPECT_EQ(row["line"], "230ac");
            EXPECT_EQ(row["corner"], corner["scale"]);
            EXPECT_EQ(row["clamp_v"], corner["clamp_v"]);
            EXPECT_EQ(row["energy_j"], corner["energy_j"]);
            EXPECT_EQ(row["steady"], corner["steady"]);
            EXPECT_TRUE(row["error"].is_null());
        }
}

TEST_F(SurgeBatchTest, APartThatCannotRunGetsItsRowAndTheOthersRun)
{
    REQUIRE_NGSPICE();
    MakeLibrary(true);
    const char* why = "the part is not in the simulation form: its upturn exponent 0 is below 1";
    const RunResult table = Run(Surge({"--all"}));
    EXPECT_EQ(table.status, 1);
    EXPECT_NE(table.out.find(fmt::format("part        FLAT-X\ncircuit     IEC 61000-4-5 combination wave")),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find(fmt::format("\n\nnot run: {}", why)), std::string::npos) << table.out;
    for (const char* other : {"part        RATED-A\n", "part        LOWEND-B\n", "part        KILO-C\n",
                              "part        MID-D\n"})
        EXPECT_NE(table.out.find(other), std::string::npos) << other;
    EXPECT_NE(table.err.find("movlib: 4 ran, 1 failed\n"), std::string::npos) << table.err;

    const RunResult csv = Run(Surge({"--all", "--format", "csv"}));
    EXPECT_EQ(csv.status, 1);
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 1 + 4 * 3 + 1u);
    const std::size_t columns = std::count(rows[0].begin(), rows[0].end(), ',');
    EXPECT_EQ(rows[7].substr(0, rows[7].find('"')), "FLAT-X,cwg,1000,230ac" + std::string(columns - 3, ','));
    EXPECT_NE(rows[7].find(why), std::string::npos);
    EXPECT_EQ(rows[8].substr(0, 7), "KILO-C,");

    const Json json = Json::parse(Run(Surge({"--all", "--format", "json"})).out);
    EXPECT_EQ(json[2]["name"], "FLAT-X");
    EXPECT_TRUE(json[2]["corners"].empty());
    EXPECT_NE(json[2]["error"].get<std::string>().find(why), std::string::npos);
    EXPECT_EQ(json[3]["corners"].size(), 3u);

    const std::vector<std::string> jsonl = Lines(Run(Surge({"--all", "--format", "jsonl"})).out);
    ASSERT_EQ(jsonl.size(), 4 * 3 + 1u);
    const Json failed = Json::parse(jsonl[6]);
    EXPECT_EQ(failed["part"], "FLAT-X");
    EXPECT_TRUE(failed["corner"].is_null());
    EXPECT_NE(failed["error"].get<std::string>().find(why), std::string::npos);
}

// Shards of a batch merge into the very bytes of the batch run whole, in every format.
TEST_F(SurgeBatchTest, ShardsMergeIntoTheReportOfOneBatch)
{
    REQUIRE_NGSPICE();
    MakeLibrary(true);
    for (const char* format : {"table", "csv", "json", "jsonl"}) {
        const RunResult whole = Run(Surge({"--all", "--format", format}));
        ASSERT_EQ(whole.status, 1) << whole.err;  // FLAT-X
        std::vector<std::string> merge{"merge", "--format", format};
        std::size_t lines = 0;
        for (int k = 1; k <= 3; ++k) {
            const std::string file = fmt::format("{}-{}.jsonl", format, k);
            const RunResult shard = Run(Surge({"--all", "--format", format, "--shard", fmt::format("{}/3", k),
                                               "--resume", file, "--jobs", "2"}));
            EXPECT_EQ(shard.status, k == 3 ? 1 : 0) << k << shard.err;  // FLAT-X is the third of five
            lines += Lines(ReadBytes(file)).size();
            merge.push_back(file);
        }
        EXPECT_EQ(lines, 5u) << "one line per part";
        const RunResult merged = Run(merge);
        EXPECT_EQ(merged.status, whole.status) << format;
        EXPECT_EQ(merged.out, whole.out) << format;
        EXPECT_EQ(merged.err, whole.err) << format;
        // A report that could not be written has no warnings and no summary, merged or not.
        for (const auto& args : {Surge({"--all", "--format", format}), merge}) {
            const RunResult full = RunWithFailingOutput(args);
            EXPECT_EQ(full.status, 1) << args[0];
            EXPECT_EQ(full.err, "movlib: write error on standard output\n") << args[0] << " " << format;
        }
        // Output that fails only at the closing "]" leaves no warnings and no summary either.
        if (std::string_view(format) == "json")
            for (const auto& args : {Surge({"--all", "--format", format}), merge}) {
                const RunResult cut = RunWithOutputRoom(args, whole.out.size() - 1);
                EXPECT_EQ(cut.status, 1) << args[0];
                EXPECT_EQ(cut.err, "movlib: write error on standard output\n") << args[0];
            }
    }
    const RunResult missing = Run({"merge", "table-1.jsonl", "table-3.jsonl"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("2 of 5 parts have no result (positions 2, 5)"), std::string::npos) << missing.err;
}

// A fast transient's burst figures (the pulses run, the burst's energy) and the pulses asked
// for survive the results file: its merge reads as the batch run whole.
TEST_F(SurgeBatchTest, BurstFiguresSurviveTheMerge)
{
    REQUIRE_NGSPICE();
    MakeLibrary(false);
    const std::vector<std::string> burst{"surge", "P.LIB", "--all", "--wave", "eft", "--level", "2000", "--pulses", "2"};
    for (const char* format : {"table", "csv", "json"}) {
        const RunResult whole = Run(With(burst, {"--format", format}));
        ASSERT_EQ(whole.status, 0) << whole.err;
        std::vector<std::string> merge{"merge", "--format", format};
        for (int k = 1; k <= 2; ++k) {
            const std::string file = fmt::format("eft-{}-{}.jsonl", format, k);
            ASSERT_EQ(Run(With(burst, {"--format", format, "--shard", fmt::format("{}/2", k), "--resume", file})).status, 0);
            merge.push_back(file);
        }
        const RunResult merged = Run(merge);
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.out, whole.out) << format;
    }
}

TEST_F(SurgeBatchTest, AStoppedBatchGoesOnWhereItStopped)
{
    REQUIRE_NGSPICE();
    MakeLibrary(true);
    const std::vector<std::string> batch = Surge({"--all", "--resume", "r.jsonl"});
    const RunResult first = Run(batch);
    ASSERT_EQ(first.status, 1) << first.err;
    const std::string file = ReadBytes("r.jsonl");
    ASSERT_EQ(Lines(file).size(), 5u);
    // A kill: two whole lines kept, the third cut in the middle.
    const std::size_t kept = file.find('\n', file.find('\n') + 1) + 1;
    WriteBytes("r.jsonl", file.substr(0, kept + 40));
    const RunResult again = Run(batch);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, first.out);
    EXPECT_NE(again.err.find("dropped a last line cut short (40 bytes)"), std::string::npos) << again.err;
    const std::string resumed = ReadBytes("r.jsonl");
    EXPECT_EQ(Lines(resumed).size(), 5u);
    EXPECT_EQ(resumed.substr(0, kept), file.substr(0, kept)) << "kept lines are not run again";
    // Everything there: nothing runs, the same report.
    const RunResult done = Run(batch);
    EXPECT_EQ(done.out, first.out);
    EXPECT_EQ(ReadBytes("r.jsonl"), resumed);
}

TEST_F(SurgeBatchTest, ResultsOfAnotherRunAreRefused)
{
    REQUIRE_NGSPICE();
    MakeLibrary(false);
    ASSERT_EQ(Run(Surge({"--all", "--shard", "1/2", "--resume", "a.jsonl"})).status, 0);
    ASSERT_EQ(Run({"check", "P.LIB", "--shard", "1/2", "--resume", "check.jsonl"}).status, 0);
    ASSERT_EQ(Run({"surge", "P.LIB", "--all", "--wave", "8/20", "--level", "100", "--resume", "b.jsonl"}).status, 0);
    // Lines edited by hand: a worst corner that is no corner, fields of other types.
    std::string edited = ReadBytes("a.jsonl");
    edited = edited.substr(0, edited.find('\n') + 1);
    const std::size_t worst = edited.find("\"worst_clamp\":");
    ASSERT_NE(worst, std::string::npos);
    WriteBytes("worst.jsonl", edited.substr(0, worst) + "\"worst_clamp\":7" + edited.substr(edited.find(',', worst)));
    WriteBytes("types.jsonl", std::regex_replace(edited, std::regex("\"(valid|past_end|rated|pass)\":(true|false)"), "\"$1\":5"));
    WriteBytes("movlib.jsonl", "{\"movlib\":5,\"run\":{}}\n");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"merge", "worst.jsonl"}, "worst.jsonl: result 1: no worst_clamp"},
        {{"merge", "types.jsonl"}, "parts have no result"},
        {{"merge", "movlib.jsonl"}, "movlib.jsonl: result 1: not a result of 'movlib check'"},
        {Surge({"--all", "--shard", "2/2", "--resume", "a.jsonl"}), "a.jsonl: result 1: of a part outside this shard"},
        {Surge({"--all", "--shard", "1/2", "--resume", "a.jsonl", "--phase", "30"}),
         "a.jsonl: result 1: made by a batch with other options or of another library"},
        {Surge({"--all", "--shard", "1/2", "--resume", "a.jsonl", "--count", "10"}), "made by a batch with other options"},
        {Surge({"--name", "RATED-A", "--name", "MID-D", "--shard", "1/2", "--resume", "a.jsonl"}),
         "made by a batch with other options"},
        {Surge({"--all", "--resume", "check.jsonl"}), "check.jsonl: result 1: not a result of a batch of 'movlib surge'"},
        {{"check", "P.LIB", "--resume", "a.jsonl"}, "a.jsonl: result 1: not a result of 'movlib check'"},
        {{"merge", "a.jsonl", "b.jsonl"}, "b.jsonl: result 1: made by another batch"},
        {{"merge", "a.jsonl"}, "2 of 4 parts have no result (positions 2, 4)"},
    };
    for (const auto& c : cases) {
        const std::string before = ReadBytes("a.jsonl");
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
        EXPECT_EQ(ReadBytes("a.jsonl"), before) << "a refused resume changes nothing";
    }
    // A part changed since its result was made.
    std::vector<CMovObj> parts = PartsOf("P.LIB");
    parts[0].m_dV1 = 431;
    std::string changed = kHeader;
    for (CMovObj& part : parts)
        part.Serialize(changed);
    WriteBytes("P.LIB", changed);
    const RunResult other = Run(Surge({"--all", "--shard", "1/2", "--resume", "a.jsonl"}));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("made from another version of part 'RATED-A'"), std::string::npos)
        << other.err;
}

TEST_F(SurgeBatchTest, WhatABatchDoesNotTakeIsRefusedBeforeAnyRun)
{
    MakeLibrary(false);
    const struct {
        std::vector<std::string> more;
        int status;
        const char* message;
    } cases[] = {
        {{"--all", "--samples", "10", "--corner-spread", "5"}, 1, "movlib: --samples: Monte Carlo runs one part; not with --all\n"},
        {{"--name", "MID-D", "--name", "KILO-C", "--waveform", "w.csv"}, 1,
         "movlib: --waveform: one part's waveforms; not with several --name\n"},
        {{"--name", "MID-D", "--shard", "1/2"}, 1, nullptr},
        {{"--resume", "r.jsonl"}, 1, nullptr},
        {{"--all", "--name", "MID-D"}, 2, nullptr},
        {{"--name", "MID-D", "--name", "NOPE"}, 1, "movlib: P.LIB: no part named 'NOPE'\n"},
        {{"--all", "--jobs", "0"}, 1, "movlib: --jobs: must be an integer from 1 to 1024: '0'\n"},
        {{"--all", "--shard", "4/3"}, 1, nullptr},
        {{"--all", "--format", "xml"}, 2, nullptr},
    };
    for (const auto& c : cases) {
        const RunResult result = Run(With({"surge", "P.LIB", "--wave", "cwg", "--level", "1000"}, c.more));
        EXPECT_EQ(result.status, c.status) << c.more.back();
        EXPECT_EQ(result.out, "") << c.more.back();
        if (c.message) {
            EXPECT_EQ(result.err, c.message);
        }
    }
    EXPECT_NE(Run({"surge", "P.LIB", "--wave", "cwg", "--level", "1000", "--resume", "r.jsonl"}).err.find(
                  "--resume: splits a batch (--all, or --name given more than once)"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("w.csv"));
    EXPECT_FALSE(std::filesystem::exists("r.jsonl"));
}

// A library of many parts, for runs that take a while.
void MakeManyParts(int count)
{
    std::string lib = kHeader;
    for (int k = 0; k < count; ++k) {
        CMovObj part;
        part.m_strName = fmt::format("MANY-{:03}", k + 1);
        part.m_dV1 = 300 + 5 * k;
        part.m_dV2 = 1.6 * part.m_dV1;
        part.m_dInom = 3000;
        part.Serialize(lib);
    }
    WriteBytes("MANY.LIB", lib);
}

// ngspice keeps the first of two parts of one name (capitals and small letters alike): the
// batch names each later one before its report, and by name runs the first.
TEST_F(SurgeBatchTest, PartsWithAnEarlierPartsNameAreNamed)
{
    REQUIRE_NGSPICE();
    for (const std::vector<std::string>& add : std::vector<std::vector<std::string>>{
             {"--name", "TWIN-A", "--v1", "430", "--i2", "50", "--v2", "710"},
             {"--name", "SOLO-B", "--v1", "470", "--i2", "50", "--v2", "775"},
             {"--name", "twin-a", "--v1", "220", "--i2", "50", "--v2", "360", "--inom", "3000", "--force"}})
        ASSERT_EQ(Run(With({"add", "P.LIB"}, add)).status, 0);
    const std::vector<std::string> wave{"--wave", "8/20", "--level", "100", "--format", "csv"};
    const std::string warning = "movlib: warning: P.LIB: part 3 'twin-a' has the name of part 1 ('TWIN-A'): ngspice "
                                "uses only the first part of a name";

    const RunResult all = Run(With({"surge", "P.LIB", "--all"}, wave));
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, warning + "\nmovlib: 3 ran, 0 failed\n");
    EXPECT_EQ(Lines(all.out).size(), 4u) << all.out;

    const RunResult named = Run(With({"surge", "P.LIB", "--name", "Twin-A", "--name", "SOLO-B"}, wave));
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, warning + ", which is the one run by name\nmovlib: 2 ran, 0 failed\n");
    const std::vector<std::string> rows = Lines(named.out);
    ASSERT_EQ(rows.size(), 3u) << named.out;
    EXPECT_EQ(rows[1].substr(0, 7), "TWIN-A,");
    EXPECT_EQ(rows[2].substr(0, 7), "SOLO-B,");
    // The first part's figures: the same as from a library without the later one.
    ASSERT_EQ(Run({"add", "TWO.LIB", "--name", "TWIN-A", "--v1", "430", "--i2", "50", "--v2", "710"}).status, 0);
    ASSERT_EQ(Run({"add", "TWO.LIB", "--name", "SOLO-B", "--v1", "470", "--i2", "50", "--v2", "775"}).status, 0);
    const RunResult two = Run(With({"surge", "TWO.LIB", "--all"}, wave));
    EXPECT_EQ(two.err, "movlib: 2 ran, 0 failed\n");
    EXPECT_EQ(named.out, two.out);

    // Past ten, how many in all and the first ten; said before a name is looked up.
    std::string lib = kHeader;
    for (int k = 0; k < 13; ++k) {
        CMovObj part;
        part.m_strName = k % 2 ? "ECHO" : "echo";
        part.Serialize(lib);
    }
    WriteBytes("ECHO.LIB", lib);
    const RunResult many = Run({"surge", "ECHO.LIB", "--name", "echo", "--name", "NONE", "--wave", "8/20", "--level",
                                "100"});
    EXPECT_EQ(many.status, 1);
    const std::vector<std::string> said = Lines(many.err);
    ASSERT_EQ(said.size(), 12u) << many.err;
    EXPECT_EQ(said[0], "movlib: warning: ECHO.LIB: 12 parts have the name of an earlier part; the first 10:");
    EXPECT_EQ(said[1], "movlib: warning: ECHO.LIB: part 2 'ECHO' has the name of part 1 ('echo'): ngspice uses only "
                       "the first part of a name, which is the one run by name");
    EXPECT_EQ(said[10].substr(0, 34), "movlib: warning: ECHO.LIB: part 11");
    EXPECT_EQ(said[11], "movlib: ECHO.LIB: no part named 'NONE'");
}

// SIGTERM ends the batch by the signal; what the results file holds is whole and resumes.
TEST_F(SurgeBatchTest, AnInterruptedBatchResumes)
{
    REQUIRE_NGSPICE();
    MakeManyParts(16);
    const std::vector<std::string> batch{"surge", "MANY.LIB", "--all",   "--wave",   "cwg", "--level",
                                         "1000",  "--line",   "230ac", "--resume", "r.jsonl"};
    const pid_t pid = SpawnMovlib(With(batch, {"--jobs", "2"}), {.path = "out.txt"}, {.path = "err.txt"});
    ASSERT_GT(pid, 0);
    for (int k = 0; k < 1000 && Lines(ReadBytes("r.jsonl")).size() < 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(ReadBytes("err.txt"), "movlib: interrupted; every simulator was stopped\n");
    const std::string file = ReadBytes("r.jsonl");
    const std::vector<std::string> kept = Lines(file);
    ASSERT_GE(kept.size(), 3u);
    ASSERT_LT(kept.size(), 16u) << "stopped before the end";
    EXPECT_EQ(file.back(), '\n');
    for (const std::string& line : kept)
        EXPECT_EQ(Json::parse(line)["failure"], "") << "a cancelled run is no result: " << line;

    const RunResult resumed = Run(batch);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(ReadBytes("r.jsonl").substr(0, file.size()), file);
    EXPECT_EQ(Lines(ReadBytes("r.jsonl")).size(), 16u);
    const RunResult whole = Run(std::vector<std::string>(batch.begin(), batch.end() - 2));
    EXPECT_EQ(resumed.out, whole.out);
}

// On a terminal a batch that takes longer than a second shows its progress on standard
// error, and clears it again.
TEST_F(SurgeBatchTest, ProgressOnATerminal)
{
    REQUIRE_NGSPICE();
    if (FindProgram("script").empty())
        GTEST_SKIP() << "script (bsdutils) is not installed";
    MakeManyParts(8);
    const std::string command = std::string(MOVLIB_BINARY) +
                                " surge MANY.LIB --all --wave cwg --level 1000 --line 230ac --jobs 1 --format csv > out.csv";
    ChildOptions options;
    options.workingDirectory = dir_.string();
    options.timeout = std::chrono::minutes(2);
    const ChildRun run = RunChild({FindProgram("script"), "-qefc", command, "/dev/null"}, "", options);
    ASSERT_EQ(run.outcome, ChildRun::Outcome::Exited) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("movlib: ran "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" of 8 parts"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\r\033[Kmovlib: 8 ran, 0 failed\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(Lines(ReadBytes("out.csv")).size(), 9u);
}

}  // namespace
