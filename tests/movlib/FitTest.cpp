// movlib fit: a part fitted to measured points is saved as add saves; bad points change nothing.

#include "MovlibTestSupport.h"

#include "Library.h"
#include "ModelCurve.h"
#include "NumberText.h"
#include "Support.h"
#include "SyntheticCurves.h"

#include <fmt/format.h>

#include <cstdlib>

namespace {

class FitTest : public MovlibTest {
protected:
    // A library of two parts, the one to fit last but one, and the law's points as a CSV.
    void SetUp() override
    {
        MovlibTest::SetUp();
        const CMovObj part = law_.Part();
        ASSERT_EQ(Run({"add", "T.LIB", "--name", "FIT-A", "--i1", "1e-3", "--v1", FormatReal(part.m_dV1), "--i2",
                       FormatReal(part.m_dI2), "--v2", FormatReal(part.m_dV2)})
                      .status,
                  0);
        ASSERT_EQ(Run({"add", "T.LIB", "--name", "OTHER"}).status, 0);
        std::string csv = "current_A,voltage_V\n";
        for (const CurvePoint& p : law_.Points())
            csv += fmt::format("{:.6g},{:.6g}\n", p.current, p.voltage);
        WriteBytes("points.csv", csv);
    }

    std::vector<CMovObj> Parts() const
    {
        std::vector<CMovObj> parts;
        ReadLibrary(ReadBytes("T.LIB"), parts);
        return parts;
    }

    const SyntheticCurve law_ = SyntheticCurves().front();
};

TEST_F(FitTest, SavesTheFittedPartAndReportsEveryPoint)
{
    const std::string otherBefore = [&] {
        std::string block;
        CMovObj other = Parts()[1];
        other.Serialize(block);
        return block;
    }();
    const RunResult result = Run({"fit", "T.LIB", "--name", "FIT-A", "--points", "points.csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const std::vector<CMovObj> parts = Parts();
    ASSERT_EQ(parts.size(), 2u);
    const CMovObj& fitted = parts[0];
    EXPECT_EQ(fitted.m_dV1, 430);
    EXPECT_EQ(fitted.m_dV2, 711);
    // The saved part meets the law that made the points within the goal, up to the rated
    // current, with the varistor end above it.
    const ModelCurve curve(fitted);
    double worst = 0;
    for (const CurvePoint& p : law_.Points())
        worst = std::max(worst, std::fabs(curve.VoltageAt(p.current) / law_.Voltage(p.current) - 1) * 100);
    EXPECT_LE(worst, 3.0);
    ASSERT_TRUE(curve.VaristorEndCurrent());
    EXPECT_GT(*curve.VaristorEndCurrent(), law_.imax);
    // The other part keeps its block.
    std::string otherAfter;
    CMovObj other = parts[1];
    other.Serialize(otherAfter);
    EXPECT_EQ(otherAfter, otherBefore);

    // One line per point, the largest deviation and the end; the figures are the saved part's.
    EXPECT_NE(result.out.find(fmt::format("Inom      {} A (was 5.00E+001)", FormatReal(fitted.m_dInom))),
              std::string::npos);
    EXPECT_NE(result.out.find(fmt::format("exponent  {} (was 2)", fitted.m_nUpturnExp)), std::string::npos);
    EXPECT_NE(result.out.find(fmt::format("bulk      {} % (was 1.00E+000)", FormatReal(fitted.m_dBulk))),
              std::string::npos);
    EXPECT_NE(result.out.find("  4.500000e+03  "), std::string::npos);
    EXPECT_NE(result.out.find("largest   "), std::string::npos);
    EXPECT_NE(result.out.find(fmt::format("end       {} A", Number(*curve.VaristorEndCurrent()))), std::string::npos);
    EXPECT_NE(result.out.find("saved     T.LIB\n"), std::string::npos);

    // Fitting the fitted part again finds it as it is.
    const std::string once = ReadBytes("T.LIB");
    ASSERT_EQ(Run({"fit", "T.LIB", "--name", "FIT-A", "--points", "points.csv"}).status, 0);
    EXPECT_EQ(ReadBytes("T.LIB"), once);
}

TEST_F(FitTest, DryRunAndJsonSaveNothing)
{
    const std::string before = ReadBytes("T.LIB");
    const RunResult result =
        Run({"fit", "T.LIB", "--name", "FIT-A", "--points", "points.csv", "--dry-run", "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes("T.LIB"), before);
    EXPECT_TRUE(result.out.starts_with("{\"name\": \"FIT-A\", \"inom\": ")) << result.out;
    EXPECT_NE(result.out.find("\"saved\": false"), std::string::npos);
    EXPECT_NE(result.out.find("\"before\": {\"inom\": 50, \"upturn_exp\": 2, \"bulk\": 1, \"largest_deviation\": null"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("{\"current\": 4500, "), std::string::npos);
}

// Of two parts of a name, fit changes the one ngspice simulates and curve shows: the first.
TEST_F(FitTest, FitsThePartNgspiceUsesForTheName)
{
    ASSERT_EQ(Run({"add", "T.LIB", "--name", "FIT-A", "--force"}).status, 0);
    const RunResult result = Run({"fit", "T.LIB", "--name", "FIT-A", "--points", "points.csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "movlib: warning: T.LIB: part 3 'FIT-A' has the name of part 1 too; ngspice uses part 1, "
                          "and so does this command\n");
    const std::vector<CMovObj> parts = Parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NE(parts[0].m_dInom, 50);
    EXPECT_EQ(parts[2].m_dInom, 100);  // the default part's, as added
}

// '-' reads the points from standard input, through the real program.
TEST_F(FitTest, ReadsPointsFromStandardInput)
{
    const std::string command =
        fmt::format("'{}' fit T.LIB --points - --name FIT-A < points.csv > out.txt 2> err.txt", MOVLIB_BINARY);
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes("err.txt");
    EXPECT_NE(ReadBytes("out.txt").find("saved     T.LIB"), std::string::npos);
    EXPECT_NE(Parts()[0].m_dInom, 50);
}

// Bad points, or no such part: a message, exit 1, the library's bytes as they were.
TEST_F(FitTest, RefusesBadPointsAndChangesNothing)
{
    const std::string before = ReadBytes("T.LIB");
    const struct {
        const char* what;
        const char* csv;
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {"one point", "current_A,voltage_V\n1,600\n", {},
         "movlib: points.csv: part 'FIT-A': not fitted: 1 measured point: a fit needs at least two\n"},
        {"a point below I1", "current_A,voltage_V\n0.0001,400\n1,600\n", {},
         "movlib: points.csv: part 'FIT-A': not fitted: the point 0.0001 A, 400 V is below I1 = 0.001 A: the fit "
         "follows the curve from I1 up\n"},
        {"a falling voltage", "current_A,voltage_V\n0.001,430\n1,600\n10,590\n", {},
         "movlib: points.csv: part 'FIT-A': not fitted: the voltage does not rise with the current from 1 A, 600 V "
         "to 10 A, 590 V: a varistor's does\n"},
        {"a negative voltage", "current_A,voltage_V\n0.001,430\n1,-600\n", {},
         "movlib: points.csv: line 3: the current and the voltage must be positive numbers\n"},
        {"no numbers", "current_A,voltage_V\n", {},
         "movlib: points.csv: no point: each line must hold a current in A and a voltage in V, such as 0.001,220\n"},
        {"no such part", "current_A,voltage_V\n0.001,430\n1,600\n", {"--name", "NONE"},
         "movlib: T.LIB: no part named 'NONE'\n"},
    };
    for (const auto& c : cases) {
        WriteBytes("bad.csv", c.csv);
        std::vector<std::string> args{"fit", "T.LIB", "--points", "bad.csv"};
        if (c.extra.empty()) {
            args.push_back("--name");
            args.push_back("FIT-A");
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult result = Run(args);
        EXPECT_EQ(result.status, 1) << c.what;
        std::string expected = c.message;
        if (const auto at = expected.find("points.csv"); at != std::string::npos)
            expected.replace(at, 10, "bad.csv");
        EXPECT_EQ(result.err, expected) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(ReadBytes("T.LIB"), before) << c.what;
    }
    const RunResult missing = Run({"fit", "T.LIB", "--points", "missing.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "movlib: missing.csv: No such file or directory\n");
    // A library with no parts, from standard input, named as every command names it there.
    const RunResult empty = RunWithInput({"fit", "-", "--points", "points.csv", "--dry-run"}, "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "movlib: standard input: holds no parts\n");
}

}  // namespace
