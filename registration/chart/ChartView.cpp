/*
 * Turns wheel, mouse and key input into zooming and scrolling of the chart. A press decides which
 * gesture runs until the release: a pan is handled wholly here, while a plain left press also goes
 * on to QChartView for its rubber band and is told apart from a click only on release. panning_
 * and leftDown_ carry that choice between the handlers, and each callback is called only when set.
 */
#include "ChartView.h"

#include <QChart>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

namespace tarvo::chart {

namespace {

constexpr double kWheelZoom = 1.25;  // one wheel step
constexpr int kKeyPanPixels = 40;
constexpr int kClickSlopPixels = 3;  // a press and release closer than this is a click, not a band

}  // namespace

TChartView::TChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing, false);  // thousands of segments draw far faster
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and onPointerMoved would miss
    // plain hovering.
    setMouseTracking(true);
}

void TChartView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    const double factor = delta > 0 ? kWheelZoom : 1 / kWheelZoom;
    const QRectF plot = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    // The value under the pointer stays under it.
    const QPointF anchor(std::clamp(at.x(), plot.left(), plot.right()), std::clamp(at.y(), plot.top(), plot.bottom()));
    // With a plot from x = 100, 500 wide, and the pointer at 300, one step in gives left 300 - 200
    // / 1.25 = 140 and width 400, so the pointer stays at 0.4 of the width. A step out makes the
    // rectangle larger than the plot, and the same zoomIn call widens the ranges.
    const QRectF zoomed(anchor.x() - (anchor.x() - plot.left()) / factor,
                        anchor.y() - (anchor.y() - plot.top()) / factor, plot.width() / factor, plot.height() / factor);
    chart()->zoomIn(zoomed);
    event->accept();
}

void TChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton
        || (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier))) {
        panning_ = true;
        last_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        pressedAt_ = event->position().toPoint();
    }
    QChartView::mousePressEvent(event);
}

void TChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning_) {
        const QPointF d = event->position() - last_;
        last_ = event->position();
        // x is negated so that the curve follows the pointer; y keeps its sign because view y
        // grows downwards while scroll counts up the axis.
        chart()->scroll(-d.x(), d.y());
        event->accept();
        return;
    }
    if (onPointerMoved && !leftDown_)
        onPointerMoved(event->position().toPoint());
    QChartView::mouseMoveEvent(event);
}

void TChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (panning_) {
        panning_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && leftDown_) {
        leftDown_ = false;
        // The offsets are added: (1, 1) gives 2 and is a click, (2, 1) gives 3 and goes on as a
        // band.
        if ((event->position().toPoint() - pressedAt_).manhattanLength() < kClickSlopPixels) {
            // A click: the rubber band it started zooms into nothing.
            for (QRubberBand* band : findChildren<QRubberBand*>())
                band->hide();
            if (onClick)
                onClick(event->position().toPoint());
            event->accept();
            return;
        }
    }
    QChartView::mouseReleaseEvent(event);
}

void TChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click arrives here and does not set leftDown_, so the release
    // after it does not call onClick again.
    if (event->button() == Qt::LeftButton && onResetZoom) {
        onResetZoom();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void TChartView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left: chart()->scroll(-kKeyPanPixels, 0); break;
    case Qt::Key_Right: chart()->scroll(kKeyPanPixels, 0); break;
    case Qt::Key_Up: chart()->scroll(0, kKeyPanPixels); break;
    case Qt::Key_Down: chart()->scroll(0, -kKeyPanPixels); break;
    case Qt::Key_Plus: chart()->zoom(kWheelZoom); break;
    case Qt::Key_Minus: chart()->zoom(1 / kWheelZoom); break;
    case Qt::Key_Home:
        if (onResetZoom)
            onResetZoom();
        break;
    // Returns before accept(), leaving the base class to decide about keys not handled here.
    default: QChartView::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace tarvo::chart
