// The control chart's statistics and rules on small series with known answers.

#include "ControlChart.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo::chart;

namespace {

// Turns per-point flags into the indices that are set, so an expected result reads {6} and a
// failure prints positions instead of booleans.
std::vector<int> flagged(const std::vector<bool>& flags)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            out.push_back(int(i));
    return out;
}

// Both ends are included: range(4, 10) gives the seven indices 4 to 10, one full run.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

}  // namespace

TEST(ControlChart, StatisticsLimitsAndRules)
{
    // The point count is also the argument passed to AnalyseControl; the other fields are what the
    // basis must then yield.
    struct Basis {
        int points;  // 0: all
        bool hasLimits;
        double mean;
        double stdDev;  // -1: not checked
    };
    struct Case {
        const char* name;
        std::vector<double> values;
        Basis basis;
        std::vector<int> beyond3;
        std::vector<int> inRun;
    };
    // The runs are judged against the first four points 2, 0, 2, 0 (or 0, 2, 0, 2).
    const Basis runBasis{4, true, 1.0, std::sqrt(4.0 / 3.0)};
    // Spreads divide by n - 1: the textbook series has squared deviations summing to 32, hence 32
    // / 7. With the first five points as basis the upper limit is 10 + 3 * 0.158 = 10.47, so 11.0
    // is beyond; over all seven the spread grows to about 0.4 and the limit to about 11.34, so it
    // is inside. A run needs seven successive points strictly on one side of the mean, and its
    // earlier points are flagged too.
    const Case cases[] = {
        {"textbook series", {2, 4, 4, 4, 5, 5, 7, 9}, {0, true, 5.0, std::sqrt(32.0 / 7.0)}, {}, {}},
        {"limits from the first five, the seventh far out",
         {10, 10.2, 9.8, 10.1, 9.9, 10.0, 11.0},
         {5, true, 10.0, std::sqrt(0.025)},
         {6},
         {}},
        {"the same point inside the limits of all seven",
         {10, 10.2, 9.8, 10.1, 9.9, 10.0, 11.0},
         {0, true, (10 + 10.2 + 9.8 + 10.1 + 9.9 + 10.0 + 11.0) / 7, -1},
         {},
         {}},
        {"seven above the mean", {2, 0, 2, 0, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 0}, runBasis, {}, range(4, 10)},
        {"six above the mean are no run", {2, 0, 2, 0, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 0}, runBasis, {}, {}},
        {"a point on the mean breaks the run", {2, 0, 2, 0, 1.5, 1.5, 1.5, 1.0, 1.5, 1.5, 1.5, 1.5}, runBasis, {}, {}},
        {"eight below the mean", {0, 2, 0, 2, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, runBasis, {}, range(4, 11)},
        {"a run and a point beyond in one series",
         {2, 0, 2, 0, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 9.0},
         runBasis,
         {10},
         range(4, 10)},
        {"no spread: anything off the mean is beyond", {3, 3, 3, 4}, {3, true, 3.0, 0.0}, {3}, {}},
        {"one value gives no limits", {5}, {0, false, 5.0, 0.0}, {}, {}},
        {"basis larger than the series takes all", {1, 2, 3}, {10, true, 2.0, 1.0}, {}, {}},
        {"empty", {}, {0, false, 0.0, 0.0}, {}, {}},
    };
    for (const Case& c : cases) {
        const ControlAnalysis a = AnalyseControl(c.values, c.basis.points);
        EXPECT_EQ(a.hasLimits, c.basis.hasLimits) << c.name;
        EXPECT_NEAR(a.basis.mean, c.basis.mean, 1e-12) << c.name;
        if (c.basis.stdDev >= 0)
            EXPECT_NEAR(a.basis.stdDev, c.basis.stdDev, 1e-12) << c.name;
        EXPECT_EQ(flagged(a.beyond3), c.beyond3) << c.name;
        EXPECT_EQ(flagged(a.inRun), c.inRun) << c.name;
        // The overall statistics cover the whole series even when the basis is only its beginning.
        EXPECT_EQ(a.all.count, int(c.values.size())) << c.name;
        // Fewer than two values give no limits, so distances from the mean are compared only when
        // the flag is set.
        if (a.hasLimits) {
            EXPECT_NEAR(a.upper3 - a.basis.mean, 3 * a.basis.stdDev, 1e-12) << c.name;
            EXPECT_NEAR(a.basis.mean - a.lower2, 2 * a.basis.stdDev, 1e-12) << c.name;
        }
    }
}

TEST(ControlChart, StatisticsOfAllValuesShown)
{
    // Mean 20 / 4 = 5; the deviations -1, 3, 1, -3 square to a sum of 20, divided by n - 1 = 3.
    const SeriesStats s = ComputeStats({4, 8, 6, 2});
    EXPECT_EQ(s.count, 4);
    EXPECT_DOUBLE_EQ(s.mean, 5.0);
    EXPECT_DOUBLE_EQ(s.min, 2.0);
    EXPECT_DOUBLE_EQ(s.max, 8.0);
    EXPECT_NEAR(s.stdDev, std::sqrt(20.0 / 3.0), 1e-12);
    // Densities: a large mean with a tiny spread keeps its spread.
    const SeriesStats d = ComputeStats({1000000.001, 1000000.002, 1000000.003});
    // Deviations of 0.001 square to 0.000001, while doubles near 1e12 lie about 0.0001 apart.
    // Subtracting large squares from each other would lose the spread.
    EXPECT_NEAR(d.stdDev, 0.001, 1e-9);
    // The statistics of all values, the limits of the basis only.
    const ControlAnalysis a = AnalyseControl({1, 3, 100}, 2);
    EXPECT_EQ(a.all.count, 3);
    EXPECT_DOUBLE_EQ(a.all.max, 100.0);
    // The basis is 1 and 3 only, so its mean is 2; the 100 counts in the overall statistics alone.
    EXPECT_EQ(a.basis.count, 2);
    EXPECT_DOUBLE_EQ(a.basis.mean, 2.0);
}

TEST(ControlChart, SampleNames)
{
    struct Case {
        const char16_t* sample;
        const char16_t* filter;
        SampleMatch match;
        bool expected;
    };
    // Exact ignores blanks around the sample but respects case; Prefix ignores case and matches
    // only at the start. An empty filter matches nothing, although any string formally starts with
    // it.
    const Case cases[] = {
        {u"Контроль", u"Контроль", SampleMatch::Exact, true},
        {u"  Контроль ", u"Контроль", SampleMatch::Exact, true},
        {u"контроль", u"Контроль", SampleMatch::Exact, false},
        {u"Контроль 2", u"Контроль", SampleMatch::Exact, false},
        {u"Контроль 2", u"контроль", SampleMatch::Prefix, true},
        {u"КОНТРОЛЬ-А", u"контроль", SampleMatch::Prefix, true},
        {u"Пиво, контроль", u"контроль", SampleMatch::Prefix, false},
        {u"Контроль", u"", SampleMatch::Prefix, false},
        {u"", u"", SampleMatch::Exact, false},
        {u"", u"К", SampleMatch::Prefix, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleMatches(QString::fromUtf16(c.sample), QString::fromUtf16(c.filter), c.match), c.expected)
            << QString::fromUtf16(c.sample).toStdString() << " / " << QString::fromUtf16(c.filter).toStdString();
}
