// TForm1's story per button: construction and closing, then what each button and each event of
// EEP1 does. The widgets are built in MainFormWidgets.cpp; what the pages show, in
// MainFormPages.cpp.
#include "MainForm.h"

#include "ClGrid.h"
#include "EEP.h"
#include "ExtIndication.h"
#include "Identification.h"
#include "ListAdapters.h"
#include "ModelClass.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "RingTable.h"
#include "LineMessages.h"
#include "PortList.h"
#include "SerialLine.h"

#include "ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <exception>

namespace {

using MyConsts::T;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TForm1::TForm1(cfg::TForm1Options options, QWidget* parent)
    : QWidget(parent), dialogs_(options.dialogs), programFolder_(std::move(options.programFolder)),
      now_(std::move(options.now)), listPorts_(std::move(options.listPorts))
{
    if (!dialogs_) {
        ownDialogs_ = std::make_unique<cfg::QtUserDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("Form1"));
    if (programFolder_.isEmpty())
        programFolder_ = QCoreApplication::applicationDirPath();
    if (!now_)
        now_ = [] { return QDateTime::currentDateTime(); };
    if (!listPorts_)
        listPorts_ = &devlink::ListSerialPorts;
    buildWindow();
    bindDevice();
    FormCreate();
    appstart::ResizeToScreen(this, QSize(685, 481));
}

TForm1::~TForm1()
{
    // Nothing of the children's destruction may reach this half-destroyed window.
    shutDownDevice();
    QList<QWidget*> watched = printListWidgets();
    watched << GridPrint << GridLastMeas << GridUsrPad << GridPrint->viewport() << GridLastMeas->viewport()
            << GridUsrPad->viewport();
    for (QObject* o : std::as_const(watched)) {
        o->removeEventFilter(this);
        o->disconnect(this);
    }
    PageControl1->disconnect(this);
    GridPrint->OnSelectCell = nullptr;
}

void TForm1::bindDevice()
{
    EEP1->OnStartReadWrite = [this](QObject*, bool theRead) { EEP1StartReadWrite(theRead); };
    EEP1->OnProgressReadWrite = [this](QObject*) { EEP1ProgressReadWrite(); };
    EEP1->OnCompleteReadWrite = [this](QObject*, bool error) {
        // Logged before a box about it waits for the user.
        logTransferEnd(EEP1->Tag, error);
        guarded([&] { EEP1CompleteReadWrite(error); });
    };
    EEP1->OnErrorOpenPort = [this](QObject*) { EEP1ErrorOpenPort(); };
    EEP1->OnNoAnswerDevice = [this](QObject*) { EEP1NoAnswerDevice(); };
}

void TForm1::FormCreate()
{
    // The grids are shown once measured: each fills its page.
    for (TColorStringGrid* g : {GridPrint, GridLastMeas, GridUsrPad})
        g->hide();
    FillPortList();
    ModelClass = 0;
    // One row of the print grid is exactly as high as the in-cell list.
    GridPrint->SetDefaultRowHeight(cmbPrint->sizeHint().height());
    GridPrint->show();
    // Class 1 until an analyser is identified: only the first page.
    SetModelClass(1);
    PageControl1Change();
    Timer1->start();
}

template <class F>
void TForm1::guarded(F&& body)
{
    try {
        body();
    } catch (const devlink::SerialError& e) {
        ShowError(devlink::lineFailureMessage(e));
    } catch (const std::exception& e) {
        ShowError(devlink::withSystemReason(T(MyConsts::sErrInternal), QString::fromLocal8Bit(e.what())));
    }
}

void TForm1::stopDevice()
{
    closing_ = true;
    if (Timer1)
        Timer1->stop();
    if (!EEP1)
        return;
    EEP1->DetachHandlers();
    EEP1->Stop();
    EEP1->WaitForStop();
}

void TForm1::shutDownDevice()
{
    stopDevice();
    if (!EEP1)
        return;
    TEEP* device = EEP1;
    EEP1 = nullptr;
    delete device;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A transfer running at close is stopped; nothing of it reaches the window any more.
    stopDevice();
    QWidget::closeEvent(event);
}

int TForm1::activePage() const
{
    return PageControl1->currentIndex();
}

cfg::ImageSpan TForm1::image()
{
    return cfg::ImageSpan(EEP1->Image.data(), EEP1->Image.size());
}

// ---------------------------------------------------------------------------------------------
// Transfers

template <class F>
void TForm1::transferButton(bool (*stoppedByThisButton)(int code), F&& start)
{
    if (closing_ || ending_)
        return;
    if (EEP1->Busy()) {
        if (stoppedByThisButton(EEP1->Tag))
            EEP1->Stop();
        return;
    }
    guarded(std::forward<F>(start));
}

cfg::Identification TForm1::Identify(cfg::DeviceAction action, const std::function<void(int)>& recordClass)
{
    SelectDevice();
    const cfg::Identification id = cfg::IdentifyForAction(
        *EEP1, action, recordClass ? recordClass : [this](int c) { SetModelClass(std::uint8_t(c)); });
    AccessFlag = id.accessFlag;
    if (!id.failure.isEmpty())
        ShowError(id.failure);
    return id;
}

void TForm1::btnReadClick()
{
    transferButton(cfg::StoppedByRead, [&] {
        if (!Identify(cfg::DeviceAction::Read).proceed)
            return;
        const cfg::ReadPlan plan = cfg::ReadPlanFor(ModelClass, activePage());
        if (plan.clearClockFirst) {
            DeviceClock = 0;
            ShowDeviceClock(0);
        }
        if (plan.transfer) {
            EEP1->Tag = plan.code;
            if (plan.refreshClockFirst)
                RefreshDeviceClock();
            EEP1->StartRead(plan.ranges);
        }
        if (plan.notSupported)
            ShowError(T(MyConsts::sErrNotSupported));
    });
}

void TForm1::btnWriteClick()
{
    bool attempted = false;
    transferButton(cfg::StoppedByWrite, [&] {
        // The write acts on what the user sees at the click: the page and the indicator choices
        // survive the refill of a class change.
        QWidget* page = PageControl1->currentWidget();
        attempted = page == TabPrint || page == TabExtInd;
        lastShownError_.clear();
        const int pageIndex = PageControl1->indexOf(page);
        writeArea_ = T(pageIndex == cfg::PageExtInd ? MyConsts::sAreaExtInd : MyConsts::sAreaPrint);
        const auto source = areaSource_.find(pageIndex);
        writeSource_ = source == areaSource_.end() ? T(MyConsts::sSourceNone) : QDir::toNativeSeparators(source->second);
        writeType_ = 0;
        const int indicatorChoice[4] = {cmbExtInd1->currentIndex(), cmbExtInd2->currentIndex(),
                                        cmbExtInd3->currentIndex(), cmbExtInd4->currentIndex()};
        const cfg::Identification id = Identify(cfg::DeviceAction::Write, [&](int c) {
            if (c == ModelClass)
                return;
            SetModelClass(std::uint8_t(c));
            QComboBox* lists[4] = {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4};
            for (int i = 0; i < 4; ++i)
                lists[i]->setCurrentIndex(indicatorChoice[i]);
            PageControl1->setCurrentWidget(page);
        });
        writeType_ = id.type;
        if (!id.proceed)
            return;
        EEP1->Tag = AccessFlag ? cfg::OpAccessWrite : cfg::OpWrite;
        const std::uint8_t t = id.type;
        if (page == TabPrint) {
            if (BuildPrintTemplate(t))
                EEP1->StartWrite(cfg::WriteRangeFor(cfg::PagePrint));
        } else if (page == TabExtInd) {
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4}) {
                if (!StoreIndicator(list, t))
                    return;
            }
            EEP1->StartWrite(cfg::WriteRangeFor(cfg::PageExtInd));
        }
    });
    // Whatever kept the write from starting (identification, a check of the page, a port that
    // failed) was told; the log keeps it too. A write that started is logged at its end.
    if (attempted && !EEP1->Busy())
        logWriteNotStarted(lastShownError_.isEmpty() ? T(MyConsts::sResultNotDone) : lastShownError_);
}

void TForm1::EEP1StartReadWrite(bool TheRead)
{
    QPalette palette = Gauge1->palette();
    palette.setColor(QPalette::Highlight, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    if (EEP1->Tag == cfg::OpFullSnapshot) {
        btnReadFull->setText(T(MyConsts::sBtnStop));
    } else if (TheRead) {
        btnRead->setText(T(MyConsts::sBtnStop));
    } else {
        palette.setColor(QPalette::Highlight, QColor(Qt::red));
        btnWrite->setText(T(MyConsts::sBtnStop));
        btnWrite->setEnabled(true);
    }
    Gauge1->setPalette(palette);
    Gauge1->setValue(0);
    Gauge1->show();
    LineState->clear();
    LineState->hide();
    transferClock_.start();
    pace_.start(EEP1->TransferTotal(), 0);
    if (!paceTimer_) {
        paceTimer_ = new QTimer(this);
        paceTimer_->setInterval(500);
        connect(paceTimer_, &QTimer::timeout, this, &TForm1::showPace);
    }
    paceTimer_->start();
}

void TForm1::EEP1ProgressReadWrite()
{
    if (Gauge1->value() < 100)
        Gauge1->setValue(Gauge1->value() + 1);
    showPace();
}

void TForm1::showPace()
{
    if (!EEP1 || !EEP1->Busy())
        return;
    // The worker's count of bytes done moves between its progress calls too.
    const std::size_t total = EEP1->TransferTotal();
    if (total > 0) {
        const int percent = int(std::min<std::size_t>(100, EEP1->TransferDone() * 100 / total));
        if (percent > Gauge1->value())
            Gauge1->setValue(percent);
    }
    if (const auto left = pace_.update(EEP1->TransferDone(), transferClock_.elapsed())) {
        LineState->setText(*left);
        LineState->show();
    }
}

void TForm1::EEP1CompleteReadWrite(bool Error)
{
    // Whatever the result shows or sends (EndAccess may meet a port error), the window is idle
    // again afterwards: captions, gauge and page rules as after any end of a transfer.
    // Nothing can be stopped any more: the captions say so at once, before a box or EndAccess,
    // and the buttons start nothing until the end is handled.
    btnRead->setText(T(MyConsts::sBtnRead));
    btnWrite->setText(T(MyConsts::sBtnWrite));
    btnReadFull->setText(T(MyConsts::sBtnReadFull));
    if (paceTimer_)
        paceTimer_->stop();
    ending_ = true;
    struct BackToIdle {
        TForm1* w;
        ~BackToIdle()
        {
            w->ending_ = false;
            w->PageControl1Change();
        }
    } idle{this};
    Gauge1->hide();
    const int repeats = EEP1->LastTransferRepeats();
    LineState->setText(repeats > 0 ? T(MyConsts::sLineUnsteady).arg(EEP1->LastTransferFaults()).arg(repeats)
                                   : QString());
    LineState->setVisible(repeats > 0);
    if (Error && EEP1->LastTransferEnd() == eep::TransferEnd::OpenFailed)
        ShowError(portOpenMessage(EEP1->LastTransferError()));
    else if (Error)
        ShowError(EEP1->LastTransferMessage());
    else if (ModelClass >= devlink::Class2 && ModelClass <= devlink::Class5)
        ShowTransferResult(EEP1->Tag);
}

void TForm1::ShowTransferResult(int code)
{
    // The class without print template and indicators shows the version and the tables only.
    const bool tablesOnly = ModelClass == devlink::Class5;
    switch (code) {
    case cfg::OpFullSnapshot:
        ShowVersion();
        if (!tablesOnly) {
            ShowPrintTemplate();
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
                ShowIndicator(list);
        }
        btnSaveFull->setEnabled(true);
        // A class 2 snapshot ends before the tables: nothing of them came from the analyser.
        if (ModelClass != devlink::Class2) {
            ShowTable(GridLastMeas, cfg::LastMeasTableAddress(ModelClass));
            ShowTable(GridUsrPad, cfg::NotepadTableAddress(ModelClass));
        }
        break;
    case cfg::OpVersion: ShowVersion(); break;
    case cfg::OpPrintRead:
        if (!tablesOnly)
            ShowPrintTemplate();
        break;
    case cfg::OpExtIndRead:
        if (!tablesOnly) {
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
                ShowIndicator(list);
        }
        break;
    case cfg::OpLastMeasRead: ShowTable(GridLastMeas, cfg::LastMeasTableAddress(ModelClass)); break;
    case cfg::OpPadRead: ShowTable(GridUsrPad, cfg::NotepadTableAddress(ModelClass)); break;
    case cfg::OpAccessWrite:
        if (!EEP1->EndAccess(0))
            ShowError(EEP1->LastCommandFailure(T(MyConsts::sErrAborted)));
        break;
    default: break;
    }
}

QString TForm1::portOpenMessage(const QString& systemText) const
{
    return devlink::portOpenFailureMessage(systemText, EEP1->Port,
                                           QStringLiteral("список «") + T(MyConsts::sLabelPort)
                                               + QStringLiteral("» на панели справа в окне"));
}

void TForm1::EEP1ErrorOpenPort()
{
    // The system's reason (such as a missing permission) tells the user what to do about it.
    ShowError(portOpenMessage(EEP1->LastOpenError()));
}

void TForm1::EEP1NoAnswerDevice()
{
    ShowError(T(MyConsts::sErrNoAnswer));
}

// ---------------------------------------------------------------------------------------------
// Files

cfg::FileRequest TForm1::pageFiles(int page)
{
    switch (page) {
    case cfg::PagePrint: return {T(MyConsts::sFilterPrint), QStringLiteral("*.prn"), QStringLiteral("prn"), QString()};
    case cfg::PageExtInd:
        return {T(MyConsts::sFilterExtInd), QStringLiteral("*.ind"), QStringLiteral("ind"), QString()};
    case cfg::PageLastMeas:
    case cfg::PagePad:
        return {T(MyConsts::sFilterText), QStringLiteral("*.txt;*.csv"), QStringLiteral("txt"), QString()};
    default: return {T(MyConsts::sFilterBinary), QStringLiteral("*.bin"), QStringLiteral("bin"), QString()};
    }
}

void TForm1::btnOpenClick()
{
    // Opening while a transfer runs would take over its operation code and captions.
    if (closing_ || EEP1->Busy())
        return;
    const int page = activePage();
    // The tables are read from the analyser only; on their pages a whole image is opened.
    const bool ownPart = page == cfg::PagePrint || page == cfg::PageExtInd;
    const auto file = dialogs_->openFile(this, pageFiles(ownPart ? page : cfg::PageMain));
    if (!file)
        return;
    openFileOnPage(page, *file);
}

bool TForm1::OpenGivenFile(const QString& file)
{
    // By its extension, as the desktop chose this program for it: a template or indicators
    // on their page, made visible for it (the analyser is identified at its first read or
    // write, as when the page was reached from a snapshot); anything else as a snapshot.
    int page = cfg::PageMain;
    if (cfg::HasFileExtension(file, QStringLiteral("prn")))
        page = cfg::PagePrint;
    else if (cfg::HasFileExtension(file, QStringLiteral("ind")))
        page = cfg::PageExtInd;
    if (page != cfg::PageMain) {
        PageControl1->setTabVisible(page, true);
        PageControl1->setCurrentIndex(page);
    }
    return openFileOnPage(page, file);
}

bool TForm1::openFileOnPage(int page, const QString& file)
{
    // A file that does not load leaves the editor as it was: the user's unsaved edits stay.
    if (page == cfg::PagePrint || page == cfg::PageExtInd) {
        const bool print = page == cfg::PagePrint;
        const QString problem =
            cfg::LoadImagePart(image(), print ? cfg::PartFile::Template : cfg::PartFile::Indicators, file);
        if (!problem.isEmpty()) {
            ShowError(cfg::ReadFailureMessage(file, problem));
            return false;
        }
        areaSource_[page] = file;
        if (print) {
            ShowPrintTemplate();
        } else {
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
                ShowIndicator(list);
        }
        return true;
    }
    QString why;
    const auto before = EEP1->Image;
    if (!EEP1->LoadImage(file, &why)) {
        ShowError(cfg::ReadFailureMessage(file, why));
        return false;
    }
    if (const QString problem = cfg::SnapshotProblem(image()); !problem.isEmpty()) {
        EEP1->Image = before;  // nothing of another file goes on into a write
        ShowError(cfg::ReadFailureMessage(file, problem));
        return false;
    }
    SetModelClass(ModelClassOfImage(EEP1->Image[devlink::kTypeByteAddress]));
    areaSource_[cfg::PagePrint] = file;
    areaSource_[cfg::PageExtInd] = file;
    EEP1->Tag = cfg::OpFullSnapshot;
    guarded([&] { EEP1CompleteReadWrite(false); });
    return true;
}

void TForm1::btnSaveClick()
{
    if (closing_)
        return;
    const int page = activePage();
    // A whole image is saved by the snapshot button, not here.
    if (page == cfg::PageMain)
        return;
    const auto file = dialogs_->saveFile(this, pageFiles(page));
    if (!file)
        return;
    if (page == cfg::PagePrint) {
        // Type 255: no parameter check; only a template too long for the area can fail.
        if (!BuildPrintTemplate(255))
            return;
        if (!cfg::WriteImagePart(image(), *file, devlink::kPrintArea.first, devlink::kPrintArea.size()))
            ShowError(T(MyConsts::sErrWriteFile));
    } else if (page == cfg::PageExtInd) {
        for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
            StoreIndicator(list, 255);
        if (!cfg::WriteImagePart(image(), *file, devlink::kIndicatorArea.first, devlink::kIndicatorArea.size()))
            ShowError(T(MyConsts::sErrWriteFile));
    } else {
        if (!ExportTable(page == cfg::PageLastMeas ? GridLastMeas : GridUsrPad, *file))
            ShowError(T(MyConsts::sErrWriteFile));
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshot and clock

void TForm1::btnReadFullClick()
{
    transferButton(cfg::StoppedByReadFull, [&] {
        // An unrecognised analyser goes on here: the empty range below then reports it.
        const cfg::Identification id = Identify(cfg::DeviceAction::FullSnapshot);
        writeType_ = id.type;
        if (!id.proceed)
            return;
        EEP1->Tag = cfg::OpFullSnapshot;
        const std::vector<std::uint16_t> range = cfg::FullSnapshotRange(ModelClass);
        if (range.empty()) {
            ShowError(T(MyConsts::sErrNotSupported));
            return;
        }
        RefreshDeviceClock();
        EEP1->StartRead(range);
    });
}

void TForm1::btnSaveFullClick()
{
    if (closing_)
        return;
    const QString suggested = cfg::SuggestedSnapshotName(std::uint16_t(SpinDevice->value()), now_());
    const auto file = dialogs_->saveFile(
        this, {T(MyConsts::sFilterBinary), QStringLiteral("*.bin"), QStringLiteral("bin"), suggested});
    if (!file)
        return;
    QString why;
    const bool saved = EEP1->SaveImage(*file, &why);
    writeType_ = EEP1->Image[devlink::kTypeByteAddress];
    auto f = deviceFields();
    f.push_back({T(MyConsts::sFieldFile), QDir::toNativeSeparators(QFileInfo(*file).absoluteFilePath())});
    if (!saved)
        f.push_back({T(MyConsts::sFieldResult), why});
    logEvent(T(saved ? MyConsts::sLogSnapshotSaved : MyConsts::sLogSnapshotNotSaved), f);
    if (!saved)
        ShowError(T(MyConsts::sErrWriteFile));
}

void TForm1::btnSetTimeClick()
{
    if (closing_ || ending_ || EEP1->Busy())
        return;
    lastShownError_.clear();
    const QDateTime sent = EEP1->ClockSource ? EEP1->ClockSource() : QDateTime::currentDateTime();
    const auto logClock = [&](bool set, const QString& why) {
        auto f = deviceFields();
        f.push_back({T(MyConsts::sFieldClock), sent.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))});
        if (!set)
            f.push_back({T(MyConsts::sFieldResult), why});
        logEvent(T(set ? MyConsts::sLogClockSet : MyConsts::sLogClockNotSet), f);
    };
    bool set = false;
    bool attempted = true;
    writeType_ = 0;
    guarded([&] {
        const cfg::Identification id = Identify(cfg::DeviceAction::SetClock);
        writeType_ = id.type;
        if (!id.proceed)
            return;
        if (ModelClass < devlink::Class2 || ModelClass > devlink::Class5) {
            attempted = false;
            return;
        }
        if (!EEP1->SetDeviceClock()) {
            // No answer and a port that did not open are told by EEP1's events.
            if (const QString why = EEP1->LastCommandMessage(); !why.isEmpty())
                ShowError(why);
            return;
        }
        set = true;
        logClock(true, QString());
        if (ModelClass == devlink::Class2) {
            dialogs_->showInformation(this, QCoreApplication::applicationName(), T(MyConsts::sInfoTimeSet));
        } else {
            RefreshDeviceClock();
        }
    });
    // Also when the port failed inside a command (guarded told it).
    if (attempted && !set)
        logClock(false, lastShownError_.isEmpty() ? T(MyConsts::sResultNotDone) : lastShownError_);
}
