/*
 * Computes what a control chart shows: whether a sample belongs, the statistics of its values, the
 * limits and the flagged points. AnalyseControl runs ComputeStats twice, over all values and over
 * the leading ones that set the limits, then judges every value against those limits. Nothing is
 * kept between calls.
 */
#include "ControlChart.h"

#include <algorithm>
#include <cmath>

namespace tarvo::chart {

bool SampleMatches(QStringView sample, QStringView filter, SampleMatch match)
{
    filter = filter.trimmed();
    // Without this an empty prefix would match every sample.
    if (filter.isEmpty())
        return false;
    sample = sample.trimmed();
    if (match == SampleMatch::Exact)
        return sample == filter;
    return sample.startsWith(filter, Qt::CaseInsensitive);
}

SeriesStats ComputeStats(const std::vector<double>& values)
{
    SeriesStats s;
    s.count = int(values.size());
    if (values.empty())
        return s;
    s.min = *std::min_element(values.begin(), values.end());
    s.max = *std::max_element(values.begin(), values.end());
    // Two passes: the deviations are taken from the mean, which keeps their squares exact
    // enough for values that sit far from zero with a small spread (densities).
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / double(values.size());
    if (values.size() > 1) {
        double sq = 0;
        for (double v : values)
            sq += (v - s.mean) * (v - s.mean);
        // For 2, 4, 6 the mean is 4 and the squares add up to 8, so this is sqrt(8 / 2) = 2.
        s.stdDev = std::sqrt(sq / double(values.size() - 1));
    }
    return s;
}

ControlAnalysis AnalyseControl(const std::vector<double>& values, int basisCount)
{
    ControlAnalysis a;
    a.all = ComputeStats(values);
    const std::size_t n = basisCount > 0 ? std::min(values.size(), std::size_t(basisCount)) : values.size();
    a.basis = ComputeStats(std::vector<double>(values.begin(), values.begin() + std::ptrdiff_t(n)));
    // Sized before the early return, so both can be indexed like values even when there are no
    // limits.
    a.beyond3.assign(values.size(), false);
    a.inRun.assign(values.size(), false);
    a.hasLimits = a.basis.count >= 2;
    if (!a.hasLimits)
        return a;
    const double m = a.basis.mean, sd = a.basis.stdDev;
    a.lower3 = m - 3 * sd;
    a.lower2 = m - 2 * sd;
    a.upper2 = m + 2 * sd;
    a.upper3 = m + 3 * sd;
    // A value on the limit is still inside: with mean 4 and deviation 2, 10 is not flagged and
    // 10.5 is.
    for (std::size_t i = 0; i < values.size(); ++i)
        a.beyond3[i] = values[i] < a.lower3 || values[i] > a.upper3;

    // Runs: a point on the mean breaks a run.
    std::size_t start = 0;
    int side = 0;
    // Flags the half-open stretch [start, end) if it is long enough: seven points above the mean
    // at 0 to 6 are all flagged, six are not.
    auto close = [&](std::size_t end) {
        if (side != 0 && end - start >= std::size_t(kRunLength))
            std::fill(a.inRun.begin() + std::ptrdiff_t(start), a.inRun.begin() + std::ptrdiff_t(end), true);
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int s = values[i] > m ? 1 : values[i] < m ? -1 : 0;
        if (s != side) {
            close(i);
            start = i;
            side = s;
        }
    }
    // A run that reaches the last value has no change of side to close it.
    close(values.size());
    return a;
}

}  // namespace tarvo::chart
