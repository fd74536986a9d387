// The chart window: its controls and their layout, the choices kept in the settings file, and
// the journal grid it follows.

#include "ChartForm.h"

#include "ChartView.h"
#include "ClGrid.h"
#include "Dialogs.h"
#include "FlowLayout.h"
#include "IniPlus.h"
#include "ScreenFit.h"
#include "Tarvo2Settings.h"

#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::chart {

namespace {

// applyUpdate restarts this delay at each call once enough rows have been appended, so thinning
// waits for a pause of this length between them.
constexpr int kRedisplayDelayMs = 60;
// applyUpdate leaves a running delay alone, so under a steady flow of rows the statistics are
// still refreshed about four times a second.
constexpr int kStatsDelayMs = 250;

}  // namespace

// The order matters: settings are read before the controls that show them, and the timers exist
// before the grid's signals are connected, because scheduleUpdate starts updateTimer_.
ChartForm::ChartForm(ChartFormOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options)), model_(options_.locale)
{
    setObjectName(QStringLiteral("ChartForm"));
    setWindowTitle(QStringLiteral("График"));

    // One flag for each grid column; without the callback every column counts as shown when the
    // settings are read.
    std::array<bool, 32> shown{};
    shown.fill(true);
    if (options_.shownColumns)
        shown = options_.shownColumns();
    if (!options_.settingsPath.isEmpty()) {
        const TIniPlus ini(options_.settingsPath);
        settings_ = ReadChartSettings(ini, shown);
    } else {
        // With no settings file an empty one is read, so the starting values come from
        // ReadChartSettings in both cases.
        settings_ = ReadChartSettings(TIniPlus::FromBytes({}), shown);
    }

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
    // A zero interval fires when control returns to the event loop. Fifty rows inserted in one go
    // thus cause one applyUpdate, which reads up to the last of them.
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
    // Rows inserted at or above the last row read shift rows already drawn, so everything is read
    // again. With LastRow() at 40, an insertion at 41 is appended and one at 40 rebuilds.
    connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { scheduleUpdate(first <= model_.LastRow()); });
    // The rebuild is asked for here because applyUpdate by itself notices only a journal that got
    // shorter: rows removed and as many inserted before it runs would pass unseen.
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleUpdate(true); });
    connect(m, &QAbstractItemModel::modelReset, this, [this] { scheduleUpdate(true); });
    connect(m, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
        // Rows not read yet are read when they are complete; a change to a row already drawn
        // (or to a caption) means drawing again.
        if (tl.row() > model_.LastRow())
            return;
        // Row 0 holds the captions, which name the series and the axis. In other rows only date,
        // time, sample and the columns of the current query count, so edits elsewhere cost no
        // rebuild.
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

    // The signals above report only later changes; the rows already in the journal are read here.
    rebuildAll();
    appstart::ResizeToScreen(this, QSize(900, 560));
}

ChartForm::~ChartForm() = default;

// A spontaneous hide comes from the window system, for instance on minimising, and leaves the
// chart open; only a hide made by the program closes it too. The event is passed on, so the parent
// still handles it.
bool ChartForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Hide && !event->spontaneous())
        hide();
    return QWidget::eventFilter(watched, event);
}

// Export and printing cast this widget to QChartView without a check, so it must go on being one.
QGraphicsView* ChartForm::View() const
{
    return view_;
}

// Creates the widgets, the chart and its view, and connects them. The boxes get their values
// later, from controlsFromSettings.
void ChartForm::buildControls()
{
    btnColumns = new QToolButton(this);
    btnColumns->setObjectName(QStringLiteral("btnColumns"));
    btnColumns->setText(QStringLiteral("Показатели"));
    btnColumns->setPopupMode(QToolButton::InstantPopup);
    columnMenu_ = new QMenu(btnColumns);
    btnColumns->setMenu(columnMenu_);
    // Filled at each opening, so the menu follows the captions and the shown columns as they are
    // then.
    connect(columnMenu_, &QMenu::aboutToShow, this, [this] { fillColumnMenu(); });

    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    // The positions carry meaning: settingsFromControls takes index 1 for the control chart and
    // anything else for values.
    cbMode->addItems({QStringLiteral("Значения"), QStringLiteral("Контрольная карта")});

    auto* sampleLabel = new QLabel(QStringLiteral("Проба:"), this);
    edSample = new QLineEdit(this);
    edSample->setObjectName(QStringLiteral("edSample"));
    edSample->setPlaceholderText(QStringLiteral("название контрольной пробы"));
    // Room for a sample name such as "Контроль 12" and for the hint.
    edSample->setMinimumWidth(edSample->fontMetrics().horizontalAdvance(QStringLiteral("название контрольной пробы")) + 16);
    cbMatch = new QComboBox(this);
    cbMatch->setObjectName(QStringLiteral("cbMatch"));
    // Index 1 stands for SampleMatch::Prefix, any other for Exact; a new entry needs both
    // conversions between boxes and settings changed.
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
    sbBasis->setRange(0, 1000000);
    // Shown in place of number and suffix at the minimum, 0, while 20 reads "20 точкам".
    sbBasis->setSpecialValueText(QStringLiteral("всем"));
    sbBasis->setSuffix(QStringLiteral(" точкам"));

    auto* resetButton = new QPushButton(QStringLiteral("Исходный масштаб"), this);
    resetButton->setObjectName(QStringLiteral("btnReset"));
    auto* saveButton = new QPushButton(QStringLiteral("Сохранить…"), this);
    saveButton->setObjectName(QStringLiteral("btnSave"));
    auto* printButton = new QPushButton(QStringLiteral("Печать"), this);
    printButton->setObjectName(QStringLiteral("btnPrint"));

    // The controls in groups that wrap as a whole, in the order they read: two rows where the
    // window is 900 pixels across, three on a screen of 1024×600 at 150 % (683 across), every
    // control in view. What is drawn and what is done with it first, the control sample and
    // its limits after.
    const auto group = [this](std::initializer_list<QWidget*> widgets) { return appstart::ControlGroup(this, widgets); };
    auto* controls = new appstart::FlowLayout;
    controls->addWidget(group({btnColumns, cbMode}));
    controls->addWidget(group({columnLabel, cbControlColumn}));
    controls->addWidget(group({resetButton, saveButton, printButton}));
    controls->addWidget(group({basisLabel, sbBasis}));
    controls->addWidget(group({sampleLabel, edSample, cbMatch}));
    connect(resetButton, &QPushButton::clicked, this, [this] { ResetZoom(); });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        // completeBaseName cuts only the last suffix, so "a.b.txt" suggests "a.b.png". A journal
        // without a name falls back to "График".
        QString base = options_.journalName ? QFileInfo(options_.journalName()).completeBaseName() : QString();
        if (base.isEmpty())
            base = QStringLiteral("График");
        const QString name = options_.dialogs->SaveChartFileName(this, base + QStringLiteral(".png"));
        // An empty name saves nothing. The result of SaveImage can be dropped, as it reports its
        // own failures.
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
    layout->addLayout(controls);
    layout->addWidget(view_, 1);
    layout->addWidget(lbStats);

    // One handler serves all the boxes, since controlsChanged reads every one of them. It is
    // connected only after the lists are filled: the first item added changes the current index,
    // and the handler would run before the other controls exist.
    const auto changed = [this] { controlsChanged(); };
    connect(cbMode, &QComboBox::currentIndexChanged, this, changed);
    // The chart is built again (and the choice kept) once typing pauses, not at every key.
    sampleTimer_ = new QTimer(this);
    sampleTimer_->setSingleShot(true);
    sampleTimer_->setInterval(kSampleTypingPauseMs);
    connect(sampleTimer_, &QTimer::timeout, this, changed);
    connect(edSample, &QLineEdit::textChanged, this, [this] {
        // Text set by controlsFromSettings is not typing and must not lead to another rebuild.
        if (!updatingControls_)
            sampleTimer_->start();
    });
    // Enter or leaving the box applies the name at once instead of waiting for the pause.
    connect(edSample, &QLineEdit::editingFinished, this, [this] { flushSampleTyping(); });
    connect(cbMatch, &QComboBox::currentIndexChanged, this, changed);
    connect(cbControlColumn, &QComboBox::currentIndexChanged, this, changed);
    connect(sbBasis, &QSpinBox::valueChanged, this, changed);
}

// Takes the choices from the boxes, stores them and builds the chart again. The typing timer is
// stopped first because the sample is read here with the rest, and its timeout would repeat the
// whole work.
void ChartForm::controlsChanged()
{
    if (updatingControls_)
        return;
    sampleTimer_->stop();
    settingsFromControls();
    storeSettings();
    rebuildAll();
}

// Does nothing unless typed text is still waiting, so leaving the box or hiding the window without
// a change costs no rebuild.
void ChartForm::flushSampleTyping()
{
    if (sampleTimer_ && sampleTimer_->isActive())
        controlsChanged();
}

void ChartForm::hideEvent(QHideEvent* event)
{
    // A name still being typed is kept when the window goes.
    flushSampleTyping();
    QWidget::hideEvent(event);
}

// Takes a grid column, not a position among the series; the captions are in row 0.
QString ChartForm::caption(int column) const
{
    return options_.grid->Cells(column, 0).trimmed();
}

void ChartForm::fillColumnMenu()
{
    columnMenu_->clear();
    const std::array<bool, 32> shown = options_.shownColumns ? options_.shownColumns() : std::array<bool, 32>{};
    for (int c = kFirstValueColumn; c < kColumnCount; ++c) {
        const bool chosen = std::find(settings_.columns.begin(), settings_.columns.end(), c) != settings_.columns.end();
        // A chosen column stays in the menu even when the journal hides it, or it could not be
        // unticked.
        if (!shown[std::size_t(c)] && !chosen)
            continue;
        QAction* a = columnMenu_->addAction(caption(c));
        a->setCheckable(true);
        a->setChecked(chosen);
        // Connected after setChecked, so setting the first tick does not count as a choice.
        connect(a, &QAction::toggled, this, [this, c](bool on) {
            ChartSettings s = settings_;
            s.columns.erase(std::remove(s.columns.begin(), s.columns.end(), c), s.columns.end());
            if (on)
                s.columns.push_back(c);
            // Sorting keeps the series in grid order, and the position picks the colour: adding 10
            // to {9, 12} gives {9, 10, 12}, and column 12 moves from the second colour to the
            // third.
            std::sort(s.columns.begin(), s.columns.end());
            SetSettings(s);
        });
    }
}

// Each entry carries its grid column as data, so the choice does not depend on its place in the
// list. Clearing and adding change the current index, so updatingControls_ must be set by the
// caller.
void ChartForm::fillControlColumns()
{
    cbControlColumn->clear();
    for (int c = kFirstValueColumn; c < kColumnCount; ++c)
        cbControlColumn->addItem(caption(c), c);
}

// Every change made here fires the boxes' signals; updatingControls_ keeps them from storing and
// rebuilding halfway, with some boxes still holding old values. It has to be cleared on every way
// out.
void ChartForm::controlsFromSettings()
{
    updatingControls_ = true;
    if (cbControlColumn->count() == 0)
        fillControlColumns();
    cbMode->setCurrentIndex(settings_.mode == ChartMode::Control ? 1 : 0);
    edSample->setText(settings_.sample);
    cbMatch->setCurrentIndex(settings_.match == SampleMatch::Prefix ? 1 : 0);
    // findData gives -1 for a column not in the list, and the first entry is then selected.
    cbControlColumn->setCurrentIndex(std::max(0, cbControlColumn->findData(settings_.controlColumn)));
    sbBasis->setValue(settings_.basisCount);
    const bool control = settings_.mode == ChartMode::Control;
    // rebuildAll uses these choices only in control mode and the column menu only in the other, so
    // just one set is enabled at a time.
    for (QWidget* w : std::initializer_list<QWidget*>{edSample, cbMatch, cbControlColumn, sbBasis})
        w->setEnabled(control);
    btnColumns->setEnabled(!control);
    updatingControls_ = false;
}

// The chosen columns are left as they are, since they are set through the menu. The closing call
// switches the enabled controls when the mode has changed.
void ChartForm::settingsFromControls()
{
    settings_.mode = cbMode->currentIndex() == 1 ? ChartMode::Control : ChartMode::Values;
    settings_.sample = edSample->text();
    settings_.match = cbMatch->currentIndex() == 1 ? SampleMatch::Prefix : SampleMatch::Exact;
    settings_.controlColumn = cbControlColumn->currentData().toInt();
    settings_.basisCount = sbBasis->value();
    controlsFromSettings();
}

// Replaces all choices at once, for the column menu among others. Typing not yet applied is
// dropped, as the sample box is about to be overwritten.
void ChartForm::SetSettings(const ChartSettings& settings)
{
    sampleTimer_->stop();
    settings_ = settings;
    controlsFromSettings();
    storeSettings();
    rebuildAll();
}

// Failures are only logged: the choices stay in settings_ and the chart goes on using them.
// UpdateFile is tried even after WriteChartSettings has failed.
void ChartForm::storeSettings()
{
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
        // Constructing the form writes nothing to the file; the first showing does, and later ones
        // skip it.
        shownOnce_ = true;
        storeSettings();
    }
}

}  // namespace tarvo::chart
