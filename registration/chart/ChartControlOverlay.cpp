// What the control chart draws over the data (the mean, the limits, the points its rules mark)
// and the statistics line under the chart.

#include "ChartForm.h"

#include <QChart>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>

#include <algorithm>

namespace tarvo::chart {

namespace {

// An overlay series whose legend entry stays hidden (the second line of a pair of limits).
const char* const kNoLegendProperty = "chartNoLegend";

}  // namespace

// Adds seven empty series, kept in overlay_ in an order that drawControlOverlay relies on: mean at
// 0, ±2σ at 1 and 2, ±3σ at 3 and 4, run marks at 5, marks beyond ±3σ at 6. The axes must already
// be on the chart, as the series are attached to them here.
void ChartForm::createControlOverlay()
{
    auto line = [&](const QString& name, const QColor& color, Qt::PenStyle style, bool legend) {
        auto* s = new QLineSeries;
        s->setName(name);
        QPen pen(color);
        pen.setStyle(style);
        s->setPen(pen);
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        // raiseOverlay reads this back: a series taken off the chart loses its legend entry, and
        // the one made when it is added again would be visible.
        s->setProperty(kNoLegendProperty, !legend);
        if (!legend)
            for (QLegendMarker* m : chart_->legend()->markers(s))
                m->setVisible(false);
        overlay_.push_back(s);
    };
    line(QStringLiteral("Среднее"), QColor(0x2c, 0xa0, 0x2c), Qt::SolidLine, true);
    line(QStringLiteral("±2σ"), QColor(0xff, 0x7f, 0x0e), Qt::DashLine, true);
    line(QStringLiteral("±2σ"), QColor(0xff, 0x7f, 0x0e), Qt::DashLine, false);
    line(QStringLiteral("±3σ"), QColor(0xd6, 0x27, 0x28), Qt::DashLine, true);
    line(QStringLiteral("±3σ"), QColor(0xd6, 0x27, 0x28), Qt::DashLine, false);
    auto marks = [&](const QString& name, const QColor& color, QScatterSeries::MarkerShape shape, double size) {
        auto* s = new QScatterSeries;
        s->setName(name);
        s->setMarkerShape(shape);
        s->setMarkerSize(size);
        s->setColor(color);
        s->setBorderColor(color);
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        overlay_.push_back(s);
    };
    // A point can carry both marks: the 11-pixel square goes in first and is wider than the
    // 9-pixel circle, so it still shows around it.
    marks(QStringLiteral("%1 подряд по одну сторону от среднего").arg(kRunLength), QColor(0xff, 0x7f, 0x0e),
          QScatterSeries::MarkerShapeRectangle, 11);
    marks(QStringLiteral("За пределами ±3σ"), QColor(0xd6, 0x27, 0x28), QScatterSeries::MarkerShapeCircle, 9);
}

void ChartForm::raiseOverlay()
{
    // Series are painted in the order they were added; the overlay goes last, over the data.
    const QList<QAbstractSeries*> all = chart_->series();
    // Looking at the last series is enough: a new data series goes to the end of the list, so
    // while the overlay's last mark is there nothing has been added over it.
    if (overlay_.empty() || all.isEmpty() || all.back() == overlay_.back())
        return;
    for (QXYSeries* s : overlay_) {
        // removeSeries hands the series back without deleting it, so the pointer in overlay_ stays
        // good, but its axes have to be attached again.
        chart_->removeSeries(s);
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        if (s->property(kNoLegendProperty).toBool())
            for (QLegendMarker* m : chart_->legend()->markers(s))
                m->setVisible(false);
    }
}

void ChartForm::drawControlOverlay()
{
    // Below this, Columns()[0] and overlay_ up to index 6 are read without further checks.
    if (model_.Columns().empty() || overlay_.size() != kOverlaySeries)
        return;
    raiseOverlay();
    control_ = AnalyseControl(model_.Values(0), settings_.basisCount);
    const ChartBounds& b = model_.Bounds();
    // The order must match that of the lines in createControlOverlay, or a limit is drawn in
    // another's colour.
    const double levels[] = {control_.basis.mean, control_.upper2, control_.lower2, control_.upper3, control_.lower3};
    // Each level is a horizontal line of two points, from xMin to xMax. Without limits the empty
    // list clears what was drawn before and keeps the series.
    for (std::size_t i = 0; i < std::size(levels); ++i)
        overlay_[i]->replace(control_.hasLimits ? QList<QPointF>{{b.xMin, levels[i]}, {b.xMax, levels[i]}}
                                                : QList<QPointF>());
    // The flags run through the points of all segments, so k does not restart at a gap: with
    // segments of 3 and 2 points, flags[3] belongs to the first point of the second. The points
    // come from the model, so one that thinning left out of the line is still marked.
    auto marks = [&](QXYSeries* s, const std::vector<bool>& flags) {
        std::size_t k = 0;
        QList<QPointF> pts;
        for (const ChartSegment& seg : model_.Columns()[0].segments)
            for (const ChartPoint& p : seg)
                if (k < flags.size() && flags[k++])
                    pts.append(QPointF(p.x, p.y));
        s->replace(pts);
    };
    marks(overlay_[5], control_.inRun);
    marks(overlay_[6], control_.beyond3);
}

// Here series is a position among the model's columns, not a grid column; one out of range gets
// ShownPrecision{2}.
QString ChartForm::formatNumber(double v, int series) const
{
    const auto& columns = model_.Columns();
    const ShownPrecision precision =
        series >= 0 && series < int(columns.size()) ? columns[std::size_t(series)].precision : ShownPrecision{2};
    return FormatShown(v, precision, options_.locale);
}

// In control mode the figures come from control_ as buildChart or drawControlOverlay last left it,
// so the analysis has to run first.
void ChartForm::updateStats()
{
    QStringList parts;
    auto statsLine = [this](const QString& name, const SeriesStats& s, int series) {
        if (s.count == 0)
            return QStringLiteral("%1: нет чисел").arg(name);
        auto f = [&](double v) { return formatNumber(v, series); };
        // One arg call fills all six places, so a "%2" inside a caption stays plain text.
        return QStringLiteral("%1: точек %2, среднее %3, СКО %4, мин. %5, макс. %6")
            .arg(name, QString::number(s.count), f(s.mean), f(s.stdDev), f(s.min), f(s.max));
    };
    if (settings_.mode == ChartMode::Control) {
        if (settings_.sample.trimmed().isEmpty()) {
            parts << QStringLiteral("Введите название контрольной пробы.");
        } else {
            parts << statsLine(caption(settings_.controlColumn), control_.all, 0);
            if (control_.hasLimits)
                parts << QStringLiteral("Границы по %1 точкам: ±2σ от %2 до %3, ±3σ от %4 до %5; за ±3σ: %6, "
                                        "в сериях из %7 по одну сторону: %8")
                             .arg(QString::number(control_.basis.count), formatNumber(control_.lower2, 0),
                                  formatNumber(control_.upper2, 0), formatNumber(control_.lower3, 0),
                                  formatNumber(control_.upper3, 0),
                                  QString::number(std::count(control_.beyond3.begin(), control_.beyond3.end(), true)),
                                  QString::number(kRunLength),
                                  QString::number(std::count(control_.inRun.begin(), control_.inRun.end(), true)));
            else
                parts << QStringLiteral("Для границ нужны хотя бы две точки.");
        }
    } else {
        for (int i = 0; i < int(model_.Columns().size()); ++i)
            parts << statsLine(caption(model_.Columns()[std::size_t(i)].column), model_.Stats(i), i);
    }
    lbStats->setText(parts.join(QLatin1Char('\n')));
}

// Export and printing take this text, so they carry the figures on screen, which may trail live
// rows by the delay of statsTimer_.
QString ChartForm::StatsText() const
{
    return lbStats->text();
}

}  // namespace tarvo::chart
