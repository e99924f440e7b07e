// The verdict of a bench corner against the part's ratings, each figure by hand. The
// corners are made here (a current pulse of known width and the figures the bench would
// report), so no simulator runs.

#include "Ratings.h"
#include "Verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Invented ratings of a plausible size: Imax 6500 A, Wmax 150 J at 2 ms, derating exponents
// a = 0.55 and b = 0.3, Vrms 275 V, Vdc 350 V, Pavg 0.6 W, Tmax 125 deg C (0 % left there).
CMovObj RatedPart()
{
    CMovObj p;
    p.m_strName = "ZX-TEST";
    p.m_dVrms = 275;
    p.m_dVdc = 350;
    p.m_dImax = 6500;
    p.m_dWmax = 150;
    p.m_dWmaxPulse = ratings::kPulse2ms;
    p.m_dPavg = 0.6;
    p.m_dTmax = 125;
    p.m_dWidthExp = 0.55;
    p.m_dCountExp = 0.3;
    return p;
}

// A pulse rising in 1 us from t = 0 and falling in 0.1 us from `fall` on: its virtual origin
// is 0 and its half value at fall + 0.05 us, so its width is that.
SurgeCorner Corner(double width, double peak, double energy, double power = 0)
{
    SurgeCorner c;
    const double fall = width - 0.05e-6;
    for (double t = 0; t < 2 * width; t += width / 4000) {
        double i = t < 1e-6 ? peak * t / 1e-6 : t < fall ? peak : t < fall + 0.1e-6 ? peak * (1 - (t - fall) / 0.1e-6) : 0;
        c.samples.push_back({t, 0, i});
    }
    c.peakCurrent = peak;
    c.energy = energy;
    c.steady.valid = power > 0;
    c.steady.averagePower = power;
    return c;
}

SurgeSetup On(SurgeLine::Kind kind, double voltage)
{
    SurgeSetup s;
    s.wave = SurgeWave::Current8_20;
    s.line = kind == SurgeLine::Kind::None ? SurgeLine{} : MakeSurgeLine(kind, voltage);
    return s;
}

const VerdictReason* Find(const SurgeVerdict& v, const std::string& rating)
{
    for (const VerdictReason& r : v.reasons)
        if (r.rating == rating)
            return &r;
    return nullptr;
}

TEST(VerdictTest, EachFigureAgainstItsDeratedRating)
{
    struct Expect {
        const char* rating;
        double limit;
        bool pass;
    };
    struct Case {
        const char* what;
        SurgeSetup setup;
        SurgeCorner corner;
        VerdictConditions conditions;
        bool pass;
        std::vector<Expect> expect;
        double pulses;  // -1: none known
    };
    const Case cases[] = {
        // 20 us, one pulse: Imax itself, 6500 A; Wmax 150 x (20 us / 2 ms)^0.45 = 18.884 J.
        // 20 J > 18.884 J: fails by 5.9 %. Pulses: the energy fails at one, so none.
        {"20 us, energy over", On(SurgeLine::Kind::None, 0), Corner(20e-6, 5000, 20), {1, 25}, false,
         {{"Imax", 6500, true}, {"Wmax", 18.884, false}}, 0},
        // 10 pulses: 6500 x 10^-0.3 = 3257.7 A, 18.884 x 0.501187 = 9.4644 J; 230 V of 275 V;
        // 0.1 W of 0.6 W. Pulses: min((6500/3000)^(1/0.3), (18.884/5)^(1/0.3)) = min(13.16, 83.9).
        {"20 us x 10 on 230 V AC", On(SurgeLine::Kind::Ac, 230), Corner(20e-6, 3000, 5, 0.1), {10, 25}, true,
         {{"Imax", 3257.7, true}, {"Wmax", 9.4644, true}, {"Vrms", 275, true}, {"Pavg", 0.6, true}}, 13},
        // 105 deg C: halfway from 85 to 125, so half of everything but the voltages; 3000 A
        // is now over 1628.9 A and 5 J over 4.7322 J.
        {"105 deg C", On(SurgeLine::Kind::Ac, 230), Corner(20e-6, 3000, 5, 0.1), {10, 105}, false,
         {{"Imax", 1628.9, false}, {"Wmax", 4.7322, false}, {"Vrms", 275, true}, {"Pavg", 0.3, true}}, -2},
        // 1000 us on a 400 V rail: 6500 x 50^-0.55 = 755.93 A; Vdc 350 V exceeded by 14 %;
        // energy 150 x (1 ms / 2 ms)^0.45 = 109.80 J.
        {"1000 us on 400 V DC", On(SurgeLine::Kind::Dc, 400), Corner(1000e-6, 700, 60, 0.2), {1, 25}, false,
         {{"Imax", 755.93, true}, {"Wmax", 109.80, true}, {"Vdc", 350, false}, {"Pavg", 0.6, true}}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurgeVerdict v = JudgeSurge(RatedPart(), c.setup, c.corner, c.conditions);
        ASSERT_TRUE(v.rated);
        EXPECT_EQ(v.pass, c.pass);
        // The corner's pulse ends at fall + 0.05 us = the width it was made with.
        const double made = c.corner.samples.back().time / 2;
        EXPECT_NEAR(v.width, made, made * 2e-3);
        EXPECT_EQ(v.reasons.size(), c.expect.size());
        for (const Expect& e : c.expect) {
            const VerdictReason* r = Find(v, e.rating);
            ASSERT_TRUE(r) << e.rating;
            EXPECT_NEAR(r->limit, e.limit, e.limit * 2e-4) << e.rating;
            EXPECT_EQ(r->pass, e.pass) << e.rating << ": " << r->text;
        }
        if (c.pulses >= 0) {
            ASSERT_TRUE(v.pulsesAllowed);
            EXPECT_EQ(*v.pulsesAllowed, c.pulses);
        }
    }
}

TEST(VerdictTest, ReasonsNameFigureRatingAndMargin)
{
    const SurgeVerdict v = JudgeSurge(RatedPart(), On(SurgeLine::Kind::None, 0), Corner(20e-6, 5000, 20));
    EXPECT_EQ(Find(v, "Wmax")->text.substr(0, 46), "energy 20 J exceeds the 18.9 J rating by 5.9 %");
    // (6500 - 5000) / 6500 = 23 %.
    EXPECT_EQ(Find(v, "Imax")->text.substr(0, 50), "peak current 5000 A is within the 6500 A rating by");
    EXPECT_NE(Find(v, "Imax")->text.find("by 23 %"), std::string::npos);
}

TEST(VerdictTest, AboveTheCategoryTemperatureNothingHolds)
{
    const SurgeVerdict v = JudgeSurge(RatedPart(), On(SurgeLine::Kind::None, 0), Corner(20e-6, 10, 0.01), {1, 130});
    EXPECT_FALSE(v.pass);
    ASSERT_EQ(v.reasons.size(), 1u);
    EXPECT_EQ(v.reasons[0].text, "ambient 130 deg C is above the 125 deg C upper category temperature");
}

TEST(VerdictTest, WhatTheRatingsCannotJudgeIsSaid)
{
    CMovObj p;
    p.m_dImax = 2000;  // no derating exponents
    p.m_dWmax = 40;
    p.m_dWmaxPulse = ratings::kPulse10_1000;
    const SurgeVerdict v = JudgeSurge(p, On(SurgeLine::Kind::None, 0), Corner(1000e-6, 300, 30), {3, 25});
    EXPECT_TRUE(v.reasons.empty());
    ASSERT_EQ(v.notJudged.size(), 2u);
    EXPECT_EQ(v.notJudged[0], "peak current: Imax holds for one pulse; 3 pulses take the pulse derating (count-exp)");
    EXPECT_FALSE(v.pulsesAllowed);
    // One pulse of its own width: the energy is judged as stated, 30 J of 40 J.
    const SurgeVerdict one = JudgeSurge(p, On(SurgeLine::Kind::None, 0), Corner(1000e-6, 300, 30));
    ASSERT_TRUE(Find(one, "Wmax"));
    EXPECT_DOUBLE_EQ(Find(one, "Wmax")->limit, 40);
    EXPECT_TRUE(one.pass);
}

TEST(VerdictTest, APartWithoutRatingsHasNoVerdict)
{
    const SurgeVerdict v = JudgeSurge(CMovObj{}, On(SurgeLine::Kind::None, 0), Corner(20e-6, 5000, 20));
    EXPECT_FALSE(v.rated);
    EXPECT_TRUE(v.reasons.empty());
}

}  // namespace

// A fast transient's burst: 75 pulses at 5 kHz (15 ms), every 300 ms. By hand: Imax for 75
// pulses 6500 x 75^-0.3 = 1779.9 A; the burst's 0.15 J against 150 x (15 ms / 2 ms)^0.45 =
// 371.42 J; bursts of 0.15 J every 0.3 s are 0.5 W, within 0.6 W alone, over it with the
// line's 0.2 W. Surges (bursts) it can take: (6500 / 1000)^(1/0.3) = 512 pulses, 6 bursts.
TEST(VerdictTest, BurstCountsItsPulsesEnergyAndPower)
{
    struct Case {
        const char* what;
        SurgeLine::Kind line;
        double steadyPower;
        double averagePower;
        bool pass;
    };
    for (const Case& c : {Case{"alone", SurgeLine::Kind::None, 0, 0.5, true},
                          Case{"on 230 V AC", SurgeLine::Kind::Ac, 0.2, 0.7, false}}) {
        SCOPED_TRACE(c.what);
        SurgeSetup setup = On(c.line, 230);
        setup.wave = SurgeWave::FastTransient;
        SurgeCorner corner = Corner(20e-6, 1000, 0.002, c.steadyPower);
        corner.pulses = 1;
        corner.burstEnergy = 0.15;
        const SurgeVerdict v = JudgeSurge(RatedPart(), setup, corner);
        EXPECT_EQ(v.pass, c.pass);
        const VerdictReason* imax = Find(v, "Imax");
        ASSERT_TRUE(imax);
        EXPECT_NEAR(imax->limit, 1779.9, 0.1);
        EXPECT_NE(imax->text.find("75 pulses"), std::string::npos) << imax->text;
        const VerdictReason* wmax = Find(v, "Wmax");
        ASSERT_TRUE(wmax);
        EXPECT_EQ(wmax->what, "burst energy");
        EXPECT_DOUBLE_EQ(wmax->figure, 0.15);
        EXPECT_NEAR(wmax->limit, 371.42, 0.01);
        EXPECT_NE(wmax->text.find("a burst of 75 pulses in 15 ms"), std::string::npos) << wmax->text;
        const VerdictReason* pavg = Find(v, "Pavg");
        ASSERT_TRUE(pavg);
        EXPECT_EQ(pavg->what, "average power");
        EXPECT_NEAR(pavg->figure, c.averagePower, 1e-12);
        EXPECT_EQ(pavg->pass, c.pass) << pavg->text;
        EXPECT_NE(pavg->text.find("every 300 ms"), std::string::npos) << pavg->text;
        ASSERT_TRUE(v.pulsesAllowed);
        EXPECT_EQ(*v.pulsesAllowed, 6);
    }
    // 50 A pulses: (6500 / (50 x 75^0.3))^(1/0.3) = 148,394 bursts, within the curves' 10^6
    // (as pulses they are past it, which must not leave 10^6 / 75).
    SurgeSetup setup = On(SurgeLine::Kind::None, 0);
    setup.wave = SurgeWave::FastTransient;
    SurgeCorner corner = Corner(20e-6, 50, 0.0001);
    corner.pulses = 1;
    corner.burstEnergy = 0.0075;
    const SurgeVerdict v = JudgeSurge(RatedPart(), setup, corner);
    ASSERT_TRUE(v.pulsesAllowed);
    EXPECT_EQ(*v.pulsesAllowed, 148394);
    // Without the count exponent, bursts are not counted, and a count of them is not judged.
    CMovObj plain = RatedPart();
    plain.m_dCountExp.reset();
    const SurgeVerdict three = JudgeSurge(plain, setup, corner, {3, 25});
    EXPECT_FALSE(three.pulsesAllowed);
    bool named = false;
    for (const std::string& why : three.notJudged)
        named = named || why == "burst energy: Wmax holds for one burst; 3 bursts take the pulse derating (count-exp)";
    EXPECT_TRUE(named);
}
