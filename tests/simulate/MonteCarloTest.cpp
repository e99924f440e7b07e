// Monte Carlo over a part's tolerance: the draws, the spread of the figures, and samples
// run in ngspice that stay between the corners.

#include "MonteCarlo.h"

#include "ModelCurve.h"
#include "TestPart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

TEST(MonteCarloTest, DrawsFillTheWindowAsTheirDistributionSays)
{
    const double tol = 10;  // percent
    struct Case {
        SampleDistribution distribution;
        // uniform on [1 - t, 1 + t]: variance t^2 / 3. Normal with sigma t/3 cut at 3 sigma:
        // variance (t/3)^2 (1 - 6 phi(3) / (2 Phi(3) - 1)) = (t/3)^2 x 0.97334.
        double variance;
    } cases[] = {{SampleDistribution::Uniform, 0.1 * 0.1 / 3}, {SampleDistribution::Gauss, 0.1 * 0.1 / 9 * 0.97334}};
    for (const Case& c : cases) {
        const std::size_t n = 200000;
        double sum = 0, squares = 0, lo = 2, hi = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double s = SampleScale(7, k, tol, c.distribution);
            sum += s;
            squares += (s - 1) * (s - 1);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const double mean = sum / n, variance = squares / n - (mean - 1) * (mean - 1);
        EXPECT_NEAR(mean, 1, 0.0005) << SampleDistributionName(c.distribution);
        EXPECT_NEAR(variance, c.variance, 0.01 * c.variance) << SampleDistributionName(c.distribution);
        EXPECT_GE(lo, 0.9);
        EXPECT_LE(hi, 1.1);
        EXPECT_LT(lo, c.distribution == SampleDistribution::Uniform ? 0.9001 : 0.92);
    }
}

TEST(MonteCarloTest, ASampleIsItsSeedAndNumberAlone)
{
    std::set<double> seen;
    for (std::size_t k = 1000; k-- > 0;)  // in reverse: no state carries over
        seen.insert(SampleScale(1, k, 10, SampleDistribution::Gauss));
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(SampleScale(1, 17, 10, SampleDistribution::Gauss), SampleScale(1, 17, 10, SampleDistribution::Gauss));
    EXPECT_NE(SampleScale(1, 17, 10, SampleDistribution::Uniform), SampleScale(2, 17, 10, SampleDistribution::Uniform));
    EXPECT_EQ(SampleScale(1, 17, 0, SampleDistribution::Uniform), 1);
}

TEST(MonteCarloTest, SpreadIsThatOfTheOrderStatistics)
{
    // 1..5: the p-th percentile at position p x 4 between the sorted values (numpy's default):
    // p5 = 1 + 0.2 = 1.2, p50 = 3, p95 = 4 + 0.8 = 4.8; mean 3.
    const FigureSpread s = SpreadOf({5, 3, NAN, 1, 4, 2});
    EXPECT_EQ(s.count, 5u);
    EXPECT_DOUBLE_EQ(s.min, 1);
    EXPECT_DOUBLE_EQ(s.p5, 1.2);
    EXPECT_DOUBLE_EQ(s.p50, 3);
    EXPECT_DOUBLE_EQ(s.p95, 4.8);
    EXPECT_DOUBLE_EQ(s.max, 5);
    EXPECT_DOUBLE_EQ(s.mean, 3);
    EXPECT_EQ(SpreadOf({}).count, 0u);
}

TEST(MonteCarloTest, SamplesStayBetweenTheCorners)
{
    // A 430 V part (50 A at 710 V, upturn far above) in a 1 kV combination wave on 230 V AC:
    // it stays in the varistor region, where clamp and energy grow with V1 and V2.
    CMovObj part = TestPart("MC430", 0.001, 430, 50, 710);
    part.m_dInom = 5000;
    part.ComputeModel();
    SurgeSetup setup;
    setup.wave = SurgeWave::CombinationWave;
    setup.level = 1000;
    setup.line = MakeSurgeLine(SurgeLine::Kind::Ac, 230);
    setup.tolerance = 10;
    const SurgeResult corners = RunSurgeBench(part, setup);
    ASSERT_TRUE(corners.ok()) << corners.refused;
    std::vector<SampleFigures> samples;
    for (std::size_t k = 0; k < 40; ++k)
        samples.push_back(RunSurgeSample(part, setup, k, SampleScale(3, k, 10, SampleDistribution::Uniform)));
    const MonteCarloSummary summary = Summarize(samples, 40, 800.0);
    ASSERT_EQ(summary.ran, 40u);
    EXPECT_EQ(summary.pastEnd, 0u);
    // Each figure's extremes lie within the corners' (whichever corner holds them). The
    // figures are the largest of the simulator's time points, which fall a little
    // differently in each run: 0.5 % either way.
    const auto within = [&](const char* what, const FigureSpread& spread, double SurgeCorner::*figure) {
        double lo = INFINITY, hi = -INFINITY;
        for (const SurgeCorner& c : corners.corners) {
            lo = std::min(lo, c.*figure);
            hi = std::max(hi, c.*figure);
        }
        EXPECT_GE(spread.min, lo * 0.995) << what;
        EXPECT_LE(spread.max, hi * 1.005) << what;
        EXPECT_LT(spread.min, spread.max) << what;
    };
    within("clamp", summary.clamp, &SurgeCorner::peakVoltage);
    within("peak current", summary.peak, &SurgeCorner::peakCurrent);
    within("energy", summary.energy, &SurgeCorner::energy);
    const SurgeCorner& low = corners.corners.front();
    const SurgeCorner& high = corners.corners.back();
    // The leakage far below V1 goes with (V/V1)^N, and N is an integer truncated from the
    // alpha of V1 and V2 as written, with three digits: a sample may write another N than
    // the corners, and then its leakage lies outside theirs. Every sample outside them does.
    const auto nOf = [&](double scale) {
        CMovObj scaled = part;
        scaled.m_dV1 *= scale;
        scaled.m_dV2 *= scale;
        scaled.ComputeModel();
        return WrittenModelOf(scaled).n;
    };
    for (const SampleFigures& s : samples) {
        const double leak = s.leakage;
        if (leak > low.steady.leakageCurrent * 1.002 || leak < high.steady.leakageCurrent * 0.998) {
            EXPECT_TRUE(nOf(s.scale) != nOf(0.9) && nOf(s.scale) != nOf(1.1)) << "sample " << s.index;
        }
    }
    std::size_t above = 0;
    for (const SampleFigures& s : samples)
        above += s.clamp > 800;
    EXPECT_EQ(summary.overLimit, above);
}

}  // namespace
