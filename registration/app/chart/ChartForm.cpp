/*
 * Draws chosen journal columns against time or row number, as plain values or as a control chart
 * of one sample, and keeps the picture in step with the grid. A changed setting ends in
 * rebuildAll, which reads the grid into model_ and lets buildChart make axes and series anew. Grid
 * signals pass through scheduleUpdate to applyUpdate, which appends new rows to the drawn series
 * where it can and rebuilds otherwise. A zoom by the user arrives in onRangeChanged and has the
 * points thinned again for the visible range. updatingControls_ and settingRange_ tell the form's
 * own changes from the user's.
 */
#include "ChartForm.h"

#include "ChartView.h"
#include "ClGrid.h"
#include "Dialogs.h"
#include "IniPlus.h"
#include "Tarvo2Settings.h"

#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tarvo::chart {

namespace {

// More segments than this in one series (a column with gaps every few rows) are drawn as
// points alone: thousands of line items would make every repaint crawl.
constexpr int kMaxSegments = 200;
// Points are marked on the lines while there are few enough to tell apart.
constexpr int kMarkedPointsLimit = 300;
// Thinned series are thinned again for the new rows after this many have been appended.
constexpr int kAppendsBeforeRedisplay = 2000;
// A further range change restarts this wait, so a run of quick zoom steps is thinned once, when it
// pauses.
constexpr int kRedisplayDelayMs = 60;
constexpr qint64 kMinuteMs = 60000;
// Live rows leave this much room on the axes, so most rows do not move them.
constexpr double kLiveMarginShare = 0.15;
// Rows appended live go into short series of at most this many points.
constexpr int kTailPoints = 256;
constexpr int kStatsDelayMs = 250;
// A series that starts with the last point of the one before it, to continue its line.
const char* const kJointProperty = "chartJoint";
// An overlay series whose legend entry stays hidden (the second line of a pair of limits).
const char* const kNoLegendProperty = "chartNoLegend";

const QString kTimeAxisTitle = QStringLiteral("Дата и время");
const QString kRowAxisTitle = QStringLiteral("Номер строки (не у всех строк есть дата и время)");
const QString kTimeLabelFormat = QStringLiteral("dd.MM.yy HH:mm");

const QColor kPalette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0x94, 0x67, 0xbd), QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

QColor seriesColor(int i)
{
    // The colours repeat after the eighth series: index 8 gets the colour of index 0.
    return kPalette[std::size_t(i) % std::size(kPalette)];
}

}  // namespace

// model_ takes its locale from options_, since the parameter has been moved from by then. Members
// are initialised in the order of their declaration, so options_ has to be declared before model_.
ChartForm::ChartForm(ChartFormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options)), model_(options_.locale)
{
    setObjectName(QStringLiteral("ChartForm"));
    setWindowTitle(QStringLiteral("График"));
    resize(900, 560);

    std::array<bool, 32> shown{};
    shown.fill(true);
    if (options_.shownColumns)
        shown = options_.shownColumns();
    if (!options_.settingsPath.isEmpty()) {
        const TIniPlus ini(options_.settingsPath);
        settings_ = ReadChartSettings(ini, shown);
    } else {
        // With no settings file an empty one is read, so the starting values still come from
        // ReadChartSettings.
        settings_ = ReadChartSettings(TIniPlus::FromBytes({}), shown);
    }

    // The controls have to exist before the settings are put into them.
    buildControls();
    controlsFromSettings();
    // Names a screen reader gives the boxes: the caption beside each.
    edSample->setAccessibleName(QStringLiteral("Проба"));
    cbMatch->setAccessibleName(QStringLiteral("Сравнение названия пробы"));
    cbControlColumn->setAccessibleName(QStringLiteral("Показатель"));
    sbBasis->setAccessibleName(QStringLiteral("Границы по первым точкам"));
    cbMode->setAccessibleName(QStringLiteral("Вид графика"));
    view_->setAccessibleName(QStringLiteral("График"));
    // Axis numbers the way the journal writes them ("4,83", not "4.83").
    chart_->setLocale(options_.locale);
    chart_->setLocalizeNumbers(true);

    updateTimer_ = new QTimer(this);
    updateTimer_->setSingleShot(true);
    // With no delay the timer fires once control is back in the event loop. A burst of grid
    // signals thus ends in one update, and a row inserted first and filled afterwards in the same
    // call is read with its cells in place.
    updateTimer_->setInterval(0);
    connect(updateTimer_, &QTimer::timeout, this, [this] { applyUpdate(); });
    statsTimer_ = new QTimer(this);
    statsTimer_->setSingleShot(true);
    statsTimer_->setInterval(kStatsDelayMs);
    connect(statsTimer_, &QTimer::timeout, this, [this] { updateStats(); });
    redisplayTimer_ = new QTimer(this);
    redisplayTimer_->setSingleShot(true);
    redisplayTimer_->setInterval(kRedisplayDelayMs);
    connect(redisplayTimer_, &QTimer::timeout, this, [this] { redisplayVisible(); });

    // The chart follows the grid's model: captured rows arrive as rows inserted at the end,
    // a typed sample as a changed cell, an opened or new journal as rows replaced.
    TStringGridModel* m = options_.grid->Model();
    // Rows inserted at or before the last row read shift the numbers the model holds, so
    // everything is read again; rows after it can be appended.
    connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { scheduleUpdate(first <= model_.LastRow()); });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleUpdate(true); });
    connect(m, &QAbstractItemModel::modelReset, this, [this] { scheduleUpdate(true); });
    connect(m, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
        // Rows not read yet are read when they are complete; a change to a row already drawn
        // (or to a caption) means drawing again.
        if (tl.row() > model_.LastRow())
            return;
        // Row 0 holds the captions. Below it the date, time and sample columns and the drawn ones
        // count; a change elsewhere would rebuild the same picture.
        bool relevant = tl.row() == 0;
        for (int c = tl.column(); c <= br.column() && !relevant; ++c)
            relevant = c == kDateColumn || c == kTimeColumn || c == kSampleColumn
                || std::find(model_.Query().columns.begin(), model_.Query().columns.end(), c)
                    != model_.Query().columns.end();
        if (relevant)
            scheduleUpdate(true);
    });

    // The chart goes away with the journal's window.
    if (parent)
        parent->installEventFilter(this);

    // Comes last, since buildChart works on the chart, the view and the statistics label, and a
    // range signal can start redisplayTimer_.
    rebuildAll();
}

ChartForm::~ChartForm() = default;

bool ChartForm::eventFilter(QObject* watched, QEvent* event)
{
    // A spontaneous hide comes from the window system, as when the journal is minimised, and
    // leaves the chart open.
    if (watched == parent() && event->type() == QEvent::Hide && !event->spontaneous())
        hide();
    return QWidget::eventFilter(watched, event);
}

QGraphicsView* ChartForm::View() const
{
    return view_;
}

void ChartForm::buildControls()
{
    // Two rows, so that the window fits a 1280-pixel screen with every control in view: what
    // is drawn and what is done with it above, the control sample and its limits below.
    auto* top = new QHBoxLayout;
    auto* sampleRow = new QHBoxLayout;
    btnColumns = new QToolButton(this);
    btnColumns->setObjectName(QStringLiteral("btnColumns"));
    btnColumns->setText(QStringLiteral("Показатели"));
    btnColumns->setPopupMode(QToolButton::InstantPopup);
    columnMenu_ = new QMenu(btnColumns);
    btnColumns->setMenu(columnMenu_);
    // Filled at each opening, so that the captions and the shown columns are those of the moment.
    connect(columnMenu_, &QMenu::aboutToShow, this, [this] { fillColumnMenu(); });
    top->addWidget(btnColumns);

    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    cbMode->addItems({QStringLiteral("Значения"), QStringLiteral("Контрольная карта")});
    top->addWidget(cbMode);

    auto* sampleLabel = new QLabel(QStringLiteral("Проба:"), this);
    edSample = new QLineEdit(this);
    edSample->setObjectName(QStringLiteral("edSample"));
    edSample->setPlaceholderText(QStringLiteral("название контрольной пробы"));
    // Room for a sample name such as "Контроль 12" and for the hint.
    edSample->setMinimumWidth(edSample->fontMetrics().horizontalAdvance(QStringLiteral("название контрольной пробы")) + 16);
    cbMatch = new QComboBox(this);
    cbMatch->setObjectName(QStringLiteral("cbMatch"));
    cbMatch->addItems({QStringLiteral("точно"), QStringLiteral("начинается с (без учёта регистра)")});
    auto* columnLabel = new QLabel(QStringLiteral("Показатель:"), this);
    cbControlColumn = new QComboBox(this);
    cbControlColumn->setObjectName(QStringLiteral("cbControlColumn"));
    // A long column caption does not widen the window; the list shows it in full.
    cbControlColumn->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbControlColumn->setMinimumContentsLength(14);
    auto* basisLabel = new QLabel(QStringLiteral("Границы по первым"), this);
    sbBasis = new QSpinBox(this);
    sbBasis->setObjectName(QStringLiteral("sbBasis"));
    // The minimum, 0, is displayed as the special text, the word for all.
    sbBasis->setRange(0, 1000000);
    sbBasis->setSpecialValueText(QStringLiteral("всем"));
    sbBasis->setSuffix(QStringLiteral(" точкам"));
    for (QWidget* w : std::initializer_list<QWidget*>{sampleLabel, edSample, cbMatch, columnLabel, cbControlColumn,
                                                      basisLabel, sbBasis})
        sampleRow->addWidget(w);
    sampleRow->setStretchFactor(edSample, 1);
    top->addStretch(1);

    auto* resetButton = new QPushButton(QStringLiteral("Исходный масштаб"), this);
    resetButton->setObjectName(QStringLiteral("btnReset"));
    auto* saveButton = new QPushButton(QStringLiteral("Сохранить…"), this);
    saveButton->setObjectName(QStringLiteral("btnSave"));
    auto* printButton = new QPushButton(QStringLiteral("Печать"), this);
    printButton->setObjectName(QStringLiteral("btnPrint"));
    top->addWidget(resetButton);
    top->addWidget(saveButton);
    top->addWidget(printButton);
    connect(resetButton, &QPushButton::clicked, this, [this] { ResetZoom(); });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        // completeBaseName cuts the last suffix alone: day.1.txt offers day.1.png.
        QString base = options_.journalName ? QFileInfo(options_.journalName()).completeBaseName() : QString();
        if (base.isEmpty())
            base = QStringLiteral("График");
        const QString name = options_.dialogs->SaveChartFileName(this, base + QStringLiteral(".png"));
        if (!name.isEmpty())
            SaveImage(name);
    });
    connect(printButton, &QPushButton::clicked, this, [this] { PrintChart(); });

    chart_ = new QChart;
    chart_->setLocale(options_.locale);
    chart_->setLocalizeNumbers(true);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    view_ = new TChartView(chart_, this);
    view_->setObjectName(QStringLiteral("ChartView"));
    view_->onResetZoom = [this] { ResetZoom(); };
    view_->onClick = [this](QPoint at) { onClicked(at); };
    view_->onPointerMoved = [this](QPoint at) { onPointerMoved(at); };

    lbStats = new QLabel(this);
    lbStats->setObjectName(QStringLiteral("lbStats"));
    lbStats->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(sampleRow);
    layout->addWidget(view_, 1);
    layout->addWidget(lbStats);

    // Connected after the fixed lists above are filled, so filling them does not count as a choice
    // by the user.
    const auto changed = [this] { controlsChanged(); };
    connect(cbMode, &QComboBox::currentIndexChanged, this, changed);
    // The chart is built again (and the choice kept) once typing pauses, not at every key.
    sampleTimer_ = new QTimer(this);
    sampleTimer_->setSingleShot(true);
    sampleTimer_->setInterval(kSampleTypingPauseMs);
    connect(sampleTimer_, &QTimer::timeout, this, changed);
    // controlsFromSettings also sets this text; without the check that would start the typing
    // pause and a needless rebuild.
    connect(edSample, &QLineEdit::textChanged, this, [this] {
        if (!updatingControls_)
            sampleTimer_->start();
    });
    // Enter or leaving the box ends the typing at once, without waiting for the pause.
    connect(edSample, &QLineEdit::editingFinished, this, [this] { flushSampleTyping(); });
    connect(cbMatch, &QComboBox::currentIndexChanged, this, changed);
    connect(cbControlColumn, &QComboBox::currentIndexChanged, this, changed);
    connect(sbBasis, &QSpinBox::valueChanged, this, changed);
}

void ChartForm::controlsChanged()
{
    if (updatingControls_)
        return;
    // settingsFromControls takes the sample box along with the others, so a pending pause has
    // nothing left to do, whichever control changed.
    sampleTimer_->stop();
    settingsFromControls();
    storeSettings();
    rebuildAll();
}

void ChartForm::flushSampleTyping()
{
    // An active timer means typed text that has not reached settings_ yet. With nothing pending,
    // leaving the box or hiding the window costs no rebuild.
    if (sampleTimer_ && sampleTimer_->isActive())
        controlsChanged();
}

void ChartForm::hideEvent(QHideEvent* event)
{
    // A name still being typed is kept when the window goes.
    flushSampleTyping();
    QWidget::hideEvent(event);
}

QString ChartForm::caption(int column) const
{
    return options_.grid->Cells(column, 0).trimmed();
}

void ChartForm::fillColumnMenu()
{
    columnMenu_->clear();
    const std::array<bool, 32> shown = options_.shownColumns ? options_.shownColumns() : std::array<bool, 32>{};
    for (int c = kFirstValueColumn; c < kColumnCount; ++c) {
        // A chosen column is listed even when the journal hides it; otherwise it could not be
        // unticked.
        const bool chosen = std::find(settings_.columns.begin(), settings_.columns.end(), c) != settings_.columns.end();
        if (!shown[std::size_t(c)] && !chosen)
            continue;
        QAction* a = columnMenu_->addAction(caption(c));
        a->setCheckable(true);
        a->setChecked(chosen);
        // Connected after setChecked, so that ticking the chosen columns while the menu is filled
        // does not call SetSettings.
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            ChartSettings s = settings_;
            // Removing the column first keeps it from being listed twice when it is switched on.
            s.columns.erase(std::remove(s.columns.begin(), s.columns.end(), c), s.columns.end());
            if (on)
                s.columns.push_back(c);
            // The place in this list decides a series' colour. With columns 5 and 7 drawn, adding
            // 6 gives it the second colour and moves 7 to the third.
            std::sort(s.columns.begin(), s.columns.end());
            SetSettings(s);
        });
    }
}

void ChartForm::fillControlColumns()
{
    // The grid column travels as item data, and the settings are matched by that, not by the place
    // in the list.
    cbControlColumn->clear();
    for (int c = kFirstValueColumn; c < kColumnCount; ++c)
        cbControlColumn->addItem(caption(c), c);
}

void ChartForm::controlsFromSettings()
{
    // The setters below send change signals. Without this flag the first of them would reach
    // controlsChanged and read the boxes not yet set back into settings_.
    updatingControls_ = true;
    if (cbControlColumn->count() == 0)
        fillControlColumns();
    cbMode->setCurrentIndex(settings_.mode == ChartMode::Control ? 1 : 0);
    edSample->setText(settings_.sample);
    cbMatch->setCurrentIndex(settings_.match == SampleMatch::Prefix ? 1 : 0);
    // findData gives -1 for a column that is not in the list; the box then shows its first entry.
    cbControlColumn->setCurrentIndex(std::max(0, cbControlColumn->findData(settings_.controlColumn)));
    sbBasis->setValue(settings_.basisCount);
    // The sample, its match, the column and the basis matter to the control chart alone, and the
    // column menu to the plain values.
    const bool control = settings_.mode == ChartMode::Control;
    for (QWidget* w : std::initializer_list<QWidget*>{edSample, cbMatch, cbControlColumn, sbBasis})
        w->setEnabled(control);
    btnColumns->setEnabled(!control);
    updatingControls_ = false;
}

void ChartForm::settingsFromControls()
{
    settings_.mode = cbMode->currentIndex() == 1 ? ChartMode::Control : ChartMode::Values;
    settings_.sample = edSample->text();
    settings_.match = cbMatch->currentIndex() == 1 ? SampleMatch::Prefix : SampleMatch::Exact;
    settings_.controlColumn = cbControlColumn->currentData().toInt();
    settings_.basisCount = sbBasis->value();
    // Run again for its second half: a change of mode has to enable one group of controls and
    // disable the other.
    controlsFromSettings();
}

void ChartForm::SetSettings(const ChartSettings& settings)
{
    // The new settings bring their own sample, so a name still being typed is dropped; the timer
    // would otherwise go off later for nothing.
    sampleTimer_->stop();
    settings_ = settings;
    controlsFromSettings();
    storeSettings();
    rebuildAll();
}

void ChartForm::storeSettings()
{
    // Without a path the settings last as long as the form. Failures further down are logged and
    // no more: the chart goes on with settings_ in memory.
    if (options_.settingsPath.isEmpty())
        return;
    TIniPlus ini(options_.settingsPath);
    if (!WriteChartSettings(ini, settings_))
        qWarning().noquote() << "Tarvo2: a chart setting could not be stored:" << ini.ErrorString();
    if (!ini.UpdateFile())
        qWarning().noquote() << "Tarvo2: chart settings not written to" << options_.settingsPath << ":"
                             << ini.ErrorString();
}

void ChartForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opening the chart is using it: from now on its section is in the settings file.
    if (!shownOnce_) {
        shownOnce_ = true;
        storeSettings();
    }
}

int ChartForm::lastJournalRow() const
{
    // The entry row is no measurement until a result fills it.
    const int last = options_.grid->RowCount() - 1;
    // With 12 rows in the grid the last is 11; if its date is empty the journal ends at 10. A grid
    // of captions and an empty entry row gives 0, no measurements.
    return options_.grid->CellView(kDateColumn, last).isEmpty() ? last - 1 : last;
}

CellSource ChartForm::cellSource() const
{
    const TColorStringGrid* grid = options_.grid;
    return [grid](int col, int row) { return grid->CellView(col, row); };
}

void ChartForm::scheduleUpdate(bool rebuild)
{
    // A request to rebuild sticks until applyUpdate has run, so a later signal that asks for
    // appending alone cannot cancel it.
    rebuildPending_ = rebuildPending_ || rebuild;
    if (!updateTimer_->isActive())
        updateTimer_->start();
}

void ChartForm::applyUpdate()
{
    const bool rebuild = rebuildPending_;
    rebuildPending_ = false;
    const int last = lastJournalRow();
    // Fewer rows than were read means that some are gone, which appending cannot express.
    if (rebuild || last < model_.LastRow()) {
        rebuildAll();
        return;
    }
    std::vector<ChartSeriesModel::Added> added;
    bool outside = false;
    // When the model refuses to append, what is drawn no longer fits the data and is built again.
    if (!model_.Append(last, cellSource(), &added)) {
        rebuildAll();
        return;
    }
    if (added.empty())
        return;
    for (const ChartSeriesModel::Added& a : added) {
        // This refers to the list, not to a series, so segs.back() is the new one after
        // addSeriesSegment. rebuildAll replaces the lists, which is why the loop is left right
        // after it.
        std::vector<QXYSeries*>& segs = drawn_[std::size_t(a.series)];
        // A scatter series from fillDisplay has no lines to break and takes points of any segment.
        const bool cloud = !segs.empty() && segs.back()->type() == QAbstractSeries::SeriesTypeScatter;
        // The empty line that holds a column's place in the legend takes its first point itself.
        const bool placeholder = segs.size() == 1 && segs.back()->count() == 0;
        if (a.newSegment && !cloud && !placeholder) {
            // Continuation pieces count here too. The rebuild joins them to their segments again,
            // or changes to points alone if the model itself now has more than kMaxSegments.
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
            // The joint is a point drawn twice; the mark lets the Displayed counts leave it out.
            // At 256 points the next one starts a piece holding the 256th and itself.
            segs.back()->setProperty(kJointProperty, true);
            segs.back()->append(joint);
        }
        segs.back()->append(a.point.x, a.point.y);
        // Remembered over the whole batch, so the axes are fitted once after the loop and not per
        // point.
        outside = outside || !inRange(a.point.x, a.point.y);
    }
    appendedSinceDisplay_ += int(added.size());
    // A new point can shift the mean and the limits as well as the marks, so the overlay is worked
    // out again.
    if (settings_.mode == ChartMode::Control)
        drawControlOverlay();
    // The axes move only when a point falls outside them, and then with room to spare.
    if (!userZoomed_ && outside)
        fitRanges(kLiveMarginShare);
    // A running timer is left alone: restarting it at each row would hold the statistics back for
    // as long as rows kept coming quickly.
    if (!statsTimer_->isActive())
        statsTimer_->start();
    if (appendedSinceDisplay_ > kAppendsBeforeRedisplay)
        redisplayTimer_->start();
}

bool ChartForm::inRange(double x, double y) const
{
    const auto* axisY = static_cast<QValueAxis*>(axisY_);
    return x >= xMin() && x <= xMax() && y >= axisY->min() && y <= axisY->max();
}

void ChartForm::rebuildAll()
{
    SeriesQuery q;
    if (settings_.mode == ChartMode::Control) {
        // A control chart has this one column, so the overlay code can count on series 0 being the
        // control series.
        q.columns = {settings_.controlColumn};
        q.filtered = true;
        q.sample = settings_.sample;
        q.match = settings_.match;
    } else {
        q.columns = settings_.columns;
    }
    // The query decides which columns and samples Rebuild picks out of the grid, and buildChart
    // then draws what the model holds.
    model_.SetQuery(q);
    model_.Rebuild(lastJournalRow(), cellSource());
    buildChart();
}

void ChartForm::buildChart()
{
    // This deletes the series objects, so the pointers in overlay_ and drawn_ are dropped straight
    // away.
    chart_->removeAllSeries();
    overlay_.clear();
    // One list per model column, at the same index; a list holds the line pieces that draw the
    // column.
    drawn_.assign(model_.Columns().size(), {});
    for (QAbstractAxis* a : chart_->axes())
        chart_->removeAxis(a);
    // removeAxis hands the axis back to the caller without deleting it, so that is done here.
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
    // With a single column the axis carries its caption; several columns share a general title.
    y->setTitleText(model_.Columns().size() == 1 ? caption(model_.Columns()[0].column) : QStringLiteral("Значение"));
    connect(y, &QValueAxis::rangeChanged, this, [this] { onRangeChanged(); });
    axisY_ = y;
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);

    // A rebuild drops the user's zoom, since the range is fitted to the data anew.
    userZoomed_ = false;
    if (settings_.mode == ChartMode::Control) {
        control_ = AnalyseControl(model_.Values(0), settings_.basisCount);  // its limits widen the range
        createControlOverlay();
    } else {
        control_ = {};
    }
    // Before fillDisplay, which thins the points to the X range set here.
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
    // Decided when the piece is made: points appended later do not change it until the column is
    // drawn again.
    s->setPointsVisible(model_.Columns()[std::size_t(series)].pointCount() <= kMarkedPointsLimit);
    chart_->addSeries(s);
    // Attaching works for a series and an axis that are already in the chart, so addSeries comes
    // first.
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    // The first piece keeps its legend entry and the later ones hide theirs, so a column appears
    // in the legend once.
    if (!segs.empty())
        for (QLegendMarker* m : chart_->legend()->markers(s))
            m->setVisible(false);
    segs.push_back(s);
}

int ChartForm::plotWidth() const
{
    const int w = int(chart_->plotArea().width());
    // Before the first layout the plot area has next to no width; thinning to that would leave
    // hardly a point, so the view's width is used, at least 400.
    return w > 10 ? w : std::max(400, view_->width());
}

void ChartForm::fillDisplay(int series)
{
    const ColumnPoints& cp = model_.Columns()[std::size_t(series)];
    std::vector<QXYSeries*>& segs = drawn_[std::size_t(series)];
    for (QXYSeries* s : segs) {
        // removeSeries gives the series back to the caller, so it has to be deleted here.
        chart_->removeSeries(s);
        delete s;
    }
    segs.clear();
    // One list per segment, holding the indexes of the points to draw within that segment.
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
        // Replacing the points in one call makes the chart update once, where appending would do
        // so for every point.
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

void ChartForm::createControlOverlay()
{
    // The order in which the overlay is built is fixed, because drawControlOverlay goes by index:
    // mean, upper and lower 2σ, upper and lower 3σ at 0 to 4, the run marks at 5 and the marks
    // beyond 3σ at 6.
    auto line = [&](const QString& name, const QColor& color, Qt::PenStyle style, bool legend) {
        auto* s = new QLineSeries;
        s->setName(name);
        QPen pen(color);
        pen.setStyle(style);
        s->setPen(pen);
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        // raiseOverlay adds the series again, which makes a new, visible legend entry; this
        // property tells it which ones to hide once more.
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
    marks(QStringLiteral("%1 подряд по одну сторону от среднего").arg(kRunLength), QColor(0xff, 0x7f, 0x0e),
          QScatterSeries::MarkerShapeRectangle, 11);
    // Smaller than the square and added after it, so a point that breaks both rules shows a circle
    // on a square.
    marks(QStringLiteral("За пределами ±3σ"), QColor(0xd6, 0x27, 0x28), QScatterSeries::MarkerShapeCircle, 9);
}

void ChartForm::raiseOverlay()
{
    // Series are painted in the order they were added; the overlay goes last, over the data.
    const QList<QAbstractSeries*> all = chart_->series();
    // Nothing has been added since the last raise if the overlay still ends the list.
    if (overlay_.empty() || all.isEmpty() || all.back() == overlay_.back())
        return;
    // Removal detaches the axes, so they are attached again; going through overlay_ in order keeps
    // its own layering.
    for (QXYSeries* s : overlay_) {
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
    // Without a column there are no values to analyse, and the fixed indexes below need the
    // complete overlay.
    if (model_.Columns().empty() || overlay_.size() != kOverlaySeries)
        return;
    raiseOverlay();
    control_ = AnalyseControl(model_.Values(0), settings_.basisCount);
    const ChartBounds& b = model_.Bounds();
    // Same order as the first five overlay series.
    const double levels[] = {control_.basis.mean, control_.upper2, control_.lower2, control_.upper3, control_.lower3};
    // The lines run from the first to the last point of the data; without limits they are emptied.
    for (std::size_t i = 0; i < std::size(levels); ++i)
        overlay_[i]->replace(control_.hasLimits ? QList<QPointF>{{b.xMin, levels[i]}, {b.xMax, levels[i]}}
                                                : QList<QPointF>());
    auto marks = [&](QXYSeries* s, const std::vector<bool>& flags) {
        // The flags follow the points through all segments without a break, so k is not reset.
        // After a segment of 3 points, flag 3 belongs to the first point of the next one.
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

QString ChartForm::formatNumber(double v) const
{
    return options_.locale.toString(v, 'g', 6);
}

void ChartForm::updateStats()
{
    QStringList parts;
    auto statsLine = [this](const QString& name, const SeriesStats& s) {
        if (s.count == 0)
            return QStringLiteral("%1: нет чисел").arg(name);
        return QStringLiteral("%1: точек %2, среднее %3, СКО %4, мин. %5, макс. %6")
            .arg(name, QString::number(s.count), formatNumber(s.mean), formatNumber(s.stdDev), formatNumber(s.min),
                 formatNumber(s.max));
    };
    // The control part reads control_ as last analysed, so in buildChart and applyUpdate the
    // overlay is drawn before this runs.
    if (settings_.mode == ChartMode::Control) {
        if (settings_.sample.trimmed().isEmpty()) {
            parts << QStringLiteral("Введите название контрольной пробы.");
        } else {
            parts << statsLine(caption(settings_.controlColumn), control_.all);
            if (control_.hasLimits)
                parts << QStringLiteral("Границы по %1 точкам: ±2σ от %2 до %3, ±3σ от %4 до %5; за ±3σ: %6, "
                                        "в сериях из %7 по одну сторону: %8")
                             .arg(QString::number(control_.basis.count), formatNumber(control_.lower2),
                                  formatNumber(control_.upper2), formatNumber(control_.lower3),
                                  formatNumber(control_.upper3),
                                  QString::number(std::count(control_.beyond3.begin(), control_.beyond3.end(), true)),
                                  QString::number(kRunLength),
                                  QString::number(std::count(control_.inRun.begin(), control_.inRun.end(), true)));
            else
                parts << QStringLiteral("Для границ нужны хотя бы две точки.");
        }
    } else {
        for (int i = 0; i < int(model_.Columns().size()); ++i)
            parts << statsLine(caption(model_.Columns()[std::size_t(i)].column), model_.Stats(i));
    }
    lbStats->setText(parts.join(QLatin1Char('\n')));
}

QString ChartForm::StatsText() const
{
    return lbStats->text();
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
    // 300 points appended to an empty line are drawn as 256 and 45, the joint among the latter;
    // leaving it out gives 300 again.
    for (const QXYSeries* s : drawn_[std::size_t(series)])
        n += int(s->count()) - (s->property(kJointProperty).toBool() ? 1 : 0);
    return n;
}

int ChartForm::DisplayedSegmentCount(int series) const
{
    if (series < 0 || series >= int(drawn_.size()))
        return 0;
    int n = 0;
    // A piece that begins with a joint continues a segment and starts none; the empty place holder
    // is not counted either.
    for (const QXYSeries* s : drawn_[std::size_t(series)])
        n += s->count() > 0 && !s->property(kJointProperty).toBool() ? 1 : 0;
    return n;
}

// ---- ranges --------------------------------------------------------------------------------

double ChartForm::xMin() const
{
    // The time axis works in milliseconds since the epoch, the X unit of the points; the row axis
    // uses plain row numbers.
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
    // setRange sends rangeChanged before it returns, and onRangeChanged would take the change for
    // the user's zoom without this flag.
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
    // An unchanged range sends no signal, so the ticks are placed here as well. This covers the X
    // axis too, as fitRanges sets that one first.
    placeTicks();
}

void ChartForm::fitRanges(double margin)
{
    // A copy: the limits added below widen the view and leave the model's bounds as they are.
    ChartBounds b = model_.Bounds();
    if (settings_.mode == ChartMode::Control && control_.hasLimits) {
        // Put at an X the data already has, so that the limits stretch the Y range alone.
        b.add(b.xMin, control_.lower3);
        b.add(b.xMin, control_.upper3);
    }
    // Nothing to fit: the last hour, or rows 0 to 10, with values from 0 to 1.
    if (b.empty) {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        if (model_.Axis() == XAxisKind::Time)
            setXRange(now - 60 * kMinuteMs, now);
        else
            setXRange(0, 10);
        setYRange(0, 1);
        return;
    }
    // A single X has no span to take a share of, so it gets a minute or one row on either side.
    const double xPad =
        b.xMax > b.xMin ? (b.xMax - b.xMin) * margin : (model_.Axis() == XAxisKind::Time ? double(kMinuteMs) : 1.0);
    const double ySpan = b.yMax - b.yMin;
    // Equal values need a height of their own: with a margin of 0.15, 200 gets 30 above and below,
    // and 3 gets the minimum of 1.
    const double yPad = ySpan > 0 ? ySpan * margin : std::max(std::fabs(b.yMax) * margin, 1.0);
    setXRange(b.xMin - xPad, b.xMax + xPad);
    setYRange(b.yMin - yPad, b.yMax + yPad);
}

void ChartForm::ResetZoom()
{
    // Also lets applyUpdate move the axes for new rows again.
    userZoomed_ = false;
    fitRanges();
    // The ranges were set under settingRange_, which keeps the redisplay timer from starting, so
    // the points are thinned for the wider view here.
    redisplayVisible();
}

void ChartForm::placeTicks()
{
    // Round numbers at the ticks, written as the journal writes them (decimal comma).
    auto place = [](QValueAxis* axis, bool whole) {
        AxisTicks t = NiceTicks(axis->min(), axis->max());
        // Rows are whole numbers: a view from 3.4 to 6.2 gets ticks at 4, 5 and 6 instead of
        // halves.
        if (whole && t.step < 1)
            t = {std::ceil(axis->min()), 1, 0};
        // The anchor and the interval take effect with dynamic ticks alone.
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(t.first);
        axis->setTickInterval(t.step);
        axis->setLabelFormat(QStringLiteral("%.%1f").arg(t.decimals));
    };
    if (auto* y = qobject_cast<QValueAxis*>(axisY_))
        place(y, false);
    // A time axis fails this cast and keeps the tick count given in buildChart.
    if (auto* x = qobject_cast<QValueAxis*>(axisX_))
        place(x, true);
}

void ChartForm::onRangeChanged()
{
    // Ahead of the check below, because ranges set by the form need new ticks as well.
    placeTicks();
    if (settingRange_)
        return;
    // From here on new rows no longer move the axes, until ResetZoom or a rebuild.
    userZoomed_ = true;
    redisplayTimer_->start();
}

void ChartForm::redisplayVisible()
{
    for (int i = 0; i < int(model_.Columns().size()); ++i)
        fillDisplay(i);
    // The data series were just added again and lie on top; this brings the overlay back above
    // them.
    if (settings_.mode == ChartMode::Control)
        drawControlOverlay();
}

// ---- pointing at points --------------------------------------------------------------------

std::optional<ChartPoint> ChartForm::PointAt(int series, QPointF value) const
{
    if (series < 0 || series >= int(model_.Columns().size()))
        return std::nullopt;
    const QRectF plot = chart_->plotArea();
    // The lower bound keeps the division below from hitting zero on an empty range.
    const double xSpan = std::max(xMax() - xMin(), 1e-12);
    auto* y = static_cast<QValueAxis*>(axisY_);
    const double ySpan = std::max(y->max() - y->min(), 1e-12);
    // The last two arguments are pixels per unit, so nearness is judged as seen on screen: 800
    // pixels over 1600 units make 0.5.
    return NearestPoint(model_.Columns()[std::size_t(series)], value, std::max(plot.width(), 1.0) / xSpan,
                        std::max(plot.height(), 1.0) / ySpan);
}

QString ChartForm::PointText(int series, const ChartPoint& point) const
{
    // series has to be a valid index, as it is when it comes from PointNear.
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
        // Counts points through the segments in the order the control flags use, so k is the flag
        // index of the point whose row matches.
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
    constexpr double kReachPixels = 10;
    const QPointF inChart = chart_->mapFromScene(view_->mapToScene(viewPos));
    // The area is widened by the reach, so that a point on the edge can be hit from just outside.
    if (!chart_->plotArea().adjusted(-kReachPixels, -kReachPixels, kReachPixels, kReachPixels).contains(inChart))
        return std::nullopt;
    // One position serves all columns, because their series share the same two axes.
    const QPointF value = chart_->mapToValue(inChart);
    std::optional<std::pair<int, ChartPoint>> best;
    // Distances are compared squared: 6 pixels across and 8 down make 100, which is still a hit.
    double bestDistance = kReachPixels * kReachPixels;
    for (int i = 0; i < int(model_.Columns().size()); ++i) {
        const auto p = PointAt(i, value);
        if (!p)
            continue;
        const QPointF d = chart_->mapToPosition(QPointF(p->x, p->y)) - inChart;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // At equal distance the later column wins.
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
    // Row 0 is the caption row, and a point held since an earlier drawing may name a row the grid
    // no longer has.
    if (point.row < 1 || point.row >= g->RowCount())
        return;
    g->SetCurrentCell(model_.Columns()[std::size_t(series)].column, point.row);
    // Gives the grid the keyboard, so that the arrow keys go on from the cell just chosen.
    g->setFocus();
}

}  // namespace tarvo::chart
