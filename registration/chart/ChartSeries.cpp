/*
 * Turns journal cells into plotted points and picks out the ones worth drawing. A row is filtered
 * and parsed by readRow, and its values reach the column segments through addPoint, whether a full
 * Rebuild or an incremental Append is reading. The full read chooses the x axis, and Append keeps
 * to that choice until it meets a row that cannot be placed on it. SetQuery empties the columns,
 * so a reading pass has to follow it. The free functions keep no state: they cut finished segments
 * to the range in view, thin them to the plot's width and find the point nearest to a position.
 */
#include "ChartSeries.h"

#include "Tarvo2Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvo::chart {

int ColumnPoints::pointCount() const
{
    int n = 0;
    for (const ChartSegment& s : segments)
        n += int(s.size());
    return n;
}

void ChartBounds::add(double x, double y)
{
    // The first point sets both ends, so the initial zeros never count as data.
    if (empty) {
        xMin = xMax = x;
        yMin = yMax = y;
        empty = false;
        return;
    }
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
}

ChartSeriesModel::ChartSeriesModel(const QLocale& locale) : locale_(locale), moments_(locale) {}

void ChartSeriesModel::SetQuery(const SeriesQuery& query)
{
    query_ = query;
    columns_.clear();
    for (int c : query_.columns)
        columns_.push_back(ColumnPoints{c, {}, false});
    bounds_ = {};
    lastRow_ = 0;
    axis_ = XAxisKind::Time;
}

ChartSeriesModel::RowRead ChartSeriesModel::readRow(int row, const CellSource& cell,
                                                    std::vector<std::optional<double>>* values)
{
    RowRead r;
    values->assign(columns_.size(), std::nullopt);
    // A row of another sample returns with matches false. Callers skip it without marking a gap,
    // so the line runs on between the matching rows around it.
    if (query_.filtered && !SampleMatches(cell(kSampleColumn, row), query_.sample, query_.match))
        return r;
    r.matches = true;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const QStringView text = cell(columns_[i].column, row);
        (*values)[i] = ParseJournalNumber(text, locale_);
        if ((*values)[i]) {
            if (const auto p = CellPrecision(text, locale_))
                columns_[i].precision = columns_[i].precision.merged(*p);
        }
        r.anyValue = r.anyValue || (*values)[i].has_value();
    }
    // Date and time are parsed only for a row with a value, so an undated row without values has
    // no say in the choice of axis.
    if (r.anyValue)
        r.moment = moments_.Parse(cell(kDateColumn, row), cell(kTimeColumn, row));
    return r;
}

void ChartSeriesModel::addPoint(int series, const ChartPoint& p, std::vector<Added>* added)
{
    ColumnPoints& c = columns_[std::size_t(series)];
    // A gap only sets a flag; the new segment is opened when the next value arrives. Several empty
    // rows in succession therefore leave no empty segments behind.
    const bool fresh = c.segments.empty() || c.gapAtEnd;
    if (fresh)
        c.segments.emplace_back();
    c.segments.back().push_back(p);
    c.gapAtEnd = false;
    bounds_.add(p.x, p.y);
    if (added)
        added->push_back({series, fresh, p});
}

void ChartSeriesModel::Rebuild(int lastRow, const CellSource& cell)
{
    SetQuery(query_);
    const std::size_t n = columns_.size();
    // Read every row once, then place them: whether dates are used depends on all of them.
    std::vector<RowRead> rows(std::size_t(std::max(lastRow, 0)) + 1);
    // One flat table, row by row, with NaN for no value. Row 0 stays unused so that grid rows
    // index directly: with 3 columns, row 2 and column 1 is at 2 * 3 + 1 = 7.
    std::vector<double> values(rows.size() * n, std::numeric_limits<double>::quiet_NaN());
    std::vector<std::optional<double>> v;
    bool allDated = true;
    for (int r = 1; r <= lastRow; ++r) {
        rows[std::size_t(r)] = readRow(r, cell, &v);
        for (std::size_t i = 0; i < n; ++i)
            if (v[i])
                values[std::size_t(r) * n + i] = *v[i];
        if (rows[std::size_t(r)].anyValue && !rows[std::size_t(r)].moment)
            allDated = false;
    }
    axis_ = allDated ? XAxisKind::Time : XAxisKind::RowNumber;
    for (int r = 1; r <= lastRow; ++r) {
        const RowRead& rr = rows[std::size_t(r)];
        if (!rr.matches)
            continue;
        // On the time axis a row without a moment has no values either, so its row number as x
        // never reaches a point; the row only marks gaps.
        const double x = axis_ == XAxisKind::Time && rr.moment ? double(*rr.moment) : double(r);
        for (std::size_t i = 0; i < n; ++i) {
            const double y = values[std::size_t(r) * n + i];
            if (std::isnan(y))
                columns_[i].gapAtEnd = true;
            else
                addPoint(int(i), {x, y, r}, nullptr);
        }
    }
    lastRow_ = std::max(lastRow, 0);
}

bool ChartSeriesModel::Append(int lastRow, const CellSource& cell, std::vector<Added>* added)
{
    struct Pending {
        int row;
        double x;
        std::vector<std::optional<double>> values;
    };
    // New rows are collected first and placed only after all have been read, so a refusal halfway
    // leaves no points added and lastRow_ where it was.
    std::vector<Pending> pending;
    std::vector<std::optional<double>> v;
    for (int r = lastRow_ + 1; r <= lastRow; ++r) {
        const RowRead rr = readRow(r, cell, &v);
        if (!rr.matches)
            continue;
        // Only a time axis refuses. On a row number axis dated rows are accepted too, and the axis
        // stays as it is until the next Rebuild.
        if (rr.anyValue && !rr.moment && axis_ == XAxisKind::Time)
            return false;
        const double x = axis_ == XAxisKind::Time && rr.moment ? double(*rr.moment) : double(r);
        pending.push_back({r, x, v});
    }
    for (const Pending& p : pending)
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (p.values[i])
                addPoint(int(i), {p.x, *p.values[i], p.row}, added);
            else
                columns_[i].gapAtEnd = true;
        }
    // Rows the filter rejected count as read as well; a lastRow below the current one leaves the
    // position alone.
    lastRow_ = std::max(lastRow_, lastRow);
    return true;
}

std::vector<double> ChartSeriesModel::Values(int series) const
{
    std::vector<double> out;
    for (const ChartSegment& s : columns_[std::size_t(series)].segments)
        for (const ChartPoint& p : s)
            out.push_back(p.y);
    return out;
}

SeriesStats ChartSeriesModel::Stats(int series) const
{
    // The same two passes as ComputeStats, over the points where they lie.
    const ColumnPoints& c = columns_[std::size_t(series)];
    SeriesStats s;
    double sum = 0;
    for (const ChartSegment& seg : c.segments)
        for (const ChartPoint& p : seg) {
            if (s.count == 0 || p.y < s.min)
                s.min = p.y;
            if (s.count == 0 || p.y > s.max)
                s.max = p.y;
            sum += p.y;
            ++s.count;
        }
    if (s.count == 0)
        return s;
    s.mean = sum / s.count;
    // Sample deviation, divided by n - 1: values 2, 4, 6 have mean 4 and squares summing to 8, so
    // 8 / 2 gives a deviation of 2. A single value has none and keeps the default.
    if (s.count > 1) {
        double sq = 0;
        for (const ChartSegment& seg : c.segments)
            for (const ChartPoint& p : seg)
                sq += (p.y - s.mean) * (p.y - s.mean);
        s.stdDev = std::sqrt(sq / (s.count - 1));
    }
    return s;
}

std::vector<int> DownsampleIndices(const ChartSegment& seg, int first, int last, int buckets)
{
    std::vector<int> out;
    const int count = last - first;
    if (count <= 0)
        return out;
    buckets = std::max(buckets, 1);
    // Thinning yields at most two points a bucket plus both ends, so a range no longer than that
    // is returned whole.
    if (count <= 2 * buckets + 2) {
        out.reserve(std::size_t(count));
        for (int i = first; i < last; ++i)
            out.push_back(i);
        return out;
    }
    out.reserve(std::size_t(2 * buckets + 2));
    out.push_back(first);
    // Interior points only, so the first and the last are never taken twice.
    const int inner = count - 2;
    for (int b = 0; b < buckets; ++b) {
        // Ten points from index 0 in 3 buckets have 8 interior ones, split as [1,3), [3,6) and
        // [6,9). The product is taken in 64 bits because points times buckets can exceed an int.
        const int from = first + 1 + int(qint64(inner) * b / buckets);
        const int to = first + 1 + int(qint64(inner) * (b + 1) / buckets);
        if (from >= to)
            continue;
        int lo = from, hi = from;
        for (int i = from + 1; i < to; ++i) {
            if (seg[std::size_t(i)].y < seg[std::size_t(lo)].y)
                lo = i;
            if (seg[std::size_t(i)].y > seg[std::size_t(hi)].y)
                hi = i;
        }
        // The extremes go out in index order, so the line does not run backwards. A bucket of
        // equal values gives one point.
        out.push_back(std::min(lo, hi));
        if (lo != hi)
            out.push_back(std::max(lo, hi));
    }
    out.push_back(last - 1);
    return out;
}

std::pair<int, int> VisibleRange(const ChartSegment& seg, double xMin, double xMax)
{
    const int n = int(seg.size());
    const auto byX = [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; };
    // The binary searches below need ascending x, which rows entered out of date order do not
    // give.
    if (!std::is_sorted(seg.begin(), seg.end(), byX))
        return {0, n};
    const auto lo = std::lower_bound(seg.begin(), seg.end(), ChartPoint{xMin, 0, 0}, byX);
    const auto hi = std::upper_bound(seg.begin(), seg.end(), ChartPoint{xMax, 0, 0}, byX);
    // For x of 10, 20, 30, 40, 50 and a view of 25 to 35, the searches give indices 2 and 3.
    // Widened to [1, 4), the range draws 20, 30 and 40.
    const int first = std::max(0, int(lo - seg.begin()) - 1);
    const int last = std::min(n, int(hi - seg.begin()) + 1);
    return {first, std::max(first, last)};
}

std::vector<std::vector<int>> ThinForView(const ColumnPoints& points, double xMin, double xMax, int width)
{
    std::vector<std::pair<int, int>> ranges;
    qint64 inView = 0;
    for (const ChartSegment& seg : points.segments) {
        ranges.push_back(VisibleRange(seg, xMin, xMax));
        inView += ranges.back().second - ranges.back().first;
    }
    std::vector<std::vector<int>> out;
    out.reserve(ranges.size());
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const auto [first, last] = ranges[k];
        // At width 300, segments with 400 and 200 points in view get 200 and 100 buckets. The
        // inner limits keep an empty view from dividing by zero, and the outer one gives even a
        // tiny segment a bucket.
        const int buckets = int(std::max<qint64>(1, qint64(std::max(1, width)) * (last - first) / std::max<qint64>(1, inView)));
        out.push_back(DownsampleIndices(points.segments[k], first, last, buckets));
    }
    return out;
}

std::optional<ChartPoint> NearestPoint(const ColumnPoints& points, QPointF at, double xPixelsPerUnit,
                                       double yPixelsPerUnit)
{
    std::optional<ChartPoint> best;
    double bestDistance = 0;
    for (const ChartSegment& s : points.segments)
        for (const ChartPoint& p : s) {
            // Milliseconds and measured values compare only once both are pixels. The squared
            // distance orders points just as well, so no root is taken.
            const double dx = (p.x - at.x()) * xPixelsPerUnit;
            const double dy = (p.y - at.y()) * yPixelsPerUnit;
            const double d = dx * dx + dy * dy;
            // On a tie the earlier point stays; a series without points gives nullopt.
            if (!best || d < bestDistance) {
                best = p;
                bestDistance = d;
            }
        }
    return best;
}

}  // namespace tarvo::chart
