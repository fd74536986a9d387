#pragma once
// The control chart's arithmetic: which rows belong to the control sample, the statistics of
// its values, the limits at the mean +-2 and +-3 standard deviations, and the two rules that
// flag a point (beyond +-3 sigma; a run of 7 on one side of the mean).

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace tarvo::chart {

enum class SampleMatch { Exact, Prefix };

// Exact: the same text (blanks around either ignored). Prefix: the sample name starts with the
// filter, without regard to case. An empty filter matches nothing.
bool SampleMatches(QStringView sample, QStringView filter, SampleMatch match);

struct SeriesStats {
    int count = 0;
    double mean = 0;
    double stdDev = 0;  // sample standard deviation (n - 1); 0 with fewer than two values
    double min = 0;
    double max = 0;
    bool operator==(const SeriesStats&) const = default;
};
SeriesStats ComputeStats(const std::vector<double>& values);

// A run is this many consecutive points strictly on one side of the mean.
inline constexpr int kRunLength = 7;

struct ControlAnalysis {
    SeriesStats all;         // every value shown
    SeriesStats basis;       // the values the limits come from
    bool hasLimits = false;  // at least two basis values
    double lower3 = 0, lower2 = 0, upper2 = 0, upper3 = 0;
    std::vector<bool> beyond3;  // per value: outside mean +- 3 sigma
    std::vector<bool> inRun;    // per value: part of a run of kRunLength or more on one side
};

// The limits come from the first `basisCount` values (all of them when 0 or more than there
// are); the rules are checked on every value against those limits.
ControlAnalysis AnalyseControl(const std::vector<double>& values, int basisCount);

}  // namespace tarvo::chart
