#include "MainForm.h"

#include "AboutForm.h"
#include "ArchiveBacklog.h"
#include "ArchiveSender.h"
#include "CaptureRecovery.h"
#include "DiscWorker.h"
#include "ChartForm.h"
#include "ClGrid.h"
#include "DeviceFrame.h"
#include "DeviceValueText.h"
#include "IniPlus.h"
#include "JournalFile.h"
#include "LineMessages.h"
#include "OpTarvo.h"
#include "PortList.h"
#include "PrintLayout.h"
#include "ScreenFit.h"
#include "StationArchive.h"
#include "ToolIcons.h"
#include "numedit.h"

#include <QAction>
#include <QFontMetrics>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>
#include <QTime>
#include <QToolButton>

namespace tarvo {

namespace {

// The size the window opens at where the screen has room for it.
constexpr QSize kOpeningSize(756, 527);

const QString kHintStart = QStringLiteral("Включить опрос");
const QString kHintStop = QStringLiteral("Остановить опрос");

QString defaultUserConfigDir()
{
#ifdef Q_OS_WIN
    // %APPDATA%, the roaming folder: a user's settings follow the user to another lab computer.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir(QDir::fromNativeSeparators(roaming)).filePath(QStringLiteral("Tarvo2"));
#endif
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Tarvo2"));
}

}  // namespace

TForm1::TForm1(TForm1Options options, QWidget* parent) : QMainWindow(parent), options_(std::move(options))
{
    if (options_.dialogs) {
        dialogs_ = options_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<TQtDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    if (options_.clock) {
        clock_ = options_.clock;
    } else {
        ownClock_ = std::make_unique<TClock>();
        clock_ = ownClock_.get();
    }
    locale_ = options_.locale.value_or(ardvik::RussianLocale());
    if (options_.programDir.isEmpty())
        options_.programDir = QCoreApplication::applicationDirPath();
    if (options_.userConfigDir.isEmpty())
        options_.userConfigDir = defaultUserConfigDir();
    if (options_.journalDir.isEmpty())
        options_.journalDir = DefaultJournalFolder();
    if (!options_.listPorts)
        options_.listPorts = [] { return devlink::ListSerialPorts(); };
    if (!options_.currentPrinter)
        options_.currentPrinter = [] { return CurrentPrinter(); };

    setupRecovery();
    buildComponents();
    setupRowMarks();
    FormCreate();
    appstart::ResizeToScreen(this, kOpeningSize);
}

TForm1::~TForm1()
{
    // Its retry under way uses the recovery file and the archive: done before they go.
    delete discWorker_;
    discWorker_ = nullptr;
    archiveSender_.reset();  // its last report must not reach a window going away
    // The component waits for a run still under way; its handlers must not reach a window
    // that is going away.
    if (OpTarvo1) {
        OpTarvo1->DetachHandlers();
        delete OpTarvo1;
        OpTarvo1 = nullptr;
    }
}

void TForm1::buildComponents()
{
    setObjectName(QStringLiteral("Form1"));
    resize(kOpeningSize);
    ImageList1 = MakeToolImages();

    auto makeAction = [this](const char* name, int image) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setIcon(ImageList1.value(image));
        return a;
    };
    actNew = makeAction("actNew", 0);
    actOpenFile = makeAction("actOpenFile", 1);
    actSave = makeAction("actSave", 2);
    actSaveAs = makeAction("actSaveAs", 2);
    actPrint = makeAction("actPrint", 3);
    actPrintPreview = new QAction(this);
    actPrintPreview->setObjectName(QStringLiteral("actPrintPreview"));
    actSavePdf = new QAction(this);
    actSavePdf->setObjectName(QStringLiteral("actSavePdf"));
    actOpr = makeAction("actOpr", 4);
    // The keys every desktop program has for these, and F5 for polling: each action of the
    // tool bar is reachable without the mouse.
    actNew->setShortcut(QKeySequence::New);
    actOpenFile->setShortcut(QKeySequence::Open);
    actSave->setShortcut(QKeySequence::Save);
    actSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    actPrint->setShortcut(QKeySequence::Print);
    actOpr->setShortcut(QKeySequence(Qt::Key_F5));
    connect(actNew, &QAction::triggered, this, [this] { actNewExecute(); });
    connect(actOpenFile, &QAction::triggered, this, [this] { actOpenFileExecute(); });
    connect(actSave, &QAction::triggered, this, [this] { actSaveExecute(); });
    connect(actSaveAs, &QAction::triggered, this, [this] { actSaveAsExecute(); });
    connect(actPrint, &QAction::triggered, this, [this] { actPrintExecute(); });
    connect(actPrintPreview, &QAction::triggered, this, [this] { actPrintPreviewExecute(); });
    connect(actSavePdf, &QAction::triggered, this, [this] { actSavePdfExecute(); });
    connect(actOpr, &QAction::triggered, this, [this] { actOprExecute(); });

    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    mnFile = menuBar()->addMenu(QString());
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnFile->addActions({actNew, actOpenFile, actSave, actSaveAs, actPrint, actPrintPreview, actSavePdf});
    mnFile->addSeparator();
    mnRecent = mnFile->addMenu(QString());
    mnRecent->setObjectName(QStringLiteral("mnRecent"));
    addArchiveMenu();
    addOperationsLogItem();
    mnView = menuBar()->addMenu(QString());
    mnView->setObjectName(QStringLiteral("mnView"));
    // F1 opens the manual, as in every desktop program; the About window is one click away.
    mnManual = menuBar()->addAction(QString());
    mnManual->setObjectName(QStringLiteral("mnManual"));
    mnManual->setShortcut(QKeySequence::HelpContents);
    connect(mnManual, &QAction::triggered, this, [this] { mnManualClick(); });
    mnAbout = menuBar()->addAction(QString());
    mnAbout->setObjectName(QStringLiteral("mnAbout"));
    connect(mnAbout, &QAction::triggered, this, [this] { mnAboutClick(); });

    MenuPort = new QMenu(this);
    MenuPort->setObjectName(QStringLiteral("MenuPort"));

    NumberEdit1 = new TNumberEdit(this);
    NumberEdit1->setObjectName(QStringLiteral("NumberEdit1"));
    NumberEdit1->SetEntryRequired(wordvalue);
    NumberEdit1->SetDisplayFormat(QStringLiteral("0;-0"));
    QFont numberFont = NumberEdit1->font();
    numberFont.setBold(true);
    numberFont.setPixelSize(16);
    NumberEdit1->setFont(numberFont);
    NumberEdit1->setFixedSize(77, 31);

    btnOpr = new QToolButton(this);
    btnOpr->setObjectName(QStringLiteral("btnOpr"));
    btnOpr->setDefaultAction(actOpr);
    btnOpr->setMenu(MenuPort);
    btnOpr->setPopupMode(QToolButton::MenuButtonPopup);

    ToolBar1 = addToolBar(QString());
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setMinimumHeight(41);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->addActions({actNew, actOpenFile, actSave, actPrint});
    ToolBar1->addSeparator();
    ToolBar1->addWidget(NumberEdit1);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(btnOpr);
    ToolBar1->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    MainGrid = new TColorStringGrid(this);
    MainGrid->setObjectName(QStringLiteral("MainGrid"));
    MainGrid->SetColCount(kColumnCount);
    MainGrid->SetRowCount(2);
    MainGrid->SetFixedRows(1);
    MainGrid->SetFixedCols(1);
    MainGrid->SetDefaultColWidth(kDefaultColWidth);
    MainGrid->SetDefaultRowHeight(24);
    MainGrid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goColSizing);
    // Only sample names are typed; the select-cell rule below switches editing per column,
    // and the other columns refuse an editor even if one were asked for.
    for (int c = 0; c < kColumnCount; ++c)
        MainGrid->SetColEditable(c, c == kSampleColumn);
    MainGrid->OnSelectCell = [this](TColorStringGrid*, int ACol, int ARow, bool& CanSelect) {
        MainGridSelectCell(ACol, ARow, CanSelect);
    };
    MainGrid->OnGetEditText = [this](TColorStringGrid*, int ACol, int ARow, QString& Value) {
        MainGridGetEditText(ACol, ARow, Value);
    };
    connect(MainGrid, &TColorStringGrid::cellEdited, this, [this](int c, int r) {
        sanitizeSample(c, r);
        archiveLag_.insert(r);
    });
    MainGrid->installEventFilter(this);
    setCentralWidget(MainGrid);

    OpTarvo1 = new TOpTarvo(this);
    OpTarvo1->setObjectName(QStringLiteral("OpTarvo1"));
    OpTarvo1->OnStarting = [this](QObject*) { OpTarvo1Starting(); };
    OpTarvo1->OnStoping = [this](QObject*) { OpTarvo1Stoping(); };
    OpTarvo1->OnErrorOpenPort = [this](QObject*) { OpTarvo1ErrorOpenPort(); };
    OpTarvo1->OnGetNumber = [this](QObject*) { OpTarvo1GetNumber(); };
    OpTarvo1->OnPutResult = [this](QObject*) { OpTarvo1PutResult(); };
}

void TForm1::FormCreate()
{
    journalName_ = QStringLiteral("Новый") + QStringLiteral(".txt");

    // Written from the built-in default when missing; never over an existing file.
    settings_ = PrepareSettingsFile(options_.programDir, options_.userConfigDir, options_.journalDir);
    StartSettings s;
    {
        const TIniPlus ini =
            settings_.path.isEmpty() ? TIniPlus::FromBytes(settings_.fallbackContent) : TIniPlus(settings_.path);
        s = ReadStartSettings(ini, OpTarvo1->Port, journalName_);
        setupArchive(ini);
    }
    OpTarvo1->Port = s.port;
    journalName_ = JournalNameAtStart(s.journalName, settings_);
    recent_ = s.recent;
    // Greyed again each time the menu opens, for a drive plugged in or a file removed meanwhile.
    connect(mnRecent, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    NumberEdit1->SetValue(s.deviceNumber);
    for (int i = 0; i < kColumnCount; ++i)
        MainGrid->SetCells(i, 0, s.columnNames[std::size_t(i)]);
    for (int i = kFirstValueColumn; i < kColumnCount; ++i) {
        QAction* item = mnView->addAction(s.columnNames[std::size_t(i)]);
        item->setObjectName(QStringLiteral("mnView%1").arg(i));
        item->setCheckable(true);
        item->setChecked(s.shown[std::size_t(i)]);
        if (!item->isChecked())
            MainGrid->SetColWidths(i, kHiddenWidth);
        connect(item, &QAction::triggered, this, [this, item] { ViewItemClick(item); });
    }
    // In the menu bar of its own, where it is found at once; the column menu's positions stand
    // for columns 5..31.
    actChart = new QAction(QStringLiteral("График…"), this);
    actChart->setObjectName(QStringLiteral("actChart"));
    menuBar()->insertAction(mnManual, actChart);
    connect(actChart, &QAction::triggered, this, [this] { actChartExecute(); });

    FillPortMenu(MenuPort, OpTarvo1->Port);
    // The menu is read again each time it opens, so a port that appears later (a USB adapter)
    // is offered without a restart.
    connect(MenuPort, &QMenu::aboutToShow, this, [this] { FillPortMenu(MenuPort, OpTarvo1->Port); });

    SetCaptions();
    fillRecentMenu();
    setOprLook(false);
    if (!OpenJournal(journalName_)) {
        if (openRefused_) {
            // The file named in the settings is no journal (replaced by another program, or
            // chosen by mistake last time): a new journal beside it, so no save can reach it.
            journalName_ = NewJournalName(journalName_, [this](const QString& name) {
                return QFileInfo::exists(ResolveJournalPath(name, settings_.folder));
            });
            stampPath_ = QFileInfo(JournalPath()).absoluteFilePath();
            stamp_ = MissingStamp();
        } else {
            // The journal could not be read: its name and a numbered entry row all the same; a
            // save asks before it puts this window's rows over what the file holds.
            unreadableJournal_ = QFileInfo(ResolveJournalPath(journalName_, settings_.folder)).absoluteFilePath();
        }
        ShowFileInTitle(journalName_);
        MainGrid->SetCells(0, MainGrid->RowCount() - 1, QString::number(MainGrid->RowCount() - 1));
    }
    followJournalForRecovery(journalName_);
    offerRecovery(true);
    // The grid starts on a cell that no selection has gone through yet: the editing rule
    // must hold for it too, or the first sample name could not be typed.
    bool canSelect = true;
    MainGridSelectCell(MainGrid->Col(), MainGrid->Row(), canSelect);
    FormResize();
    // Taken after the journal of the start is settled: a journal name this window had to take
    // because another window holds the stored one is not a change of the user's.
    settingsBase_ = closeSettings();
}

void TForm1::SetCaptions()
{
    mnFile->setTitle(QStringLiteral("Файл"));
    auto caption = [](QAction* a, const QString& text) {
        a->setText(text);
        a->setToolTip(text);
    };
    caption(actNew, QStringLiteral("Новый"));
    caption(actOpenFile, QStringLiteral("Открыть"));
    caption(actSave, QStringLiteral("Сохранить"));
    caption(actSaveAs, QStringLiteral("Сохранить как"));
    caption(actPrint, QStringLiteral("Печать"));
    caption(actPrintPreview, QStringLiteral("Печать с просмотром…"));
    caption(actSavePdf, QStringLiteral("Сохранить журнал в PDF…"));
    mnRecent->setTitle(QStringLiteral("Последние журналы"));
    mnView->setTitle(QStringLiteral("Показатели"));
    mnManual->setText(QStringLiteral("Руководство"));
    mnAbout->setText(QStringLiteral("О программе"));
    caption(actOpr, OpTarvo1->Running() ? kHintStop : kHintStart);
    NumberEdit1->setToolTip(QStringLiteral("Номер прибора"));
    NumberEdit1->setAccessibleName(QStringLiteral("Номер прибора"));
    MainGrid->setAccessibleName(QStringLiteral("Журнал измерений"));
}

void TForm1::setOprLook(bool running)
{
    oprImage_ = running ? 5 : 4;
    actOpr->setIcon(ImageList1.value(oprImage_));
    const QString hint = running ? kHintStop : kHintStart;
    actOpr->setText(hint);
    actOpr->setToolTip(hint);
}

void TForm1::ShowFileInTitle(const QString& fileName)
{
    titleName_ = fileName;
    refreshTitle();
}

QString TForm1::JournalPath() const
{
    return ResolveJournalPath(journalName_, settings_.folder);
}

std::array<bool, kColumnCount> TForm1::shownColumns() const
{
    std::array<bool, kColumnCount> shown{};
    for (int i = 0; i < kFirstValueColumn; ++i)
        shown[std::size_t(i)] = true;
    const QList<QAction*> items = mnView->actions();
    for (int k = 0; k < items.size() && k + kFirstValueColumn < kColumnCount; ++k)
        shown[std::size_t(k + kFirstValueColumn)] = items[k]->isChecked();
    return shown;
}

std::array<int, kColumnCount> TForm1::HeaderWidths() const
{
    // The grid draws a cell's text 2 pixels in from the left and a line at the right.
    const QFontMetrics metrics(MainGrid->font());
    std::array<int, kColumnCount> least{};
    for (int i = 0; i < kColumnCount && i < MainGrid->ColCount(); ++i)
        least[std::size_t(i)] = metrics.horizontalAdvance(MainGrid->Cells(i, 0).trimmed()) + 4;
    return least;
}

void TForm1::FormResize()
{
    if (!MainGrid || !mnView)
        return;
    const auto widths = LayoutColumnWidths(shownColumns(), MainGrid->ClientWidth(), HeaderWidths());
    for (int i = 0; i < kColumnCount; ++i)
        if (MainGrid->ColWidths(i) != widths[std::size_t(i)])
            MainGrid->SetColWidths(i, widths[std::size_t(i)]);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!centred_ && !event->spontaneous()) {
        centred_ = true;
        if (QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    FormResize();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MainGrid && event->type() == QEvent::Resize)
        FormResize();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ViewItemClick(QAction* item)
{
    // The item is checkable, so its check mark has already been inverted by the click.
    const int col = int(mnView->actions().indexOf(item)) + kFirstValueColumn;
    if (col < kFirstValueColumn || col >= kColumnCount)
        return;
    MainGrid->SetColWidths(col, item->isChecked() ? MainGrid->DefaultColWidth() : kHiddenWidth);
    FormResize();
}

void TForm1::MainGridSelectCell(int ACol, int /*ARow*/, bool& /*CanSelect*/)
{
    MainGrid->SetEditing(ACol == kSampleColumn);
}

void TForm1::MainGridGetEditText(int /*ACol*/, int /*ARow*/, QString& /*Value*/)
{
    modified_ = true;
}

void TForm1::sanitizeSample(int col, int row)
{
    if (col != kSampleColumn)
        return;
    // A TAB or a line break would split the journal line into wrong fields or lines.
    QString text = MainGrid->Cells(col, row);
    bool changed = false;
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            c = QLatin1Char(' ');
            changed = true;
        }
    }
    // The journal file holds code page 1251 only: a letter it lacks is shown as the '?' it
    // will be stored as, rather than changing unseen on the next save and open.
    const QString stored = JournalStorableText(text);
    if (stored != text) {
        text = stored;
        changed = true;
    }
    if (changed)
        MainGrid->SetCells(col, row, text);
}

void TForm1::CommitGridEdit()
{
    if (MainGrid->EditorMode())
        MainGrid->SetEditorMode(false);
}

// ---- close ---------------------------------------------------------------------------------

bool TForm1::confirmJournalAtClose(TDialogs::Answer* answer)
{
    *answer = TDialogs::Answer::No;
    if (!modified_)
        return true;
    *answer = askSaveJournal();
    if (*answer == TDialogs::Answer::Cancel)
        return false;
    if (*answer == TDialogs::Answer::Yes)
        return SaveJournal(journalName_);  // a failed save keeps the window and the journal
    return true;
}

void TForm1::writeSettings()
{
    if (!settings_.writable) {
        qWarning().noquote() << "Tarvo2: no settings file can be written; the settings of this run are not kept";
        return;
    }
    const CloseSettings c = closeSettings();
    // Read afresh: another window on the same file may have closed meanwhile, and only what
    // this one changed is its to write.
    TIniPlus ini(settings_.path);
    // Told, not only logged: the next start would come up with the old port, journal and columns.
    const auto tell = [this](const QString& what, const QString& why) {
        ShowError(what + QStringLiteral("\n") + QDir::toNativeSeparators(settings_.path) + QStringLiteral("\n") + why);
    };
    const bool allValues = WriteChangedSettings(ini, settingsBase_, c);
    if (!allValues)
        qWarning().noquote() << "Tarvo2: a setting could not be stored:" << ini.ErrorString();
    if (!ini.UpdateFile()) {
        qWarning().noquote() << "Tarvo2: settings not written to" << settings_.path << ":" << ini.ErrorString();
        tell(QStringLiteral("Настройки не сохранены"), ini.ErrorString());
        return;
    }
    settingsBase_ = c;
    if (!allValues)
        tell(QStringLiteral("Не все настройки сохранены"),
             QStringLiteral("в имени порта или журнала есть буквы, которых нет в кодировке Windows-1251"));
}

CloseSettings TForm1::closeSettings() const
{
    CloseSettings c;
    c.port = OpTarvo1->Port.trimmed();
    c.journalName = journalName_;
    c.deviceNumber = DeviceNumberFromValue(NumberEdit1->Value()).value_or(0);
    c.shown = shownColumns();
    c.recent = recent_;
    return c;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    if (closing_) {
        // Already waiting for the polling worker to end.
        event->ignore();
        return;
    }
    CommitGridEdit();
    TDialogs::Answer answer;
    if (!confirmJournalAtClose(&answer)) {
        event->ignore();
        return;
    }

    closing_ = true;
    const int capturedBefore = rowsCaptured_;
    OpTarvo1->Stop();
    // Ends an entry under way in the device number box.
    MainGrid->setFocus();
    writeSettings();
    OpTarvo1->WaitForStop();  // serves the worker's last calls and its end notice
    closing_ = false;

    // Rows captured while waiting are not lost: saved again after Yes, else asked about.
    if (rowsCaptured_ != capturedBefore) {
        if (answer == TDialogs::Answer::Yes) {
            if (!SaveJournal(journalName_)) {
                event->ignore();
                return;
            }
        } else if (!confirmJournalAtClose(&answer)) {
            event->ignore();
            return;
        }
    }
    // Rows given up knowingly are not offered again at the next start.
    if (answer == TDialogs::Answer::No)
        clearRecovery();
    stopReconnecting();
    // A closed window keeps no journal from another one.
    recovery_->Release();
    journalLock_.Release();
    closed_ = true;
    event->accept();
}

}  // namespace tarvo
