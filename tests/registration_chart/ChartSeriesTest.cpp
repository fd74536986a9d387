// The chart's points taken from journal rows: gaps, placing by time or by row number, rows
// arriving at the end, thinning for display, and the chart's settings section.

#include "ChartSeries.h"
#include "ChartSettings.h"
#include "IniPlus.h"
#include "Tarvo2Settings.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::chart;

namespace {

const QLocale kRussian(QLocale::Russian, QLocale::Russia);

// Journal rows from compact specs: sample, date, time, then the cells of columns 5, 6, ...
struct Rows {
    std::vector<QStringList> rows{QStringList()};  // row 0: headers, unused here

    void add(const QString& sample, const QString& date, const QString& time, const QStringList& values)
    {
        QStringList r(kColumnCount);
        r[kSampleColumn] = sample;
        r[kDateColumn] = date;
        r[kTimeColumn] = time;
        for (int i = 0; i < values.size(); ++i)
            r[kFirstValueColumn + i] = values[i];
        rows.push_back(r);
    }
    int last() const { return int(rows.size()) - 1; }
    CellSource source() const
    {
        return [this](int col, int row) -> QStringView {
            if (row < 0 || row >= int(rows.size()) || col >= rows[std::size_t(row)].size())
                return {};
            return rows[std::size_t(row)][col];
        };
    }
};

std::vector<std::vector<int>> segmentRows(const ColumnPoints& c)
{
    std::vector<std::vector<int>> out;
    for (const ChartSegment& s : c.segments) {
        out.emplace_back();
        for (const ChartPoint& p : s)
            out.back().push_back(p.row);
    }
    return out;
}

qint64 ms(int day, int h, int m)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, m)).toMSecsSinceEpoch();
}

}  // namespace

TEST(ChartSeries, GapsSplitTheLinesAndNeverBecomeZeros)
{
    Rows j;
    j.add("a", "09.03.2024", "10:00:00", {"1,00", "5,00"});
    j.add("b", "09.03.2024", "10:05:00", {"", "6,00"});
    j.add("c", "09.03.2024", "10:10:00", {"н/д", "7,00"});
    j.add("d", "09.03.2024", "10:15:00", {"4,00", ""});
    j.add("e", "10.03.2024", "08:00:00", {"-5,00", "8,00"});
    ChartSeriesModel m(kRussian);
    m.SetQuery({{5, 6}});
    m.Rebuild(j.last(), j.source());
    ASSERT_EQ(m.Columns().size(), 2u);
    EXPECT_EQ(m.Axis(), XAxisKind::Time);
    EXPECT_EQ(segmentRows(m.Columns()[0]), (std::vector<std::vector<int>>{{1}, {4, 5}}));
    EXPECT_EQ(segmentRows(m.Columns()[1]), (std::vector<std::vector<int>>{{1, 2, 3}, {5}}));
    EXPECT_EQ(m.Values(0), (std::vector<double>{1, 4, -5}));
    EXPECT_EQ(m.Columns()[0].segments[1][1].x, double(ms(10, 8, 0)));
    EXPECT_DOUBLE_EQ(m.Bounds().yMin, -5.0);
    EXPECT_DOUBLE_EQ(m.Bounds().yMax, 8.0);
    EXPECT_EQ(m.Bounds().xMin, double(ms(9, 10, 0)));
}

TEST(ChartSeries, RowsWithoutDateAndTimeArePlacedByRowNumber)
{
    Rows j;
    j.add("", "09.03.2024", "10:00:00", {"1,00"});
    j.add("", "", "", {"2,00"});
    j.add("", "09.03.2024", "вечером", {"3,00"});
    j.add("", "", "", {""});  // no value: its missing date does not matter
    ChartSeriesModel m(kRussian);
    m.SetQuery({{5}});
    m.Rebuild(j.last(), j.source());
    EXPECT_EQ(m.Axis(), XAxisKind::RowNumber);
    ASSERT_EQ(m.Columns()[0].segments.size(), 1u);
    std::vector<double> xs;
    for (const ChartPoint& p : m.Columns()[0].segments[0])
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<double>{1, 2, 3}));

    Rows dated;
    dated.add("", "09.03.2024", "10:00:00", {"1,00"});
    dated.add("", "", "", {""});
    m.Rebuild(dated.last(), dated.source());
    EXPECT_EQ(m.Axis(), XAxisKind::Time);
}

TEST(ChartSeries, RowsArrivingAtTheEndAreAddedWithoutReadingTheJournalAgain)
{
    Rows j;
    j.add("", "09.03.2024", "10:00:00", {"1,00"});
    j.add("", "09.03.2024", "10:05:00", {"2,00"});
    ChartSeriesModel m(kRussian);
    m.SetQuery({{5}});
    m.Rebuild(j.last(), j.source());

    std::vector<ChartSeriesModel::Added> added;
    j.add("", "09.03.2024", "10:10:00", {"3,00"});
    ASSERT_TRUE(m.Append(j.last(), j.source(), &added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_FALSE(added[0].newSegment);
    EXPECT_EQ(added[0].point, (ChartPoint{double(ms(9, 10, 10)), 3.0, 3}));

    added.clear();
    j.add("", "09.03.2024", "10:15:00", {""});
    j.add("", "09.03.2024", "10:20:00", {"5,00"});
    ASSERT_TRUE(m.Append(j.last(), j.source(), &added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].newSegment);  // the empty cell before it is a gap
    EXPECT_EQ(m.LastRow(), 5);
    EXPECT_EQ(segmentRows(m.Columns()[0]), (std::vector<std::vector<int>>{{1, 2, 3}, {5}}));

    // A row without a date among dated ones moves every point: the caller reads all again.
    added.clear();
    j.add("", "", "", {"6,00"});
    EXPECT_FALSE(m.Append(j.last(), j.source(), &added));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(m.LastRow(), 5);
    m.Rebuild(j.last(), j.source());
    EXPECT_EQ(m.Axis(), XAxisKind::RowNumber);
    EXPECT_EQ(m.Columns()[0].pointCount(), 5);
}

TEST(ChartSeries, ControlSampleRowsOnly)
{
    Rows j;
    j.add("Контроль", "09.03.2024", "10:00:00", {"10,00"});
    j.add("Пиво", "09.03.2024", "10:05:00", {"4,00"});
    j.add("контроль-2", "09.03.2024", "10:10:00", {"10,20"});
    j.add("Контроль", "09.03.2024", "10:15:00", {"9,90"});
    ChartSeriesModel m(kRussian);
    SeriesQuery q{{5}, true, QStringLiteral("Контроль"), SampleMatch::Exact};
    m.SetQuery(q);
    m.Rebuild(j.last(), j.source());
    EXPECT_EQ(m.Values(0), (std::vector<double>{10.0, 9.9}));
    // Rows of other samples are no gaps in the control sample's line.
    EXPECT_EQ(m.Columns()[0].segments.size(), 1u);
    q.match = SampleMatch::Prefix;
    q.sample = QStringLiteral("КОНТРОЛЬ");
    m.SetQuery(q);
    m.Rebuild(j.last(), j.source());
    EXPECT_EQ(m.Values(0), (std::vector<double>{10.0, 10.2, 9.9}));
}

TEST(ChartSeries, ThinningKeepsEveryPeakAndTheEnds)
{
    ChartSegment seg;
    for (int i = 0; i < 100000; ++i)
        seg.push_back({double(i), std::sin(i / 500.0), i + 1});
    seg[54321].y = 50;   // a spike
    seg[77777].y = -50;  // a dip
    const std::vector<int> kept = DownsampleIndices(seg, 0, int(seg.size()), 800);
    EXPECT_LE(kept.size(), 2u * 800 + 2);
    EXPECT_GE(kept.size(), 800u);
    EXPECT_EQ(kept.front(), 0);
    EXPECT_EQ(kept.back(), 99999);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_NE(std::find(kept.begin(), kept.end(), 54321), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), 77777), kept.end());
    EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());  // none twice

    // Few points are all drawn.
    EXPECT_EQ(DownsampleIndices(seg, 10, 20, 800).size(), 10u);
    // The visible part of a sorted segment, one point beyond each edge.
    EXPECT_EQ(VisibleRange(seg, 100.5, 200.5), (std::pair<int, int>{100, 202}));
    ChartSegment unsorted{{3, 0, 1}, {1, 0, 2}, {2, 0, 3}};
    EXPECT_EQ(VisibleRange(unsorted, 1.5, 2.5), (std::pair<int, int>{0, 3}));
}

// A journal of 100,000 rows, a row every 2.5 minutes, split by gaps into segments of unequal
// length; zoomed to a range, the pixels go to the points in view.
TEST(ChartSeries, AZoomDrawsEveryPointInViewWhenThePlotHasRoomForThem)
{
    ColumnPoints c;
    int row = 0;
    for (int len : {70000, 12, 29988}) {
        ChartSegment seg;
        for (int i = 0; i < len; ++i, ++row)
            seg.push_back({row * 150.0, std::sin(row / 37.0), row + 1});
        c.segments.push_back(seg);
        ++row;  // the gap
    }
    struct Case {
        const char* what;
        double from, to;  // rows
        int width;
        bool all;  // every point in range drawn
    };
    const Case cases[] = {
        {"26 hours, inside one segment", 40000, 40624, 800, true},
        {"across a gap and the short segment", 69800, 70300, 800, true},
        {"exactly as many points as pixels", 50000, 50799, 800, true},
        {"the whole journal", 0, 100002, 800, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<std::vector<int>> shown = ThinForView(c, k.from * 150.0, k.to * 150.0, k.width);
        ASSERT_EQ(shown.size(), c.segments.size());
        int inRange = 0, drawnInRange = 0, drawn = 0;
        for (std::size_t s = 0; s < shown.size(); ++s) {
            for (const ChartPoint& p : c.segments[s])
                inRange += p.x >= k.from * 150.0 && p.x <= k.to * 150.0;
            for (int i : shown[s]) {
                const ChartPoint& p = c.segments[s][std::size_t(i)];
                drawnInRange += p.x >= k.from * 150.0 && p.x <= k.to * 150.0;
                ++drawn;
            }
        }
        if (k.all)
            EXPECT_EQ(drawnInRange, inRange);
        else
            EXPECT_LE(drawn, 2 * k.width + 2 * int(c.segments.size()) + 2) << "thinned to the pixels";
        EXPECT_GT(drawnInRange, 0);
    }
}

TEST(ChartSeries, NearestPointOnScreen)
{
    ColumnPoints c;
    c.segments = {{{0, 0, 1}, {10, 10, 2}}, {{20, 0, 4}}};
    // One x unit is 1 pixel, one y unit 10 pixels: (9, 1) is nearer to row 1 than to row 2 in y.
    EXPECT_EQ(NearestPoint(c, {9, 1}, 1.0, 10.0)->row, 1);
    EXPECT_EQ(NearestPoint(c, {9, 1}, 10.0, 1.0)->row, 2);
    EXPECT_EQ(NearestPoint(c, {19, 0}, 1.0, 1.0)->row, 4);
    EXPECT_FALSE(NearestPoint(ColumnPoints{}, {0, 0}, 1, 1).has_value());
}

TEST(ChartSettingsFile, DefaultsRoundTripAndTheOtherSectionsStayAsTheyWere)
{
    const QByteArray original = DefaultSettingsBytes();
    std::array<bool, 32> shown{};
    for (int c : {0, 1, 2, 3, 4, 6, 9})
        shown[std::size_t(c)] = true;
    TIniPlus ini = TIniPlus::FromBytes(original);
    const ChartSettings defaults = ReadChartSettings(ini, shown);
    EXPECT_EQ(defaults.columns, (std::vector<int>{6}));  // the first value column shown
    EXPECT_EQ(defaults.controlColumn, 6);
    EXPECT_EQ(defaults.mode, ChartMode::Values);
    EXPECT_EQ(defaults.basisCount, 20);  // a baseline of the first points
    EXPECT_EQ(ini.Content(), original);  // reading writes nothing

    ChartSettings s;
    s.columns = {5, 9, 31};
    s.mode = ChartMode::Control;
    s.controlColumn = 9;
    s.sample = QStringLiteral("Контроль А");
    s.match = SampleMatch::Prefix;
    s.basisCount = 0;  // all points, chosen
    ASSERT_TRUE(WriteChartSettings(ini, s));
    EXPECT_EQ(ReadChartSettings(ini, shown), s);
    const QByteArray written = ini.Content();
    ASSERT_TRUE(written.startsWith(original));
    // The section follows the others after an empty line, as the settings functions add one.
    EXPECT_TRUE(written.mid(original.size()).startsWith("\r\n[Chart]\r\n")) << written.mid(original.size()).constData();

    // Damaged values fall back, and no column outside the value columns is taken.
    TIniPlus damaged =
        TIniPlus::FromBytes("[Chart]\r\nColumns=2,x,40,7,7\r\nMode=5\r\nControlColumn=1\r\nBasis=-3\r\n");
    const ChartSettings d = ReadChartSettings(damaged, shown);
    EXPECT_EQ(d.columns, (std::vector<int>{7}));
    EXPECT_EQ(d.mode, ChartMode::Values);
    EXPECT_EQ(d.controlColumn, 6);
    EXPECT_EQ(d.basisCount, 20);
    // Columns chosen as none stay none.
    TIniPlus none = TIniPlus::FromBytes("[Chart]\r\nColumns=\r\n");
    EXPECT_TRUE(ReadChartSettings(none, shown).columns.empty());
}
