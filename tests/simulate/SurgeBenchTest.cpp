// The surge bench in a real ngspice: each generator's waveform measured against its
// standard's definitions and tolerances, and the matrix of parts and circuits, each run
// converging with ngspice's default options and balancing its energy.

#include "ModelCurve.h"
#include "Ratings.h"
#include "SpiceFlavour.h"
#include "SurgeBench.h"
#include "TestPart.h"
#include "TestSupport.h"
#include "Verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>
#include <functional>
#include <iostream>
#include <thread>

namespace {

// --- the generators ----------------------------------------------------------------------------

GeneratorRun Generator(SurgeWave wave, double level, GeneratorLoad load, double ohm = 0)
{
    GeneratorRun run = SimulateGenerator(wave, level, load, ohm);
    EXPECT_TRUE(run.run.ok()) << run.run.message;
    return run;
}

class SurgeGenerator : public ::testing::TestWithParam<SurgeWave> {};

// Every figure of every wave's row against its standard's window, at the row's level and at
// a level that is no whole number. Peaks and Voc/Isc are what the bench's results rest on:
// they stay within 2 % of the design values (level, level / impedance, impedance), where
// the standards allow 10 %: an Rm of 1.2 ohm in place of 1.02 (2.13 ohm) or a 10/700's R2
// of 18 ohm in place of 15 (42.9 ohm) fails that. The durations by both definitions: from
// the virtual origin and between the 50 % points (IEC 61000-4-5 ed. 3). And every figure
// within 2 % of what the network was designed to give, so that a 10 % error in any element
// of it fails.
TEST_P(SurgeGenerator, MeetsItsStandard)
{
    REQUIRE_NGSPICE();
    const SurgeWaveRow& row = WaveRow(GetParam());
    for (const double level : {row.defaultLevel, 1234.5}) {
        const bool current = row.source == SurgeSource::Current;
        GeneratorRuns runs;
        if (!current)
            runs.open = Generator(row.wave, level, GeneratorLoad::Open);
        runs.shorted = Generator(row.wave, level, GeneratorLoad::Short);
        // The loads a standard verifies its generator with, where it names them.
        for (const WaveFigure& f : row.figures)
            if ((f.load == GeneratorLoad::Ohm50 || f.load == GeneratorLoad::Ohm1000) && runs.Of(f.load).time.empty())
                runs.Of(f.load) = Generator(row.wave, level, f.load);
        for (const WaveFigure& f : row.figures) {
            const double measured = MeasureFigure(row, f, runs, level);
            std::cout << row.name << " at " << level << " | " << DescribeLoad(f.load) << " | " << DescribeMeasure(f)
                      << " | " << measured << " | " << f.text << "\n";
            EXPECT_GE(measured, f.low) << row.name << " " << DescribeLoad(f.load) << " " << DescribeMeasure(f);
            EXPECT_LE(measured, f.high) << row.name << " " << DescribeLoad(f.load) << " " << DescribeMeasure(f);
            if (f.measure == WaveMeasure::Peak || f.measure == WaveMeasure::Impedance) {
                EXPECT_NEAR(measured, f.nominal, 0.02 * f.nominal)
                    << row.name << " " << DescribeLoad(f.load) << " " << DescribeMeasure(f) << " (design value)";
            }
            // The network's own figure: a 10 % error in any of its elements moves one of them
            // by more than this.
            EXPECT_NEAR(measured, f.design, 0.02 * std::fabs(f.design))
                << row.name << " " << DescribeLoad(f.load) << " " << DescribeMeasure(f) << " (the network's)";
        }
    }
}

std::string WaveName(const ::testing::TestParamInfo<SurgeWave>& info)
{
    std::string name;
    for (const char c : std::string(WaveRow(info.param).name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return "Wave_" + name;
}

std::vector<SurgeWave> AllWaves()
{
    std::vector<SurgeWave> waves;
    for (const SurgeWaveRow& row : SurgeWaves())
        waves.push_back(row.wave);
    return waves;
}

INSTANTIATE_TEST_SUITE_P(Rows, SurgeGenerator, ::testing::ValuesIn(AllWaves()), WaveName);

// The generators as the user's own simulator meets them: every subcircuit of the exported
// library, in ngspice's form and in LTspice's (run in ngspice's LTspice compatibility mode,
// set ngbehavior=lt in .spiceinit: LTspice itself does not run here), on open and short
// circuit and into the loads its standard names, at a level that is no whole number,
// meeting every figure of its row (the standard's window, the design within 2 %), its peaks
// within 2 % of the level and of level / impedance.
class SurgeGeneratorLibrary : public ::testing::TestWithParam<SpiceFlavour> {};

TEST_P(SurgeGeneratorLibrary, EveryGeneratorMeetsItsStandardInNgspice)
{
    REQUIRE_NGSPICE();
    const bool lt = GetParam() == SpiceFlavour::Ltspice;
    char pattern[] = "/tmp/mov-generators-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const std::filesystem::path path = dir / "surge-generators.lib";
    std::ofstream(path) << GeneratorLibrary(GetParam());
    if (lt)
        std::ofstream(dir / ".spiceinit") << "set ngbehavior=lt\n";
    const double level = 1234.5;
    for (const SurgeWaveRow& row : SurgeWaves()) {
        const bool current = row.source == SurgeSource::Current;
        std::vector<GeneratorLoad> loads{GeneratorLoad::Short};
        if (!current)
            loads.push_back(GeneratorLoad::Open);
        for (const WaveFigure& f : row.figures)
            if (std::find(loads.begin(), loads.end(), f.load) == loads.end())
                loads.push_back(f.load);
        GeneratorRuns runs;
        for (const GeneratorLoad load : loads) {
            const bool shorted = load == GeneratorLoad::Short;
            const double ohm = load == GeneratorLoad::Open ? 1e9 : LoadResistance(load);
            const double step = row.step > 0 ? row.step : row.duration / 20000;
            const std::filesystem::path data = dir / "data.txt";
            std::filesystem::remove(data);
            std::ostringstream deck;
            deck << "* an exported generator\n.include " << path.string() << "\nX1 out 0 " << GeneratorName(row)
                 << " LEVEL=" << level << "\n"
                 << (shorted ? std::string("VSHORT out 0 0\n") : "RLOAD out 0 " + std::to_string(ohm) + "\n")
                 << ".control\nset wr_singlescale\nunset wr_vecnames\n"
                 << "tran " << step << " " << row.duration << " 0 " << step << "\nlet c0 = "
                 << (shorted ? "i(vshort)" : "v(out)") << "\nwrdata " << data.string() << " c0\nquit\n.endc\n.end\n";
            std::ofstream(dir / "run.cir") << deck.str();
            ASSERT_EQ(RunNgspice(dir / "run.cir", dir / "run.log"), 0) << ReadBytes(dir / "run.log");
            const std::string log = ReadBytes(dir / "run.log");
            EXPECT_EQ(log.find("rror"), std::string::npos) << GeneratorName(row) << ": " << log;
            // In LTspice's mode ngspice does not say it runs without one.
            EXPECT_EQ(log.find("No compatibility mode selected") == std::string::npos, lt) << log;
            std::istringstream rows(ReadBytes(data));
            GeneratorRun& run = runs.Of(load);
            run.run.status = NgspiceRun::Status::Ok;
            double t = 0, value = 0, peak = 0;
            while (rows >> t >> value) {
                run.time.push_back(t);
                run.voltage.push_back(shorted ? 0 : value);
                run.current.push_back(shorted ? value : value / ohm);
                peak = std::max(peak, row.polarity * value);
            }
            ASSERT_GT(run.time.size(), 100u) << GeneratorName(row) << " " << DescribeLoad(load) << ": " << log;
            const double expected = shorted && !current ? level / row.impedance
                                    : current || load == GeneratorLoad::Open
                                        ? level
                                        : level * ohm / (ohm + row.impedance);
            EXPECT_NEAR(peak, expected, 0.02 * expected) << GeneratorName(row) << " " << DescribeLoad(load);
        }
        for (const WaveFigure& f : row.figures) {
            const double measured = MeasureFigure(row, f, runs, level);
            std::cout << GeneratorName(row) << " | " << DescribeLoad(f.load) << " | " << DescribeMeasure(f) << " | "
                      << measured << " | " << f.text << "\n";
            EXPECT_GE(measured, f.low) << GeneratorName(row) << " " << DescribeMeasure(f);
            EXPECT_LE(measured, f.high) << GeneratorName(row) << " " << DescribeMeasure(f);
            EXPECT_NEAR(measured, f.design, 0.02 * std::fabs(f.design)) << GeneratorName(row) << " " << DescribeMeasure(f);
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Flavours, SurgeGeneratorLibrary, ::testing::Values(SpiceFlavour::Ngspice, SpiceFlavour::Ltspice),
                         [](const ::testing::TestParamInfo<SpiceFlavour>& info) { return std::string(SimulatorName(info.param)); });

// The coupling paths add their resistance to the effective impedance.
TEST(SurgeGenerators, CouplingResistorsAddToTheImpedance)
{
    REQUIRE_NGSPICE();
    for (const double ohm : {10.0, 40.0}) {
        const GeneratorRun open = Generator(SurgeWave::CombinationWave, 1000, GeneratorLoad::Open, ohm);
        const GeneratorRun shorted = Generator(SurgeWave::CombinationWave, 1000, GeneratorLoad::Short, ohm);
        const ImpulseFigures v = MeasureImpulse(open.time, open.voltage, 0.3);
        const ImpulseFigures i = MeasureImpulse(shorted.time, shorted.current, 0.1);
        EXPECT_NEAR(v.peak, 1000, 20) << ohm;
        EXPECT_NEAR(v.peak / i.peak, 2 + ohm, 0.02 * (2 + ohm)) << ohm;
    }
    EXPECT_FALSE(SimulateGenerator(SurgeWave::Current8_20, 1, GeneratorLoad::Open).run.ok());
}

// The 8/20 current's I^2 t has a closed form: for i = Ip (t/3tau)^3 e^(3 - t/tau) it is
// Ip^2 tau e^6 720 / (729 x 128), 12.17 A^2 s at 1 kA; through a resistor R the energy is
// R times that. The bench's part takes the same I^2 t, and its energy is the integral of
// V x I over the waveform it reports.
TEST(SurgeGenerators, CurrentI2tIsTheClosedForm)
{
    REQUIRE_NGSPICE();
    const double closed = 1e6 * kSurgeTau * std::exp(6.0) * 720 / (729.0 * 128);
    EXPECT_NEAR(closed, 12.1745, 1e-3);
    SurgeSetup setup;
    setup.wave = SurgeWave::Current8_20;
    setup.level = 1000;
    const SurgeResult result = RunSurgeBench(TestPart("V430", 1e-3, 430, 50, 710), setup);
    ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    const SurgeCorner& c = result.corners.front();
    EXPECT_NEAR(c.i2t, closed, 0.005 * closed);
    EXPECT_NEAR(c.peakCurrent, 1000, 5);
    double energy = 0;
    for (std::size_t k = 1; k < c.samples.size(); ++k) {
        const SurgeSample& a = c.samples[k - 1];
        const SurgeSample& b = c.samples[k];
        if (a.time >= 0)
            energy += (b.time - a.time) * (a.voltage * a.current + b.voltage * b.current) / 2;
    }
    // The bench takes the mean voltage times the mean current of each step (so that C1's
    // charge cancels) and leaves out what C1 and the lead hold at the end: the same to 1E-4.
    EXPECT_NEAR(c.energy, energy, 1e-4 * energy);
    EXPECT_NEAR(c.energy, c.balance.part, 1e-6 * energy);
}

// The fast transient's bursts as IEC 61000-4-4 has them (and as application notes on it
// repeat them): 75 pulses at 5 kHz take 15 ms, at 100 kHz 0.75 ms, a burst every 300 ms.
// A whole burst of the generator into the standard's 50 ohm in ngspice: 75 pulses, each
// 1 / repetition after the one before and each peaking at Voc/2 (2000 V behind 50 ohm into
// 50 ohm: 1000 V), so that the burst lasts the standard's 15 ms or 0.75 ms.
TEST(SurgeGenerators, BurstComesAtItsRepetitionInto50Ohm)
{
    REQUIRE_NGSPICE();
    const SurgeWaveRow& row = WaveRow(SurgeWave::FastTransient);
    ASSERT_EQ(row.burst.pulses, 75);
    ASSERT_EQ(row.burst.repetitions, (std::vector<double>{5e3, 100e3}));
    EXPECT_DOUBLE_EQ(row.burst.period, 0.3);
    char pattern[] = "/tmp/mov-burst-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const double level = 2000;
    const struct {
        int pulses;
        double repetition;
        double length;  // s, the standard's burst length: pulses / repetition
    } cases[] = {{75, 100e3, 0.75e-3}, {75, 5e3, 15e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repetition);
        const double spacing = 1 / c.repetition;
        SurgeNetlist net;
        row.addPulses(net, SurgeLevel{level, {}}, 0, c.pulses, spacing, "g", "0");
        const double stop = (c.pulses - 1) * spacing + row.duration;
        const std::filesystem::path data = dir / "data.txt";
        std::filesystem::remove(data);
        std::ofstream(dir / "run.cir") << "* a burst into 50 ohm\n"
                                       << net.Text() << "RLOAD g 0 50\n.control\nset wr_singlescale\nunset wr_vecnames\n"
                                       << "tran " << row.step << " " << stop << " 0 " << spacing / 400
                                       << "\nwrdata " << data.string() << " v(g)\nquit\n.endc\n.end\n";
        ASSERT_EQ(RunNgspice(dir / "run.cir", dir / "run.log"), 0) << ReadBytes(dir / "run.log");
        std::istringstream rows(ReadBytes(data));
        // Each pulse: where it rises through a quarter of Voc, and its peak.
        std::vector<double> starts, peaks;
        double t = 0, v = 0, before = 0;
        while (rows >> t >> v) {
            if (before < level / 4 && v >= level / 4) {
                starts.push_back(t);
                peaks.push_back(v);
            } else if (!peaks.empty() && v > peaks.back() && t - starts.back() < spacing / 2)
                peaks.back() = v;
            before = v;
        }
        ASSERT_EQ(starts.size(), static_cast<std::size_t>(c.pulses));
        std::cout << c.pulses << " pulses at " << c.repetition / 1e3 << " kHz into 50 ohm: peaks "
                  << *std::min_element(peaks.begin(), peaks.end()) / level << " to "
                  << *std::max_element(peaks.begin(), peaks.end()) / level << " x Voc, last after "
                  << starts.back() - starts.front() << " s\n";
        for (std::size_t k = 0; k < peaks.size(); ++k)
            EXPECT_NEAR(peaks[k], level / 2, 0.02 * level / 2) << "pulse " << k;
        for (std::size_t k = 1; k < starts.size(); ++k)
            EXPECT_NEAR(starts[k] - starts[k - 1], spacing, 1e-9) << "pulse " << k;
        // The burst as measured: from the first pulse's start to one spacing after the last's.
        EXPECT_NEAR(starts.back() - starts.front() + spacing, c.length, 1e-9);
    }
    std::filesystem::remove_all(dir);
}

// The 10/350 us current through a part, by IEC 62305-1's function integrated apart from
// the code (a Python sum over 1 ns steps): Q = 0.50052 ms x Ip, W/R = 0.25623 ms x Ip^2,
// T2 = 356.57 us. At 40 A (well inside the varistor region) the part's I^2 t is 0.25623 ms
// x 1600 A^2 = 0.40997 A^2 s. The verdict of the run by hand, for invented ratings Imax
// 6500 A, Wmax 150 J at 2 ms, a = 0.55, b = 0.3, ten such pulses:
//   width: T2 = 356.57 us
//   Imax:  6500 x (356.57 / 20)^-0.55 x 10^-0.3 = 6500 x 0.205066 x 0.501187 = 668.04 A
//   Wmax:  150 x (356.57 / 2000)^0.45 x 10^-0.3 = 150 x 0.460258 x 0.501187 = 34.601 J
//   pulses by current: (6500 x 0.205066 / 40)^(1 / 0.3) = (33.323)^3.333 = 119,069
TEST(SurgeGenerators, TenThreeFiftyThroughAPartAndItsVerdict)
{
    REQUIRE_NGSPICE();
    CMovObj part = TestPart("V430", 1e-3, 430, 50, 710);
    part.m_dImax = 6500;
    part.m_dWmax = 150;
    part.m_dWmaxPulse = ratings::kPulse2ms;
    part.m_dWidthExp = 0.55;
    part.m_dCountExp = 0.3;
    SurgeSetup setup;
    setup.wave = SurgeWave::Current10_350;
    setup.level = 40;
    const SurgeResult result = RunSurgeBench(part, setup);
    ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    const SurgeCorner& c = result.corners.front();
    EXPECT_FALSE(c.pastVaristorEnd);
    EXPECT_NEAR(c.peakCurrent, 40, 0.2);
    EXPECT_NEAR(c.i2t, 0.40997, 0.005 * 0.40997);
    const SurgeVerdict v = JudgeSurge(part, setup, c, {10, 25});
    EXPECT_NEAR(v.width, 356.57e-6, 0.005 * 356.57e-6);
    const auto find = [&](const char* rating) -> const VerdictReason* {
        for (const VerdictReason& r : v.reasons)
            if (r.rating == rating)
                return &r;
        return nullptr;
    };
    const VerdictReason* imax = find("Imax");
    const VerdictReason* wmax = find("Wmax");
    ASSERT_TRUE(imax && wmax);
    // A width 0.5 % off moves the limits by 0.3 % and 0.2 %; a wrong exponent or count moves them by far more.
    EXPECT_NEAR(imax->limit, 668.04, 0.004 * 668.04) << imax->text;
    EXPECT_NEAR(wmax->limit, 34.601, 0.003 * 34.601) << wmax->text;
    EXPECT_TRUE(imax->pass && wmax->pass) << imax->text << "; " << wmax->text;
    ASSERT_TRUE(v.pulsesAllowed);
    // The energy of one such pulse, 150 x 0.460258 = 69.04 J, allows (69.04 / E)^(1/0.3).
    const double byEnergy = std::pow(69.039 / c.energy, 1 / 0.3);
    EXPECT_NEAR(*v.pulsesAllowed, std::min({119069.0, byEnergy, 1e6}), 0.02 * std::min({119069.0, byEnergy, 1e6}));
}

// --- names and steady state --------------------------------------------------------------------

TEST(SurgeNames, WavesAndLinesReadBack)
{
    for (const SurgeWaveRow& row : SurgeWaves()) {
        EXPECT_EQ(ParseSurgeWave(row.name), row.wave);
        EXPECT_EQ(&WaveRow(row.wave), &row);
    }
    EXPECT_EQ(ParseSurgeWave("CWG"), SurgeWave::CombinationWave);
    EXPECT_FALSE(ParseSurgeWave("1.2/50"));

    const struct {
        const char* text;
        SurgeLine::Kind kind;
        double voltage, frequency;
    } lines[] = {{"none", SurgeLine::Kind::None, 0, 50},
                 {"230ac", SurgeLine::Kind::Ac, 230, 50},
                 {"120AC60", SurgeLine::Kind::Ac, 120, 60},
                 {"24dc", SurgeLine::Kind::Dc, 24, 50},
                 {"48.5dc", SurgeLine::Kind::Dc, 48.5, 50}};
    for (const auto& l : lines) {
        const std::optional<SurgeLine> line = ParseSurgeLine(l.text);
        ASSERT_TRUE(line) << l.text;
        EXPECT_EQ(line->kind, l.kind) << l.text;
        EXPECT_EQ(line->voltage, l.voltage) << l.text;
        EXPECT_EQ(line->frequency, l.frequency) << l.text;
        EXPECT_EQ(ParseSurgeLine(FormatSurgeLineName(*line))->voltage, line->voltage) << l.text;
    }
    for (const char* bad : {"", "ac", "0ac", "-24dc", "24", "24dc5", "230acx", "230 ac"})
        EXPECT_FALSE(ParseSurgeLine(bad)) << bad;
}

// The figures the bench shows an engineer: an 18 V part on a 24 V rail draws about 1 W.
TEST(SurgeSteadyStress, SmallPartOnARailAndALostNeutral)
{
    const CMovObj v18 = TestPart("V18", 1e-3, 18, 5, 36);
    const SteadyStress rail = SteadyStressOf(v18, *ParseSurgeLine("24dc"));
    ASSERT_TRUE(rail.valid);
    EXPECT_NEAR(rail.averagePower, 1.04, 0.05);
    EXPECT_NEAR(rail.averagePower, rail.peakVoltage * rail.leakageCurrent, 1e-12);
    EXPECT_NEAR(rail.peakVoltage + rail.leakageCurrent * 0.1, 24, 1e-6);

    // A mains part: microwatts at 230 V, tens of watts when the neutral is lost.
    const CMovObj mains = TestPart("V430", 1e-3, 430, 50, 710);
    const SteadyStress normal = SteadyStressOf(mains, *ParseSurgeLine("230ac"));
    const SteadyStress lost = LostNeutralStressOf(mains);
    EXPECT_LT(normal.averagePower, 0.01);
    EXPECT_GT(lost.averagePower, 10);
    EXPECT_FALSE(lost.pastVaristorEnd);
    EXPECT_FALSE(SteadyStressOf(mains, *ParseSurgeLine("none")).valid);
}

TEST(SurgeSetupCheck, BadChoicesAreRefusedWithTheReason)
{
    const CMovObj part = TestPart("TESTPART", 1e-3, 220, 100, 325);
    SurgeSetup setup;
    setup.level = -1;
    EXPECT_NE(RunSurgeBench(part, setup).refused.find("level"), std::string::npos);
    setup.level = 1000;
    setup.tolerance = 100;
    EXPECT_NE(RunSurgeBench(part, setup).refused.find("tolerance"), std::string::npos);
    setup.tolerance = 0;
    setup.wave = SurgeWave::Current8_20;
    setup.sourceImpedance = 10;
    EXPECT_NE(RunSurgeBench(part, setup).refused.find("current source"), std::string::npos);
    CMovObj flat = part;
    flat.m_nUpturnExp = 0;
    setup = SurgeSetup{};
    EXPECT_NE(RunSurgeBench(flat, setup).refused.find("below 1"), std::string::npos);
}

// Texts that are no comment lines as stored become comment lines in the simulation form,
// so such a part runs; a name that would split its .SUBCKT line does not.
TEST(SurgeSetupCheck, TextsOfAnyFormRunButNotANameWithASpace)
{
    REQUIRE_NGSPICE();
    CMovObj part = TestPart("TESTPART", 1e-3, 220, 100, 325);
    part.m_strComment = "no star\r\n.END\r\nR1 1 0 1";
    SurgeSetup setup;
    setup.wave = SurgeWave::Current8_20;
    setup.level = 50;
    const SurgeResult result = RunSurgeBench(part, setup);
    ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    EXPECT_NEAR(result.corners[0].peakCurrent, 50, 0.5);
    part.m_strName = "TWO WORDS";
    EXPECT_NE(RunSurgeBench(part, setup).refused.find("white space"), std::string::npos);
}

// --- the bench ---------------------------------------------------------------------------------

// Three corners on 230 V AC: the high corner clamps highest, the low corner leaks most, and
// the CSV holds every corner's columns.
TEST(SurgeBench, CornersOnTheMainsNameTheWorstClampAndLeakage)
{
    REQUIRE_NGSPICE();
    const CMovObj part = TestPart("V430", 1e-3, 430, 50, 710);
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 500;
    setup.line = *ParseSurgeLine("230ac");
    setup.tolerance = 10;
    const SurgeResult result = RunSurgeBench(part, setup);
    ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    ASSERT_EQ(result.corners.size(), 3u);
    EXPECT_EQ(result.corners[0].scale, 0.9);
    EXPECT_EQ(result.corners[2].scale, 1.1);
    EXPECT_EQ(result.worstClamp, 2);
    EXPECT_EQ(result.worstLeakage, 0);
    EXPECT_FALSE(result.pastVaristorEnd());
    for (const SurgeCorner& c : result.corners) {
        EXPECT_LT(c.balance.Error(), 0.02);
        EXPECT_GT(c.peakVoltage, 325);  // the line's peak and the surge on top
        EXPECT_TRUE(c.steady.valid && c.lostNeutral.valid);
    }
    const std::string csv = SurgeCsv(result);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "time_s,voltage_V_0.9,current_A_0.9,voltage_V_1,current_A_1,voltage_V_1.1,current_A_1.1");
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 100);
}

// A run that cannot finish names ngspice's own words and the circuit.
TEST(SurgeBench, AFailedRunNamesTheCircuit)
{
    REQUIRE_NGSPICE();
    NgspiceOptions options;
    options.timeout = std::chrono::milliseconds(1);
    SurgeSetup setup;
    setup.line = *ParseSurgeLine("230ac");
    const SurgeResult result = RunSurgeBench(TestPart("TESTPART", 1e-3, 220, 100, 325), setup, options);
    ASSERT_EQ(result.corners.size(), 1u);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.corners[0].run.message.find("timed out"), std::string::npos) << result.corners[0].run.message;
    EXPECT_NE(result.corners[0].run.message.find("circuit: IEC 61000-4-5 combination wave"), std::string::npos)
        << result.corners[0].run.message;
}

// The coupling rule at its edges: 18 uF below 10 ohm, 9 uF from 10 ohm, 0.5 uF from 40 ohm,
// and the deck holds the capacitor the rule gives.
TEST(SurgeBench, CouplingFollowsTheRuleAtItsEdges)
{
    const CMovObj part = TestPart("TESTPART", 1e-3, 220, 100, 325);
    // The fast transient's coupling network is 33 nF whatever the impedance added.
    const struct {
        SurgeWave wave;
        double ohm, farad;
        const char* inDeck;
    } cases[] = {{SurgeWave::CombinationWave, 0, 18e-6, "CCOUPLE g p 1.8e-05"},
                 {SurgeWave::CombinationWave, 9.9, 18e-6, "CCOUPLE gz p 1.8e-05"},
                 {SurgeWave::CombinationWave, 10, 9e-6, "CCOUPLE gz p 9e-06"},
                 {SurgeWave::CombinationWave, 39.9, 9e-6, "CCOUPLE gz p 9e-06"},
                 {SurgeWave::CombinationWave, 40, 0.5e-6, "CCOUPLE gz p 5e-07"},
                 {SurgeWave::FastTransient, 0, 33e-9, "CCOUPLE g p 3.3e-08"},
                 {SurgeWave::FastTransient, 40, 33e-9, "CCOUPLE gz p 3.3e-08"}};
    for (const auto& c : cases) {
        SurgeSetup setup;
        setup.wave = c.wave;
        setup.line = *ParseSurgeLine("230ac");
        setup.sourceImpedance = c.ohm;
        EXPECT_EQ(CouplingCapacitanceOf(setup), c.farad) << c.ohm;
        EXPECT_NE(MakeSurgeBenchDeck(part, setup).find(c.inDeck), std::string::npos) << c.ohm;
    }
    SurgeSetup own;
    own.line = *ParseSurgeLine("230ac");
    own.sourceImpedance = 40;
    own.couplingCapacitance = 2.2e-6;
    EXPECT_EQ(CouplingCapacitanceOf(own), 2.2e-6);
    own.wave = SurgeWave::FastTransient;
    EXPECT_EQ(CouplingCapacitanceOf(own), 2.2e-6);
    own.line = *ParseSurgeLine("none");
    EXPECT_EQ(CouplingCapacitanceOf(own), 0);
}

// The fast transient through its 33 nF onto the mains: the part sees the line's 325 V
// before the pulse, then the clamp; the run converges over the line's milliseconds of
// lead-in and balances its energy.
TEST(SurgeBench, FastTransientOnTheMains)
{
    REQUIRE_NGSPICE();
    SurgeSetup setup;
    setup.wave = SurgeWave::FastTransient;
    setup.level = 2000;
    setup.line = *ParseSurgeLine("230ac");
    const SurgeResult result = RunSurgeBench(TestPart("V430", 1e-3, 430, 50, 710), setup);
    ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    const SurgeCorner& c = result.corners[0];
    EXPECT_LT(c.balance.Error(), 0.02);
    const auto start = std::find_if(c.samples.begin(), c.samples.end(), [](const SurgeSample& x) { return x.time >= 0; });
    ASSERT_NE(start, c.samples.begin());
    EXPECT_NEAR((start - 1)->voltage, 325.27, 1);
    EXPECT_GT(c.peakVoltage, 600);
    // At most the 2000 V behind 50 ohm can drive, less the line's peak across the part.
    EXPECT_LT(c.peakCurrent, (2000 - 325.27) / 50);
    EXPECT_GT(c.energy, 0);
}

// The surge meets the line at its phase: the part's voltage just before the surge is the
// line's, 325 V x sin(phase) less the drop in the line's 0.4 ohm (a 1 kV part leaks
// nanoamperes there). A phase read as twice its value or in radians fails at 45 or 90 deg.
TEST(SurgeBench, SurgeComesAtTheLinesPhase)
{
    REQUIRE_NGSPICE();
    const CMovObj part = TestPart("V1000", 1e-3, 1000, 50, 1650);
    for (const double phase : {0.0, 45.0, 90.0, 270.0}) {
        SurgeSetup setup;
        setup.wave = SurgeWave::CombinationWave;
        setup.level = 500;
        setup.line = *ParseSurgeLine("230ac");
        setup.phase = phase;
        const SurgeResult result = RunSurgeBench(part, setup);
        ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
        const std::vector<SurgeSample>& samples = result.corners[0].samples;
        // At 0 deg the run starts with the surge.
        const auto start = std::find_if(samples.begin(), samples.end(), [](const SurgeSample& x) { return x.time >= 0; });
        ASSERT_NE(start, samples.end());
        const SurgeSample& before = start == samples.begin() ? *start : *(start - 1);
        EXPECT_NEAR(before.time, 0, 1e-6) << phase << " deg";
        const double expected = 230 * std::sqrt(2.0) * std::sin(phase * M_PI / 180);
        EXPECT_NEAR(before.voltage, expected, 3) << phase << " deg";
    }
}

// The waveform CSV holds what the readout reports: time in seconds up to the wave's run,
// the clamp as the largest |V| and the peak as the largest |I| from the surge's start, and a
// tolerance that is no whole number gives its corners.
TEST(SurgeBench, WaveformCsvHoldsTheReportedFigures)
{
    REQUIRE_NGSPICE();
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 1500.5;
    setup.tolerance = 7.5;
    const SurgeResult result = RunSurgeBench(TestPart("V430", 1e-3, 430, 50, 710), setup);
    ASSERT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    ASSERT_EQ(result.corners.size(), 3u);
    EXPECT_EQ(result.corners[0].scale, 0.925);
    EXPECT_EQ(result.corners[2].scale, 1.075);
    const std::string csv = SurgeCsv(result);
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time_s,voltage_V_0.925,current_A_0.925,voltage_V_1,current_A_1,voltage_V_1.075,current_A_1.075");
    double lastTime = -1, clamp = 0, peak = 0;
    std::size_t rows = 0;
    while (std::getline(in, line)) {
        std::vector<double> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(std::stod(cell));
        ASSERT_EQ(cells.size(), 7u) << line;
        EXPECT_GT(cells[0], lastTime);
        lastTime = cells[0];
        ++rows;
        if (cells[0] >= 0) {
            clamp = std::max(clamp, std::fabs(cells[1]));
            peak = std::max(peak, std::fabs(cells[2]));
        }
    }
    const SurgeCorner& low = result.corners[0];
    EXPECT_EQ(rows, low.samples.size());
    EXPECT_NEAR(lastTime, WaveRow(SurgeWave::CombinationWave).duration, 1e-9);
    EXPECT_NEAR(clamp, low.peakVoltage, 1e-9 * low.peakVoltage);
    EXPECT_NEAR(peak, low.peakCurrent, 1e-9 * low.peakCurrent);
    // 1500.5 V behind 2 ohm into a part clamping near 800 V: a few hundred amperes.
    EXPECT_GT(low.peakCurrent, 100);
    EXPECT_LT(low.peakCurrent, 1500.5 / 2);
    EXPECT_LT(low.peakVoltage, 1500.5);
}

// The rail's pulses sit in series with the rail: the part sees the rail before the pulse,
// then the pulse on top of it (or below, for pulses 1 and 3a), and the energy balances.
TEST(SurgeBench, RailPulsesRideOnTheRail)
{
    REQUIRE_NGSPICE();
    const CMovObj v27 = TestPart("V27", 1e-3, 27, 10, 45);
    const CMovObj v47 = TestPart("V47", 1e-3, 47, 10, 80);
    const NgspiceOptions options;
    for (const SurgeWaveRow& row : SurgeWaves()) {
        if (!row.inSeriesWithRail)
            continue;
        const bool system24 = std::string(row.name).find("24v") != std::string::npos;
        SurgeSetup setup;
        setup.wave = row.wave;
        setup.level = row.defaultLevel;
        setup.line = *ParseSurgeLine(system24 ? "24dc" : "12dc");
        const SurgeResult result = RunSurgeBench(system24 ? v47 : v27, setup, options);
        ASSERT_TRUE(result.ok()) << row.name << ": "
                                 << (result.corners.empty() ? result.refused : result.corners[0].run.message);
        const SurgeCorner& c = result.corners[0];
        EXPECT_LT(c.balance.Error(), 0.02) << row.name;
        const auto start = std::find_if(c.samples.begin(), c.samples.end(), [](const SurgeSample& x) { return x.time >= 0; });
        ASSERT_NE(start, c.samples.begin()) << row.name;
        // The rail stands settled from the first sample to the pulse: the part's leakage
        // through 0.1 ohm takes microvolts off it.
        EXPECT_NEAR(c.samples.front().voltage, setup.line.voltage, 1e-4 * setup.line.voltage) << row.name;
        EXPECT_NEAR((start - 1)->voltage, setup.line.voltage, 1e-4 * setup.line.voltage) << row.name;
        double low = 0, high = 0;
        for (auto it = start; it != c.samples.end(); ++it) {
            low = std::min(low, it->voltage);
            high = std::max(high, it->voltage);
        }
        // Clamped by the part: beyond the rail, short of the open-circuit pulse.
        if (row.polarity < 0)
            EXPECT_LT(low, -10) << row.name;
        else
            EXPECT_GT(high, setup.line.voltage + 10) << row.name;
        EXPECT_LT(std::max(high, -low), setup.line.voltage + row.defaultLevel) << row.name;
        std::cout << row.name << " on " << DescribeSurgeLine(setup.line) << ": " << low << " V to " << high << " V, "
                  << c.energy << " J in the part, balance " << c.balance.Error() * 100 << " %\n";
    }
}

// A burst's pulses do not overlap (each has died away 200 us or 10 us before the next), so
// pulses run in a row absorb the count times one pulse's energy: what lets a run of one
// pulse stand for the burst. A whole 100 kHz burst of 75 pulses runs in about a second and
// agrees as well.
TEST(SurgeBench, BurstPulsesAddUp)
{
    REQUIRE_NGSPICE();
    const CMovObj part = TestPart("V430", 1e-3, 430, 50, 710);
    SurgeSetup setup;
    setup.wave = SurgeWave::FastTransient;
    setup.level = 2000;
    const SurgeResult one = RunSurgeBench(part, setup);
    ASSERT_TRUE(one.ok()) << (one.corners.empty() ? one.refused : one.corners[0].run.message);
    const SurgeCorner& single = one.corners[0];
    EXPECT_EQ(single.pulses, 1);
    EXPECT_DOUBLE_EQ(single.burstEnergy, 75 * single.energy);
    // 2000 V behind 50 ohm: below the 40 A of a short, above what is left over the highest
    // clamp.
    EXPECT_LT(single.peakCurrent, 2000.0 / 50);
    EXPECT_GT(single.peakCurrent, (2000 - single.peakVoltage) / 50);
    const struct {
        int pulses;
        double repetition;
    } cases[] = {{2, 5e3}, {2, 100e3}, {75, 100e3}};
    for (const auto& c : cases) {
        setup.pulses = c.pulses;
        setup.repetition = c.repetition;
        const auto begun = std::chrono::steady_clock::now();
        const SurgeResult many = RunSurgeBench(part, setup);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        ASSERT_TRUE(many.ok()) << (many.corners.empty() ? many.refused : many.corners[0].run.message);
        const SurgeCorner& train = many.corners[0];
        std::cout << c.pulses << " pulses at " << c.repetition / 1e3 << " kHz: " << train.energy << " J, one pulse "
                  << single.energy << " J, " << seconds << " s\n";
        EXPECT_NEAR(train.energy, c.pulses * single.energy, 0.01 * c.pulses * single.energy) << c.pulses;
        EXPECT_NEAR(train.burstEnergy, single.burstEnergy, 0.01 * single.burstEnergy) << c.pulses;
        EXPECT_NEAR(train.peakCurrent, single.peakCurrent, 0.02 * single.peakCurrent) << c.pulses;
    }
    setup.pulses = 76;
    EXPECT_EQ(CheckSurgeSetup(setup), "a burst holds 75 pulses");
    setup.wave = SurgeWave::CombinationWave;
    setup.pulses = 2;
    EXPECT_NE(CheckSurgeSetup(setup).find("single surge"), std::string::npos);
}

// --- the matrix --------------------------------------------------------------------------------

struct MatrixPart {
    // Becomes the first half of a gtest case name, so it may hold letters and digits but no spaces
    // or punctuation, and must be unique in the list.
    const char* name;
    CMovObj part;
};

std::vector<MatrixPart> MatrixParts()
{
    return {
        {"Default", TestPart("EX1", 1e-3, 220, 100, 325)},
        {"SecondExample", TestPart("EX2", 1e-3, 200, 10, 400, 5)},
        {"Part18V", TestPart("V18", 1e-3, 18, 5, 36)},
        {"Part430V", TestPart("V430", 1e-3, 430, 50, 710)},
        {"Part1kV", TestPart("V1000", 1e-3, 1000, 50, 1650)},
        {"Exponent1", TestPart("EXP1", 1e-3, 220, 100, 325, 1, 1)},
        {"Exponent3", TestPart("EXP3", 1e-3, 220, 100, 325, 1, 3)},
        {"Exponent4", TestPart("EXP4", 1e-3, 220, 100, 325, 1, 4)},
        {"Exponent5", TestPart("EXP5", 1e-3, 220, 100, 325, 1, 5)},
        {"Bulk0", TestPart("BULK0", 1e-3, 220, 100, 325, 0)},
        {"Bulk20", TestPart("BULK20", 1e-3, 220, 100, 325, 20)},
    };
}

// What a circuit demands beyond the checks common to the whole matrix. Converges adds nothing,
// PastTheEnd requires the run to pass the varistor's end, and PeakIsI2 requires the peak current
// to equal the part's I2 within 1 %.
enum class Expect { Converges, PastTheEnd, PeakIsI2 };

// Pairs a name with a function that runs one part through the circuit. Building the list only
// stores these functions; nothing is simulated until run is called.
struct MatrixCircuit {
    const char* name;
    std::function<SurgeCorner(const CMovObj&)> run;
    Expect expect = Expect::Converges;
};

// Runs a single-corner bench and reduces the result to that corner, so that bench and stress
// circuits have the same signature.
SurgeCorner Bench(const CMovObj& part, SurgeWave wave, double level, const char* line = "none")
{
    SurgeSetup setup;
    setup.wave = wave;
    setup.level = level;
    setup.line = *ParseSurgeLine(line);
    setup.phase = 90;
    SurgeResult result = RunSurgeBench(part, setup);
    // A refused setup has no corner to return, so its reason is put in the message of an empty
    // one. The matrix test then prints it when ok() fails, which relies on a default-constructed
    // corner not being ok.
    if (result.corners.empty()) {
        SurgeCorner refused;
        refused.run.message = result.refused;
        return refused;
    }
    return result.corners.front();
}

std::vector<MatrixCircuit> MatrixCircuits()
{
    std::vector<MatrixCircuit> circuits;
    for (const auto& [name, level] : {std::pair{"Cwg500V", 500.0}, std::pair{"Cwg1kV", 1000.0},
                                      std::pair{"Cwg2kV", 2000.0}, std::pair{"Cwg4kV", 4000.0}}) {
        const double l = level;
        circuits.push_back({name, [l](const CMovObj& p) { return Bench(p, SurgeWave::CombinationWave, l); }});
        circuits.push_back({nullptr, [l](const CMovObj& p) { return Bench(p, SurgeWave::CombinationWave, l, "230ac"); }});
    }
    static const char* const onMains[] = {"Cwg500VOn230Vac", "Cwg1kVOn230Vac", "Cwg2kVOn230Vac", "Cwg4kVOn230Vac"};
    for (std::size_t k = 0; k < 4; ++k)
        circuits[2 * k + 1].name = onMains[k];
    circuits.push_back({"Telecom1kV", [](const CMovObj& p) { return Bench(p, SurgeWave::Telecom10_700, 1000); }});
    circuits.push_back({"Telecom4kV", [](const CMovObj& p) { return Bench(p, SurgeWave::Telecom10_700, 4000); }});
    circuits.push_back({"Ring2kV", [](const CMovObj& p) { return Bench(p, SurgeWave::RingWave, 2000); }});
    circuits.push_back(
        {"Current8_20AtI2", [](const CMovObj& p) { return Bench(p, SurgeWave::Current8_20, p.m_dI2); }, Expect::PeakIsI2});
    circuits.push_back({"Current10_350AtI2", [](const CMovObj& p) { return Bench(p, SurgeWave::Current10_350, p.m_dI2); },
                        Expect::PeakIsI2});
    circuits.push_back(
        {"Current8_20At10xI2", [](const CMovObj& p) { return Bench(p, SurgeWave::Current8_20, 10 * p.m_dI2); }});
    circuits.push_back({"Current8_20BeyondTheLimit",
                        [](const CMovObj& p) {
                            return Bench(p, SurgeWave::Current8_20, 1.2 * *ModelCurve(p).LimitCurrent());
                        },
                        Expect::PastTheEnd});
    circuits.push_back({"Mains230VacFor100ms", [](const CMovObj& p) { return RunStressCircuit(p, StressCircuit::AcLine); }});
    circuits.push_back({"LostNeutral400Vac", [](const CMovObj& p) { return RunStressCircuit(p, StressCircuit::LostNeutral); }});
    circuits.push_back({"Rail24VSwitchedOnto10uF",
                        [](const CMovObj& p) { return RunStressCircuit(p, StressCircuit::RailSwitchOn); }});
    circuits.push_back({"CoilOf100mHSwitchedOff",
                        [](const CMovObj& p) { return RunStressCircuit(p, StressCircuit::CoilSwitchOff); }});
    return circuits;
}

// Holds indexes into MatrixParts() and MatrixCircuits(), not the objects. Both functions must
// therefore return the same order on every call, because the lists are rebuilt wherever a case is
// looked up.
struct MatrixCase {
    std::size_t part, circuit;
};

std::vector<MatrixCase> MatrixCases()
{
    // The full product of both lists: 11 parts in 18 circuits make 198 cases, so one more part
    // adds 18 simulator runs.
    std::vector<MatrixCase> cases;
    for (std::size_t p = 0; p < MatrixParts().size(); ++p)
        for (std::size_t c = 0; c < MatrixCircuits().size(); ++c)
            cases.push_back({p, c});
    return cases;
}

// The case by its name, not its bytes, in the test's messages.
void PrintTo(const MatrixCase& c, std::ostream* out)
{
    *out << MatrixParts()[c.part].name << " in " << MatrixCircuits()[c.circuit].name;
}

class SurgeMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(SurgeMatrix, ConvergesAndBalancesItsEnergy)
{
    REQUIRE_NGSPICE();
    const MatrixPart part = MatrixParts()[GetParam().part];
    const MatrixCircuit circuit = MatrixCircuits()[GetParam().circuit];
    const SurgeCorner c = circuit.run(part.part);
    ASSERT_TRUE(c.ok()) << c.run.message;
    const EnergyBalance& b = c.balance;
    std::cout << "matrix | " << part.name << " | " << circuit.name << " | clamp " << c.peakVoltage << " V | peak "
              << c.peakCurrent << " A | part " << c.energy << " J | past end " << (c.pastVaristorEnd ? "yes" : "no")
              << " | delivered " << b.delivered << " J = part " << b.part << " + resistors " << b.resistors
              << " + stored " << b.stored << " | error " << b.Error() * 100 << " %\n";
    EXPECT_LT(b.Error(), 0.02);
    EXPECT_GT(c.samples.size(), 50u);
    // The energy reported is the balance's part term from the surge's start: the same alone
    // and in the stress circuits (both start at 0); on a line the lead-in is the balance's.
    if (c.samples.front().time >= 0)
        EXPECT_NEAR(c.energy, b.part, 1e-9 * std::fabs(b.part) + 1e-12);
    else
        EXPECT_LE(c.energy, b.part + 1e-9 * std::fabs(b.part) + 1e-12);
    switch (circuit.expect) {
    case Expect::PastTheEnd:
        EXPECT_TRUE(c.pastVaristorEnd);
        break;
    case Expect::PeakIsI2:
        EXPECT_NEAR(c.peakCurrent, part.part.m_dI2, 0.01 * part.part.m_dI2);
        EXPECT_EQ(c.pastVaristorEnd, c.varistorEndCurrent && part.part.m_dI2 > *c.varistorEndCurrent);
        break;
    case Expect::Converges:
        break;
    }
    // Short of the varistor end the clamp is a varistor's: below the law's voltage at the
    // end (with the lead's L di/dt and a line's peak besides).
    if (!c.pastVaristorEnd && c.varistorEndVoltage) {
        EXPECT_LT(c.peakVoltage, 2 * *c.varistorEndVoltage + 400);
    }
}

// Gives names such as "Default_Cwg500V", which can be used in a test filter. gtest requires them
// to be unique and made of letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info)
{
    return std::string(MatrixParts()[info.param.part].name) + "_" + MatrixCircuits()[info.param.circuit].name;
}

// The case list and names are made while gtest registers its tests, before REQUIRE_NGSPICE can run
// in a body, so building them must not need the simulator.
INSTANTIATE_TEST_SUITE_P(Parts, SurgeMatrix, ::testing::ValuesIn(MatrixCases()), CaseName);

// Every case of the matrix by several threads at once, each run in a process of its own and
// in shared processes: the same figures to the last bit, waveforms included.
TEST(SurgeMatrixRuns, SharedProcessesGiveTheFiguresOfAProcessPerRun)
{
    REQUIRE_NGSPICE();
    const std::vector<MatrixCase> cases = MatrixCases();
    const auto figures = [](const SurgeCorner& c) {
        std::ostringstream text;
        text.precision(17);
        text << static_cast<int>(c.run.status) << " " << c.run.message << " | " << c.peakVoltage << " " << c.peakCurrent
             << " " << c.energy << " " << c.i2t << " " << c.window << " " << c.pastVaristorEnd << " "
             << c.pastVaristorEndTime << " " << c.balance.delivered << " " << c.balance.part << " "
             << c.balance.resistors << " " << c.balance.stored << "\n";
        for (const SurgeSample& s : c.samples)
            text << s.time << " " << s.voltage << " " << s.current << "\n";
        return text.str();
    };
    const auto runAll = [&] {
        std::vector<std::string> out(cases.size());
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 6; ++w)
            workers.emplace_back([&] {
                for (std::size_t k; (k = next++) < cases.size();)
                    out[k] = figures(MatrixCircuits()[cases[k].circuit].run(MatrixParts()[cases[k].part].part));
            });
        for (std::thread& t : workers)
            t.join();
        return out;
    };
    ::setenv("MOV_NGSPICE_PER_RUN", "1", 1);
    const std::vector<std::string> alone = runAll();
    ::unsetenv("MOV_NGSPICE_PER_RUN");
    const std::vector<std::string> shared = runAll();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(alone[k].front(), '0') << alone[k].substr(0, 200);
        EXPECT_TRUE(shared[k] == alone[k]) << MatrixParts()[cases[k].part].name << " in "
                                           << MatrixCircuits()[cases[k].circuit].name << ":\n"
                                           << shared[k].substr(0, 300) << "\nalone:\n" << alone[k].substr(0, 300);
    }
}

// 230 V AC for 100 ms against the steady-state figure: five periods average to it, for a
// part whose current leaves the line's inductance no voltage to speak of.
TEST(SurgeSteadyStress, MainsRunAgreesWithTheSteadyFigure)
{
    REQUIRE_NGSPICE();
    for (const CMovObj& part : {TestPart("V180", 1e-3, 180, 5, 360), TestPart("V430", 1e-3, 430, 50, 710)}) {
        const SurgeCorner run = RunStressCircuit(part, StressCircuit::AcLine);
        ASSERT_TRUE(run.ok()) << run.run.message;
        const SteadyStress steady = SteadyStressOf(part, *ParseSurgeLine("230ac"));
        std::cout << part.m_strName << ": 100 ms of 230 V AC: " << run.energy / 0.1 << " W simulated, "
                  << steady.averagePower << " W steady\n";
        EXPECT_NEAR(run.energy / 0.1, steady.averagePower, 0.05 * steady.averagePower);
    }
}

}  // namespace

namespace {

// The energy a part absorbs, not the charge its C1 still holds: a 1 kV part at a 0.5 kV
// combination wave conducts nothing to speak of, so all it takes for good is the heat of
// its 1 GOhm ROFF, the integral of v^2 / 1E9 (its core carries nA at 500 V). At the wave's
// peak C1 holds 1/2 x 10 pF x (500 V)^2 = 1.25E-6 J, which it gives back. On 230 V AC the
// ring reaches 820 V, where the core's law 1E-32 x (gain x v)^N (N = 23) carries 10 uA, and
// its heat counts as well. On 230 V AC the
// coupling capacitor rings with the line's 0.8 mH for milliseconds: the run lasts until the
// part's current has died away, and C1, charged by the line at the start, is not counted.
TEST(SurgeEnergy, WhatThePartAbsorbsOverAWindowUntilTheCurrentDiedAway)
{
    REQUIRE_NGSPICE();
    const CMovObj part = TestPart("V1000", 1e-3, 1000, 100, 1650);
    for (const char* line : {"none", "230ac"}) {
        SCOPED_TRACE(line);
        SurgeSetup setup;
        setup.wave = SurgeWave::CombinationWave;
        setup.level = 500;
        setup.line = *ParseSurgeLine(line);
        const SurgeResult result = RunSurgeBench(part, setup);
        ASSERT_TRUE(result.ok()) << result.refused;
        const SurgeCorner& c = result.corners.front();
        const WrittenModel law = WrittenModelOf(part);
        ASSERT_EQ(law.n, 23);
        const auto heat = [&](double v) { return v * v / 1e9 + std::fabs(v) * 1e-32 * std::pow(law.gain * std::fabs(v), law.n); };
        double roffHeat = 0;
        for (std::size_t k = 1; k < c.samples.size(); ++k) {
            const SurgeSample& a = c.samples[k - 1];
            const SurgeSample& b = c.samples[k];
            if (a.time >= 0)
                roffHeat += (b.time - a.time) * (heat(a.voltage) + heat(b.voltage)) / 2;
        }
        std::cout << line << ": window " << c.window << " s, energy " << c.energy << " J, ROFF's and the core's heat " << roffHeat
                  << " J\n";
        EXPECT_NEAR(c.energy, roffHeat, 0.03 * roffHeat);
        EXPECT_LT(c.energy, 1e-6);
        // The current at the end is the line's own leakage at most, far below the surge's.
        EXPECT_LT(std::fabs(c.samples.back().current), 0.01 * c.peakCurrent);
        if (setup.line.kind == SurgeLine::Kind::None) {
            EXPECT_NEAR(c.energy, 8.5e-9, 1e-9);  // 500 V decaying with ~68 us: (500 V)^2 x 34 us / 1 GOhm
            EXPECT_DOUBLE_EQ(c.window, 100e-6);
        } else {
            // Five time constants 2L/R of 0.8 mH and 0.4 + 2 ohm.
            EXPECT_NEAR(c.window, 5 * 2 * 0.8e-3 / 2.4, 1e-9);
        }
    }
}

}  // namespace
