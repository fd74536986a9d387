#pragma once
// The chart's points as plain data, taken from the journal's cells: one list of points per
// plotted column, split at every row whose cell is empty or not a number, so that a gap stays
// a gap. Rows that arrive at the end are added without reading the journal again.

#include "ChartValues.h"
#include "ControlChart.h"

#include <QLocale>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace tarvo::chart {

struct ChartPoint {
    double x = 0;  // msecs since the epoch, or the row number (see XAxisKind)
    double y = 0;
    int row = 0;  // the grid row
    bool operator==(const ChartPoint&) const = default;
};
using ChartSegment = std::vector<ChartPoint>;

struct ColumnPoints {
    int column = 0;
    std::vector<ChartSegment> segments;  // runs of rows with a value, in row order
    bool gapAtEnd = false;               // the last row read had no value: the next one starts a segment
    ShownPrecision precision;            // how the column's cells write their values
    int pointCount() const;
};

// Rows are placed by their date and time when every row with a value has both; otherwise all
// of them are placed by row number.
enum class XAxisKind { Time, RowNumber };

// A grid cell's text by column and row.
using CellSource = std::function<QStringView(int col, int row)>;

struct SeriesQuery {
    std::vector<int> columns;
    bool filtered = false;  // only rows whose sample name matches
    QString sample;
    SampleMatch match = SampleMatch::Exact;
};

struct ChartBounds {
    bool empty = true;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    void add(double x, double y);
};

class ChartSeriesModel {
public:
    explicit ChartSeriesModel(const QLocale& locale);

    // Forgets every point; the next Rebuild reads the rows for the query.
    void SetQuery(const SeriesQuery& query);
    const SeriesQuery& Query() const { return query_; }

    // Reads grid rows 1..lastRow.
    void Rebuild(int lastRow, const CellSource& cell);

    // A point added by Append: to series `series` (index into Columns()), at the end of its last
    // segment or as the first point of a new one.
    struct Added {
        int series = 0;
        bool newSegment = false;
        ChartPoint point;
    };
    // Reads the rows after LastRow() up to lastRow. False, with nothing changed, when those rows
    // change how rows are placed (a row without a date among dated ones): Rebuild then.
    bool Append(int lastRow, const CellSource& cell, std::vector<Added>* added);

    int LastRow() const { return lastRow_; }
    XAxisKind Axis() const { return axis_; }
    const std::vector<ColumnPoints>& Columns() const { return columns_; }
    const ChartBounds& Bounds() const { return bounds_; }
    // Every value of a series in row order (for the statistics, which never see a thinned series).
    std::vector<double> Values(int series) const;
    SeriesStats Stats(int series) const;

private:
    struct RowRead {
        bool matches = false;
        std::optional<qint64> moment;
        bool anyValue = false;
    };
    RowRead readRow(int row, const CellSource& cell, std::vector<std::optional<double>>* values);
    void addPoint(int series, const ChartPoint& p, std::vector<Added>* added);

    QLocale locale_;
    JournalMomentParser moments_;
    SeriesQuery query_;
    std::vector<ColumnPoints> columns_;
    XAxisKind axis_ = XAxisKind::Time;
    ChartBounds bounds_;
    int lastRow_ = 0;
};

// Which points of seg[first, last) to draw in `buckets` buckets: the first and the last, and
// the lowest and highest of each bucket in their order, so that every peak stays visible. All
// of them when they are no more than two a bucket.
std::vector<int> DownsampleIndices(const ChartSegment& seg, int first, int last, int buckets);

// The index range of a segment sorted by x that covers [xMin, xMax], with one point beyond
// each end so the line reaches the edge; the whole segment when it is not sorted.
std::pair<int, int> VisibleRange(const ChartSegment& seg, double xMin, double xMax);

// The points of each segment of a series to draw for the x range [xMin, xMax] on a plot `width`
// pixels wide. The pixels are shared among the segments by their points in view (not all their
// points), so a range with no more points than pixels draws every point in it.
std::vector<std::vector<int>> ThinForView(const ColumnPoints& points, double xMin, double xMax, int width);

// The point of a series nearest to `at` on screen, distances scaled by pixels per unit.
std::optional<ChartPoint> NearestPoint(const ColumnPoints& points, QPointF at, double xPixelsPerUnit,
                                       double yPixelsPerUnit);

}  // namespace tarvo::chart
