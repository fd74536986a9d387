// TForm1's widgets: their construction, layout, object names and the connections of their
// signals to the handlers. What the handlers do is in MainForm.cpp.
#include "MainForm.h"

#include "ClGrid.h"
#include "EEP.h"
#include "ManualWindow.h"
#include "MyConsts.h"
#include "ProgramVersion.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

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
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

// A group box at the top of its page, its contents in a column.
QGroupBox* makeGroup(QWidget* page, const char* name)
{
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(page);
    group->setObjectName(QLatin1String(name));
    layout->addWidget(group);
    layout->addStretch(1);
    new QVBoxLayout(group);
    return group;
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

}  // namespace

void TForm1::buildWindow()
{
    resize(685, 481);

    // ---- right panel: port, device number, the four buttons
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // 185 pixels at least; wider when a larger font or screen scale needs it for the buttons.
    Panel1->setMinimumWidth(185);
    Panel1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* panel = new QVBoxLayout(Panel1);
    Label4 = makeLabel(Panel1, "Label4");
    ComboBox1 = makeList(Panel1, "ComboBox1");
    // The box keeps the panel's width whatever port names the system has; a long name is
    // shown whole in the tooltip and in the open list (FillPortList).
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setMinimumContentsLength(12);
    Label5 = makeLabel(Panel1, "Label5");
    SpinDevice = makeSpin(Panel1, "SpinDevice", 0, 65535, 0);
    btnFindDevices = makeButton(Panel1, "btnFindDevices", 129);
    btnOpen = makeButton(Panel1, "btnOpen", 129);
    btnSave = makeButton(Panel1, "btnSave", 129);
    btnRead = makeButton(Panel1, "btnRead", 129);
    btnWrite = makeButton(Panel1, "btnWrite", 129);
    // The window has no menu: the log is reached beside the file buttons.
    btnOperationsLog = makeButton(Panel1, "btnOperationsLog", 129);
    // The captions lead to their controls (a click on a caption, and a screen reader's name).
    Label4->setBuddy(ComboBox1);
    Label5->setBuddy(SpinDevice);
    panel->addWidget(Label4);
    panel->addWidget(ComboBox1);
    panel->addWidget(Label5);
    panel->addWidget(SpinDevice);
    panel->addWidget(btnFindDevices);
    panel->addSpacing(12);
    for (QPushButton* b : {btnOpen, btnSave, btnRead, btnWrite})
        panel->addWidget(b);
    panel->addStretch(1);
    panel->addWidget(btnOperationsLog);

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
    TabMain = addPage("TabMain");
    TabPrint = addPage("TabPrint");
    TabExtInd = addPage("TabExtInd");
    TabLastMeas = addPage("TabLastMeas");
    TabPad = addPage("TabPad");

    // TabMain
    {
        GroupBox2 = makeGroup(TabMain, "GroupBox2");
        auto* g = static_cast<QVBoxLayout*>(GroupBox2->layout());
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

        cmbPrint = makeList(TabPrint, "cmbPrint");
        cmbPrint->hide();
    }

    // TabExtInd
    {
        GroupBox1 = makeGroup(TabExtInd, "GroupBox1");
        auto* g = static_cast<QVBoxLayout*>(GroupBox1->layout());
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
    Gauge1->setFormat(QStringLiteral("%p %"));  // Russian puts a blank before the percent sign
    Gauge1->setFixedHeight(20);
    Gauge1->hide();
    LineState = new QLabel(this);
    LineState->setObjectName(QStringLiteral("LineState"));
    LineState->hide();
    lblVersion = new QLabel(QString::fromUtf8(MyConsts::sProgramVersion).arg(ardvik::suiteVersion()), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setEnabled(false);  // greyed: told, not to be acted on
    OpLogState = new QLabel(this);
    OpLogState->setObjectName(QStringLiteral("OpLogState"));
    OpLogState->setStyleSheet(QStringLiteral("color: #b00000"));
    OpLogState->setWordWrap(true);
    OpLogState->hide();

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(PageControl1, 1);
    top->addWidget(Panel1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(Gauge1, 1);
    bottom->addWidget(LineState);
    bottom->addWidget(lblVersion, 0, Qt::AlignRight);
    outer->addLayout(bottom);
    outer->addWidget(OpLogState);

    EEP1 = new TEEP(this);
    EEP1->setObjectName(QStringLiteral("EEP1"));
    EEP1->Port = QStringLiteral("COM1");

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {btnOpen, &TForm1::btnOpenClick},
        {btnSave, &TForm1::btnSaveClick},
        {btnRead, &TForm1::btnReadClick},
        {btnWrite, &TForm1::btnWriteClick},
        {btnSetTime, &TForm1::btnSetTimeClick},
        {btnReadFull, &TForm1::btnReadFullClick},
        {btnSaveFull, &TForm1::btnSaveFullClick},
        {btnFindDevices, &TForm1::btnFindDevicesClick},
        {btnCompareSnapshots, &TForm1::btnCompareSnapshotsClick},
        {btnOperationsLog, &TForm1::btnOperationsLogClick},
    };
    for (const auto& [button, click] : buttons)
        connect(button, &QPushButton::clicked, this, click);
    // F1, the key every desktop program opens its manual with.
    auto* manual = new QAction(QStringLiteral("Руководство"), this);
    manual->setObjectName(QStringLiteral("actManual"));
    manual->setShortcut(QKeySequence::HelpContents);
    manual->setShortcutContext(Qt::WindowShortcut);
    addAction(manual);
    connect(manual, &QAction::triggered, this, [this] {
        if (!ardvik::ShowManual(this, programFolder_))
            dialogs_->showError(this, ardvik::ManualMissingText(programFolder_));
    });
    connect(ComboBox1, &QComboBox::currentTextChanged, ComboBox1, &QComboBox::setToolTip);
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
    // Its losing the focus, and the wheel over it or its drop-down.
    for (QWidget* w : printListWidgets())
        w->installEventFilter(this);
    // The port list is read again whenever the user opens it, so a port that appears later (a
    // USB adapter) is offered without a restart.
    static_cast<RefreshingComboBox*>(ComboBox1)->BeforePopup = [this] { FillPortList(); };
}
