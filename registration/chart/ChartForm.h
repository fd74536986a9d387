#pragma once
// The chart window: value columns of the journal against the rows' date and time, or the
// control chart of one column for a control sample, following the journal grid as rows are
// captured, edited or replaced.

#include "ChartSeries.h"
#include "ChartSettings.h"
#include "ControlChart.h"

#include <QLocale>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAbstractAxis;
class QChart;
class QComboBox;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QSpinBox;
class QTimer;
class QToolButton;
class QXYSeries;
class TColorStringGrid;

namespace tarvo {
class TDialogs;
}

namespace tarvo::chart {

class TChartView;

// What the window takes from the register's main window.
struct ChartFormOptions {
    TColorStringGrid* grid = nullptr;                           // the journal; not owned, outlives the window
    QLocale locale;                                             // how the journal writes numbers, dates and times
    TDialogs* dialogs = nullptr;                                // not owned
    std::function<std::unique_ptr<QPrinter>()> currentPrinter;  // as the journal prints
    QString settingsPath;                                       // empty: the choices are not kept
    std::function<QString()> journalName;
    std::function<std::array<bool, 32>()> shownColumns;  // grid columns shown (value columns are offered)
};

class ChartForm : public QWidget {
    Q_OBJECT
public:
    explicit ChartForm(ChartFormOptions options, QWidget* parent = nullptr);
    ~ChartForm() override;

    const ChartSettings& Settings() const { return settings_; }
    // Applies the choices (as the controls would), draws again and keeps them in the settings.
    void SetSettings(const ChartSettings& settings);

    const ChartSeriesModel& Series() const { return model_; }
    // Points in the chart for a plotted series (all its segments), after any thinning.
    int DisplayedPointCount(int series) const;
    // Segments drawn for a plotted series.
    int DisplayedSegmentCount(int series) const;
    QString XAxisTitle() const;
    QString StatsText() const;
    const ControlAnalysis& Control() const { return control_; }
    QChart* Chart() const { return chart_; }
    QGraphicsView* View() const;

    // The text shown when the pointer rests on a point of a series.
    QString PointText(int series, const ChartPoint& point) const;
    // The point of the series nearest to a position in the chart's values, as a click finds it.
    std::optional<ChartPoint> PointAt(int series, QPointF value) const;
    // The point drawn nearest to a position in the view, within a few pixels: its series and point.
    std::optional<std::pair<int, ChartPoint>> PointNear(QPoint viewPos) const;
    // Selects the point's row in the journal grid, as a click on the point does.
    void ActivatePoint(int series, const ChartPoint& point);

    // Saves the chart as PNG, SVG or PDF by the name's suffix (PNG when there is none); an
    // error box tells when it cannot.
    bool SaveImage(const QString& path);
    // Prints on the printer the journal prints on; an error box tells when there is none.
    bool PrintChart();
    void ResetZoom();
    bool Zoomed() const { return userZoomed_; }

    QToolButton* btnColumns = nullptr;
    QComboBox* cbMode = nullptr;
    QLineEdit* edSample = nullptr;
    QComboBox* cbMatch = nullptr;
    QComboBox* cbControlColumn = nullptr;
    QSpinBox* sbBasis = nullptr;
    QLabel* lbStats = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void controlsChanged();
    // Applies a sample name whose typing has not yet paused.
    void flushSampleTyping();
    void fillColumnMenu();
    void fillControlColumns();
    void settingsFromControls();
    void controlsFromSettings();
    void storeSettings();
    int lastJournalRow() const;
    CellSource cellSource() const;
    void scheduleUpdate(bool rebuild);
    void applyUpdate();
    void rebuildAll();
    void buildChart();
    void addSeriesSegment(int series);
    void fillDisplay(int series);
    void createControlOverlay();
    void drawControlOverlay();
    void raiseOverlay();
    bool inRange(double x, double y) const;
    void updateStats();
    static constexpr double kFitMargin = 0.05;  // room around the points, as a share of their span
    void fitRanges(double margin = kFitMargin);
    void setXRange(double lo, double hi);
    void setYRange(double lo, double hi);
    double xMin() const;
    double xMax() const;
    void onRangeChanged();
    void placeTicks();
    void redisplayVisible();
    void onPointerMoved(QPoint viewPos);
    void onClicked(QPoint viewPos);
    int plotWidth() const;
    QString caption(int column) const;
    // A statistic of plotted series `series` written as the journal writes that column.
    QString formatNumber(double v, int series) const;

    ChartFormOptions options_;
    ChartSettings settings_;
    ChartSeriesModel model_;
    ControlAnalysis control_;

    TChartView* view_ = nullptr;
    QChart* chart_ = nullptr;
    QAbstractAxis* axisX_ = nullptr;
    QAbstractAxis* axisY_ = nullptr;
    QMenu* columnMenu_ = nullptr;
    // Per plotted series: its drawn segments (or one cloud of points when there are too many).
    std::vector<std::vector<QXYSeries*>> drawn_;
    std::vector<QXYSeries*> overlay_;
    QTimer* updateTimer_ = nullptr;
    QTimer* redisplayTimer_ = nullptr;
    QTimer* statsTimer_ = nullptr;
    QTimer* sampleTimer_ = nullptr;
    static constexpr int kSampleTypingPauseMs = 400;
    static constexpr std::size_t kOverlaySeries = 7;  // mean, +-2 sigma, +-3 sigma, runs, beyond
    bool rebuildPending_ = false;
    bool settingRange_ = false;
    bool userZoomed_ = false;
    bool updatingControls_ = false;
    bool shownOnce_ = false;
    int appendedSinceDisplay_ = 0;
};

}  // namespace tarvo::chart
