// Parts checked in a real ngspice: the DC curve against the model curve, the 8/20 surge, and
// what a failed, hung, cancelled or missing simulator gives.

#include "ChildProcess.h"
#include "Ngspice.h"
#include "NgspiceSession.h"
#include "SimulatorName.h"
#include "SurgeBench.h"
#include "TestPart.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Example {
    const char* what;
    CMovObj part;
};

std::vector<Example> Examples()
{
    // Its voltage at I2 is three times V2: a second, wider sweep reaches it.
    CMovObj earlyUpturn;
    earlyUpturn.m_dInom = 25;
    return {
        {"default part", CMovObj{}},
        {"second worked example", TestPart(nullptr, 1e-3, 200, 10, 400, 5)},
        {"18 V part", TestPart(nullptr, 1e-3, 18, 5, 36)},
        {"1 kV part", TestPart(nullptr, 1e-3, 1000, 50, 1650)},
        {"upturn at a quarter of I2", earlyUpturn},
    };
}

// A TMPDIR of the test's own, so that anything a run leaves there is seen.
class ScratchTmp {
public:
    ScratchTmp()
    {
        char pattern[] = "/tmp/mov-simulate-test-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const char* old = std::getenv("TMPDIR");
        if (old)
            m_old = old;
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    ~ScratchTmp()
    {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(m_dir);
    }
    bool Empty() const { return fs::is_empty(m_dir); }

private:
    fs::path m_dir;
    std::optional<std::string> m_old;
};

// Processes whose command line holds `marker`.
int ProcessesWith(const std::string& marker)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // A process that ends while it is read fails the read (ESRCH): it is gone, not counted.
        std::string line;
        try {
            line = ReadBytes(entry.path() / "cmdline");
        } catch (const std::exception&) {
            continue;
        }
        for (char& c : line)
            if (c == '\0')
                c = ' ';
        if (line.find(marker) != std::string::npos && entry.path().filename() != std::to_string(::getpid()))
            ++count;
    }
    return count;
}

bool HasUnreapedChild()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) >= 0;
}

// A deck that hangs in a grandchild of ours; the marker tells its sleep apart.
std::string HangingDeck(const std::string& marker)
{
    return "* hangs\nR1 1 0 1k\nV1 1 0 DC 1\n.control\nshell sleep " + marker + "\nquit\n.endc\n.end\n";
}

TEST(SimulateDc, FollowsTheModelCurveBelowTheLimit)
{
    REQUIRE_NGSPICE();
    for (const Example& example : Examples()) {
        SCOPED_TRACE(example.what);
        const DcSimulation sim = SimulateDc(example.part);
        ASSERT_TRUE(sim.run.ok()) << sim.run.message;
        ASSERT_GT(sim.points.size(), 1000u);
        const ModelCurve curve(example.part);
        const CurveReadout readout = MakeReadout(curve, example.part);
        // The sweep passes I2: the data sheet's whole range is checked.
        EXPECT_GT(sim.points.back().current, example.part.m_dI2);
        for (std::size_t k = 0; k < sim.points.size(); ++k) {
            const CurvePoint& p = sim.points[k];
            if (k > 0) {
                ASSERT_GT(p.current, sim.points[k - 1].current);
            }
            ASSERT_LT(p.current, *curve.LimitCurrent());
            const double model = curve.VoltageAt(p.current);
            ASSERT_NEAR(p.voltage, model, model * 0.01) << "at " << p.current << " A";
        }
        EXPECT_NEAR(sim.vAtI1, readout.vAtI1, readout.vAtI1 * 0.01);
        EXPECT_NEAR(sim.vAtI2, readout.vAtI2, readout.vAtI2 * 0.01);
        EXPECT_LT(sim.maxDeviation, 1.0);
    }
}

// A user's ~/.spiceinit that names the columns of wrdata must not cost the results.
TEST(SimulateDc, ReadsItsResultsWhateverTheUsersSpiceinitSets)
{
    REQUIRE_NGSPICE();
    char pattern[] = "/tmp/mov-simulate-home-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    std::ofstream(home / ".spiceinit") << "set wr_vecnames\n";
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    const DcSimulation dc = SimulateDc(CMovObj{});
    const SurgeCorner surge = SimulateSurge(CMovObj{}, 100);
    if (old)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    fs::remove_all(home);
    EXPECT_TRUE(dc.run.ok()) << dc.run.message;
    EXPECT_GT(dc.points.size(), 1000u);
    EXPECT_TRUE(surge.run.ok()) << surge.run.message;
}

TEST(SimulateDc, SweepEndsBeforeTheVoltageRunsAway)
{
    // The default part's limit is at about 648 A, where the law's voltage is unbounded.
    const ModelCurve curve{CMovObj{}};
    const DcSweep sweep = DcSweepOf(curve);
    EXPECT_DOUBLE_EQ(sweep.top, 650);
    EXPECT_DOUBLE_EQ(sweep.step, 650.0 / DcSweep::kSteps);
    EXPECT_EQ(sweep.wideTop, 0);
    CMovObj early;
    early.m_dInom = 25;
    const DcSweep wide = DcSweepOf(ModelCurve(early));
    EXPECT_DOUBLE_EQ(wide.top, 650);
    EXPECT_NEAR(wide.wideTop, 1.05 * ModelCurve(early).VoltageAt(100), 1e-6);
    // A part whose 10 x I2 lies well below the limit ends there.
    CMovObj high;
    high.m_dInom = 1e5;
    const ModelCurve highCurve(high);
    EXPECT_NEAR(DcSweepOf(highCurve).top, highCurve.VoltageAt(1000), 1e-9);
}

TEST(SimulateSurge, ClampsAtTheModelsVoltageForEveryKindOfPart)
{
    REQUIRE_NGSPICE();
    std::vector<Example> examples = Examples();
    // A plain Newton operating point at t = 0 diverges for this one.
    CMovObj steep = TestPart(nullptr, 1e-3, 28, 15, 44.8, 3);
    steep.m_nUpturnExp = 3;
    steep.m_dCap = 1.1e-10;
    examples.push_back({"28 V part with exponent 3", steep});
    for (const Example& example : examples) {
        SCOPED_TRACE(example.what);
        const SurgeCorner sim = SimulateSurge(example.part, example.part.m_dI2);
        ASSERT_TRUE(sim.run.ok()) << sim.run.message;
        const double clamp = ModelCurve(example.part).VoltageAt(example.part.m_dI2);
        EXPECT_NEAR(sim.peakCurrent, example.part.m_dI2, example.part.m_dI2 * 0.005);
        EXPECT_GT(sim.peakVoltage, clamp * 0.99);
        EXPECT_LT(sim.peakVoltage, clamp * 1.02);
    }
}

// The window and check drive the same pulse: the peak the next save writes, not the raw
// value still being typed.
TEST(SimulateSurge, PeakIsTheWrittenI2)
{
    CMovObj part;
    part.m_dI2 = 123.456;
    EXPECT_EQ(SurgePeak(part), 123);
    part.m_dI2 = 0.0012345;
    EXPECT_EQ(SurgePeak(part), 0.00123);
}

TEST(SimulateSurge, DefaultPartClampsAndAbsorbs)
{
    REQUIRE_NGSPICE();
    const CMovObj part;
    const SurgeCorner sim = SimulateSurge(part, part.m_dI2);
    ASSERT_TRUE(sim.run.ok()) << sim.run.message;
    ASSERT_GT(sim.samples.size(), 1000u);
    EXPECT_EQ(sim.samples.front().time, 0);
    EXPECT_NEAR(sim.samples.back().time, WaveRow(SurgeWave::Current8_20).duration, 1e-9);
    EXPECT_NEAR(sim.samples.front().current, 0, 1e-6);
    EXPECT_NEAR(sim.peakCurrent, 100, 0.5);

    // The clamp is the model's voltage at the peak, plus a little for the lead inductance.
    const ModelCurve curve(part);
    const double clamp = curve.VoltageAt(100);
    EXPECT_GT(sim.peakVoltage, clamp * 0.99);
    EXPECT_LT(sim.peakVoltage, clamp * 1.02);

    // The energy the model curve gives for the same pulse.
    double energy = 0;
    double peakTime = 0;
    for (std::size_t k = 1; k < sim.samples.size(); ++k) {
        const double t0 = sim.samples[k - 1].time, t1 = sim.samples[k].time;
        const double i0 = SurgeCurrent(100, t0), i1 = SurgeCurrent(100, t1);
        energy += (t1 - t0) * (curve.VoltageAt(i0) * i0 + curve.VoltageAt(i1) * i1) / 2;
        if (sim.samples[k].current == sim.peakCurrent)
            peakTime = t1;
        ASSERT_GT(t1, t0);
        ASSERT_GE(sim.samples[k].voltage, -1.0);
    }
    EXPECT_NEAR(sim.energy, energy, energy * 0.02);
    EXPECT_GT(sim.energy, 0.4);
    EXPECT_LT(sim.energy, 0.7);
    EXPECT_NEAR(peakTime, 3 * kSurgeTau, 0.5e-6);
}

// Figures worked out apart from the program, from the default part's own lines (B1 gain
// 4.22E-002, N = 30, RON 3.25E-002, 1G across the core, 10 nH): the law solved by
// bisection, and for the surge the pulse integrated in 200,000 steps. The other tests take
// their figures from the model curve, so they would move with a fault in the gain.
TEST(Simulate, DefaultPartGivesTheFiguresWorkedOutByHand)
{
    REQUIRE_NGSPICE();
    const CMovObj part;
    const DcSimulation dc = SimulateDc(part);
    ASSERT_TRUE(dc.run.ok()) << dc.run.message;
    EXPECT_NEAR(dc.vAtI1, 219.458, 0.01);
    EXPECT_NEAR(dc.vAtI2, 325.372, 0.01);
    const SurgeCorner surge = SimulateSurge(part, 100);
    ASSERT_TRUE(surge.run.ok()) << surge.run.message;
    EXPECT_NEAR(surge.peakVoltage, 325.37, 0.01);
    EXPECT_NEAR(surge.energy, 0.557, 0.001);
    std::cout << "default part: " << dc.vAtI1 << " V at 1 mA, " << dc.vAtI2 << " V at 100 A; 8/20 at 100 A: "
              << surge.peakVoltage << " V, " << surge.energy << " J\n";
}

// The pulse is an 8/20 us impulse by the usual definitions: front time 1.25 x (t90 - t10),
// time to half value from the virtual origin t10 - 0.1 x front time.
TEST(SimulateSurge, PulseIsEightTwenty)
{
    auto crossing = [](double level, double lo, double hi, bool rising) {
        for (int k = 0; k < 200; ++k) {
            const double mid = (lo + hi) / 2;
            ((SurgeCurrent(1, mid) < level) == rising ? lo : hi) = mid;
        }
        return (lo + hi) / 2;
    };
    const double peakTime = 3 * kSurgeTau;
    EXPECT_DOUBLE_EQ(SurgeCurrent(1, peakTime), 1);
    const double t10 = crossing(0.1, 0, peakTime, true);
    const double t90 = crossing(0.9, 0, peakTime, true);
    const double t50 = crossing(0.5, peakTime, WaveRow(SurgeWave::Current8_20).duration, false);
    const double front = 1.25 * (t90 - t10);
    const double half = t50 - (t10 - 0.1 * front);
    EXPECT_NEAR(front, 8e-6, 0.1e-6);
    EXPECT_NEAR(half, 20e-6, 0.1e-6);
    EXPECT_LT(SurgeCurrent(1, WaveRow(SurgeWave::Current8_20).duration), 1e-6);
}

// ngspice itself, given a name the rule refuses, fails with its own first error line; given
// one the rule lets through, it runs. So the rule is ngspice's, and SimulateDc says it first.
TEST(Simulate, TheNameRuleIsNgspicesOwn)
{
    REQUIRE_NGSPICE();
    const struct {
        const char* name;
        bool runs;
    } cases[] = {
        {"MOV,2", false}, {"MOV(2", false}, {"MOV;2", false}, {"MOV=2", false}, {"MOV\"2", false}, {"$MOV2", false},
        {"MOV)2", true},  {"MOV{2}", true}, {"MOV$2", true},  {"MOV'2", true},  {"MOV:2", true},   {"MOV-2.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMovObj part;
        part.m_strName = c.name;
        part.BuildSrcEntry();
        EXPECT_EQ(SimulatorNameProblem(c.name).empty(), c.runs) << SimulatorNameProblem(c.name);
        std::string output, data;
        const NgspiceRun run = RunDeck(MakeDcDeck(part, DcSweepOf(ModelCurve(part))), output, data);
        EXPECT_EQ(run.ok(), c.runs) << run.message;
        if (!c.runs) {
            EXPECT_FALSE(run.firstErrorLine.empty()) << output;
            EXPECT_EQ(run.message, "ngspice failed: " + run.firstErrorLine);
            const DcSimulation dc = SimulateDc(part);
            EXPECT_EQ(dc.run.status, NgspiceRun::Status::Failed);
            EXPECT_EQ(dc.run.message, "not run: the part's name " + SimulatorNameProblem(c.name));
            EXPECT_TRUE(dc.points.empty());
        }
    }
}

TEST(Simulate, PartsThatAreNotRun)
{
    struct Case {
        const char* what;
        void (*change)(CMovObj&);
        const char* reason;
    };
    const Case cases[] = {
        {"name with a line feed", [](CMovObj& p) { p.m_strName = "a\n.control"; }, "name holds a line break"},
        {"no name", [](CMovObj& p) { p.m_strName.clear(); }, "name is empty"},
        {"N of 0", [](CMovObj& p) { p.m_dV2 = 1e9; }, "no usable model: N is 0"},
        {"upturn exponent 0", [](CMovObj& p) { p.m_nUpturnExp = 0; }, "no usable model"},
        {"zero current", [](CMovObj& p) { p.m_dI1 = 0; }, "no usable model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMovObj part;
        c.change(part);
        NgspiceOptions options;
        options.program = "/nonexistent/ngspice";  // never reached
        const DcSimulation dc = SimulateDc(part, options);
        EXPECT_EQ(dc.run.status, NgspiceRun::Status::Failed);
        EXPECT_NE(dc.run.message.find(c.reason), std::string::npos) << dc.run.message;
        const SurgeCorner surge = SimulateSurge(part, 100, options);
        EXPECT_EQ(surge.run.status, NgspiceRun::Status::Failed);
        EXPECT_EQ(surge.run.message, dc.run.message);
    }
    EXPECT_EQ(SimulateSurge(CMovObj{}, 0).run.status, NgspiceRun::Status::Failed);
    EXPECT_EQ(SimulateSurge(CMovObj{}, std::nan("")).run.status, NgspiceRun::Status::Failed);
}

// A part read from a library edited by hand: its texts go to ngspice as comment lines.
TEST(Simulate, TextsReachNgspiceOnlyAsComments)
{
    REQUIRE_NGSPICE();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mov-simulate-texts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::pair<std::string, std::string> cases[] = {
        {"comment", ".control\nshell touch pwned\n.endc"},
        {"comment", "*#shell touch pwned"},
        {"src", "*SRC=p;p;MOV;New;\r\n.control\r\nshell touch pwned\r\n.endc"},
        {"src", "#shell touch pwned"},
    };
    for (const auto& [field, text] : cases) {
        SCOPED_TRACE(text);
        CMovObj part;
        (field == "src" ? part.m_strSrc : part.m_strComment) = text;
        const DcSimulation dc = SimulateDc(part);
        EXPECT_TRUE(dc.run.ok()) << dc.run.message;
        EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

TEST(Simulate, MissingNgspice)
{
    for (const char* program : {"/nonexistent/ngspice", "mov-no-such-simulator"}) {
        NgspiceOptions options;
        options.program = program;
        const DcSimulation dc = SimulateDc(CMovObj{}, options);
        EXPECT_EQ(dc.run.status, NgspiceRun::Status::NotFound);
        EXPECT_NE(dc.run.message.find("not found"), std::string::npos) << dc.run.message;
        EXPECT_NE(dc.run.message.find(program), std::string::npos) << dc.run.message;
    }
}

TEST(Simulate, TimeoutKillsTheRunAndLeavesNothing)
{
    REQUIRE_NGSPICE();
    ScratchTmp tmp;
    {
        NgspiceOptions options;
        options.timeout = std::chrono::milliseconds(1);
        const DcSimulation dc = SimulateDc(CMovObj{}, options);
        EXPECT_EQ(dc.run.status, NgspiceRun::Status::TimedOut);
        EXPECT_EQ(dc.run.message, "ngspice timed out after 1 ms");
    }
    {
        const std::string marker = "31.4159" + std::to_string(::getpid());
        NgspiceOptions options;
        options.timeout = std::chrono::milliseconds(700);
        std::string output;
        const NgspiceRun run = RunDeck(HangingDeck(marker), output, options);
        EXPECT_EQ(run.status, NgspiceRun::Status::TimedOut);
        // The whole process group went, the simulator's own child too.
        for (int k = 0; k < 100 && ProcessesWith(marker) > 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ProcessesWith(marker), 0);
    }
    // Idle shared processes are children too, and have folders of their own.
    EndSharedNgspice();
    EXPECT_FALSE(HasUnreapedChild());
    EXPECT_TRUE(tmp.Empty());
}

TEST(Simulate, CancelStopsTheRun)
{
    REQUIRE_NGSPICE();
    const std::string marker = "27.1828" + std::to_string(::getpid());
    std::atomic<bool> cancel{false};
    NgspiceOptions options;
    options.timeout = std::chrono::minutes(5);
    options.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    std::string output;
    const NgspiceRun run = RunDeck(HangingDeck(marker), output, options);
    canceller.join();
    EXPECT_EQ(run.status, NgspiceRun::Status::Cancelled);
    EXPECT_EQ(run.message, "the simulation was cancelled");
    for (int k = 0; k < 100 && ProcessesWith(marker) > 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessesWith(marker), 0);
    EndSharedNgspice();
    EXPECT_FALSE(HasUnreapedChild());

    // A flag already set stops a run before it gives results.
    const SurgeCorner surge = SimulateSurge(CMovObj{}, 100, options);
    EXPECT_EQ(surge.run.status, NgspiceRun::Status::Cancelled);
}

TEST(Simulate, SeveralRunsAtOnce)
{
    REQUIRE_NGSPICE();
    const std::vector<Example> examples = Examples();
    std::vector<DcSimulation> results(examples.size());
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < examples.size(); ++k)
        threads.emplace_back([&, k] { results[k] = SimulateDc(examples[k].part); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < examples.size(); ++k) {
        EXPECT_TRUE(results[k].run.ok()) << examples[k].what << ": " << results[k].run.message;
        const CurveReadout readout = MakeReadout(ModelCurve(examples[k].part), examples[k].part);
        EXPECT_NEAR(results[k].vAtI2, readout.vAtI2, readout.vAtI2 * 0.01) << examples[k].what;
    }
}

TEST(FirstErrorLine, PicksTheCauseNotTheNoise)
{
    const struct {
        const char* output;
        const char* line;
    } cases[] = {
        {"Note: v.x1.vc: has no value, DC 0 assumed\nNo. of Data Rows : 801\n", ""},
        {"Error: -1.6e+50, 2.3e+101 out of range for ^\n    in line b.xmov.b2\nngspice-39 done\n", ""},
        {"Error: 1e50, 2e101 out of range for ^\r\n  Error: unknown subckt: xmov 1 0 a,b\r\n", "Error: unknown subckt: xmov 1 0 a,b"},
        {"Using transient initial conditions\ndoAnalyses: TRAN:  Timestep too small; trouble with node \"1\"\n"
         "Error: no such vector V(1)\n",
         "doAnalyses: TRAN:  Timestep too small; trouble with node \"1\""},
        {"Warning: syntax error in line 3\n", "Warning: syntax error in line 3"},
        {"tran simulation(s) aborted\n", "tran simulation(s) aborted"},
        // ngspice 39 says it on one line, ngspice 46 goes on in indented lines.
        {"Error: UTF-8 syntax error in line 4 at \xfcller 1 7\n\nERROR: fatal error in ngspice, exit(1)\n",
         "Error: UTF-8 syntax error in line 4 at \xfcller 1 7"},
        {"Error: UTF-8 syntax error in input deck,\n    line 4 at token/word \xfcller 1 7\n    input file P.LIB\n\n"
         "ERROR: fatal error in ngspice, exit(1)\n",
         "Error: UTF-8 syntax error in input deck, line 4 at token/word \xfcller 1 7, input file P.LIB"},
        {"Error: cut short,\nNote: next\n", "Error: cut short,"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstErrorLine(c.output), c.line) << c.output;
}

TEST(ChildProcess, ResultsAndMessagesStayApart)
{
    ChildOptions options;
    const ChildRun run = RunChild({FindProgram("sh"), "-c", "cat >&3; echo said; echo oops >&2; exit 3"}, "data in\n", options);
    ASSERT_EQ(run.outcome, ChildRun::Outcome::Exited) << run.error;
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.data, "data in\n");
    EXPECT_NE(run.output.find("said"), std::string::npos);
    EXPECT_NE(run.output.find("oops"), std::string::npos);

    // A child that stops reading early neither blocks nor kills the caller.
    const std::string big(4 << 20, 'x');
    const ChildRun early = RunChild({FindProgram("sh"), "-c", "exit 0"}, big, options);
    EXPECT_EQ(early.outcome, ChildRun::Outcome::Exited);
    // It runs in "/" whatever the caller's folder.
    const ChildRun where = RunChild({FindProgram("sh"), "-c", "pwd >&3"}, "", options);
    EXPECT_EQ(where.data, "/\n");
}


// Each way a run ends early, through one child's standard output, its data descriptor and
// its input: the outcome, and that the text kept stops just past the limit.
TEST(ChildProcess, LimitsDeadlinesAndCancelsEndTheRun)
{
    const std::string sh = FindProgram("sh");
    std::atomic<bool> set{true}, unset{false};
    const struct {
        const char* what;
        std::string script;
        std::string input;
        std::chrono::milliseconds timeout;
        const std::atomic<bool>* cancel;
        ChildRun::Outcome outcome;
    } cases[] = {
        {"output flood", "yes", "", std::chrono::seconds(20), nullptr, ChildRun::Outcome::TooMuchOutput},
        {"data flood", "yes >&3", "", std::chrono::seconds(20), &unset, ChildRun::Outcome::TooMuchOutput},
        {"deadline", "sleep 20", "", std::chrono::milliseconds(150), nullptr, ChildRun::Outcome::TimedOut},
        {"deadline, cancel watched", "sleep 20", "", std::chrono::milliseconds(150), &unset,
         ChildRun::Outcome::TimedOut},
        {"cancel", "sleep 20", "", std::chrono::seconds(20), &set, ChildRun::Outcome::Cancelled},
        // 1 MiB through a socket of a few hundred KiB: fed in pieces, all of it.
        {"input in pieces", "cat >&3", std::string(1 << 20, 'i'), std::chrono::seconds(20), nullptr,
         ChildRun::Outcome::Exited},
    };
    for (const auto& c : cases) {
        ChildOptions options;
        options.timeout = c.timeout;
        options.cancel = c.cancel;
        options.maxOutput = c.input.empty() ? 100000 : 2 * c.input.size();
        const auto start = std::chrono::steady_clock::now();
        const ChildRun run = RunChild({sh, "-c", c.script}, c.input, options);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.outcome, c.outcome) << c.what << ": " << run.error;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
        if (c.outcome == ChildRun::Outcome::TimedOut)
            EXPECT_GE(took, c.timeout) << c.what;
        // One read past the limit at most: a pipe gives 64 KiB at a time.
        const std::string& flooded = std::string(c.what) == "data flood" ? run.data : run.output;
        if (c.outcome == ChildRun::Outcome::TooMuchOutput) {
            EXPECT_GT(flooded.size(), options.maxOutput) << c.what;
            EXPECT_LE(flooded.size(), options.maxOutput + 65536) << c.what;
        }
        if (c.outcome == ChildRun::Outcome::Exited)
            EXPECT_TRUE(run.data == c.input) << c.what << ": " << run.data.size() << " bytes came back";
    }
}

// A child for many turns: a text through the named pipe it opens, the end of a turn seen in
// its output with all it wrote to its data descriptor before, and each way a turn ends early.
TEST(ChildProcess, ALiveChildServesTurns)
{
    char pattern[] = "/tmp/mov-live-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string fifo = std::string(pattern) + "/feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sh = FindProgram("sh");
    const auto ended = [](const std::string& output) { return output.find("==turn==\n") != std::string::npos; };
    std::atomic<bool> set{true};
    const struct {
        const char* what;
        std::string script;
        std::string feed;
        std::chrono::milliseconds within;
        const std::atomic<bool>* cancel;
        LiveChild::Pumped pumped;
        std::string output, data;
    } cases[] = {
        {"a turn", "cat \"$0\"; echo said >&3; echo ==turn==; sleep 20", "deck in\n", std::chrono::seconds(20),
         nullptr, LiveChild::Pumped::Done, "deck in\n==turn==\n", "said\n"},
        {"a turn, big data", "cat \"$0\" >&3; echo ==turn==; sleep 20", std::string(300000, 'd'),
         std::chrono::seconds(20), nullptr, LiveChild::Pumped::Done, "==turn==\n", std::string(300000, 'd')},
        {"the child ends", "echo bye", "", std::chrono::seconds(20), nullptr, LiveChild::Pumped::Ended, "bye\n", ""},
        {"deadline", "sleep 20", "", std::chrono::milliseconds(150), nullptr, LiveChild::Pumped::TimedOut, "", ""},
        {"cancel", "sleep 20", "", std::chrono::seconds(20), &set, LiveChild::Pumped::Cancelled, "", ""},
    };
    for (const auto& c : cases) {
        LiveChild child;
        ChildOptions options;
        ChildRun failure;
        ASSERT_TRUE(child.Start({sh, "-c", c.script, fifo}, "", options, {}, failure)) << failure.error;
        std::string output, data, error;
        const auto start = std::chrono::steady_clock::now();
        const LiveChild::Pumped pumped =
            child.Pump(c.feed.empty() ? std::string() : fifo, c.feed, ended, start + c.within, c.cancel, 1000000, output,
                       data, error);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(pumped, c.pumped) << c.what << ": " << error;
        EXPECT_EQ(output, c.output) << c.what;
        EXPECT_TRUE(data == c.data) << c.what << ": " << data.size() << " bytes of data";
        EXPECT_LT(took, std::chrono::seconds(10)) << c.what;
        if (c.pumped == LiveChild::Pumped::TimedOut)
            EXPECT_GE(took, c.within) << c.what;
        child.Kill();
    }

    // Beyond the limit, on either stream.
    for (const char* script : {"yes", "yes >&3"}) {
        LiveChild child;
        ChildRun failure;
        ASSERT_TRUE(child.Start({sh, "-c", script}, "", ChildOptions(), {}, failure)) << failure.error;
        std::string output, data, error;
        EXPECT_EQ(child.Pump("", "", ended, std::chrono::steady_clock::now() + std::chrono::seconds(20), nullptr, 100000,
                             output, data, error),
                  LiveChild::Pumped::TooMuchOutput)
            << script;
        EXPECT_GT(std::max(output.size(), data.size()), 100000u) << script;
    }
    fs::remove_all(pattern);
}
}  // namespace

namespace {

// A hung simulator ends with the program that started it, even when that one is killed
// outright and has no chance to clean up.
TEST(ChildProcess, AHungChildEndsWithItsParent)
{
    char pattern[] = "/tmp/mov-orphan-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string pidFile = std::string(pattern) + "/pid";
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ChildOptions options;
        options.timeout = std::chrono::seconds(60);
        RunChild({"/bin/sh", "-c", "echo $$ > " + pidFile + "; exec sleep 60"}, "", options);
        ::_exit(0);
    }
    pid_t child = 0;
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(pidFile) >> child;
    }
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        gone = !(stat >> pid >> name >> state) || state == "Z";
    }
    if (!gone)
        ::kill(child, SIGKILL);
    EXPECT_TRUE(gone) << "the simulator outlived its parent";
    fs::remove_all(pattern);
}

}  // namespace

namespace {

// Every run of the scope in a process of its own.
class OneProcessPerRun {
public:
    OneProcessPerRun() { ::setenv("MOV_NGSPICE_PER_RUN", "1", 1); }
    ~OneProcessPerRun() { ::unsetenv("MOV_NGSPICE_PER_RUN"); }
    OneProcessPerRun(const OneProcessPerRun&) = delete;
    OneProcessPerRun& operator=(const OneProcessPerRun&) = delete;
};

// Every figure of a result to the last bit, for comparing two ways of running it.
std::string Figures(const NgspiceRun& run)
{
    return fmt::format("{} [{}] [{}]\n", static_cast<int>(run.status), run.message, run.firstErrorLine);
}

std::string Figures(const DcSimulation& dc)
{
    std::string text = Figures(dc.run) + fmt::format("{:a} {:a} {:a}\n", dc.vAtI1, dc.vAtI2, dc.maxDeviation);
    for (const CurvePoint& p : dc.points)
        text += fmt::format("{:a} {:a}\n", p.current, p.voltage);
    return text;
}

std::string Figures(const SurgeCorner& c)
{
    std::string text = Figures(c.run) + fmt::format("{:a} {:a} {:a} {:a} {:a} {:a} {} {:a} {:a} {:a}\n", c.scale,
                                                    c.peakVoltage, c.peakCurrent, c.energy, c.window, c.i2t,
                                                    c.pastVaristorEnd, c.balance.delivered, c.balance.part,
                                                    c.balance.resistors);
    for (const SurgeSample& s : c.samples)
        text += fmt::format("{:a} {:a} {:a}\n", s.time, s.voltage, s.current);
    return text;
}

std::string Figures(const SurgeResult& r)
{
    std::string text = r.refused + fmt::format(" {} {}\n", r.worstClamp, r.worstLeakage);
    for (const SurgeCorner& c : r.corners)
        text += Figures(c);
    return text;
}

SurgeSetup Setup(SurgeWave wave, double level, const char* line = "none", double tolerance = 0)
{
    SurgeSetup setup;
    setup.wave = wave;
    setup.level = level;
    setup.line = *ParseSurgeLine(line);
    setup.tolerance = tolerance;
    return setup;
}

// The DC curves, surges with corners and a stress circuit of several parts, run in turn by
// one thread, and the same by several threads at once.
std::vector<std::string> EveryKindOfRun(unsigned threads)
{
    const std::vector<Example> examples = Examples();
    std::vector<std::function<std::string()>> runs;
    for (const Example& e : examples) {
        runs.push_back([&e] { return Figures(SimulateDc(e.part)); });
        runs.push_back([&e] { return Figures(RunSurgeBench(e.part, Setup(SurgeWave::CombinationWave, 2000, "230ac", 10))); });
        runs.push_back([&e] { return Figures(RunSurgeBench(e.part, Setup(SurgeWave::Current8_20, 100, "none", 5))); });
        runs.push_back([&e] { return Figures(SimulateSurge(e.part, SurgePeak(e.part))); });
        runs.push_back([&e] { return Figures(RunStressCircuit(e.part, StressCircuit::CoilSwitchOff)); });
    }
    std::vector<std::string> figures(runs.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&] {
            for (std::size_t k; (k = next++) < runs.size();)
                figures[k] = runs[k]();
        });
    for (std::thread& t : workers)
        t.join();
    return figures;
}

TEST(SharedNgspice, GivesTheFiguresOfOneProcessPerRunToTheLastBit)
{
    REQUIRE_NGSPICE();
    std::vector<std::string> alone;
    {
        const OneProcessPerRun perRun;
        alone = EveryKindOfRun(4);
    }
    for (const unsigned threads : {1u, 4u}) {
        const std::vector<std::string> shared = EveryKindOfRun(threads);
        ASSERT_EQ(shared.size(), alone.size());
        for (std::size_t k = 0; k < shared.size(); ++k) {
            EXPECT_NE(alone[k].find("\n"), std::string::npos);
            EXPECT_TRUE(shared[k] == alone[k]) << threads << " threads, run " << k << ":\n"
                                               << shared[k].substr(0, 400) << "\nalone:\n"
                                               << alone[k].substr(0, 400);
        }
    }
}

// Runs that fail, between runs that do not, in one thread: each fails with its own words,
// the words a process of its own gives, and the next one runs.
TEST(SharedNgspice, AFailedRunFailsAloneWithItsOwnWords)
{
    REQUIRE_NGSPICE();
    const auto part = [](const char* name) {
        CMovObj p;
        p.m_strName = name;
        p.BuildSrcEntry();
        return p;
    };
    const std::vector<std::string> decks{
        MakeDcDeck(part("GOOD1"), DcSweepOf(ModelCurve(CMovObj{}))),
        // ngspice ends on this one: it is run again alone.
        MakeDcDeck(part("MOV,2"), DcSweepOf(ModelCurve(CMovObj{}))),
        MakeDcDeck(part("GOOD2"), DcSweepOf(ModelCurve(CMovObj{}))),
        // A failed analysis, and ngspice goes on.
        "* fails\nV1 1 0 DC 1\nR1 1 0 1\n.control\nop\nlet x = nosuchvector\nquit\n.endc\n.end\n",
        MakeDcDeck(part("MOV(2"), DcSweepOf(ModelCurve(CMovObj{}))),
        MakeDcDeck(part("GOOD3"), DcSweepOf(ModelCurve(CMovObj{}))),
    };
    const auto runAll = [&] {
        std::vector<std::string> figures;
        for (const std::string& deck : decks) {
            std::string output, data;
            const NgspiceRun run = RunDeck(deck, output, data);
            std::vector<double> numbers;
            figures.push_back(Figures(run) + std::to_string(ParseRawfileNumbers(data, 2, numbers)) + " " +
                              std::to_string(numbers.size()));
        }
        return figures;
    };
    std::vector<std::string> alone;
    {
        const OneProcessPerRun perRun;
        alone = runAll();
    }
    const std::vector<std::string> shared = runAll();
    ASSERT_EQ(shared.size(), alone.size());
    for (std::size_t k = 0; k < shared.size(); ++k)
        EXPECT_EQ(shared[k], alone[k]) << "deck " << k;
    EXPECT_EQ(shared[0].front(), '0') << shared[0];  // Ok
    EXPECT_EQ(shared[1].front(), '2') << shared[1];  // Failed
    EXPECT_NE(shared[1].find("ngspice failed: "), std::string::npos) << shared[1];
    EXPECT_EQ(shared[3].front(), '2') << shared[3];
    EXPECT_EQ(shared[5].front(), '0') << shared[5];
}

// A hung run times out alone: its process goes with whatever it started, the next run in
// the same thread gets a new one, and no folder is left.
TEST(SharedNgspice, AHungRunTimesOutAloneAndTheNextRuns)
{
    REQUIRE_NGSPICE();
    EndSharedNgspice();
    ScratchTmp tmp;
    const std::string reference = [] {
        const OneProcessPerRun perRun;
        return Figures(SimulateDc(CMovObj{}));
    }();
    EXPECT_EQ(Figures(SimulateDc(CMovObj{})), reference);
    const std::string marker = "16.1803" + std::to_string(::getpid());
    NgspiceOptions options;
    options.timeout = std::chrono::milliseconds(700);
    std::string output;
    const NgspiceRun run = RunDeck(HangingDeck(marker), output, options);
    EXPECT_EQ(run.status, NgspiceRun::Status::TimedOut);
    EXPECT_EQ(run.message, "ngspice timed out after 700 ms");
    for (int k = 0; k < 100 && ProcessesWith(marker) > 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessesWith(marker), 0);
    EXPECT_EQ(Figures(SimulateDc(CMovObj{})), reference);

    // Cancelled the same way.
    std::atomic<bool> cancel{false};
    options.timeout = std::chrono::minutes(5);
    options.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const NgspiceRun cancelled = RunDeck(HangingDeck(marker), output, options);
    canceller.join();
    EXPECT_EQ(cancelled.status, NgspiceRun::Status::Cancelled);
    EXPECT_EQ(Figures(SimulateDc(CMovObj{})), reference);

    // While idle a process keeps its folder in TMPDIR; it goes with the process.
    EXPECT_FALSE(tmp.Empty());
    EndSharedNgspice();
    for (int k = 0; k < 100 && ProcessesWith(marker) > 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ProcessesWith(marker), 0);
    EXPECT_FALSE(HasUnreapedChild());
    EXPECT_TRUE(tmp.Empty());
}

// A caller killed outright leaves neither the shared process nor its folder.
TEST(SharedNgspice, NothingIsLeftWhenTheCallerIsKilled)
{
    REQUIRE_NGSPICE();
    ScratchTmp tmp;
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        const DcSimulation dc = SimulateDc(CMovObj{});
        ::kill(::getpid(), dc.run.ok() ? SIGKILL : SIGABRT);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    for (int k = 0; k < 200 && !tmp.Empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(tmp.Empty());
}

}  // namespace
