// Pointing at points: the nearest point to the pointer, its text in a tooltip, and a click that
// selects its row in the journal.

#include "ChartForm.h"

#include "ChartView.h"
#include "ClGrid.h"
#include "Tarvo2Settings.h"

#include <QChart>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>

namespace tarvo::chart {

// Finds the point of one series closest to a position given in axis units. The distance is weighed
// in pixels, because x may be milliseconds and y a concentration-sized number, and raw units would
// let x decide alone. Empty for an index outside Columns() and for a series with no points.
std::optional<ChartPoint> ChartForm::PointAt(int series, QPointF value) const
{
    if (series < 0 || series >= int(model_.Columns().size()))
        return std::nullopt;
    const QRectF plot = chart_->plotArea();
    // The floors keep both scales finite when an axis range has no width or the plot area has no
    // size yet. A range of 50 units on a plot 500 pixels wide gives 10 pixels per unit.
    const double xSpan = std::max(xMax() - xMin(), 1e-12);
    auto* y = static_cast<QValueAxis*>(axisY_);
    const double ySpan = std::max(y->max() - y->min(), 1e-12);
    return NearestPoint(model_.Columns()[std::size_t(series)], value, std::max(plot.width(), 1.0) / xSpan,
                        std::max(plot.height(), 1.0) / ySpan);
}

// Expects a valid series index and a row that exists in the grid, since neither is checked here.
// The texts are read from the grid at the time of the call, so the tooltip shows the cell as
// written, not the parsed number.
QString ChartForm::PointText(int series, const ChartPoint& point) const
{
    const int column = model_.Columns()[std::size_t(series)].column;
    const TColorStringGrid* g = options_.grid;
    const QString sample = g->Cells(kSampleColumn, point.row).trimmed();
    const QString when =
        (g->Cells(kDateColumn, point.row) + QLatin1Char(' ') + g->Cells(kTimeColumn, point.row)).trimmed();
    QString text = QStringLiteral("Строка %1\nПроба: %2\nВремя: %3\n%4: %5")
                       .arg(QString::number(point.row), sample.isEmpty() ? QStringLiteral("—") : sample,
                            when.isEmpty() ? QStringLiteral("—") : when, caption(column), g->Cells(column, point.row));
    // Which rule of the control chart marks the point.
    if (settings_.mode == ChartMode::Control && series == 0) {
        // The flags of control_ are indexed by point, counted through all segments, not by row.
        // With segments of 3 and 2 points, the first point of the second segment has k = 3, so k
        // must not restart at a gap.
        std::size_t k = 0;
        for (const ChartSegment& seg : model_.Columns()[0].segments)
            for (const ChartPoint& p : seg) {
                if (p.row == point.row) {
                    if (k < control_.beyond3.size() && control_.beyond3[k])
                        text += QStringLiteral("\nЗа пределами ±3σ");
                    if (k < control_.inRun.size() && control_.inRun[k])
                        text += QStringLiteral("\nВ серии из %1 и более точек подряд по одну сторону от среднего")
                                    .arg(kRunLength);
                    return text;
                }
                ++k;
            }
    }
    return text;
}

std::optional<std::pair<int, ChartPoint>> ChartForm::PointNear(QPoint viewPos) const
{
    // Both the margin around the plot and the greatest distance of a hit, in pixels. The margin
    // lets a point lying on the edge be hit from just outside.
    constexpr double kReachPixels = 10;
    const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPos));
    if (!chart_->plotArea().adjusted(-kReachPixels, -kReachPixels, kReachPixels, kReachPixels).contains(inChart))
        return std::nullopt;
    const QPointF value = chart_->mapToValue(inChart);
    std::optional<std::pair<int, ChartPoint>> best;
    // Distances stay squared, so no root is needed: offsets of 6 and 8 pixels give 100, which is
    // just within reach.
    double bestDistance = kReachPixels * kReachPixels;
    for (int i = 0; i < int(model_.Columns().size()); ++i) {
        const auto p = PointAt(i, value);
        if (!p)
            continue;
        // PointAt only names the nearest point of the series, however far away; its distance is
        // measured here in chart pixels.
        const QPointF d = chart_->mapToPosition(QPointF(p->x, p->y)) - inChart;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // At equal distance the later series wins.
        if (distance <= bestDistance) {
            best = std::make_pair(i, *p);
            bestDistance = distance;
        }
    }
    return best;
}

void ChartForm::onPointerMoved(QPoint viewPos)
{
    if (const auto hit = PointNear(viewPos))
        QToolTip::showText(view_->mapToGlobal(viewPos), PointText(hit->first, hit->second), view_);
    else
        QToolTip::hideText();
}

void ChartForm::onClicked(QPoint viewPos)
{
    if (const auto hit = PointNear(viewPos))
        ActivatePoint(hit->first, hit->second);
}

void ChartForm::ActivatePoint(int series, const ChartPoint& point)
{
    TColorStringGrid* g = options_.grid;
    // Grid rows with points start at 1, and a row past the end of the grid is ignored rather than
    // selected.
    if (point.row < 1 || point.row >= g->RowCount())
        return;
    g->SetCurrentCell(model_.Columns()[std::size_t(series)].column, point.row);
    g->setFocus();
}

}  // namespace tarvo::chart
