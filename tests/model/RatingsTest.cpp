// Ratings travel with the part as comment lines: our reader and a reader that follows the
// library format's own rules (line keys matched inside lines, a line count that ends a block
// past 10) both read the same parts, a part without ratings keeps its bytes, and the
// derating follows the law of Ratings.h, checked against hand calculations.

#include "Library.h"
#include "MovObj.h"
#include "NumberText.h"
#include "PartColumns.h"
#include "Ratings.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// The format's reader, written from its rules alone and sharing no code with ours.
struct RuleReadPart {
    std::string src, name, comment;
    double i1 = 0, v1 = 0, i2 = 0, v2 = 0, inom = 0, bulk = 0, lead = 0, cap = 0;
    int exp = 0;
    int count = 0;
    bool endedAtEnds = false;
};

double CReal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
int CInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }
std::string AfterFirst(const std::string& s, const std::string& sep)
{
    const auto at = s.find(sep);
    return at == std::string::npos ? std::string() : s.substr(at + sep.size());
}

RuleReadPart RuleParse(std::string& block)
{
    RuleReadPart p;
    bool commentFlag = false;
    bool nameFlag = false;
    while (!block.empty()) {
        const auto eol = block.find("\r\n");
        std::string line = eol == std::string::npos ? block : block.substr(0, eol);
        block.erase(0, eol == std::string::npos ? block.size() : eol + 2);
        const auto has = [&](const char* key) { return line.find(key) != std::string::npos; };
        bool counted = true;
        if (has("*SRC")) {
            p.src = line;
        } else if (has(".SUBCKT")) {
            std::string rest = line.substr(std::min(line.find(' '), line.size()));
            rest.erase(0, rest.find_first_not_of(" \t"));
            const auto sp = rest.find(' ');
            p.name = sp == std::string::npos ? std::string() : rest.substr(0, sp);
            commentFlag = nameFlag = true;
        } else if (has("(I1,V1)") || has("(I2,V2)")) {
            const bool low = has("(I1,V1)");
            const std::string t = AfterFirst(line, "=(");
            const auto comma = t.find(',');
            (low ? p.i1 : p.i2) = CReal(t.substr(0, comma));
            (low ? p.v1 : p.v2) = comma == std::string::npos ? 0 : CReal(t.substr(comma + 1));
            if (low)
                commentFlag = false;
        } else if (has("Inom")) {
            p.inom = CReal(AfterFirst(line, "="));
        } else if (has("Upturn")) {
            p.exp = CInt(AfterFirst(line, "="));
        } else if (has("Bulk")) {
            p.bulk = CReal(AfterFirst(line, "="));
        } else if (has("LIN")) {
            p.lead = CReal(line.substr(line.rfind(' ')));
        } else if (has("C1")) {
            p.cap = CReal(line.substr(line.rfind(' ')));
        } else {
            counted = false;
        }
        if (counted)
            ++p.count;
        if (commentFlag && !nameFlag) {
            p.comment += line;
            ++p.count;
        }
        nameFlag = false;
        if (has(".ENDS") || p.count > 10) {
            p.endedAtEnds = has(".ENDS");
            break;
        }
    }
    return p;
}

std::vector<RuleReadPart> RuleRead(const std::string& file)
{
    std::vector<RuleReadPart> parts;
    std::string rest = file.substr(51);
    while (rest.find("*SRC") != std::string::npos && rest.find(".ENDS") != std::string::npos) {
        const std::size_t cut = std::min(rest.find(".ENDS") + 8, rest.size());
        std::string block = rest.substr(0, cut);
        rest.erase(0, cut);
        parts.push_back(RuleParse(block));
        rest.insert(0, block);
    }
    return parts;
}

// ---------------------------------------------------------------------------------------
// Sample parts: invented names and values of a plausible size.
CMovObj Rated(const char* name)
{
    CMovObj p;
    p.m_strName = name;
    p.BuildSrcEntry();
    p.m_dVrms = 275;
    p.m_dVdc = 350;
    p.m_dImax = 6500;
    p.m_dWmax = 150;
    p.m_dWmaxPulse = ratings::kPulse2ms;
    p.m_dPavg = 0.6;
    p.m_dTmax = 125;
    p.m_dDerate = 0;
    p.m_dVDerate = 100;
    p.m_dWidthExp = 0.55;
    p.m_dCountExp = 0.3;
    return p;
}

CMovObj Plain(const char* name)
{
    CMovObj p;
    p.m_strName = name;
    p.BuildSrcEntry();
    return p;
}

struct LibraryCase {
    const char* what;
    std::vector<CMovObj> parts;
};

std::vector<LibraryCase> LibraryCases()
{
    CMovObj onlyImax = Plain("ZX-ONE");
    onlyImax.m_dImax = 1200;
    CMovObj longPulse = Rated("ZX-LONG");
    longPulse.m_dWmaxPulse = ratings::kPulse10_1000;
    // A comment holding what a rating line holds stays a comment.
    CMovObj lookalike = Rated("ZX-LOOK");
    lookalike.m_strComment = "* Rating Vrms = 1.00E+000 V";
    return {
        {"every rating", {Rated("ZX-ALL")}},
        {"one rating", {onlyImax}},
        {"10/1000 energy pulse", {longPulse}},
        {"rated between plain parts", {Plain("ZX-A"), Rated("ZX-B"), Plain("ZX-C")}},
        {"comment like a rating line", {lookalike, Rated("ZX-NEXT")}},
    };
}

TEST(RatingsTest, EveryReaderReadsTheSamePartsWithoutGhosts)
{
    for (LibraryCase& c : LibraryCases()) {
        SCOPED_TRACE(c.what);
        const std::string file = WriteLibrary(c.parts);

        std::vector<CMovObj> ours;
        const LibraryReadResult result = ReadLibrary(file, ours);
        ASSERT_TRUE(result.headerOk);
        EXPECT_EQ(result.uncleanBlocks, 0u);
        EXPECT_EQ(result.lostBytes, 0u);
        ASSERT_EQ(ours.size(), c.parts.size());

        const std::vector<RuleReadPart> rule = RuleRead(file);
        ASSERT_EQ(rule.size(), c.parts.size()) << "a ghost part";
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const CMovObj expected = AsWritten(c.parts[i]);
            CMovObj read = ours[i];
            read.ComputeModel();
            EXPECT_TRUE(read.ReadCleanly());
            EXPECT_EQ(read.m_dVrms, expected.m_dVrms);
            EXPECT_EQ(read.m_dImax, c.parts[i].m_dImax);
            EXPECT_EQ(read.m_dWmaxPulse, c.parts[i].m_dWmaxPulse);
            EXPECT_EQ(read.m_dCountExp, c.parts[i].m_dCountExp);
            EXPECT_EQ(read.m_strComment, c.parts[i].m_strComment);
            EXPECT_TRUE(read == expected);

            // The format's own reader: the block ends at its ".ENDS" with the count at 10.
            EXPECT_EQ(rule[i].count, 10);
            EXPECT_TRUE(rule[i].endedAtEnds);
            EXPECT_EQ(rule[i].name, ours[i].m_strName);
            EXPECT_EQ(rule[i].src, ours[i].m_strSrc);
            EXPECT_EQ(rule[i].comment, ours[i].m_strComment);
            EXPECT_DOUBLE_EQ(rule[i].i1, ours[i].m_dI1);
            EXPECT_DOUBLE_EQ(rule[i].v2, ours[i].m_dV2);
            EXPECT_DOUBLE_EQ(rule[i].inom, ours[i].m_dInom);
            EXPECT_DOUBLE_EQ(rule[i].bulk, ours[i].m_dBulk);
            EXPECT_DOUBLE_EQ(rule[i].lead, ours[i].m_dLeadL);
            EXPECT_DOUBLE_EQ(rule[i].cap, ours[i].m_dCap);
            EXPECT_EQ(rule[i].exp, ours[i].m_nUpturnExp);
        }
        // Every save keeps them: what was read writes the same bytes.
        EXPECT_EQ(WriteLibrary(ours), file);
    }
}

TEST(RatingsTest, APartWithoutRatingsKeepsItsBytes)
{
    // The default part's library as the format defines it, line for line.
    const std::string expected = CrLf({
        "**********", "* MOV Library version 1.0", "**********", "*SRC=partname;partname;MOV;New;", "*SYM=MOV",
        ".SUBCKT partname 1 7", "*No Comment", "* (I1,V1)=(1.00E-003,2.20E+002)", "* (I2,V2)=(1.00E+002,3.25E+002)",
        "* Inom = 1.00E+002", "* Upturn exp = 2", "* %Bulk voltage drop = 1.00E+000", "LIN 1 2 1.00E-008H",
    });
    std::vector<CMovObj> one(1);
    const std::string file = WriteLibrary(one);
    EXPECT_EQ(file.substr(0, expected.size()), expected);
    EXPECT_EQ(file.find("Rating"), std::string::npos);
}

TEST(RatingsTest, RatingLinesHoldNoReaderKey)
{
    std::vector<CMovObj> one{Rated("ZX")};
    std::string text;
    ratings::AppendRatingLines(text, one[0]);
    EXPECT_EQ(text, CrLf({
                        "* Rating Vrms = 2.75E+002 V",
                        "* Rating Vdc = 3.50E+002 V",
                        "* Rating Imax 8/20us = 6.50E+003 A",
                        "* Rating Wmax 2ms = 1.50E+002 J",
                        "* Rating Pavg = 6.00E-001 W",
                        "* Rating Tmax = 1.25E+002 degC",
                        "* Rating derate at Tmax = 0.00E+000 %",
                        "* Rating vderate at Tmax = 1.00E+002 %",
                        "* Rating pulse width exp = 5.50E-001",
                        "* Rating pulse count exp = 3.00E-001",
                    }));
    for (const char* key : {"*SRC", ".SUBCKT", "(I1,V1)", "(I2,V2)", "Inom", "Upturn", "Bulk", "LIN", "C1", ".ENDS"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
}

TEST(RatingsTest, MalformedRatingLinesAreNotTaken)
{
    for (const char* line : {"* Rating Vrms = abc V", "* Rating Vrms = 1.00E+002 A", "* Rating Wmax 5ms = 3 J",
                             "* Rating Vrms 1.00E+002", "* Ratings Vrms = 1 V"}) {
        SCOPED_TRACE(line);
        CMovObj p;
        EXPECT_FALSE(ratings::TakeRatingLine(line, p));
        EXPECT_FALSE(ratings::HasRatings(p));
    }
}

// ---------------------------------------------------------------------------------------
// Derating, each figure by hand.
TEST(RatingsTest, PulseDeratingFollowsTheLaw)
{
    const CMovObj p = Rated("ZX");  // Imax 6500 A, a = 0.55, b = 0.3, Wmax 150 J at 2 ms
    struct Case {
        double width, count, current;
    };
    const Case cases[] = {
        {20e-6, 1, 6500},                  // the rating itself
        {20e-6, 10, 3257.7},               // 6500 x 10^-0.3 = 6500 x 0.501187
        {20e-6, 1000, 818.30},             // 6500 x 1000^-0.3 = 6500 x 0.125893
        {1e-3, 1, 755.93},                 // 6500 x 50^-0.55 = 6500 x e^(-0.55 ln 50) = 6500 x 0.116297
        {1e-3, 10, 378.86},                // 755.93 x 0.501187
        {1e-3, 1000, 95.166},              // 755.93 x 0.125893
        {8e-6, 1, 6500},                   // shorter than 20 us counts as 20 us
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " s x " << c.count);
        const std::optional<double> i = ratings::PermissibleCurrent(p, c.width, c.count, 25);
        ASSERT_TRUE(i);
        EXPECT_NEAR(*i, c.current, c.current * 2e-4);
    }
    // Energy: 150 J x (tp / 2 ms)^(1 - 0.55) x n^-0.3.
    // 20 us: (0.01)^0.45 = 0.125893 -> 18.884 J; 2 ms, 10 pulses: 150 x 0.501187 = 75.178 J.
    EXPECT_NEAR(*ratings::PermissibleEnergy(p, 20e-6, 1, 25), 18.884, 0.005);
    EXPECT_NEAR(*ratings::PermissibleEnergy(p, 2e-3, 10, 25), 75.178, 0.005);
    EXPECT_NEAR(*ratings::PermissibleEnergy(p, 2e-3, 1, 25), 150, 1e-9);
}

TEST(RatingsTest, WhatAPartDoesNotStateIsNotGuessed)
{
    CMovObj p = Plain("ZX");
    p.m_dImax = 2000;
    p.m_dWmax = 40;
    p.m_dWmaxPulse = ratings::kPulse10_1000;
    EXPECT_EQ(ratings::PermissibleCurrent(p, 20e-6, 1, 25), 2000);
    EXPECT_FALSE(ratings::PermissibleCurrent(p, 1e-3, 1, 25));   // width needs the exponent
    EXPECT_FALSE(ratings::PermissibleCurrent(p, 20e-6, 10, 25)); // count needs the exponent
    EXPECT_EQ(ratings::PermissibleEnergy(p, 1e-3, 1, 25), 40);   // its own pulse
    EXPECT_FALSE(ratings::PermissibleEnergy(p, 20e-6, 1, 25));
    EXPECT_FALSE(ratings::PulsesAllowed(p, 20e-6, 1000, std::nullopt, 25));
}

TEST(RatingsTest, TemperatureDerating)
{
    CMovObj p = Rated("ZX");  // Tmax 125 deg C, 0 % of I, W, P and 100 % of V left there
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(p, 25), 1);
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(p, 85), 1);
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(p, 105), 0.5);  // halfway from 85 to 125
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(p, 125), 0);
    EXPECT_DOUBLE_EQ(ratings::VoltageTemperatureFactor(p, 125), 1);
    EXPECT_DOUBLE_EQ(ratings::VoltageTemperatureFactor(p, 126), 0);  // past the category
    EXPECT_NEAR(*ratings::PermissibleCurrent(p, 20e-6, 10, 105), 1628.9, 0.1);  // 3257.7 / 2

    p.m_dDerate = 40;   // 40 % left at 125: 1 - 0.6 x 20 / 40 = 0.7 at 105 deg C
    p.m_dVDerate = 80;  // 80 % left at 125: 0.9 at 105 deg C
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(p, 105), 0.7);
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(p, 125), 0.4);
    EXPECT_DOUBLE_EQ(ratings::VoltageTemperatureFactor(p, 105), 0.9);

    const CMovObj unstated = Plain("ZY");  // category 85 deg C
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(unstated, 85), 1);
    EXPECT_DOUBLE_EQ(ratings::TemperatureFactor(unstated, 86), 0);
    EXPECT_DOUBLE_EQ(ratings::VoltageTemperatureFactor(unstated, 86), 0);
}

TEST(RatingsTest, PulsesAllowed)
{
    const CMovObj p = Rated("ZX");
    // 20 us at 3257.7 A is the 10-pulse figure: (6500 / 3257.7)^(1 / 0.3) = 10.00.
    EXPECT_EQ(*ratings::PulsesAllowed(p, 20e-6, 3257, std::nullopt, 25), 10);
    // 818 A, a little under the 1000-pulse figure 818.30 A: (6500 / 818)^(1 / 0.3) = 1001.2.
    EXPECT_EQ(*ratings::PulsesAllowed(p, 20e-6, 818, std::nullopt, 25), 1001);
    // The energy may be what limits: 18.884 J at 20 us for one pulse, 4.722 J -> (4)^(3.333) = 101.6.
    EXPECT_EQ(*ratings::PulsesAllowed(p, 20e-6, 100, 18.884 / 4, 25), 101);
    EXPECT_EQ(*ratings::PulsesAllowed(p, 20e-6, 7000, std::nullopt, 25), 0);
    EXPECT_EQ(*ratings::PulsesAllowed(p, 20e-6, 1, std::nullopt, 25), ratings::kMaxCount);
}

TEST(RatingsTest, RatingCellsTakeWholeNumbersOnly)
{
    const PartColumn& imax = *FindPartColumn("imax");
    const PartColumn& pulse = *FindPartColumn("wmax-pulse");
    struct Case {
        const char* text;
        const char* problem;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"4500", "", 4500}, {" 4.5e3 ", "", 4500}, {".5", "", 0.5}, {"-2", "", -2}, {"", "", std::nullopt},
        {"1.2.3", "not a number", std::nullopt}, {"4k5", "not a number", std::nullopt},
        {"1e", "not a number", std::nullopt}, {"inf", "not a number", std::nullopt},
        {"1e999", "out of range", std::nullopt},
    };
    for (const Case& c : cases) {
        CMovObj p;
        EXPECT_EQ(SetRatingCell(p, imax, c.text), c.problem) << c.text;
        EXPECT_EQ(p.m_dImax, c.value) << c.text;
    }
    CMovObj p;
    EXPECT_EQ(SetRatingCell(p, pulse, "10/1000 us"), "");
    EXPECT_EQ(RatingCell(p, pulse), "10/1000");
    EXPECT_EQ(SetRatingCell(p, pulse, "8/20"), "neither 2ms nor 10/1000");
}

TEST(RatingsTest, ProblemsAreNamed)
{
    using Kind = ratings::RatingFault::Kind;
    struct Case {
        void (*set)(CMovObj&);
        const char* column;
        Kind kind;
        const char* problem;
    };
    const Case cases[] = {
        {[](CMovObj& p) { p.m_dVrms = -1; }, "vrms", Kind::NotPositive, "vrms: must be a positive number"},
        {[](CMovObj& p) { p.m_dImax = 0; }, "imax", Kind::NotPositive, "imax: must be a positive number"},
        {[](CMovObj& p) { p.m_dVdc = std::numeric_limits<double>::infinity(); }, "vdc", Kind::NotFinite, "vdc: is not a finite number"},
        {[](CMovObj& p) { p.m_dCountExp = -0.5; }, "count-exp", Kind::Negative, "count-exp: must not be negative"},
        {[](CMovObj& p) { p.m_dDerate = 120; }, "derate", Kind::PercentAbove100, "derate: a percentage of at most 100"},
        {[](CMovObj& p) { p.m_dTmax = 70; }, "tmax", Kind::CategoryBelowStart, "tmax: the upper category temperature must be 85 deg C or more"},
        {[](CMovObj& p) { p.m_dWmax = 3; }, "wmax", Kind::PulseMissing, "wmax: needs the pulse it is stated for (wmax-pulse 2ms or 10/1000)"},
        {[](CMovObj& p) { p.m_dWmaxPulse = ratings::kPulse2ms; }, "wmax-pulse", Kind::PulseWithoutEnergy, "wmax-pulse: given without wmax"},
        {[](CMovObj& p) { p.m_dWmax = 3; p.m_dWmaxPulse = 5e-3; }, "wmax-pulse", Kind::UnknownPulse, "wmax-pulse: neither 2ms nor 10/1000"},
    };
    for (const Case& c : cases) {
        CMovObj p;
        c.set(p);
        EXPECT_EQ(ratings::RatingProblem(p), c.problem);
        const std::optional<ratings::RatingFault> fault = ratings::FindRatingFault(p);
        ASSERT_TRUE(fault) << c.problem;
        EXPECT_EQ(fault->column, c.column);
        EXPECT_EQ(fault->kind, c.kind) << c.problem;
        EXPECT_EQ(fault->text, c.problem);
    }
    CMovObj fine;
    fine.m_dWidthExp = 0;
    EXPECT_FALSE(ratings::FindRatingFault(fine));
    EXPECT_EQ(ratings::RatingProblem(fine), "");
}

}  // namespace
