/*
 * Builds the main window in code and ties its buttons, grids and lists to EEP1, which holds the
 * device image and runs the transfers. A read or write click reads the device type, derives the
 * model class and AccessFlag from it, sets EEP1->Tag and starts a transfer; when that ends, the
 * completion handler uses Tag and ModelClass to choose which parts of the image to show. Opening a
 * full image file joins the same path at its end. Edits reach the image only when they are written
 * or saved. Once closing_ is set, the click handlers return early.
 */
#include "MainForm.h"

#include "ClGrid.h"
#include "EEP.h"
#include "DeviceClock.h"
#include "ExtIndication.h"
#include "ModelClass.h"
#include "MyConsts.h"
#include "PortList.h"
#include "PrintTemplate.h"
#include "RingTable.h"
#include "SerialLine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <exception>

namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

QPushButton* makeButton(QWidget* parent, const char* name, int width)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(width, 25);
    return b;
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// A drop-down list that lets its owner refill it just before it opens.
class RefreshingComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforePopup;
    void showPopup() override
    {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

// The object behind the returned pointer is a RefreshingComboBox. FormCreate() relies on this when
// it casts ComboBox1 with static_cast; a list made any other way would make that cast undefined.
QComboBox* makeList(QWidget* parent, const char* name)
{
    auto* c = new RefreshingComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(false);
    return c;
}

QSpinBox* makeSpin(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // The range goes first: a new QSpinBox accepts 0 to 99 and clamps whatever setValue() brings
    // to the range in force.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

// A grid that fills its page.
TColorStringGrid* makeGrid(QWidget* page, const char* name)
{
    auto* g = new TColorStringGrid(page);
    g->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(g, 1);
    return g;
}

// The user's short time format, hours and minutes only.
QString shortTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Cuts the seconds with the separator before them and a fraction after them: "h:mm:ss AP"
    // becomes "h:mm AP" and "HH.mm.ss" becomes "HH.mm". A format without seconds passes unchanged.
    format.remove(QRegularExpression(QStringLiteral("[.:]?s+(\\.z+)?")));
    return format;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TForm1::TForm1(cfg::UserDialogs* dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs)
{
    if (!dialogs_) {
        ownDialogs_ = std::make_unique<cfg::QtUserDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("Form1"));
    ProgramFolder = QCoreApplication::applicationDirPath();
    Now = [] { return QDateTime::currentDateTime(); };
    buildWindow();
    bindDevice();
    FormCreate();
}

TForm1::~TForm1()
{
    // Nothing of the children's destruction may reach this half-destroyed window.
    qApp->removeEventFilter(this);
    // Goes before the disconnecting below because it sets closing_, which makes eventFilter()
    // ignore what still arrives, and because it ends a running transfer while the window is still
    // whole.
    shutDownDevice();
    // The child widgets are deleted by the QWidget base destructor, after the members of TForm1
    // are gone. A filter call or signal at that time would run a method on a dead object, so the
    // links are cut by hand here.
    for (QObject* o : std::initializer_list<QObject*>{GridPrint, GridLastMeas, GridUsrPad, cmbPrint,
                                                      GridPrint->viewport(), GridLastMeas->viewport(),
                                                      GridUsrPad->viewport()}) {
        o->removeEventFilter(this);
        o->disconnect(this);
    }
    PageControl1->disconnect(this);
    GridPrint->OnSelectCell = nullptr;
}

void TForm1::buildWindow()
{
    resize(685, 481);

    // ---- right panel: port, device number, the four buttons
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Panel1->setFixedWidth(185);
    auto* panel = new QVBoxLayout(Panel1);
    Label4 = makeLabel(Panel1, "Label4");
    ComboBox1 = makeList(Panel1, "ComboBox1");
    Label5 = makeLabel(Panel1, "Label5");
    SpinDevice = makeSpin(Panel1, "SpinDevice", 0, 65535, 0);
    btnFindDevices = makeButton(Panel1, "btnFindDevices", 129);
    btnOpen = makeButton(Panel1, "btnOpen", 129);
    btnSave = makeButton(Panel1, "btnSave", 129);
    btnRead = makeButton(Panel1, "btnRead", 129);
    btnWrite = makeButton(Panel1, "btnWrite", 129);
    panel->addWidget(Label4);
    panel->addWidget(ComboBox1);
    panel->addWidget(Label5);
    panel->addWidget(SpinDevice);
    panel->addWidget(btnFindDevices);
    panel->addSpacing(12);
    for (QPushButton* b : {btnOpen, btnSave, btnRead, btnWrite})
        panel->addWidget(b);
    panel->addStretch(1);

    // ---- pages
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    auto addPage = [this](const char* name) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QLatin1String(name));
        PageControl1->addTab(page, QString());
        return page;
    };
    // The order of these calls is part of the logic: activePage() returns the tab index, which is
    // compared with cfg::PagePrint and its like, and SetModelClass() applies cfg::VisiblePages()
    // by the same index. A page added or moved here needs the same change there.
    TabMain = addPage("TabMain");
    TabPrint = addPage("TabPrint");
    TabExtInd = addPage("TabExtInd");
    TabLastMeas = addPage("TabLastMeas");
    TabPad = addPage("TabPad");

    // TabMain
    {
        auto* layout = new QVBoxLayout(TabMain);
        GroupBox2 = new QGroupBox(TabMain);
        GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
        layout->addWidget(GroupBox2);
        layout->addStretch(1);
        auto* g = new QVBoxLayout(GroupBox2);
        Label6 = makeLabel(GroupBox2, "Label6");
        versProg = new QLineEdit(GroupBox2);
        versProg->setObjectName(QStringLiteral("versProg"));
        versProg->setReadOnly(true);
        Label7 = makeLabel(GroupBox2, "Label7");
        IndTime = new QLineEdit(GroupBox2);
        IndTime->setObjectName(QStringLiteral("IndTime"));
        IndTime->setReadOnly(true);
        btnSetTime = makeButton(GroupBox2, "btnSetTime", 209);
        btnReadFull = makeButton(GroupBox2, "btnReadFull", 209);
        btnSaveFull = makeButton(GroupBox2, "btnSaveFull", 209);
        // Stays off until the image holds a whole snapshot, read from the device or loaded from a
        // .bin file; ShowTransferResult() switches it on.
        btnSaveFull->setEnabled(false);
        btnCompareSnapshots = makeButton(GroupBox2, "btnCompareSnapshots", 209);
        for (QWidget* w : std::initializer_list<QWidget*>{Label6, versProg, Label7, IndTime})
            g->addWidget(w);
        g->addSpacing(8);
        for (QPushButton* b : {btnSetTime, btnReadFull, btnSaveFull, btnCompareSnapshots})
            g->addWidget(b, 0, Qt::AlignLeft);
    }

    // TabPrint: the grid, the three spin edits below it and the in-cell list over column 2
    {
        auto* layout = new QVBoxLayout(TabPrint);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        GridPrint = new TColorStringGrid(TabPrint);
        GridPrint->setObjectName(QStringLiteral("GridPrint"));
        GridPrint->SetColCount(3);
        GridPrint->SetRowCount(50);
        GridPrint->SetFixedRows(1);
        GridPrint->SetFixedCols(1);
        GridPrint->SetDefaultColWidth(32);
        QFont font(QStringLiteral("Courier"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(11);
        GridPrint->setFont(font);
        GridPrint->SetEditing(true);
        GridPrint->SetColEditable(2, false);  // the parameter is chosen through cmbPrint only
        layout->addWidget(GridPrint, 1);

        Panel2 = new QFrame(TabPrint);
        Panel2->setObjectName(QStringLiteral("Panel2"));
        Panel2->setFixedHeight(42);
        auto* p = new QHBoxLayout(Panel2);
        SpinEdit1 = makeSpin(Panel2, "SpinEdit1", 1, 15, 1);
        Label1 = makeLabel(Panel2, "Label1");
        SpinEdit2 = makeSpin(Panel2, "SpinEdit2", 1, 15, 1);
        Label2 = makeLabel(Panel2, "Label2");
        SpinEdit3 = makeSpin(Panel2, "SpinEdit3", 1, 15, 1);
        Label3 = makeLabel(Panel2, "Label3");
        for (QWidget* w : std::initializer_list<QWidget*>{SpinEdit1, Label1, SpinEdit2, Label2, SpinEdit3, Label3})
            p->addWidget(w);
        p->addStretch(1);
        layout->addWidget(Panel2);

        // Kept out of the layout, since layPrintList() places it over a cell by hand and a layout
        // would move it away again. It shares the parent TabPrint with the grid, which that
        // placement counts on.
        cmbPrint = makeList(TabPrint, "cmbPrint");
        cmbPrint->hide();
    }

    // TabExtInd
    {
        auto* layout = new QVBoxLayout(TabExtInd);
        GroupBox1 = new QGroupBox(TabExtInd);
        GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
        layout->addWidget(GroupBox1);
        layout->addStretch(1);
        auto* g = new QVBoxLayout(GroupBox1);
        cmbExtInd1 = makeList(GroupBox1, "cmbExtInd1");
        cmbExtInd2 = makeList(GroupBox1, "cmbExtInd2");
        cmbExtInd3 = makeList(GroupBox1, "cmbExtInd3");
        cmbExtInd4 = makeList(GroupBox1, "cmbExtInd4");
        for (QComboBox* c : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
            g->addWidget(c);
    }

    // TabLastMeas, TabPad: read-only tables
    GridLastMeas = makeGrid(TabLastMeas, "GridLastMeas");
    GridUsrPad = makeGrid(TabPad, "GridUsrPad");
    for (TColorStringGrid* g : {GridLastMeas, GridUsrPad}) {
        g->SetColCount(6);
        g->SetFixedRows(1);
        g->SetFixedCols(1);
        g->SetOptions(g->Options() | goColSizing);
        g->SetEditing(false);
    }

    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 100);
    Gauge1->setTextVisible(true);
    Gauge1->setFixedHeight(20);
    Gauge1->hide();

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(PageControl1, 1);
    top->addWidget(Panel1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(Gauge1);

    EEP1 = new TEEP(this);
    EEP1->setObjectName(QStringLiteral("EEP1"));
    EEP1->Port = QStringLiteral("COM1");

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    connect(btnOpen, &QPushButton::clicked, this, &TForm1::btnOpenClick);
    connect(btnSave, &QPushButton::clicked, this, &TForm1::btnSaveClick);
    connect(btnRead, &QPushButton::clicked, this, &TForm1::btnReadClick);
    connect(btnWrite, &QPushButton::clicked, this, &TForm1::btnWriteClick);
    connect(btnSetTime, &QPushButton::clicked, this, &TForm1::btnSetTimeClick);
    connect(btnReadFull, &QPushButton::clicked, this, &TForm1::btnReadFullClick);
    connect(btnSaveFull, &QPushButton::clicked, this, &TForm1::btnSaveFullClick);
    connect(btnFindDevices, &QPushButton::clicked, this, &TForm1::btnFindDevicesClick);
    connect(btnCompareSnapshots, &QPushButton::clicked, this, &TForm1::btnCompareSnapshotsClick);
    // Connected after the pages are in place: adding the first tab to a QTabWidget already emits
    // currentChanged, and the handler looks at EEP1, which did not exist then.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // Only a choice of the user closes the in-cell list: the program's own selection of the
    // cell's item must not.
    connect(cmbPrint, &QComboBox::activated, this, &TForm1::cmbPrintChange);
    GridPrint->OnSelectCell = [this](TColorStringGrid*, int col, int row, bool& canSelect) {
        GridPrintSelectCell(col, row, canSelect);
    };
    for (TColorStringGrid* g : {GridPrint, GridLastMeas, GridUsrPad}) {
        g->installEventFilter(this);
        g->viewport()->installEventFilter(this);  // a scroll bar coming or going
    }
    cmbPrint->installEventFilter(this);
    // Wheel events over an open drop-down go to the list's own child widgets, which the filters
    // set above do not see. For the widgets above, eventFilter() can now run twice for one event;
    // the second run changes nothing, as FormResize() just recomputes widths and cmbPrintChange()
    // returns once the list is closed.
    qApp->installEventFilter(this);
}

void TForm1::bindDevice()
{
    EEP1->OnStartReadWrite = [this](QObject*, bool theRead) { EEP1StartReadWrite(theRead); };
    EEP1->OnProgressReadWrite = [this](QObject*) { EEP1ProgressReadWrite(); };
    // This handler can talk to the device again, through EndAccess() in ShowTransferResult(), so
    // an exception it raises is turned into a message here and does not pass into the transfer
    // code that called it.
    EEP1->OnCompleteReadWrite = [this](QObject*, bool error) {
        guarded([&] { EEP1CompleteReadWrite(error); });
    };
    EEP1->OnErrorOpenPort = [this](QObject*) { EEP1ErrorOpenPort(); };
    EEP1->OnNoAnswerDevice = [this](QObject*) { EEP1NoAnswerDevice(); };
}

// ModelClass begins at 0 so that SetModelClass(1) counts as a change. Started at 1, it would
// return at once and the window would have no captions, no items in the print and indicator lists,
// and all of its tabs visible.
void TForm1::FormCreate()
{
    // 1, 2: the page control fills the window (layout); the grids fill their pages, hidden.
    for (TColorStringGrid* g : {GridPrint, GridLastMeas, GridUsrPad})
        g->hide();
    // 3: the port list of this start; read again whenever the user opens the list, so a port
    // that appears later (a USB adapter) is offered without a restart.
    FillPortList();
    static_cast<RefreshingComboBox*>(ComboBox1)->BeforePopup = [this] { FillPortList(); };
    // 4
    ModelClass = 0;
    // 5: one row of the print grid is exactly as high as the in-cell list.
    GridPrint->SetDefaultRowHeight(cmbPrint->sizeHint().height());
    GridPrint->show();
    // 6, 7
    SetModelClass(1);
    // Called by hand because the main tab was current from the start, so selecting it emitted no
    // currentChanged.
    PageControl1Change();
    Timer1->start();
}

// Final catch for a user action: a std::exception from the body ends in a message, and steps
// already done stay done. SerialError comes first because it derives from std::exception and would
// otherwise be decoded as local 8-bit text, while its text() reads what() as UTF-8.
template <class F>
void TForm1::guarded(F&& body)
{
    try {
        body();
    } catch (const devlink::SerialError& e) {
        ShowError(e.text());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}

void TForm1::shutDownDevice()
{
    closing_ = true;
    if (Timer1)
        Timer1->stop();
    if (!EEP1)
        return;
    // Detached first, since stopping a transfer below could otherwise still report its end to the
    // window. The method may run twice; the second time EEP1 is null and it returns.
    EEP1->DetachHandlers();
    TEEP* device = EEP1;
    // Cleared before the delete, so that code reached while the device shuts down finds no device
    // rather than a half-destroyed one.
    EEP1 = nullptr;
    delete device;  // stops a running transfer and waits for its end
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A transfer running at close is stopped; nothing of it reaches the window any more.
    closing_ = true;
    if (EEP1) {
        EEP1->DetachHandlers();
        if (EEP1->Busy()) {
            EEP1->Stop();
            // Waits for the transfer by running the event loop, with user input held back so that
            // no button can act meanwhile. WaitForMoreEvents sleeps until something arrives;
            // Timer1 is stopped only after this loop, so its tick wakes it about once a second at
            // the latest.
            while (EEP1 && EEP1->Busy())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (Timer1)
        Timer1->stop();
    QWidget::closeEvent(event);
}

int TForm1::activePage() const
{
    return PageControl1->currentIndex();
}

// A view of EEP1's own buffer, not a copy: what the editors store through it is at once in the
// image that is sent or saved. EEP1 must not be null.
cfg::ImageSpan TForm1::image()
{
    return cfg::ImageSpan(EEP1->Image.data(), EEP1->Image.size());
}

// ---------------------------------------------------------------------------------------------
// Texts, pages, layout

void TForm1::SetCaptions()
{
    using namespace MyConsts;
    setWindowTitle(T(sFormCaption));
    GridPrint->SetCells(1, 0, T(sGridPrintText));
    GridPrint->SetCells(2, 0, T(sGridPrintParam));
    FillPrintList(cmbPrint);
    btnOpen->setText(T(sBtnOpen));
    btnSave->setText(T(sBtnSave));
    btnRead->setText(T(sBtnRead));
    btnWrite->setText(T(sBtnWrite));
    btnSetTime->setText(T(sBtnSetTime));
    btnReadFull->setText(T(sBtnReadFull));
    btnSaveFull->setText(T(sBtnSaveFull));
    btnFindDevices->setText(T(sBtnFindDevices));
    btnCompareSnapshots->setText(T(sBtnCompareSnapshots));
    Label1->setText(T(sLabelBlankBefore));
    Label2->setText(T(sLabelBlankAfter));
    Label3->setText(T(sLabelCopies));
    Label4->setText(T(sLabelPort));
    Label5->setText(T(sLabelDevice));
    Label6->setText(T(sLabelVersion));
    Label7->setText(T(sLabelDeviceTime));
    PageControl1->setTabText(PageControl1->indexOf(TabMain), T(sTabMain));
    PageControl1->setTabText(PageControl1->indexOf(TabPrint), T(sTabPrint));
    PageControl1->setTabText(PageControl1->indexOf(TabExtInd), T(sTabExtInd));
    PageControl1->setTabText(PageControl1->indexOf(TabLastMeas), T(sTabLastMeas));
    PageControl1->setTabText(PageControl1->indexOf(TabPad), T(sTabPad));
    GroupBox1->setTitle(T(sGroupExtInd));
    GroupBox2->setTitle(T(sGroupMain));
    for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
        FillIndicatorList(list);
    for (TColorStringGrid* g : {GridPrint, GridLastMeas, GridUsrPad}) {
        g->SetCells(0, 0, T(sGridCorner));
        for (int r = 1; r < g->RowCount(); ++r)
            g->SetCells(0, r, QString::number(r));
    }
}

// Works out the button states anew from the page and the running transfer, so it can be called at
// any time. EEP1CompleteReadWrite() uses it to take back the Write button, which
// EEP1StartReadWrite() enables whatever the page's rule says.
void TForm1::PageControl1Change()
{
    const cfg::ButtonRules rules = cfg::ButtonRulesForPage(activePage());
    btnOpen->setEnabled(rules.open);
    btnSave->setEnabled(rules.save);
    // The button that stops the running transfer stays usable on every page.
    const bool writeRuns = EEP1 && EEP1->Busy() && cfg::StoppedByWrite(EEP1->Tag);
    btnWrite->setEnabled(rules.write || writeRuns);
}

void TForm1::FormResize()
{
    for (TColorStringGrid* g : {GridLastMeas, GridUsrPad}) {
        // Equal shares less one pixel each: 600 pixels over 6 columns give 99, 594 in all, which
        // leaves a little room so that the columns fit without sideways scrolling.
        if (g->ColCount() > 0)
            g->SetDefaultColWidth(g->ClientWidth() / g->ColCount() - 1);
    }
    const int width2 = int(std::nearbyint(3.5 * GridPrint->DefaultColWidth()));  // halves to even
    GridPrint->SetColWidths(2, width2);
    // The text column takes the rest. With a client width of 480, column 0 at 32 and a default
    // column width of 32, the parameter column gets 112 and this one 480 - 32 - 112 - 2 = 334. In
    // a very narrow window the result turns negative, hence the floor of 1 below.
    const int width1 = GridPrint->ClientWidth() - GridPrint->ColWidths(0) - width2 - 2;
    GridPrint->SetColWidths(1, std::max(width1, 1));
}

// Watches without taking: each branch passes the event on, except a wheel turn over the open
// in-cell list, which is consumed and replayed on the grid.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (closing_)
        return false;
    // Shown again: a grid on a page that was not visible may have been measured without its
    // fixed column.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show)
        && (watched == GridPrint || watched == GridLastMeas || watched == GridUsrPad
            || watched == GridPrint->viewport() || watched == GridLastMeas->viewport()
            || watched == GridUsrPad->viewport())) {
        FormResize();
        return false;
    }
    if (watched == cmbPrint && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Opening its own drop-down or switching to another window is no exit.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            cmbPrintChange();
        return false;
    }
    if (event->type() == QEvent::Wheel)
        return ApplicationEvents1Message(watched, event);
    return false;
}

// The drop-down and its view are descendants of the combo box, so the search climbs the parent
// chain from whatever object got the event; a null object gives false.
bool TForm1::belongsToPrintList(QObject* object) const
{
    for (QObject* o = object; o; o = o->parent()) {
        if (o == cmbPrint)
            return true;
    }
    return false;
}

bool TForm1::ApplicationEvents1Message(QObject* watched, QEvent* event)
{
    if (closing_ || !printListOpen_ || !belongsToPrintList(watched))
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF global = wheel->globalPosition();
    cmbPrint->hidePopup();
    // Moving the focus normally sends FocusOut to the list, and eventFilter() then closes it at
    // once. The explicit call that follows covers the case that the list did not have the focus;
    // otherwise it returns without effect.
    GridPrint->setFocus(Qt::MouseFocusReason);
    cmbPrintChange();  // the exit of the list: its item goes into the cell
    QWidget* target = GridPrint->viewport();
    // A new event is built because the local position must be relative to the widget that receives
    // it. It passes the application filter too, but printListOpen_ is false by now, so it is not
    // caught again.
    QWheelEvent forwarded(target->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source());
    QCoreApplication::sendEvent(target, &forwarded);
    return true;
}

void TForm1::Timer1Timer()
{
    if (DeviceClock > 0) {
        // DeviceClock counts days, so 1/86400 is one second. Between reads the clock runs on the
        // PC alone: a late tick still adds one second, and the drift lasts until
        // RefreshDeviceClock() reads the device again. Zero means no known time, and nothing
        // ticks.
        DeviceClock += 1.0 / 86400.0;
        ShowDeviceClock(DeviceClock);
    }
}

QString TForm1::DeviceClockText(double value)
{
    const QDateTime t = eep::fromDayCount(value);
    if (!t.isValid())
        return QString();
    const QLocale locale;
    return locale.toString(t.date(), QLocale::ShortFormat) + QStringLiteral("  ")
        + locale.toString(t.time(), shortTimeFormat(locale));
}

void TForm1::ShowDeviceClock(double value)
{
    IndTime->setText(value > 0 ? DeviceClockText(value) : QString());
}

void TForm1::ShowError(const QString& text)
{
    if (closing_)
        return;
    dialogs_->showError(this, text);
}

void TForm1::FillPortList()
{
    const QString current = ComboBox1->currentText();
    QStringList names = devlink::SplitPortList(devlink::ListSerialPorts());
    // The chosen port stays chosen even when the system no longer lists it: the user sees what
    // was chosen, and using it reports the reason it cannot be opened.
    if (!current.isEmpty() && !names.contains(current, Qt::CaseInsensitive))
        names = devlink::SplitPortList(devlink::FormatPortList(names << current));
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems(names);
    // MatchFixedString ignores case, like the check above, so a chosen "com3" finds "COM3". With
    // nothing chosen before, the first port is taken; with no ports at all the index is -1 and the
    // text empty.
    const int keep = current.isEmpty() ? -1 : ComboBox1->findText(current, Qt::MatchFixedString);
    ComboBox1->setCurrentIndex(keep >= 0 ? keep : (names.isEmpty() ? -1 : 0));
}

QString TForm1::WithReason(const char* message, const QString& reason)
{
    const QString text = T(message);
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

// Must come before an exchange, since EEP1 takes port and number from its own fields and not from
// the widgets. The cast loses nothing because SpinDevice is limited to 0 to 65535.
void TForm1::SelectDevice()
{
    EEP1->DeviceNumber = std::uint16_t(SpinDevice->value());
    EEP1->Port = ComboBox1->currentText();
}

// Follows the device number in the spin box but keeps the port that SelectDevice() set. A result
// of 0 or less empties the field and keeps Timer1Timer() from counting.
void TForm1::RefreshDeviceClock()
{
    EEP1->DeviceNumber = std::uint16_t(SpinDevice->value());
    DeviceClock = EEP1->ReadDeviceClock();
    ShowDeviceClock(DeviceClock);
}

// ---------------------------------------------------------------------------------------------
// Model class

std::uint8_t TForm1::ModelClassOfType(std::uint8_t type)
{
    const cfg::Classification c = cfg::ModelClassOfType(type);
    // A side effect callers depend on: AccessFlag now belongs to the type just examined, and the
    // read and write handlers test it right after to decide on BeginAccess().
    AccessFlag = c.accessFlag;
    return std::uint8_t(c.modelClass);
}

// Puts the type into byte 2045 of a copy, so the classification sees that type together with the
// rest of the image while EEP1->Image stays unchanged.
std::uint8_t TForm1::ModelClassOfImage(std::uint8_t type)
{
    std::array<std::uint8_t, cfg::kImageSize> copy = EEP1->Image;
    copy[2045] = type;
    const cfg::Classification c = cfg::ModelClassOfImage(cfg::ImageView(copy.data(), copy.size()));
    AccessFlag = c.accessFlag;
    return std::uint8_t(c.modelClass);
}

void TForm1::SetModelClass(std::uint8_t modelClass)
{
    // The same class leaves the window as it is: page, edits, version and clock field stay. Only a
    // change resets them.
    if (modelClass == ModelClass)
        return;
    ModelClass = modelClass;
    // Class 0 is recorded but the window keeps its look. The next real class then differs from 0
    // and sets everything up again, even if it is the one shown before.
    if (modelClass == 0)
        return;
    versProg->clear();
    IndTime->clear();
    PageControl1->setCurrentWidget(TabMain);
    const auto pages = cfg::VisiblePages(modelClass);
    // Without an entry for the class, only the main page stays visible. That page was made current
    // first, so hiding others does not move the selection.
    for (int i = 0; i < cfg::kPageCount; ++i)
        PageControl1->setTabVisible(i, pages ? (*pages)[std::size_t(i)] : i == cfg::PageMain);
    if (const auto full = cfg::ReadFullEnabled(modelClass))
        btnReadFull->setEnabled(*full);
    SetCaptions();
}

void TForm1::ShowVersion()
{
    versProg->setText(cfg::VersionText(image(), AccessFlag, cfg::VersionMarkerPresent(ProgramFolder)));
}

// ---------------------------------------------------------------------------------------------
// Editors

void TForm1::ClearGrid(TColorStringGrid* grid)
{
    // Row 0 and column 0 hold headings and row numbers and are kept: 3 columns by 50 rows clear
    // from 1,1 to 2,49. A grid without body cells has nothing to clear and is skipped.
    if (grid->ColCount() > 1 && grid->RowCount() > 1)
        grid->ClearCells({1, 1, grid->ColCount() - 1, grid->RowCount() - 1});
}

void TForm1::ShowPrintTemplate()
{
    const cfg::PrintTemplate t = cfg::ShowPrintTemplate(image(), SpinEdit2->value());
    ClearGrid(GridPrint);
    for (int i = 0; i < t.rows.size() && i + 1 < GridPrint->RowCount(); ++i) {
        GridPrint->SetCells(1, i + 1, t.rows[i].text);
        GridPrint->SetCells(2, i + 1, t.rows[i].parameter);
    }
    SpinEdit1->setValue(t.blankBefore);
    SpinEdit2->setValue(t.blankAfter);
    SpinEdit3->setValue(t.copies);
}

// Builds the template from the editor into the image and returns whether that worked; callers send
// or save only on true. The type decides the parameter check.
bool TForm1::BuildPrintTemplate(std::uint8_t type)
{
    GridPrint->SetEditorMode(false);  // what is being typed belongs to the template
    cfg::PrintTemplate editor;
    for (int r = 1; r < GridPrint->RowCount(); ++r)
        editor.rows.append({GridPrint->Cells(1, r), GridPrint->Cells(2, r)});
    editor.blankBefore = SpinEdit1->value();
    editor.blankAfter = SpinEdit2->value();
    editor.copies = SpinEdit3->value();
    const cfg::PrintBuildResult result = cfg::BuildPrintTemplate(image(), editor, type);
    if (!result.ok) {
        ShowError(result.message.text);
        // Without a focusRow the message stands alone and the cursor stays. A row without a column
        // puts the cursor in the text column 1.
        if (result.focusRow > 0)
            GridPrint->SetCurrentCell(result.focusColumn > 0 ? result.focusColumn : 1, result.focusRow);
    }
    return result.ok;
}

void TForm1::ShowIndicator(QComboBox* list)
{
    cfg::ShowIndicator(list, image());
}

bool TForm1::StoreIndicator(QComboBox* list, std::uint8_t type)
{
    const cfg::UiMessage message = cfg::StoreIndicator(image(), list, type);
    if (message) {
        ShowError(message.text);
        list->setFocus();
        return false;
    }
    return true;
}

bool TForm1::ShowTable(TColorStringGrid* grid, int address)
{
    ClearGrid(grid);
    grid->hide();
    const std::optional<cfg::TableContents> table =
        cfg::ShowTable(image(), address, ModelClass, AccessFlag, QLocale());
    if (!table)
        return false;
    std::vector<QStringList> rows(table->rows.cbegin(), table->rows.cend());
    grid->SetColCount(table->columnCount);
    grid->SetRowCells(0, table->header);
    grid->SetRows(1, std::move(rows));
    grid->show();
    FormResize();
    return true;
}

bool TForm1::ExportTable(TColorStringGrid* grid, const QString& fileName)
{
    QList<QStringList> cells;
    for (int r = 0; r < grid->RowCount(); ++r)
        cells.append(grid->RowCells(r));
    return cfg::ExportTable(cells, grid->ColCount(), fileName);
}

void TForm1::GridPrintSelectCell(int ACol, int ARow, bool& CanSelect)
{
    CanSelect = true;
    if (ACol == 2 && ARow != 0)
        layPrintList(ACol, ARow);
}

void TForm1::layPrintList(int col, int row)
{
    QRect r = GridPrint->CellRect(col, row);
    if (r.isEmpty()) {
        // Out of sight: the grid scrolls it into view once it is current.
        QTimer::singleShot(0, this, [this, col, row] {
            // Everything is checked again because the user may have moved on before the retry
            // runs. A cell still out of sight is given up, as another call would post a retry
            // without end.
            if (!closing_ && GridPrint->Col() == col && GridPrint->Row() == row && !GridPrint->CellRect(col, row).isEmpty())
                layPrintList(col, row);
        });
        return;
    }
    // CellRect() is relative to the grid while the list's geometry is relative to TabPrint, so the
    // grid's position is added.
    r.translate(GridPrint->pos());
    cmbPrint->setGeometry(r.left() + 1, r.top() + 1, r.width() + 1, r.height() + 1);
    cmbPrint->setCurrentIndex(cmbPrint->findText(GridPrint->Cells(col, row), Qt::MatchExactly));
    // The cell is remembered because the grid's current cell may be another one by the time the
    // list closes.
    printListCol_ = col;
    printListRow_ = row;
    printListOpen_ = true;
    cmbPrint->show();
    cmbPrint->raise();
    // The list must have the focus: losing it is what makes eventFilter() store the choice and
    // close the list.
    cmbPrint->setFocus(Qt::OtherFocusReason);
}

void TForm1::cmbPrintChange()
{
    if (!printListOpen_ || closing_)
        return;
    // Cleared before anything else, since hide() and setFocus() take the focus from the list and
    // lead back here through FocusOut; the nested call then returns at the test above.
    printListOpen_ = false;
    GridPrint->SetCells(printListCol_, printListRow_, cmbPrint->currentText());
    cmbPrint->hide();
    if (!closing_)
        GridPrint->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Transfers

void TForm1::btnReadClick()
{
    if (closing_)
        return;
    // One button both starts and stops. During a transfer a click only stops the kinds that
    // StoppedByRead() assigns to this button; for other kinds it does nothing.
    if (EEP1->Busy()) {
        if (cfg::StoppedByRead(EEP1->Tag))
            EEP1->Stop();
        return;
    }
    guarded([&] {
        SelectDevice();
        const std::uint8_t t = EEP1->ReadDeviceType();
        SetModelClass(ModelClassOfType(t));
        if (ModelClass == 0)
            return;
        if (ModelClass == 1) {
            ShowError(T(MyConsts::sErrUnknownVersion));
            return;
        }
        if (AccessFlag && !EEP1->BeginAccess(0)) {
            ShowError(T(MyConsts::sErrAborted));
            return;
        }
        // activePage() is asked after SetModelClass(), which goes to the main page on a class
        // change. With a new class the plan is therefore that of the main page, not of the page on
        // view at the click.
        const cfg::ReadPlan plan = cfg::ReadPlanFor(ModelClass, activePage());
        if (plan.clearClockFirst) {
            DeviceClock = 0;
            ShowDeviceClock(0);
        }
        if (plan.transfer) {
            // Set before StartRead(), because the start and completion handlers choose the button
            // caption and the contents to show by this code.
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
    if (closing_)
        return;
    if (EEP1->Busy()) {
        if (cfg::StoppedByWrite(EEP1->Tag))
            EEP1->Stop();
        return;
    }
    guarded([&] {
        // The write acts on what the user sees at the click: the page and the indicator choices
        // survive the refill of a class change.
        QWidget* page = PageControl1->currentWidget();
        const int indicatorChoice[4] = {cmbExtInd1->currentIndex(), cmbExtInd2->currentIndex(),
                                        cmbExtInd3->currentIndex(), cmbExtInd4->currentIndex()};
        SelectDevice();
        const std::uint8_t t = EEP1->ReadDeviceType();
        // The class is held in c at first, unlike in btnReadClick(): a device that is unknown or
        // refused leaves ModelClass, the pages and the user's edits as they are.
        const std::uint8_t c = ModelClassOfType(t);
        if (c == 0)
            return;
        if (c == 1) {
            ShowError(T(MyConsts::sErrUnknownVersion));
            return;
        }
        if (c == 5) {
            ShowError(T(MyConsts::sErrNotSupported));
            return;
        }
        if (c != ModelClass) {
            SetModelClass(c);
            QComboBox* lists[4] = {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4};
            for (int i = 0; i < 4; ++i)
                lists[i]->setCurrentIndex(indicatorChoice[i]);
            // SetModelClass() has moved to the main page, so the page of the click is brought
            // back; the write below goes by the saved page pointer.
            PageControl1->setCurrentWidget(page);
        }
        // The code carries the access state to the end of the transfer: ShowTransferResult() calls
        // EndAccess() for OpAccessWrite, while OpWrite needs nothing more.
        EEP1->Tag = AccessFlag ? cfg::OpAccessWrite : cfg::OpWrite;
        if (AccessFlag && !EEP1->BeginAccess(0)) {
            ShowError(T(MyConsts::sErrAborted));
            return;
        }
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
}

void TForm1::EEP1ProgressReadWrite()
{
    // One step per report, whatever its size: 30 reports end at 30, and from the hundredth on the
    // gauge stays at 100.
    if (Gauge1->value() < 100)
        Gauge1->setValue(Gauge1->value() + 1);
}

// Ends a transfer, and is also called directly by btnOpenClick() after a .bin file is loaded.
// After an error, or with a class outside 2 to 5, nothing from the image is shown, but gauge,
// captions and buttons are still reset unless the window is closing.
void TForm1::EEP1CompleteReadWrite(bool Error)
{
    if (closing_)
        return;
    Gauge1->hide();
    if (Error)
        ShowError(WithReason(MyConsts::sErrAborted, EEP1->LastTransferError()));
    else if (ModelClass >= 2 && ModelClass <= 5)
        ShowTransferResult(EEP1->Tag);
    btnRead->setText(T(MyConsts::sBtnRead));
    btnWrite->setText(T(MyConsts::sBtnWrite));
    btnReadFull->setText(T(MyConsts::sBtnReadFull));
    PageControl1Change();
}

void TForm1::ShowTransferResult(int code)
{
    const bool class5 = ModelClass == 5;
    switch (code) {
    case cfg::OpFullSnapshot:
        ShowVersion();
        if (!class5) {
            ShowPrintTemplate();
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
                ShowIndicator(list);
        }
        btnSaveFull->setEnabled(true);
        // A class 2 snapshot ends before the tables: nothing of them came from the analyser.
        if (ModelClass != 2) {
            ShowTable(GridLastMeas, cfg::LastMeasTableAddress(ModelClass));
            ShowTable(GridUsrPad, cfg::NotepadTableAddress(ModelClass));
        }
        break;
    case cfg::OpVersion:
        ShowVersion();
        break;
    case cfg::OpPrintRead:
        if (!class5)
            ShowPrintTemplate();
        break;
    case cfg::OpExtIndRead:
        if (!class5) {
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
                ShowIndicator(list);
        }
        break;
    case cfg::OpLastMeasRead:
        ShowTable(GridLastMeas, cfg::LastMeasTableAddress(ModelClass));
        break;
    case cfg::OpPadRead:
        ShowTable(GridUsrPad, cfg::NotepadTableAddress(ModelClass));
        break;
    case cfg::OpAccessWrite:
        if (!EEP1->EndAccess(0))
            ShowError(T(MyConsts::sErrAborted));
        break;
    // A plain write ends here: the editors already show what was sent.
    default:
        break;
    }
}

void TForm1::EEP1ErrorOpenPort()
{
    // The system's reason (such as a missing permission) tells the user what to do about it.
    ShowError(WithReason(MyConsts::sErrOpenPort, EEP1->LastOpenError()));
}

void TForm1::EEP1NoAnswerDevice()
{
    ShowError(T(MyConsts::sErrNoAnswer));
}

// ---------------------------------------------------------------------------------------------
// Files

void TForm1::btnOpenClick()
{
    // Opening while a transfer runs would take over its operation code and captions.
    if (closing_ || EEP1->Busy())
        return;
    const int page = activePage();
    if (page == cfg::PagePrint) {
        const auto file = dialogs_->openFile(this, {T(MyConsts::sFilterPrint), QStringLiteral("*.prn"),
                                                    QStringLiteral("prn"), QString()});
        if (!file)
            return;
        // The name is tested first, so a file with another extension is not read and the image
        // keeps its contents. ReadImagePart() is asked for the template's area alone.
        if (!cfg::HasFileExtension(*file, QStringLiteral("prn"))
            || !cfg::ReadImagePart(image(), *file, cfg::kPrintStart, cfg::kPrintSize)) {
            ClearGrid(GridPrint);
            ShowError(T(MyConsts::sErrReadFile));
        } else {
            ShowPrintTemplate();
        }
    } else if (page == cfg::PageExtInd) {
        const auto file = dialogs_->openFile(this, {T(MyConsts::sFilterExtInd), QStringLiteral("*.ind"),
                                                    QStringLiteral("ind"), QString()});
        if (!file)
            return;
        if (!cfg::HasFileExtension(*file, QStringLiteral("ind"))
            || !cfg::ReadImagePart(image(), *file, cfg::kIndStart, cfg::kIndSize)) {
            ShowError(T(MyConsts::sErrReadFile));
        } else {
            for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
                ShowIndicator(list);
        }
    } else {
        const auto file = dialogs_->openFile(this, {T(MyConsts::sFilterBinary), QStringLiteral("*.bin"),
                                                    QStringLiteral("bin"), QString()});
        if (!file)
            return;
        if (!EEP1->LoadImage(*file)) {
            ShowError(T(MyConsts::sErrReadFile));
            return;
        }
        SetModelClass(ModelClassOfImage(EEP1->Image[2045]));
        // From here the file counts as a snapshot just read: with this code and no error, the
        // completion handler shows the parts that a class from 2 to 5 has and enables btnSaveFull.
        // The class had to be set before, as it decides on the tables' addresses.
        EEP1->Tag = cfg::OpFullSnapshot;
        guarded([&] { EEP1CompleteReadWrite(false); });
    }
}

void TForm1::btnSaveClick()
{
    if (closing_)
        return;
    const int page = activePage();
    if (page == cfg::PagePrint) {
        const auto file = dialogs_->saveFile(this, {T(MyConsts::sFilterPrint), QStringLiteral("*.prn"),
                                                    QStringLiteral("prn"), QString()});
        if (!file)
            return;
        // Type 255: no parameter check; only a template too long for the area can fail.
        if (!BuildPrintTemplate(255))
            return;
        if (!cfg::WriteImagePart(image(), *file, cfg::kPrintStart, cfg::kPrintSize))
            ShowError(T(MyConsts::sErrWriteFile));
    } else if (page == cfg::PageExtInd) {
        const auto file = dialogs_->saveFile(this, {T(MyConsts::sFilterExtInd), QStringLiteral("*.ind"),
                                                    QStringLiteral("ind"), QString()});
        if (!file)
            return;
        for (QComboBox* list : {cmbExtInd1, cmbExtInd2, cmbExtInd3, cmbExtInd4})
            StoreIndicator(list, 255);
        if (!cfg::WriteImagePart(image(), *file, cfg::kIndStart, cfg::kIndSize))
            ShowError(T(MyConsts::sErrWriteFile));
    } else if (page == cfg::PageLastMeas || page == cfg::PagePad) {
        const auto file = dialogs_->saveFile(this, {T(MyConsts::sFilterText), QStringLiteral("*.txt;*.csv"),
                                                    QStringLiteral("txt"), QString()});
        if (!file)
            return;
        if (!ExportTable(page == cfg::PageLastMeas ? GridLastMeas : GridUsrPad, *file))
            ShowError(T(MyConsts::sErrWriteFile));
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshot and clock

void TForm1::btnReadFullClick()
{
    if (closing_)
        return;
    if (EEP1->Busy()) {
        if (cfg::StoppedByReadFull(EEP1->Tag))
            EEP1->Stop();
        return;
    }
    guarded([&] {
        SelectDevice();
        SetModelClass(ModelClassOfType(EEP1->ReadDeviceType()));
        if (ModelClass == 0)
            return;
        // Reported but not refused, unlike in btnReadClick(): whether a range can be read for this
        // class is left to FullSnapshotRange(), and an empty range ends the action below.
        if (ModelClass == 1)
            ShowError(T(MyConsts::sErrUnknownVersion));
        if (AccessFlag && !EEP1->BeginAccess(0)) {
            ShowError(T(MyConsts::sErrAborted));
            return;
        }
        EEP1->Tag = cfg::OpFullSnapshot;
        const std::vector<std::uint16_t> range = cfg::FullSnapshotRange(ModelClass);
        if (range.empty()) {
            ShowError(T(MyConsts::sErrNotSupported));
            return;
        }
        // The clock is read first, as StartRead() only starts the transfer and the device is then
        // busy until the completion handler runs.
        RefreshDeviceClock();
        EEP1->StartRead(range);
    });
}

void TForm1::btnSaveFullClick()
{
    if (closing_)
        return;
    const QString suggested = cfg::SuggestedSnapshotName(std::uint16_t(SpinDevice->value()), Now());
    const auto file = dialogs_->saveFile(this, {T(MyConsts::sFilterBinary), QStringLiteral("*.bin"),
                                                QStringLiteral("bin"), suggested});
    if (!file)
        return;
    if (!EEP1->SaveImage(*file))
        ShowError(T(MyConsts::sErrWriteFile));
}

void TForm1::btnSetTimeClick()
{
    if (closing_ || EEP1->Busy())
        return;
    guarded([&] {
        SelectDevice();
        SetModelClass(ModelClassOfType(EEP1->ReadDeviceType()));
        // Class 2 gets a message as the only sign of success, while classes 3 to 5 show it by
        // reading the clock back into the window. Classes 0 and 1 are left alone without a message
        // from here.
        if (ModelClass == 2) {
            if (EEP1->SetDeviceClock() && !closing_)
                dialogs_->showInformation(this, QCoreApplication::applicationName(), T(MyConsts::sInfoTimeSet));
        } else if (ModelClass >= 3 && ModelClass <= 5) {
            if (EEP1->SetDeviceClock())
                RefreshDeviceClock();
        }
    });
}
