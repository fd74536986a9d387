#pragma once
// The chart's view: zoom with the wheel around the pointer and with a rubber band, pan by
// dragging with the middle button (or Shift and the left one) and with the arrow keys.

#include <QChartView>

#include <functional>

namespace tarvo::chart {

class TChartView : public QChartView {
    Q_OBJECT
public:
    explicit TChartView(QChart* chart, QWidget* parent = nullptr);
    std::function<void()> onResetZoom;  // Home, or a double click
    // A left click that did not drag, and the pointer moving, in this view's coordinates.
    std::function<void(QPoint)> onClick;
    std::function<void(QPoint)> onPointerMoved;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool panning_ = false;
    QPointF last_;
    QPoint pressedAt_;
    bool leftDown_ = false;
};

}  // namespace tarvo::chart
