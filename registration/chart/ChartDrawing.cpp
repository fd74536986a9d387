// The chart's series: built from the journal, rows captured live appended in short pieces,
// and each series thinned to what the plot's width can show.

#include "ChartForm.h"

#include "ChartView.h"
#include "ClGrid.h"
#include "Tarvo2Settings.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>

namespace tarvo::chart {

namespace {

// More segments than this in one series (a column with gaps every few rows) are drawn as
// points alone: thousands of line items would make every repaint crawl.
constexpr int kMaxSegments = 200;
// Points are marked on the lines while there are few enough to tell apart.
constexpr int kMarkedPointsLimit = 300;
// Thinned series are thinned again for the new rows after this many have been appended.
constexpr int kAppendsBeforeRedisplay = 2000;
// Live rows leave this much room on the axes, so most rows do not move them.
constexpr double kLiveMarginShare = 0.15;
// Rows appended live go into short series of at most this many points.
constexpr int kTailPoints = 256;
// A series that starts with the last point of the one before it, to continue its line.
const char* const kJointProperty = "chartJoint";

const QString kTimeAxisTitle = QStringLiteral("Дата и время");
const QString kRowAxisTitle = QStringLiteral("Номер строки (не у всех строк есть дата и время)");
const QString kTimeLabelFormat = QStringLiteral("dd.MM.yy HH:mm");

const QColor kPalette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0x94, 0x67, 0xbd), QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

QColor seriesColor(int i)
{
    return kPalette[std::size_t(i) % std::size(kPalette)];
}

}  // namespace

int ChartForm::lastJournalRow() const
{
    // The entry row is no measurement until a result fills it.
    const int last = options_.grid->RowCount() - 1;
    return options_.grid->CellView(kDateColumn, last).isEmpty() ? last - 1 : last;
}

CellSource ChartForm::cellSource() const
{
    const TColorStringGrid* grid = options_.grid;
    return [grid](int col, int row) { return grid->CellView(col, row); };
}

void ChartForm::scheduleUpdate(bool rebuild)
{
    rebuildPending_ = rebuildPending_ || rebuild;
    if (!updateTimer_->isActive())
        updateTimer_->start();
}

void ChartForm::applyUpdate()
{
    const bool rebuild = rebuildPending_;
    rebuildPending_ = false;
    const int last = lastJournalRow();
    if (rebuild || last < model_.LastRow()) {
        rebuildAll();
        return;
    }
    std::vector<ChartSeriesModel::Added> added;
    bool outside = false;
    if (!model_.Append(last, cellSource(), &added)) {
        rebuildAll();
        return;
    }
    if (added.empty())
        return;
    for (const ChartSeriesModel::Added& a : added) {
        std::vector<QXYSeries*>& segs = drawn_[std::size_t(a.series)];
        const bool cloud = !segs.empty() && segs.back()->type() == QAbstractSeries::SeriesTypeScatter;
        const bool placeholder = segs.size() == 1 && segs.back()->count() == 0;
        if (a.newSegment && !cloud && !placeholder) {
            if (int(segs.size()) >= kMaxSegments) {
                rebuildAll();
                return;
            }
            addSeriesSegment(a.series);
        }
        if (segs.empty())
            addSeriesSegment(a.series);
        if (!a.newSegment && !cloud && segs.back()->count() >= kTailPoints) {
            // A series redraws all its points on every change: new rows go into a short
            // series that continues the line from its last point.
            const QPointF joint = segs.back()->at(segs.back()->count() - 1);
            addSeriesSegment(a.series);
            segs.back()->setProperty(kJointProperty, true);
            segs.back()->append(joint);
        }
        segs.back()->append(a.point.x, a.point.y);
        outside = outside || !inRange(a.point.x, a.point.y);
    }
    appendedSinceDisplay_ += int(added.size());
    if (settings_.mode == ChartMode::Control)
        drawControlOverlay();
    // The axes move only when a point falls outside them, and then with room to spare.
    if (!userZoomed_ && outside)
        fitRanges(kLiveMarginShare);
    if (!statsTimer_->isActive())
        statsTimer_->start();
    if (appendedSinceDisplay_ > kAppendsBeforeRedisplay)
        redisplayTimer_->start();
}

void ChartForm::rebuildAll()
{
    SeriesQuery q;
    if (settings_.mode == ChartMode::Control) {
        q.columns = {settings_.controlColumn};
        q.filtered = true;
        q.sample = settings_.sample;
        q.match = settings_.match;
    } else {
        q.columns = settings_.columns;
    }
    model_.SetQuery(q);
    model_.Rebuild(lastJournalRow(), cellSource());
    buildChart();
}

void ChartForm::buildChart()
{
    chart_->removeAllSeries();
    overlay_.clear();
    drawn_.assign(model_.Columns().size(), {});
    for (QAbstractAxis* a : chart_->axes())
        chart_->removeAxis(a);
    delete axisX_;
    delete axisY_;
    if (model_.Axis() == XAxisKind::Time) {
        auto* x = new QDateTimeAxis;
        x->setFormat(kTimeLabelFormat);
        x->setTitleText(kTimeAxisTitle);
        x->setTickCount(6);
        connect(x, &QDateTimeAxis::rangeChanged, this, [this] { onRangeChanged(); });
        axisX_ = x;
    } else {
        auto* x = new QValueAxis;
        x->setLabelFormat(QStringLiteral("%.0f"));
        x->setTitleText(kRowAxisTitle);
        connect(x, &QValueAxis::rangeChanged, this, [this] { onRangeChanged(); });
        axisX_ = x;
    }
    auto* y = new QValueAxis;
    y->setTitleText(model_.Columns().size() == 1 ? caption(model_.Columns()[0].column) : QStringLiteral("Значение"));
    connect(y, &QValueAxis::rangeChanged, this, [this] { onRangeChanged(); });
    axisY_ = y;
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);

    userZoomed_ = false;
    if (settings_.mode == ChartMode::Control) {
        control_ = AnalyseControl(model_.Values(0), settings_.basisCount);  // its limits widen the range
        createControlOverlay();
    } else {
        control_ = {};
    }
    fitRanges();
    for (int i = 0; i < int(model_.Columns().size()); ++i)
        fillDisplay(i);
    if (settings_.mode == ChartMode::Control)
        drawControlOverlay();
    updateStats();
    if (settings_.mode == ChartMode::Control)
        chart_->setTitle(settings_.sample.trimmed().isEmpty()
                             ? QStringLiteral("Контрольная карта: введите название контрольной пробы")
                             : QStringLiteral("Контрольная карта: проба «%1», %2")
                                   .arg(settings_.sample.trimmed(), caption(settings_.controlColumn)));
    else
        chart_->setTitle(model_.Columns().empty() ? QStringLiteral("Выберите показатели для графика") : QString());
}

void ChartForm::addSeriesSegment(int series)
{
    std::vector<QXYSeries*>& segs = drawn_[std::size_t(series)];
    const int column = model_.Columns()[std::size_t(series)].column;
    auto* s = new QLineSeries;
    s->setName(caption(column));
    s->setPen(QPen(seriesColor(series), 1));  // thin lines draw many times faster
    s->setColor(seriesColor(series));
    s->setPointsVisible(model_.Columns()[std::size_t(series)].pointCount() <= kMarkedPointsLimit);
    chart_->addSeries(s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    if (!segs.empty())
        for (QLegendMarker* m : chart_->legend()->markers(s))
            m->setVisible(false);
    segs.push_back(s);
}

int ChartForm::plotWidth() const
{
    const int w = int(chart_->plotArea().width());
    return w > 10 ? w : std::max(400, view_->width());
}

void ChartForm::fillDisplay(int series)
{
    const ColumnPoints& cp = model_.Columns()[std::size_t(series)];
    std::vector<QXYSeries*>& segs = drawn_[std::size_t(series)];
    for (QXYSeries* s : segs) {
        chart_->removeSeries(s);
        delete s;
    }
    segs.clear();
    const std::vector<std::vector<int>> shown = ThinForView(cp, xMin(), xMax(), plotWidth());
    if (int(cp.segments.size()) > kMaxSegments) {
        auto* s = new QScatterSeries;
        s->setName(caption(cp.column));
        s->setMarkerSize(4);
        s->setColor(seriesColor(series));
        s->setBorderColor(seriesColor(series));
        QList<QPointF> pts;
        for (std::size_t k = 0; k < cp.segments.size(); ++k)
            for (int i : shown[k])
                pts.append(QPointF(cp.segments[k][std::size_t(i)].x, cp.segments[k][std::size_t(i)].y));
        s->replace(pts);
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        segs.push_back(s);
        return;
    }
    if (cp.segments.empty())
        addSeriesSegment(series);  // keeps the series in the legend with no points yet
    for (std::size_t k = 0; k < cp.segments.size(); ++k) {
        addSeriesSegment(series);
        QList<QPointF> pts;
        for (int i : shown[k])
            pts.append(QPointF(cp.segments[k][std::size_t(i)].x, cp.segments[k][std::size_t(i)].y));
        segs.back()->replace(pts);
    }
    appendedSinceDisplay_ = 0;
}

QString ChartForm::XAxisTitle() const
{
    return axisX_ ? axisX_->titleText() : QString();
}

int ChartForm::DisplayedPointCount(int series) const
{
    if (series < 0 || series >= int(drawn_.size()))
        return 0;
    int n = 0;
    for (const QXYSeries* s : drawn_[std::size_t(series)])
        n += int(s->count()) - (s->property(kJointProperty).toBool() ? 1 : 0);
    return n;
}

int ChartForm::DisplayedSegmentCount(int series) const
{
    if (series < 0 || series >= int(drawn_.size()))
        return 0;
    int n = 0;
    for (const QXYSeries* s : drawn_[std::size_t(series)])
        n += s->count() > 0 && !s->property(kJointProperty).toBool() ? 1 : 0;
    return n;
}

}  // namespace tarvo::chart
