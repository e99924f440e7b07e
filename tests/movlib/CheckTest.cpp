// movlib curve shows the model curve of one part; movlib check runs every part in ngspice.

#include "MovlibTestSupport.h"

#include "ChildProcess.h"
#include "SurgeWaves.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <signal.h>

namespace {

class CheckTest : public MovlibTest {
protected:
    // The two worked examples, an 18 V and a 1 kV part; and optionally one more.
    void MakeLibrary(const std::string& lib, const std::vector<std::vector<std::string>>& extra = {})
    {
        // The order of this list is the order in the library, and tests rely on it: KV1 is last,
        // so curve without --name shows it, and the result tables are compared row by row against
        // the same order.
        std::vector<std::vector<std::string>> adds{
            {"--name", "EX1"},
            {"--name", "EX2", "--v1", "200", "--i2", "10", "--v2", "400", "--bulk", "5"},
            {"--name", "LV18", "--v1", "18", "--i2", "5", "--v2", "36"},
            {"--name", "KV1", "--v1", "1000", "--i2", "50", "--v2", "1650"},
        };
        adds.insert(adds.begin() + 2, extra.begin(), extra.end());
        for (const auto& options : adds) {
            std::vector<std::string> args{"add", lib};
            args.insert(args.end(), options.begin(), options.end());
            const RunResult add = Run(args);
            // ASSERT_EQ in a helper returns from the helper alone, not from the calling test.
            // After a failed add the test goes on with a shorter library, so read the first
            // failure in the log first.
            ASSERT_EQ(add.status, 0) << add.err;
        }
    }

    // BIG.LIB: the four parts of MakeLibrary, copies times over, each copy's names their own
    // (EX1, EX1_2, ...), as ngspice would use only the first part of a name.
    void MakeBigLibrary(int copies)
    {
        MakeLibrary("P.LIB");
        std::string lib = kHeader;
        const std::string blocks = ReadBytes("P.LIB").substr(kHeader.size());
        for (int k = 0; k < copies; ++k) {
            std::string copy = blocks;
            for (std::size_t at = copy.find(".SUBCKT "); k > 0 && at != std::string::npos;
                 at = copy.find(".SUBCKT ", at + 1)) {
                const std::size_t end = copy.find(' ', at + 8);
                copy.insert(end, "_" + std::to_string(k + 1));
            }
            lib += copy;
        }
        WriteBytes("BIG.LIB", lib);
    }

    // Each command ends with its status and message (none to compare: a usage error) and
    // prints nothing on standard output.
    struct Refusal {
        std::vector<std::string> args;
        int status;
        // With nullptr the text on standard error is not compared, but the status and the empty
        // standard output still are. One surge case uses it with status 1 as well.
        const char* message;
    };
    static void ExpectRefusals(const std::vector<Refusal>& cases)
    {
        for (const Refusal& c : cases) {
            const RunResult result = Run(c.args);
            // The last argument labels the failure, as it is the one that tells most cases of a
            // list apart.
            EXPECT_EQ(result.status, c.status) << c.args.back();
            EXPECT_EQ(result.out, "") << c.args.back();
            if (c.message) {
                EXPECT_EQ(result.err, c.message);
            }
        }
    }

    // Splits at LF. A final LF adds no empty line, so the size is the number of printed lines,
    // while a last line without LF still counts. A CR would stay in the line.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(CheckTest, CurveOfTheLastOrTheNamedPart)
{
    MakeLibrary("P.LIB");
    const RunResult last = Run({"curve", "P.LIB", "--points", "7"});
    ASSERT_EQ(last.status, 0) << last.err;
    const std::vector<std::string> lines = Lines(last.out);
    ASSERT_EQ(lines.size(), 8u + 7u);
    EXPECT_EQ(lines[0], "part     KV1");
    EXPECT_EQ(lines[1], "N        22 (alpha 22.0486)");
    EXPECT_EQ(lines[2], "V(I1)    1000.23 V at I1 = 0.001 A: +0.023 % from V1 = 1000 V");
    EXPECT_EQ(lines[4], "limit    284.521 A (from there on the law has no solution)");

    const RunResult named = Run({"curve", "P.LIB", "--name", "EX1", "--points", "3"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.out.find("V(I1)    219.458 V at I1 = 0.001 A: -0.246 % from V1 = 220 V\n"), std::string::npos);
    EXPECT_NE(named.out.find("V(I2)    325.372 V at I2 = 100 A: +0.115 % from V2 = 325 V\n"), std::string::npos);
    EXPECT_NE(named.out.find("\nend      267.725 A at 446.248 V (above it alpha is below 1: the law no longer "
                             "describes a varistor)\n"),
              std::string::npos);

    const RunResult csv = Run({"curve", "P.LIB", "--name", "EX1", "--points", "4", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = Lines(csv.out);
    // The window's CSV: a series column, LF line ends, the data-sheet points after the model's.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], "series,current_A,voltage_V");
    EXPECT_EQ(rows[1].substr(0, rows[1].find(',', 6)), "model,1e-05");
    // The last point sits just below the limit, where the voltage runs away.
    EXPECT_NEAR(std::stod(rows[4].substr(6)), 100 * (1 + std::sqrt(30.0)), 1e-3);
    EXPECT_EQ(rows[5], "datasheet,0.001,220");
    EXPECT_EQ(rows[6], "datasheet,100,325");
    EXPECT_EQ(csv.out.find('\r'), std::string::npos);

    const RunResult json = Run({"curve", "P.LIB", "--name", "EX2", "--points", "2", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.substr(0, 32), "{\"name\": \"EX2\", \"n\": 14, \"alpha\"");
    // RON takes the 5 % bulk share, so the model meets V2 within the written digits.
    EXPECT_NE(json.out.find("\"v_at_i2\": 399.94088812995"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"deviation_i2\": -0.01477"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"points\": [[1e-05, 141.48"), std::string::npos) << json.out;
}

TEST_F(CheckTest, CurveRefusesWhatItCannotShow)
{
    ASSERT_EQ(Run({"new", "EMPTY.LIB"}).status, 0);
    // add accepts this part with status 0; it is curve that refuses it. A V2 of 1e9 against the
    // default V1 makes alpha smaller than 1, and N then becomes 0.
    ASSERT_EQ(Run({"add", "FLAT.LIB", "--name", "FLAT", "--v2", "1e9"}).status, 0);
    MakeLibrary("P.LIB");
    // Status 1 is for a command that was understood but could not be done, and 2 for a usage
    // error. The number of points is tested with an integer below the range and with text that is
    // no integer; both get the same message.
    ExpectRefusals({
        {{"curve", "EMPTY.LIB"}, 1, "movlib: EMPTY.LIB: holds no parts\n"},
        {{"curve", "P.LIB", "--name", "NOPE"}, 1, "movlib: P.LIB: no part named 'NOPE'\n"},
        {{"curve", "FLAT.LIB"}, 1, "movlib: FLAT: no usable model: N is 0 (alpha is between -1 and 1)\n"},
        {{"curve", "P.LIB", "--points", "1"}, 1, "movlib: --points: must be an integer from 2 to 100000: '1'\n"},
        {{"curve", "P.LIB", "--points", "ten"}, 1, "movlib: --points: must be an integer from 2 to 100000: 'ten'\n"},
        {{"curve", "MISSING.LIB"}, 1, "movlib: MISSING.LIB: No such file or directory\n"},
        {{"curve", "P.LIB", "--format", "xml"}, 2, nullptr},
    });
}

TEST_F(CheckTest, GoodLibraryPasses)
{
    REQUIRE_NGSPICE();
    MakeLibrary("GOOD.LIB");
    const RunResult check = RunBinary({"check", "GOOD.LIB", "--surge"});
    EXPECT_EQ(check.status, 0) << check.err;
    // No progress line: standard error is a file here; the summary even though all pass.
    EXPECT_EQ(check.err, "movlib: 4 passed, 0 failed\n");
    const std::vector<std::string> lines = Lines(check.out);
    ASSERT_EQ(lines.size(), 5u) << check.out;
    EXPECT_EQ(lines[0].substr(0, 4), "part");
    EXPECT_NE(lines[0].find("clamp V"), std::string::npos);
    EXPECT_NE(lines[0].find("energy J"), std::string::npos);
    const char* names[] = {"EX1", "EX2", "LV18", "KV1"};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(lines[k + 1].substr(0, std::strlen(names[k])), names[k]);
        EXPECT_EQ(lines[k + 1].substr(lines[k + 1].size() - 4), "pass") << lines[k + 1];
    }
    // The default part: model and simulation at I1 and I2, the limit, clamp and energy.
    for (const char* cell : {" 219.458 ", " -0.246 ", " 325.372 ", " +0.115 ", " 325.373 ", " 647.723 ", " 0.5566"})
        EXPECT_NE(lines[1].find(cell), std::string::npos) << cell << " in " << lines[1];
}

// Runs share ngspice processes unless MOV_NGSPICE_PER_RUN says otherwise: check and surge
// with corners give the same bytes either way.
TEST_F(CheckTest, OneProcessPerRunGivesTheSameReport)
{
    REQUIRE_NGSPICE();
    MakeLibrary("GOOD.LIB", {{"--name", "UP25", "--inom", "25"}});
    const std::vector<std::vector<std::string>> commands{
        {"check", "GOOD.LIB", "--surge", "--format", "csv", "--jobs", "3"},
        {"check", "GOOD.LIB", "--surge-peak", "300", "--format", "json", "--jobs", "1"},
        {"surge", "GOOD.LIB", "--name", "EX2", "--wave", "cwg", "--level", "2000", "--line", "230ac",
         "--corner-spread", "10", "--format", "json"},
        {"surge", "GOOD.LIB", "--name", "LV18", "--wave", "8/20", "--level", "50", "--corner-spread", "5",
         "--waveform", "-"},
    };
    for (const auto& command : commands) {
        ::setenv("MOV_NGSPICE_PER_RUN", "1", 1);
        const RunResult alone = RunBinary(command);
        ::unsetenv("MOV_NGSPICE_PER_RUN");
        const RunResult shared = RunBinary(command);
        EXPECT_EQ(alone.status, shared.status) << command[0];
        EXPECT_GT(alone.out.size(), 100u) << alone.err;
        EXPECT_TRUE(shared.out == alone.out) << shared.out.substr(0, 600) << "\nalone:\n" << alone.out.substr(0, 600);
        EXPECT_EQ(shared.err, alone.err);
    }
}

// csv, json and jsonl carry the table's figures and verdicts, one record per part in library
// order; the old spelling of --sim-tolerance still works.
TEST_F(CheckTest, MachineReadableResults)
{
    REQUIRE_NGSPICE();
    MakeLibrary("P.LIB", {{"--name", "MOV,2"}});
    const RunResult table = Run({"check", "P.LIB"});
    const RunResult csv = Run({"check", "P.LIB", "--format", "csv"});
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.err, "movlib: 4 passed, 1 failed\n");
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 6u) << csv.out;
    EXPECT_EQ(rows[0], "name,v_at_i1,deviation_i1,sim_v_at_i1,v_at_i2,deviation_i2,sim_v_at_i2,sim_deviation,limit,"
                       "result,reason\r");
    // The default part's figures as the table shows them (219.458, -0.246, ... 647.723).
    EXPECT_EQ(rows[1].substr(0, 4), "EX1,");
    EXPECT_NEAR(std::stod(rows[1].substr(4)), 219.458, 1e-3);
    EXPECT_NE(rows[1].find(",647.72"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[1].substr(rows[1].size() - 7), ",pass,\r");
    // A name holding the separator is quoted; the failed part has no simulated figures.
    EXPECT_EQ(rows[3].substr(0, 8), "\"MOV,2\",");
    EXPECT_NE(rows[3].find(",,"), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find(",fail,\"not run: the name holds ','"), std::string::npos) << rows[3];

    const RunResult json = Run({"check", "P.LIB", "--format", "json", "--name", "EX1", "--name", "MOV,2"});
    EXPECT_EQ(json.status, 1);
    const std::vector<std::string> objects = Lines(json.out);
    ASSERT_EQ(objects.size(), 4u) << json.out;
    EXPECT_EQ(objects[0], "[");
    EXPECT_EQ(objects[1].substr(0, 35), "  {\"name\": \"EX1\", \"v_at_i1\": 219.45");
    EXPECT_EQ(objects[1].substr(objects[1].size() - 30), "\"pass\": true, \"reason\": null},");
    EXPECT_NE(objects[2].find("\"sim_v_at_i1\": null"), std::string::npos) << objects[2];
    EXPECT_NE(objects[2].find("\"pass\": false, \"reason\": \"not run: the name holds ','"),
              std::string::npos)
        << objects[2];
    EXPECT_EQ(objects[3], "]");

    const RunResult jsonl =
        Run({"check", "P.LIB", "--format", "jsonl", "--name", "EX1", "--surge", "--tolerance", "0.5"});
    EXPECT_EQ(jsonl.status, 0) << jsonl.err;
    ASSERT_EQ(Lines(jsonl.out).size(), 1u) << jsonl.out;
    EXPECT_EQ(jsonl.out.front(), '{');
    EXPECT_NE(jsonl.out.find("\"clamp_v\": 325.37"), std::string::npos) << jsonl.out;
    EXPECT_NE(jsonl.out.find("\"energy_j\": 0.5566"), std::string::npos) << jsonl.out;

    // An empty library passes, as a document with nothing in it.
    ASSERT_EQ(Run({"new", "EMPTY.LIB"}).status, 0);
    EXPECT_EQ(Run({"check", "EMPTY.LIB", "--format", "json"}).out, "[]\n");
    EXPECT_EQ(Lines(Run({"check", "EMPTY.LIB", "--format", "csv"}).out).size(), 1u);
    EXPECT_EQ(table.out.substr(0, 4), "part");
}

TEST_F(CheckTest, PartNgspiceCannotRunFailsWithItsMessage)
{
    REQUIRE_NGSPICE();
    MakeLibrary("MIXED.LIB", {{"--name", "MOV,2"}});
    const RunResult check = Run({"check", "MIXED.LIB", "--jobs", "3"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "movlib: 4 passed, 1 failed\n");
    const std::vector<std::string> lines = Lines(check.out);
    ASSERT_EQ(lines.size(), 6u) << check.out;
    // Library order, whatever order the runs end in.
    const char* names[] = {"EX1", "EX2", "MOV,2", "LV18", "KV1"};
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(lines[k + 1].substr(0, std::strlen(names[k])), names[k]);
    EXPECT_NE(lines[3].find("FAIL: not run: the name holds ',', which ngspice reads as a separator"),
              std::string::npos)
        << lines[3];
    EXPECT_EQ(lines[4].substr(lines[4].size() - 4), "pass");

    // --name picks parts; the good ones pass alone.
    const RunResult good = Run({"check", "MIXED.LIB", "--name", "KV1", "--name", "EX1"});
    EXPECT_EQ(good.status, 0) << good.err;
    ASSERT_EQ(Lines(good.out).size(), 3u);
    EXPECT_EQ(Lines(good.out)[1].substr(0, 3), "EX1");
}

// ngspice refuses a whole library at a name that is not ASCII; check names that part, runs
// the others, and says the library is broken even when that part is not among those checked.
TEST_F(CheckTest, NameNgspiceCannotReadIsNamed)
{
    REQUIRE_NGSPICE();
    MakeLibrary("NAMES.LIB", {{"--name", "M\xc3\xbcLLER"}});
    const std::string warning = "movlib: warning: NAMES.LIB: part 'M\xc3\xbcLLER' breaks the library: no part of it "
                                "can be simulated in ngspice or KiCad while that name holds a character that is not "
                                "ASCII\n";
    const RunResult check = Run({"check", "NAMES.LIB"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, warning + "movlib: 4 passed, 1 failed\n");
    const std::vector<std::string> lines = Lines(check.out);
    ASSERT_EQ(lines.size(), 6u) << check.out;
    EXPECT_NE(lines[3].find("FAIL: not run: the name holds '\xc3\xbc', which is not ASCII"), std::string::npos)
        << lines[3];
    for (const std::size_t k : {1, 2, 4, 5})
        EXPECT_EQ(lines[k].substr(lines[k].size() - 4), "pass") << lines[k];

    const RunResult one = Run({"check", "NAMES.LIB", "--name", "EX1"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, warning + "movlib: 1 passed, 0 failed\n");

    // What the warning rests on: ngspice itself, asked for a good part of that library.
    std::ofstream("deck.cir") << "* a good part of NAMES.LIB\n.include NAMES.LIB\nV1 in 0 DC 220\nX1 in 0 EX1\n"
                                 ".control\nop\nprint -i(v1)\nquit\n.endc\n.end\n";
    EXPECT_NE(RunNgspice(std::filesystem::absolute("deck.cir"), "deck.log"), 0);
    const std::string log = ReadBytes("deck.log");
    EXPECT_NE(log.find("UTF-8 syntax error"), std::string::npos) << log;
}

// check fails what add warns about, with the same words.
TEST_F(CheckTest, UnusablePartsFailWithAddsReason)
{
    REQUIRE_NGSPICE();
    // Holds the reason add gave for each part, in the order of adding, which is also the order of
    // the lines check prints.
    std::vector<std::string> warnings;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--name", "FLAT", "--v2", "1e9"}, {"--name", "SHORT", "--inom", "10"}}) {
        std::vector<std::string> args{"add", "U.LIB"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult add = Run(args);
        ASSERT_EQ(add.status, 0) << add.err;
        // "movlib: warning: NAME: no usable model: ...\n" gives the reason.
        const std::size_t from = add.err.find("no usable model");
        ASSERT_NE(from, std::string::npos) << add.err;
        // The length leaves out the final line feed: the text runs from the reason to the
        // character before the last.
        warnings.push_back(add.err.substr(from, add.err.size() - 1 - from));
    }
    const RunResult check = Run({"check", "U.LIB"});
    EXPECT_EQ(check.status, 1);
    const std::vector<std::string> lines = Lines(check.out);
    ASSERT_EQ(lines.size(), 3u) << check.out;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string& line = lines[k + 1];
        // "FAIL: " has six characters, and what follows up to the end of the line must equal the
        // stored reason. Comparing the whole rest, not searching in it, also catches words added
        // after the reason.
        EXPECT_EQ(line.substr(line.find("FAIL: ") + 6), warnings[k]) << line;
    }
    // Setting Inom to 10 A gives a limit of 10 * (1 + sqrt(30)) = 64.7723 A, which is below the
    // default I2 of 100 A.
    EXPECT_EQ(warnings[1], "no usable model: I2 is at or beyond the model's limit of 64.7723 A");
}

TEST_F(CheckTest, LimitsDecidePassOrFail)
{
    REQUIRE_NGSPICE();
    MakeLibrary("P.LIB");
    const struct {
        std::vector<std::string> options;
        int status;
        const char* failing;  // the reason of EX2's line, or nullptr when it passes
    } cases[] = {
        {{"--max-deviation", "5"}, 0, nullptr},
        {{"--max-deviation", "1"}, 1, "FAIL: the model is -1.61 % from V1 (at most 1 %)"},
        {{"--tolerance", "0"}, 1, "FAIL: ngspice differs from the model curve by"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"check", "P.LIB", "--name", "EX2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult check = Run(args);
        EXPECT_EQ(check.status, c.status) << c.options[0] << check.err;
        const std::vector<std::string> lines = Lines(check.out);
        ASSERT_EQ(lines.size(), 2u);
        if (c.failing) {
            EXPECT_NE(lines[1].find(c.failing), std::string::npos) << lines[1];
        } else {
            EXPECT_EQ(lines[1].substr(lines[1].size() - 4), "pass");
        }
    }
}

// --surge-peak drives any peak through the simulation form and fails a part it takes past
// the varistor end, saying when and what to do.
TEST_F(CheckTest, SurgePeakFailsAPartPastTheVaristorEnd)
{
    REQUIRE_NGSPICE();
    MakeLibrary("P.LIB");
    const RunResult below = Run({"check", "P.LIB", "--name", "EX1", "--surge-peak", "200"});
    EXPECT_EQ(below.status, 0) << below.err;
    ASSERT_EQ(Lines(below.out).size(), 2u);
    EXPECT_NE(Lines(below.out)[0].find("clamp V"), std::string::npos);
    EXPECT_EQ(Lines(below.out)[1].substr(Lines(below.out)[1].size() - 4), "pass");

    const RunResult past = Run({"check", "P.LIB", "--name", "EX1", "--name", "LV18", "--surge-peak", "300"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "movlib: 0 passed, 2 failed\n");
    for (const std::string& line : {Lines(past.out)[1], Lines(past.out)[2]}) {
        EXPECT_NE(line.find("FAIL: the 300 A surge went past the varistor end ("), std::string::npos) << line;
        EXPECT_NE(line.find("set Inom to the data sheet's upturn current"), std::string::npos) << line;
    }
    ExpectRefusals({{{"check", "P.LIB", "--surge-peak", "0"}, 1,
                     "movlib: --surge-peak: must be a positive number of amperes: '0'\n"}});

    // A surge ngspice cannot carry to its end (a 1e300 A pulse stops it with "Timestep too
    // small") fails the part with ngspice's words, though the DC sweep passed.
    const RunResult stopped = Run({"check", "P.LIB", "--name", "EX1", "--surge-peak", "1e300"});
    EXPECT_EQ(stopped.status, 1) << stopped.out;
    ASSERT_EQ(Lines(stopped.out).size(), 2u) << stopped.out;
    EXPECT_NE(Lines(stopped.out)[1].find("FAIL: surge: ngspice failed: "), std::string::npos) << stopped.out;
}

// The generators for the user's own ngspice: one subcircuit per wave of the bench.
TEST_F(CheckTest, ExportGeneratorsWritesEveryWave)
{
    const RunResult written = Run({"export", "--generators"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find(".subckt SURGE_CWG OUT RET params: LEVEL=1000\n"), std::string::npos);
    for (const SurgeWaveRow& row : SurgeWaves())
        EXPECT_NE(written.out.find(".ends " + GeneratorName(row) + "\n"), std::string::npos) << row.name;
    const RunResult both = Run({"export", "P.LIB", "--generators"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--generators takes no LIB"), std::string::npos) << both.err;
}

// The fast transient's burst: one pulse run, the burst's energy scaled and said so; the
// choices that make no sense refused with the reason.
TEST_F(CheckTest, SurgeBurstSaysHowItsEnergyWasHad)
{
    REQUIRE_NGSPICE();
    MakeLibrary("P.LIB", {{"--name", "MOV275-14", "--v1", "430", "--i2", "50", "--v2", "710"}});
    const RunResult one = Run({"surge", "P.LIB", "--wave", "eft", "--level", "level3"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("IEC 61000-4-4 electrical fast transient 5/50 ns 2000 V (50 ohm)"), std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("a burst of 75 pulses absorbs"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("(one pulse simulated, x 75: the pulses do not overlap)"), std::string::npos) << one.out;
    const RunResult two = Run({"surge", "P.LIB", "--wave", "eft", "--level", "2000", "--pulses", "2", "--repetition",
                               "100e3", "--format", "json"});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("2 pulses at 100 kHz"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("\"pulses_run\": 2, \"burst_pulses\": 75, \"burst_energy_j\": "), std::string::npos)
        << two.out;
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--wave", "eft", "--pulses", "0"}, "--pulses: must be a whole number of pulses, 1 or more: '0'"},
        {{"--wave", "eft", "--pulses", "76"}, "a burst holds 75 pulses"},
        {{"--wave", "eft", "--repetition", "0"}, "--repetition: must be a positive number of Hz: '0'"},
        {{"--wave", "eft", "--repetition", "2e6"}, "at most 1000000 Hz"},
        {{"--wave", "cwg", "--repetition", "5e3"}, "--repetition: the cwg wave is a single surge, not a burst"},
        {{"--wave", "cwg", "--pulses", "2"}, "the cwg wave is a single surge, not a burst of pulses"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args{"surge", "P.LIB", "--level", "1000"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const RunResult run = Run(args);
        EXPECT_EQ(run.status, 1) << r.error;
        EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
    }
}

// The generators for LTspice and their KiCad symbols beside the file, pointing at it.
TEST_F(CheckTest, ExportGeneratorsForLtspiceWithKicadSymbols)
{
    const RunResult written = Run({"export", "--generators", "-o", "surge.lib", "--spice", "ltspice", "--kicad"});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string lib = ReadBytes("surge.lib");
    EXPECT_NE(lib.find("* Surge generators for LTspice"), std::string::npos);
    EXPECT_NE(lib.find(".subckt SURGE_EFT OUT RET params: LEVEL=1000\n"), std::string::npos);
    EXPECT_NE(lib.find("BPULSE RET pulse_i I={LEVEL*"), std::string::npos);
    EXPECT_EQ(lib.find(" I = "), std::string::npos);
    const std::string symbols = ReadBytes("surge.kicad_sym");
    const std::string absolute = (std::filesystem::current_path() / "surge.lib").string();
    for (const SurgeWaveRow& row : SurgeWaves()) {
        const std::string name = GeneratorName(row);
        EXPECT_NE(symbols.find("(symbol \"" + name + "\""), std::string::npos) << name;
        EXPECT_NE(symbols.find("(property \"Sim.Name\" \"" + name + "\""), std::string::npos) << name;
    }
    EXPECT_NE(symbols.find("(property \"Sim.Library\" \"" + absolute + "\""), std::string::npos) << symbols.substr(0, 2000);
    EXPECT_NE(symbols.find("(property \"Sim.Device\" \"SUBCKT\""), std::string::npos);
    EXPECT_NE(symbols.find("(property \"Sim.Pins\" \"1=OUT 2=RET\""), std::string::npos);
    EXPECT_NE(symbols.find("(property \"Sim.Params\" \"LEVEL=1000\""), std::string::npos);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* error;
    } refused[] = {
        {{"export", "--generators", "--kicad"}, 1, "name it with -o"},
        {{"export", "--generators", "-o", "g.lib", "--kicad", "g.lib"}, 1, "is the generators' file"},
        {{"export", "--generators", "--spice", "sim"}, 1, "ngspice or ltspice, not 'sim'"},
        {{"export", "P.LIB", "--kicad"}, 2, "--kicad needs OUT.kicad_sym"},
    };
    for (const auto& r : refused) {
        const RunResult run = Run(r.args);
        EXPECT_EQ(run.status, r.status) << r.error;
        EXPECT_NE(run.err.find(r.error), std::string::npos) << run.err;
    }
}

// Levels a standard names, a level that is no whole number, and the 10/350 current.
TEST_F(CheckTest, SurgeLevelsByNameAndByNumber)
{
    REQUIRE_NGSPICE();
    MakeLibrary("P.LIB", {{"--name", "MOV275-14", "--v1", "430", "--i2", "50", "--v2", "710"}});
    const RunResult ul = Run({"surge", "P.LIB", "--wave", "CWG", "--level", "UL1449", "--format", "json"});
    EXPECT_EQ(ul.status, 0) << ul.err;
    EXPECT_NE(ul.out.find("\"level\": 6000,"), std::string::npos) << ul.out;
    const RunResult odd = Run({"surge", "P.LIB", "--wave", "10/350", "--level", "40.5", "--format", "json"});
    EXPECT_EQ(odd.status, 0) << odd.err;
    EXPECT_NE(odd.out.find("\"level\": 40.5,"), std::string::npos) << odd.out;
    EXPECT_NE(odd.out.find("\"peak_a\": 40.4"), std::string::npos) << odd.out;
    const RunResult wrong = Run({"surge", "P.LIB", "--wave", "8/20", "--level", "ul1449"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("--level"), std::string::npos) << wrong.err;
}

// movlib surge: the table, the corners as CSV and JSON, the waveform file, and refusals.
TEST_F(CheckTest, SurgeBenchFromTheCommandLine)
{
    REQUIRE_NGSPICE();
    MakeLibrary("P.LIB", {{"--name", "MOV275-14", "--v1", "430", "--i2", "50", "--v2", "710"}});
    const RunResult table = Run({"surge", "P.LIB", "--name", "MOV275-14", "--wave", "cwg", "--level", "1000",
                                 "--line", "230ac", "--tolerance", "10", "--waveform", "wave.csv"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("circuit     IEC 61000-4-5 combination wave"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("worst clamp:"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("in corner 1.1"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("worst leakage:"), std::string::npos) << table.out;
    const std::string wave = ReadBytes("wave.csv");
    EXPECT_EQ(wave.substr(0, wave.find('\n')),
              "time_s,voltage_V_0.9,current_A_0.9,voltage_V_1,current_A_1,voltage_V_1.1,current_A_1.1");

    // An 18 V part on a 24 V rail draws about a watt, and a big surge takes it past the end.
    const RunResult rail = Run({"surge", "P.LIB", "--name", "LV18", "--wave", "8/20", "--level", "100", "--line",
                                "24dc", "--format", "json"});
    EXPECT_EQ(rail.status, 0) << rail.err;
    EXPECT_NE(rail.out.find("\"past_varistor_end\": true"), std::string::npos) << rail.out;
    EXPECT_NE(rail.out.find("\"power_w\": 1.04"), std::string::npos) << rail.out;
    EXPECT_NE(rail.err.find("went past the varistor end"), std::string::npos) << rail.err;

    const RunResult csv = Run({"surge", "P.LIB", "--wave", "ring", "--level", "2000", "--format", "csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(Lines(csv.out).size(), 2u) << csv.out;
    EXPECT_EQ(Lines(csv.out)[0].substr(0, 28), "scale,clamp_v,peak_a,energy_");

    ExpectRefusals({
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "-5"}, 1,
         "movlib: the level must be a positive number of volts (the open-circuit peak)\n"},
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "1000", "--line", "230"}, 1,
         "movlib: --line: not a line: '230' (none, or a voltage and ac or dc: 230ac, 120ac60, 24dc)\n"},
        {{"surge", "P.LIB", "--wave", "8/20", "--level", "100", "--source-impedance", "10"}, 1, nullptr},
        // 1000 V behind 2 + 1e308 ohm: at most 1e-305 A, against KV1's I1 of 1 mA.
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "1000", "--source-impedance", "1e308"}, 1,
         "movlib: KV1: the generator drives at most 1e-305 A into a short circuit (1000 V behind 1e+308 ohm), below "
         "the part's I1 of 0.001 A: that leaves no surge to judge; lower the source impedance or raise the level\n"},
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "1e-3"}, 1, nullptr},
        {{"surge", "P.LIB", "--wave", "cwg", "--level", "1000", "--name", "NOPE"}, 1,
         "movlib: P.LIB: no part named 'NOPE'\n"},
        {{"surge", "P.LIB", "--wave", "1.2/50", "--level", "1000"}, 2, nullptr},
        {{"surge", "P.LIB", "--level", "1000"}, 2, nullptr},
    });
}

TEST_F(CheckTest, BadInputIsRefusedBeforeAnyRun)
{
    MakeLibrary("P.LIB");
    ASSERT_EQ(Run({"new", "EMPTY.LIB"}).status, 0);
    ExpectRefusals({
        {{"check", "P.LIB", "--jobs", "0"}, 1, "movlib: --jobs: must be an integer from 1 to 1024: '0'\n"},
        {{"check", "P.LIB", "--sim-tolerance", "-1"}, 1, "movlib: --sim-tolerance: must not be negative: '-1'\n"},
        {{"check", "P.LIB", "--format", "xml"}, 2, nullptr},
        {{"check", "P.LIB", "--max-deviation", "x"}, 1, "movlib: --max-deviation: not a number: 'x'\n"},
        {{"check", "P.LIB", "--timeout", "0"}, 1,
         "movlib: --timeout: must be a number of seconds above 0, up to 86400: '0'\n"},
        {{"check", "P.LIB", "--name", "EX1", "--name", "NOPE"}, 1, "movlib: P.LIB: no part named 'NOPE'\n"},
        {{"check", "EMPTY.LIB"}, 0, "movlib: EMPTY.LIB: holds no parts to check; 0 passed, 0 failed\n"},
        {{"check", "P.LIB", "--jobs"}, 2, nullptr},
    });
}

TEST_F(CheckTest, MissingNgspice)
{
    MakeLibrary("P.LIB");
    const char* path = std::getenv("PATH");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. A PATH that was not set comes back as an empty one.
    const std::string saved = path ? path : "";
    ::setenv("PATH", (dir_ / "empty-bin").c_str(), 1);
    const RunResult check = Run({"check", "P.LIB"});
    ::setenv("PATH", saved.c_str(), 1);
    // PATH is already restored when the results are compared, so a failure here cannot affect
    // later tests that look for programs.
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "movlib: ngspice was not found on PATH; install ngspice (Debian: apt-get install ngspice)\n");
}

// On a terminal a check that takes longer than a second shows its progress on standard
// error, and clears it again.
TEST_F(CheckTest, ProgressOnATerminal)
{
    REQUIRE_NGSPICE();
    if (FindProgram("script").empty())
        GTEST_SKIP() << "script (bsdutils) is not installed";
    MakeBigLibrary(12);
    const std::string command = std::string(MOVLIB_BINARY) + " check BIG.LIB --jobs 1 > out.txt";
    ChildOptions options;
    options.workingDirectory = dir_.string();
    options.timeout = std::chrono::minutes(2);
    const ChildRun run = RunChild({FindProgram("script"), "-qefc", command, "/dev/null"}, "", options);
    ASSERT_EQ(run.outcome, ChildRun::Outcome::Exited) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("movlib: checked "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" of 48 parts"), std::string::npos) << run.output;
    // Cleared before the summary, which script shows with CR LF.
    EXPECT_NE(run.output.find("\r\033[Kmovlib: 48 passed, 0 failed\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(Lines(ReadBytes("out.txt")).size(), 49u);
}

TEST_F(CheckTest, InterruptStopsTheSimulatorsAndEndsBySignal)
{
    REQUIRE_NGSPICE();
    // 400 parts keep two jobs busy long enough for the signal to arrive in the middle of the work.
    MakeBigLibrary(100);
    // The program runs as a separate process, because the test sends it a signal that ends it.
    const pid_t pid = SpawnMovlib({"check", "BIG.LIB", "--jobs", "2"}, {.path = "out.txt"}, {.path = "err.txt"});
    ASSERT_GT(pid, 0);
    // Once the first results are out, the check is under way.
    for (int k = 0; k < 500 && Lines(ReadBytes("out.txt")).size() < 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The process must end by the signal itself, not exit with a code of its own, so that a shell
    // or script that started it can see the interrupt.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(ReadBytes("err.txt"), "movlib: interrupted; every simulator was stopped\n");
    // A complete table would have 401 lines, the header and 400 parts. Fewer show that the run
    // stopped early.
    EXPECT_LT(Lines(ReadBytes("out.txt")).size(), 401u);
}

}  // namespace
