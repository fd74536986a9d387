// The axes' ranges: fitted to the points, zoomed by the user, ticks at round numbers, and the
// series shown again for the range in view.

#include "ChartForm.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tarvo::chart {

namespace {

constexpr qint64 kMinuteMs = 60000;

}  // namespace

// All four edges count as inside. The y axis is cast unchecked, so axisY_ has to be a QValueAxis
// whenever this is called.
bool ChartForm::inRange(double x, double y) const
{
    const auto* axisY = static_cast<QValueAxis*>(axisY_);
    return x >= xMin() && x <= xMax() && y >= axisY->min() && y <= axisY->max();
}

double ChartForm::xMin() const
{
    // The axis object itself tells which unit applies: a date axis gives milliseconds since the
    // epoch, a value axis gives row numbers, matching ChartPoint::x in either case.
    if (auto* t = qobject_cast<QDateTimeAxis*>(axisX_))
        return double(t->min().toMSecsSinceEpoch());
    return static_cast<QValueAxis*>(axisX_)->min();
}

double ChartForm::xMax() const
{
    if (auto* t = qobject_cast<QDateTimeAxis*>(axisX_))
        return double(t->max().toMSecsSinceEpoch());
    return static_cast<QValueAxis*>(axisX_)->max();
}

void ChartForm::setXRange(double lo, double hi)
{
    // While this flag is up, onRangeChanged still places ticks but returns before it records the
    // range as the user's own zoom.
    settingRange_ = true;
    if (auto* t = qobject_cast<QDateTimeAxis*>(axisX_))
        t->setRange(QDateTime::fromMSecsSinceEpoch(qint64(lo)), QDateTime::fromMSecsSinceEpoch(qint64(hi)));
    else
        static_cast<QValueAxis*>(axisX_)->setRange(lo, hi);
    settingRange_ = false;
}

void ChartForm::setYRange(double lo, double hi)
{
    settingRange_ = true;
    static_cast<QValueAxis*>(axisY_)->setRange(lo, hi);
    settingRange_ = false;
    // fitRanges sets x before y, so this one call sees both new ranges.
    placeTicks();
}

void ChartForm::fitRanges(double margin)
{
    ChartBounds b = model_.Bounds();
    // The control limits may lie outside the measured values. Adding them at the existing xMin
    // stretches only the y range.
    if (settings_.mode == ChartMode::Control && control_.hasLimits) {
        b.add(b.xMin, control_.lower3);
        b.add(b.xMin, control_.upper3);
    }
    // With no points the axes still need a usable span: the last hour or rows 0 to 10, with y from
    // 0 to 1.
    if (b.empty) {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        if (model_.Axis() == XAxisKind::Time)
            setXRange(now - 60 * kMinuteMs, now);
        else
            setXRange(0, 10);
        setYRange(0, 1);
        return;
    }
    // With a margin of 0.05, rows 100 to 300 get a pad of 10 and show 90 to 310. A single x has no
    // span to take a share of, so it gets one minute or one row on each side.
    const double xPad =
        b.xMax > b.xMin ? (b.xMax - b.xMin) * margin : (model_.Axis() == XAxisKind::Time ? double(kMinuteMs) : 1.0);
    const double ySpan = b.yMax - b.yMin;
    // Equal values are padded by their size, but by at least 1: all 40 gives 38 to 42, all 0 gives
    // -1 to 1.
    const double yPad = ySpan > 0 ? ySpan * margin : std::max(std::fabs(b.yMax) * margin, 1.0);
    setXRange(b.xMin - xPad, b.xMax + xPad);
    setYRange(b.yMin - yPad, b.yMax + yPad);
}

void ChartForm::ResetZoom()
{
    userZoomed_ = false;
    fitRanges();
    // Called directly because the fit runs under settingRange_, where onRangeChanged does not
    // start the redisplay timer.
    redisplayVisible();
}

void ChartForm::placeTicks()
{
    // Round numbers at the ticks, written as the journal writes them (decimal comma).
    auto place = [](QValueAxis* axis, bool whole) {
        AxisTicks t = NiceTicks(axis->min(), axis->max());
        // Row numbers have no fractions: a step of 0.5 from 3.2 becomes a step of 1 starting at 4,
        // without decimals.
        if (whole && t.step < 1)
            t = {std::ceil(axis->min()), 1, 0};
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(t.first);
        axis->setTickInterval(t.step);
        axis->setLabelFormat(QStringLiteral("%.%1f").arg(t.decimals));
    };
    if (auto* y = qobject_cast<QValueAxis*>(axisY_))
        place(y, false);
    if (auto* x = qobject_cast<QValueAxis*>(axisX_))
        place(x, true);
    // Labels to the unit the ticks are apart, so that a short range does not repeat one label.
    if (auto* t = qobject_cast<QDateTimeAxis*>(axisX_)) {
        const TimeAxisLabels labels = TimeLabelsFor(t->min(), t->max(), t->tickCount());
        if (t->format() != labels.format)
            t->setFormat(labels.format);
        if (t->titleText() != labels.title)
            t->setTitleText(labels.title);
    }
}

void ChartForm::onRangeChanged()
{
    placeTicks();
    if (settingRange_)
        return;
    userZoomed_ = true;
    // Starting a running QTimer begins its interval again, so a quick run of range changes keeps
    // putting off the timeout.
    redisplayTimer_->start();
}

void ChartForm::redisplayVisible()
{
    for (int i = 0; i < int(model_.Columns().size()); ++i)
        fillDisplay(i);
    if (settings_.mode == ChartMode::Control)
        drawControlOverlay();
}

}  // namespace tarvo::chart
