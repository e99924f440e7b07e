// movlib surge --circuit FILE --probe NODE: the table, CSV, JSON and waveform CSV of a run in
// the engineer's own circuit, and the refusals, against a real ngspice.

#include "MovlibTestSupport.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

class SurgeCircuitCommand : public MovlibTest {
protected:
    void SetUp() override
    {
        MovlibTest::SetUp();
        ASSERT_EQ(Run({"add", "C.LIB", "--name", "VARA", "--v1", "430", "--i2", "100", "--v2", "710", "--inom", "3000"})
                      .status,
                  0);
        ASSERT_EQ(Run({"add", "C.LIB", "--name", "VARB", "--v1", "47", "--i2", "10", "--v2", "90", "--inom", "300"}).status,
                  0);
        // The library's second part as a second stage behind 10 ohm, probed at its node.
        WriteBytes("two.cir", "* two stages\nX1 in 0 VARA\nR1 in out 10\nX2 out 0 VARB\n");
    }
    static std::vector<std::string> Surge(std::vector<std::string> more)
    {
        std::vector<std::string> args{"surge", "C.LIB", "--name", "VARA", "--wave", "cwg", "--level", "2000",
                                      "--circuit", "two.cir", "--probe", "out"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_F(SurgeCircuitCommand, FormatsCarryTheProbesEnergiesAndBalance)
{
    REQUIRE_NGSPICE();
    const RunResult json = Run(Surge({"--format", "json"}));
    ASSERT_EQ(json.status, 0) << json.err;
    const Json document = Json::parse(json.out);
    EXPECT_EQ(document["circuit_file"], "two.cir");
    const Json& corner = document["corners"][0];
    ASSERT_EQ(corner["probes"].size(), 1u);
    EXPECT_EQ(corner["probes"][0]["node"], "out");
    const double out = corner["probes"][0]["peak_v"];
    // The second stage clamps near its own 90 V at 10 A: far below the first's clamp.
    EXPECT_GT(out, 47);
    EXPECT_LT(out, 150);
    EXPECT_LT(out, corner["clamp_v"].get<double>() / 3);
    const Json& elements = corner["elements"];
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]["name"], "X1");
    EXPECT_EQ(elements[0]["what"], "the part under test");
    EXPECT_EQ(elements[0]["energy_j"], corner["energy_j"]);
    EXPECT_EQ(elements[2]["what"], "varistor VARB");
    // The balance: delivered = part + circuit + resistors + stored, the circuit's term the
    // sum of R1's and X2's (no storage but X2's C1 and lead, which are stored).
    const Json& b = corner["balance"];
    const double sum = b["part_j"].get<double>() + b["circuit_j"].get<double>() + b["resistors_j"].get<double>() +
                       b["stored_j"].get<double>();
    EXPECT_NEAR(sum, b["delivered_j"].get<double>(), 1e-3 * b["delivered_j"].get<double>());
    EXPECT_NEAR(b["circuit_j"].get<double>(), elements[1]["energy_j"].get<double>() + elements[2]["energy_j"].get<double>(),
                0.01 * b["circuit_j"].get<double>());

    // CSV: the same figures in the columns after the others.
    const RunResult csv = Run(Surge({"--format", "csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string header = csv.out.substr(0, csv.out.find('\n'));
    EXPECT_TRUE(header.ends_with(",balance_error,probe_out_v,energy_X1_j,energy_R1_j,energy_X2_j,balance_circuit_j"))
        << header;
    std::vector<std::string> cells;
    std::stringstream row(csv.out.substr(csv.out.find('\n') + 1));
    for (std::string cell; std::getline(row, cell, ',');)
        cells.push_back(cell);
    ASSERT_GE(cells.size(), 6u);
    EXPECT_DOUBLE_EQ(std::stod(cells[cells.size() - 5]), out);

    // The table names the let-through and every element.
    const RunResult table = Run(Surge({}));
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("let-through (peak |V| from the surge's start)\n  out "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("varistor VARB"), std::string::npos);
    EXPECT_NE(table.out.find("into two.cir"), std::string::npos);

    // The waveform CSV: a v_out_V column whose largest magnitude is the probe's peak.
    const RunResult wave = Run(Surge({"--waveform", "-"}));
    ASSERT_EQ(wave.status, 0) << wave.err;
    EXPECT_EQ(wave.out.substr(0, wave.out.find('\n')), "time_s,voltage_V,current_A,v_out_V");
    double peak = 0;
    std::stringstream lines(wave.out.substr(wave.out.find('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        const double t = std::stod(line);
        if (t >= 0)
            peak = std::max(peak, std::fabs(std::stod(line.substr(line.rfind(',') + 1))));
    }
    EXPECT_NEAR(peak, out, 1e-9 * out);
}

TEST_F(SurgeCircuitCommand, BadCircuitsAndProbesAreRefused)
{
    WriteBytes("control.cir", "X1 in 0 VARA\n.control\nshell touch owned\n.endc\n");
    WriteBytes("only.cir", "X1 in 0 VARA\nR1 in 0 1k\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--circuit", "control.cir"}, 1, "control.cir:2: .control is not allowed in a circuit file"},
        {{"--circuit", "missing.cir"}, 1, "missing.cir: cannot read the circuit file: No such file or directory"},
        {{"--circuit", "."}, 1, ".: cannot read the circuit file: Is a directory"},
        {{"--circuit", "two.cir", "--probe", "nowhere"}, 1, "--probe: no node 'nowhere' in two.cir (its nodes: in, out)"},
        {{"--probe", "out"}, 2, "--probe requires --circuit"},
        {{"--circuit", "only.cir", "--name", "VARB"}, 1, "only.cir: the circuit does not use the part under test VARB"},
        {{"--circuit", "two.cir", "--all"}, 1, "--circuit: the file uses one part under test by its name; not with --all"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"surge", "C.LIB", "--wave", "cwg", "--level", "2000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(c.args.begin(), c.args.end(), "--name") == c.args.end() &&
            std::find(c.args.begin(), c.args.end(), "--all") == c.args.end()) {
            args.push_back("--name");
            args.push_back("VARA");
        }
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists("owned"));
}

}  // namespace
