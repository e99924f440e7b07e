// The engineer's own circuit on the surge bench: what a fragment may hold, the figures it
// gives in a real ngspice against the part alone and closed forms, and the gas discharge
// tube the bench gives fragments.

#include "Ngspice.h"
#include "SurgeBench.h"
#include "SurgeCircuit.h"
#include "TestPart.h"
#include "TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// An invented 275 V class part whose law holds to kiloamperes, and a small one.
CMovObj Varistor()
{
    CMovObj part = TestPart("VARA", 1e-3, 430, 100, 710);
    part.m_dInom = 3000;
    part.ComputeModel();
    return part;
}

CMovObj SmallVaristor()
{
    CMovObj part = TestPart("VARB", 1e-3, 47, 10, 90);
    part.m_dInom = 300;
    part.ComputeModel();
    return part;
}

// A folder of its own for fragments and the files they include.
class CircuitFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("surge-circuit-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "models");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

// Reads and binds a fragment to Varistor() in a library that also holds SmallVaristor().
std::shared_ptr<SurgeCircuit> Bound(const std::string& text, const std::vector<std::string>& probes = {},
                                    const std::string& path = "chain.cir")
{
    auto circuit = std::make_shared<SurgeCircuit>();
    const std::string read = ParseSurgeCircuit(text, path, *circuit);
    EXPECT_EQ(read, "");
    const std::string bound = BindSurgeCircuit(*circuit, Varistor(), {SmallVaristor(), Varistor()}, probes);
    EXPECT_EQ(bound, "");
    return circuit;
}

const SurgeCorner& Only(const SurgeResult& result)
{
    static const SurgeCorner none;
    EXPECT_TRUE(result.ok()) << (result.corners.empty() ? result.refused : result.corners[0].run.message);
    return result.corners.empty() ? none : result.corners.front();
}

double EnergyOf(const SurgeCorner& c, const std::string& name)
{
    for (const SurgeCorner::Element& e : c.elements)
        if (e.name == name)
            return e.energy;
    ADD_FAILURE() << "no element " << name;
    return NAN;
}

// --- what a fragment may hold ------------------------------------------------------------------

TEST_F(CircuitFiles, WhatWouldRunCommandsOrChangeTheRunIsRefusedWithItsLine)
{
    Write("models/ok.lib", "* fine\n.model TVS D(BV=33)\n");
    Write("models/control.lib", "* an included file is read by the same rules\n\n.control\nshell rm -rf x\n.endc\n");
    Write("sections.lib", ".lib tvs\n.model TVS D(BV=33)\n.endl\n.lib bad\n.option gmin=1\n.endl\n");
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {".control", "chain.cir:3: .control is not allowed in a circuit file: it would run simulator commands"},
        {".endc", "chain.cir:3: .endc is not allowed"},
        {".TRAN 1u 10u", "chain.cir:3: .tran is not allowed in a circuit file: the bench runs its own analysis"},
        {".dc V1 0 1 0.1", "chain.cir:3: .dc is not allowed"},
        {".op", "chain.cir:3: .op is not allowed"},
        {".end", "chain.cir:3: .end is not allowed in a circuit file: it would end the bench's netlist"},
        {".options reltol=0.1", "chain.cir:3: .options is not allowed in a circuit file: it changes the bench's run"},
        {".save all", "chain.cir:3: .save is not allowed"},
        {".ic v(prot)=5", "chain.cir:3: .ic is not allowed"},
        {".nodeset v(prot)=0", "chain.cir:3: .nodeset is not allowed"},
        {".measure tran x max v(prot)", "chain.cir:3: .measure is not allowed"},
        {".whatever", "chain.cir:3: .whatever is not a card a circuit file may hold"},
        {"A1 in prot filesrc", "chain.cir:3: A1: an element of kind 'A' is not allowed"},
        {".include /etc/hosts", "chain.cir:3: '/etc/hosts': a circuit file may include only files in its own folder"},
        {".include ../x.lib", "chain.cir:3: '../x.lib': a circuit file may include only files in its own folder"},
        {".include missing.lib", "chain.cir:3: cannot read the included file"},
        {".include models/control.lib", "models/control.lib:3: .control is not allowed"},
        {".lib sections.lib bad", "sections.lib:5: .option is not allowed"},
        {".lib sections.lib none", "chain.cir:3: no section 'none'"},
        {".lib tvs", "chain.cir:3: a .lib section belongs in an included file"},
        {".ends", "chain.cir:3: .ends without a .subckt"},
        {".subckt OPEN a b", "chain.cir: a .subckt is not closed by .ends"},
        {"R9 in mvs_x 1", "chain.cir:3: R9: node names beginning with mvs_ are the bench's own"},
        {"R9 in \xb5 1", "chain.cir:3: a byte that is not printable ASCII"},
        {"R9 in", "chain.cir:3: R9: needs 2 nodes"},
        {"R1 prot 0 5", "chain.cir:3: R1: the name is used twice (also at "},
    };
    for (const auto& c : cases) {
        SurgeCircuit circuit;
        const std::string text = "X1 in 0 VARA\nR1 in prot 1\n" + std::string(c.line) + "\n";
        const std::string why = ParseSurgeCircuit(text, (dir_ / "chain.cir").string(), circuit);
        // Messages name the file as the user did: here by its full path.
        const std::string expected = (dir_ / c.message).string();
        EXPECT_NE(why.find(expected), std::string::npos) << c.line << "\n got: " << why << "\n want: " << expected;
    }
    // Includes in the fragment's folder are read and put in place; a continued line keeps its
    // first line's number.
    SurgeCircuit circuit;
    const std::string why = ParseSurgeCircuit(
        "* chain\nX1 in 0 VARA\n.include models/ok.lib\n.lib sections.lib tvs\nD1 0 prot\n+ TVS\nL1 in prot 10u\n",
        (dir_ / "chain.cir").string(), circuit);
    ASSERT_EQ(why, "");
    ASSERT_EQ(circuit.elements.size(), 3u);
    EXPECT_EQ(circuit.elements[1].name, "D1");
    EXPECT_EQ(circuit.lines[circuit.elements[1].line], "D1 0 prot TVS");
    EXPECT_EQ(circuit.sources[circuit.elements[1].line].line, 5);
    EXPECT_EQ(circuit.sources[1].file, (dir_ / "models/ok.lib").string());
    EXPECT_EQ(circuit.sources[1].line, 2);
}

TEST(SurgeCircuitBinding, WhatTheFragmentNeedsFromTheLibraryAndTheProbes)
{
    const struct {
        const char* text;
        std::vector<std::string> probes;
        const char* message;
    } cases[] = {
        {"R1 in 0 1\n", {}, "chain.cir: the circuit does not use the part under test VARA at its top level"},
        {"X1 prot 0 VARA\nR1 prot 0 1\n", {}, "chain.cir: no element connects to node in"},
        {"X1 in 0 VARA\nX2 in 0 NOSUCH\n", {}, "chain.cir:2: X2: no subcircuit NOSUCH in the library or the file"},
        {"X1 in 0 VARA\nR1 in prot 1\n", {"mid"}, "--probe: no node 'mid' in chain.cir (its nodes: in, prot)"},
        {"X1 in 0 VARA\nR1 in prot 1\n", {"0"}, "--probe: 0 is ground"},
        {".subckt VARA a b\nR1 a b 1\n.ends\nX1 in 0 VARA\n", {}, "defines a subcircuit VARA of its own"},
    };
    for (const auto& c : cases) {
        SurgeCircuit circuit;
        ASSERT_EQ(ParseSurgeCircuit(c.text, "chain.cir", circuit), "") << c.text;
        const std::string why = BindSurgeCircuit(circuit, Varistor(), {Varistor()}, c.probes);
        EXPECT_NE(why.find(c.message), std::string::npos) << c.text << "\n got: " << why;
    }
    // The library's other parts, the bench's tube and the fragment's own subcircuits resolve;
    // the second instance of the part is a varistor like the others.
    const auto circuit = Bound(".subckt DIV a b\nR1 a b 1\n.ends\nX1 in 0 VARA\nX2 in mid VARB\nX3 mid 0 gdt "
                               "VDC=90\nX4 in 0 DIV\nX5 in 0 vara\n",
                               {"MID", "in"});
    EXPECT_EQ(circuit->partElement, 0);
    ASSERT_EQ(circuit->libraryParts.size(), 1u);
    EXPECT_EQ(circuit->libraryParts[0].m_strName, "VARB");
    EXPECT_TRUE(circuit->usesGdt);
    EXPECT_EQ(circuit->probes, (std::vector<std::string>{"mid", "in"}));
    using Role = CircuitElement::Role;
    const std::vector<Role> roles{Role::PartUnderTest, Role::Varistor, Role::Gdt, Role::Absorber, Role::Varistor};
    for (std::size_t k = 0; k < roles.size(); ++k)
        EXPECT_EQ(circuit->elements[k].role, roles[k]) << circuit->elements[k].name;
}

// --- in ngspice -------------------------------------------------------------------------------

// The part alone in a fragment is the bench's own circuit: every figure the same to the bit,
// on a line with three corners too.
TEST(SurgeCircuitRun, ThePartAloneGivesTheBenchsFiguresToEveryDigit)
{
    REQUIRE_NGSPICE();
    SurgeSetup setups[3];
    setups[0].wave = SurgeWave::CombinationWave;
    setups[0].level = 2000;
    setups[1].wave = SurgeWave::Current8_20;
    setups[1].level = 1500;
    setups[2].wave = SurgeWave::CombinationWave;
    setups[2].level = 2000;
    setups[2].line = MakeSurgeLine(SurgeLine::Kind::Ac, 230);
    setups[2].tolerance = 10;
    for (SurgeSetup& setup : setups) {
        const SurgeResult alone = RunSurgeBench(Varistor(), setup);
        setup.circuit = Bound("* the part alone\nX1 in 0 VARA\n");
        const SurgeResult own = RunSurgeBench(Varistor(), setup);
        ASSERT_TRUE(alone.ok() && own.ok()) << DescribeSurgeCircuit(setup);
        ASSERT_EQ(alone.corners.size(), own.corners.size());
        for (std::size_t k = 0; k < alone.corners.size(); ++k) {
            const SurgeCorner &a = alone.corners[k], &b = own.corners[k];
            EXPECT_EQ(a.peakVoltage, b.peakVoltage);
            EXPECT_EQ(a.peakCurrent, b.peakCurrent);
            EXPECT_EQ(a.energy, b.energy);
            EXPECT_EQ(a.i2t, b.i2t);
            EXPECT_EQ(a.window, b.window);
            EXPECT_EQ(a.balance.delivered, b.balance.delivered);
            EXPECT_EQ(a.balance.part, b.balance.part);
            EXPECT_EQ(a.balance.resistors, b.balance.resistors);
            EXPECT_EQ(a.balance.stored, b.balance.stored);
            EXPECT_EQ(b.balance.circuit, 0);
            ASSERT_EQ(a.samples.size(), b.samples.size());
            ASSERT_EQ(b.elements.size(), 1u);
            EXPECT_EQ(b.elements[0].energy, b.energy);
        }
        EXPECT_EQ(SurgeCsv(alone), SurgeCsv(own));
    }
}

// A resistive divider after the part: the probe is the closed form's fraction of the part's
// voltage, and with the 8/20 current all of it through a series resistor, that resistor's
// energy is R x I^2 t = R Ip^2 tau e^6 720 / (729 x 128).
TEST(SurgeCircuitRun, DividerProbeAndSeriesResistorAgainstClosedForms)
{
    REQUIRE_NGSPICE();
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 2000;
    setup.circuit = Bound("X1 in 0 VARA\nR1 in mid 900\nR2 mid 0 100\n", {"mid"});
    const SurgeResult divided = RunSurgeBench(Varistor(), setup);
    const SurgeCorner& c = Only(divided);
    ASSERT_EQ(c.probes.size(), 1u);
    // v(mid) = v(in) x 100 / (900 + 100) at every point; the part sits across in and 0.
    EXPECT_NEAR(c.probes[0].peak, c.peakVoltage * 0.1, 1e-6 * c.peakVoltage);
    // The divider's energies split as 900 : 100 of the current squared: R1 takes 9 x R2's.
    EXPECT_NEAR(EnergyOf(c, "R1"), 9 * EnergyOf(c, "R2"), 1e-6 * EnergyOf(c, "R1"));
    EXPECT_LT(c.balance.Error(), 1e-3);
    // The probe's column in the waveform CSV is a tenth of the voltage's, row by row.
    const std::string csv = SurgeCsv(divided);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "time_s,voltage_V,current_A,v_mid_V");

    setup.wave = SurgeWave::Current8_20;
    setup.level = 1000;
    setup.circuit = Bound("R1 in mid 0.5\nX1 mid 0 VARA\n", {"mid", "in"});
    const SurgeCorner& s = Only(RunSurgeBench(Varistor(), setup));
    const double i2t = 1e6 * kSurgeTau * std::exp(6.0) * 720 / (729.0 * 128);  // 12.1745 A^2 s
    EXPECT_NEAR(EnergyOf(s, "R1"), 0.5 * i2t, 0.005 * 0.5 * i2t);
    EXPECT_NEAR(s.i2t, i2t, 0.005 * i2t);
    // v(in) - v(mid) is R1's drop: 0.5 ohm x 1 kA at the peak, about.
    EXPECT_GT(s.probes[1].peak, s.probes[0].peak + 450);
    EXPECT_LT(s.balance.Error(), 1e-3);
}

// The chain an engineer builds: the varistor, 10 uH, a TVS diode of BV 33 V at the protected
// input. The let-through is far below the varistor's clamp and near the diode's BV; the
// energies split between the stages and balance what the generator delivered.
TEST(SurgeCircuitRun, VaristorInductorTvsChainLetsThroughNearTheDiodesBreakdown)
{
    REQUIRE_NGSPICE();
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 4000;
    setup.circuit = Bound("* chain\nX1 in 0 VARA\nL1 in prot 10u\nD1 0 prot TVS33\n"
                          ".model TVS33 D(BV=33 IBV=1m RS=0.01 CJO=1n)\nRLOAD prot 0 1k\n",
                          {"prot"});
    const SurgeResult result = RunSurgeBench(Varistor(), setup);
    const SurgeCorner& c = Only(result);
    ASSERT_EQ(c.probes.size(), 1u);
    const double letThrough = c.probes[0].peak;
    EXPECT_GT(letThrough, 33);
    EXPECT_LT(letThrough, 1.5 * 33);
    EXPECT_LT(letThrough, c.peakVoltage / 10);
    ASSERT_EQ(c.elements.size(), 4u);
    EXPECT_EQ(c.elements[0].what, "the part under test");
    EXPECT_GT(EnergyOf(c, "D1"), 0.01);
    EXPECT_GT(EnergyOf(c, "X1"), EnergyOf(c, "RLOAD"));
    // The load's energy is its own closed form: the integral of v(prot)^2 / 1k.
    double load = 0;
    const auto& v = c.probes[0].voltage;
    for (std::size_t k = 1; k < c.samples.size(); ++k)
        if (c.samples[k - 1].time >= 0)
            load += (c.samples[k].time - c.samples[k - 1].time) * (v[k] * v[k] + v[k - 1] * v[k - 1]) / 2 / 1e3;
    EXPECT_NEAR(EnergyOf(c, "RLOAD"), load, 0.01 * load);
    const EnergyBalance& b = c.balance;
    EXPECT_LT(b.Error(), 1e-3) << b.delivered << " " << b.part << " " << b.circuit << " " << b.resistors << " "
                               << b.stored;
    EXPECT_GT(b.circuit, EnergyOf(c, "D1") * 0.99);
}

TEST(SurgeCircuitRun, AnNgspiceErrorNamesTheFragmentsLine)
{
    REQUIRE_NGSPICE();
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 1000;
    setup.circuit = Bound("* chain\nX1 in 0 VARA\nR1 in prot 10\n\nD1 prot 0 NOMODEL\n");
    const SurgeResult result = RunSurgeBench(Varistor(), setup);
    ASSERT_EQ(result.corners.size(), 1u);
    const NgspiceRun& run = result.corners[0].run;
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(run.message.starts_with("chain.cir:5: ngspice failed: ")) << run.message;
    EXPECT_NE(run.message.find(run.firstErrorLine), std::string::npos);
    EXPECT_NE(run.firstErrorLine.find("d1"), std::string::npos) << run.firstErrorLine;
}

// --- the gas discharge tube --------------------------------------------------------------------

// The tube behind 100 ohm on a ramp of `rate` V/s from 0 to `top` V, then falling to 0 at
// `fall` s; rows of time, tube voltage, tube current.
std::vector<std::vector<double>> RunTube(double rate, double top, double fall, double step, const std::string& params = "")
{
    const double rise = top / rate;
    const std::string deck = "* tube\n" + GdtSubcircuit() +
                             fmt::format("V1 s 0 PWL(0 0 {:.9g} {:.9g} {:.9g} 0)\nR1 s a 100\nX1 a 0 GDT {}\n", rise,
                                         top, fall, params) +
                             fmt::format(".control\nset wr_singlescale\nunset wr_vecnames\ntran {0:.9g} {1:.9g} 0 "
                                         "{0:.9g}\nlet c0 = v(a)\nlet c1 = i(v.x1.vi)\nwrdata {2} c0 c1\nquit\n"
                                         ".endc\n.end\n",
                                         step, fall, kNgspiceDataFile);
    NgspiceRun run;
    std::vector<double> numbers;
    EXPECT_TRUE(RunDeckRows(deck, 3, {}, run, numbers)) << run.message;
    std::vector<std::vector<double>> rows;
    for (std::size_t k = 0; k + 2 < numbers.size(); k += 3)
        rows.push_back({numbers[k], numbers[k + 1], numbers[k + 2]});
    return rows;
}

TEST(GasDischargeTube, SparksOverByItsClosedFormAndArcsUntilTheHoldCurrent)
{
    REQUIRE_NGSPICE();
    const GdtParameters p;
    // Vs = VDC + M S / (S + S0), with r = (650 - 230) / (500 - 230) = 1.5556,
    // S0 = 1e9 (r - 1) / (10 - r) = 6.579e7 V/s, M = 270 (1e8 + S0) / 1e8 = 447.6 V:
    const struct {
        double rate;
        double sparkOver;  // by hand from the line above
    } ramps[] = {{1e8, 500}, {1e9, 650}, {1e7, 289.06}, {1e3, 230.0068}};
    for (const auto& r : ramps) {
        EXPECT_NEAR(GdtSparkOver(p, r.rate), r.sparkOver, 0.01);
        // Steps of 0.2 % of the time to spark-over.
        const double step = 0.002 * r.sparkOver / r.rate;
        const auto rows = RunTube(r.rate, 1000, 2 * 1000 / r.rate, step);
        double peak = 0;
        for (const auto& row : rows)
            peak = std::max(peak, row[1]);
        EXPECT_NEAR(peak, r.sparkOver, 0.01 * r.sparkOver) << r.rate << " V/s";
    }
    // The source falls from 1000 V at 10 us to 0 at 1 ms: through 100 ohm the arc's current
    // drops below IHOLD = 0.1 A where the source is 20 + 0.1 x 100 = 30 V; then the tube is
    // off and its voltage is the source's.
    const auto hold = RunTube(1e8, 1000, 1e-3, 0.5e-6);
    // Fired, at 9.8 A: the arc of VARC + RARC I = 20 + 0.05 x 9.8.
    const auto at = std::find_if(hold.begin(), hold.end(), [](const auto& r) { return r[0] >= 20e-6; });
    ASSERT_NE(at, hold.end());
    EXPECT_GT((*at)[2], 9);
    EXPECT_NEAR((*at)[1], 20 + 0.05 * (*at)[2], 0.01);
    double outAt = NAN;
    for (std::size_t k = 1; k < hold.size(); ++k)
        if (hold[k - 1][0] > 20e-6 && hold[k - 1][2] >= p.ihold && hold[k][2] < p.ihold) {
            outAt = hold[k][0];
            break;
        }
    // The source: 1000 V (1 - (t - 10 us) / 990 us) is 30 V at 10 + 990 x 0.97 us.
    EXPECT_NEAR(outAt, 10e-6 + 990e-6 * 0.97, 2e-6);
    const auto& last = hold[hold.size() - 10];
    const double source = 1000 * (1 - (last[0] - 10e-6) / 990e-6);
    EXPECT_NEAR(last[1], source, 0.01 * source);
    EXPECT_LT(std::fabs(last[2]), 1e-3);
}

// The tube in a chain on the bench: it fires, its energy is listed, and the balance holds.
TEST(GasDischargeTube, OnTheBenchBehindTheVaristor)
{
    REQUIRE_NGSPICE();
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 2000;
    setup.circuit = Bound("X1 in 0 VARA\nL1 in a 2u\nX2 a 0 GDT VDC=90 VS100=300 VS1K=400\n", {"a"});
    const SurgeCorner& c = Only(RunSurgeBench(Varistor(), setup));
    // It fires below the varistor's clamp, and holds the node at its arc after.
    EXPECT_LT(c.probes[0].peak, c.peakVoltage);
    EXPECT_GT(EnergyOf(c, "X2"), 0.05);
    EXPECT_LT(c.balance.Error(), 1e-3);
}

}  // namespace

namespace {

// The file users include in their own decks is the bench's own tube.
TEST(GasDischargeTube, TheSharedFileIsTheBenchsSubcircuit)
{
    std::ifstream in(std::string(MOV_SOURCE_DIR) + "/share/gdt.lib", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, GdtSubcircuit());
}

}  // namespace
