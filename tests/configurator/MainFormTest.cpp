// The configurator's window against the emulator on pseudo-terminals, with every message box
// and file dialog answered through the recording seam.
#include "ClGrid.h"
#include "ConfiguratorWindow.h"
#include "DeviceClock.h"
#include "EEP.h"
#include "Emulator.h"
#include "MainForm.h"
#include "ModelClass.h"
#include "MyConsts.h"
#include "PortList.h"
#include "PrintTemplate.h"
#include "RingTable.h"
#include "ScanDialog.h"

#include <QApplication>
#include <set>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include "ServeUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

using MyConsts::T;

cfg::ImageView view(const QByteArray& bytes)
{
    return cfg::ImageView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

// Frames of one command as the emulator received them, as hex text ("01 02 ...").
QStringList framesOf(const emu::Emulator& e, int command)
{
    QStringList out;
    for (const emu::FrameRecord& f : e.frames())
        if (f.command == command)
            out << devlink::toHex(f.request);
    return out;
}

// Commands of the frames in the order they arrived.
QList<int> commandSequence(const emu::Emulator& e)
{
    QList<int> out;
    for (const emu::FrameRecord& f : e.frames())
        out << f.command;
    return out;
}

class MainFormTest : public ConfiguratorWindow {
protected:
    void readOn(QWidget* page)
    {
        window->PageControl1->setCurrentWidget(page);
        ASSERT_EQ(window->PageControl1->currentWidget(), page);
        window->btnRead->click();
        waitIdle();
    }

    // The window on this analyser, identified by a read on the main page.
    TForm1& openIdentified(const emu::Emulator& a)
    {
        TForm1& w = open(a);
        readOn(w.TabMain);
        return w;
    }

    // The window shown on the print page and active, as the user works in its in-cell list.
    void showActiveOnPrintPage()
    {
        window->PageControl1->setCurrentWidget(window->TabPrint);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(serveUntil([&] { return window->isActiveWindow(); }, 5s));
    }

    // A read started on a page and still running, with the operation that page reads.
    void beginReadOn(QWidget* page, int operation)
    {
        window->PageControl1->setCurrentWidget(page);
        window->btnRead->click();
        ASSERT_TRUE(window->EEP1->Busy());
        EXPECT_EQ(window->EEP1->Tag, operation);
    }

    QList<cfg::PrintRow> gridRows()
    {
        QList<cfg::PrintRow> rows;
        for (int r = 1; r < window->GridPrint->RowCount(); ++r)
            rows.append({window->GridPrint->Cells(1, r), window->GridPrint->Cells(2, r)});
        return rows;
    }

};

// ---------------------------------------------------------------------------------------------

TEST_F(MainFormTest, StartUpOffersOnlyTheMainPageWithItsTexts)
{
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    EXPECT_EQ(w.windowTitle(), T("Конфигуратор"));
    EXPECT_EQ(w.ModelClass, 1);
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabMain);
    EXPECT_EQ(w.PageControl1->tabText(0), T("Общие"));
    const char* tabs[] = {"Общие", "Печать", "Внеш.инд", "Измерения", "Блокнот"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.PageControl1->tabText(i), T(tabs[i]));
        EXPECT_EQ(w.PageControl1->isTabVisible(i), i == 0) << i;
    }
    EXPECT_TRUE(w.btnOpen->isEnabled());
    EXPECT_TRUE(w.btnRead->isEnabled());
    EXPECT_FALSE(w.btnSave->isEnabled());
    EXPECT_FALSE(w.btnWrite->isEnabled());
    EXPECT_FALSE(w.btnReadFull->isEnabled());
    EXPECT_FALSE(w.btnSaveFull->isEnabled());
    EXPECT_TRUE(w.versProg->text().isEmpty());
    EXPECT_TRUE(w.IndTime->text().isEmpty());
    EXPECT_TRUE(w.Gauge1->isHidden());
    // The program's own version stands at the bottom, apart from the analyser's.
    EXPECT_EQ(w.lblVersion->text(), T("Конфигуратор, версия ") + QStringLiteral(PROJECT_VERSION));
    EXPECT_FALSE(w.lblVersion->isHidden());
    EXPECT_EQ(w.btnRead->text(), T("Читать из прибора"));
    EXPECT_EQ(w.btnReadFull->text(), T("Сделать полный снимок прибора"));
    EXPECT_EQ(w.GridPrint->Cells(1, 0), T("  Текст"));
    EXPECT_EQ(w.GridPrint->Cells(2, 0), T("Параметр"));
    EXPECT_EQ(w.GridPrint->Cells(0, 0), T("№ ст"));
    EXPECT_EQ(w.GridPrint->Cells(0, 49), QStringLiteral("49"));
    EXPECT_EQ(w.cmbPrint->count(), 15);
    EXPECT_EQ(w.cmbExtInd4->count(), 12);
    EXPECT_EQ(w.cmbExtInd4->currentText(), T("Температура"));
    EXPECT_EQ(w.SpinDevice->minimum(), 0);
    EXPECT_EQ(w.SpinDevice->maximum(), 65535);
    EXPECT_EQ(w.SpinDevice->value(), 0);
    EXPECT_EQ(w.ComboBox1->currentText(), a->portPath());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // Every component carries its name.
    for (const char* name :
         {"Gauge1",     "Panel1",       "ComboBox1",  "SpinDevice",  "btnOpen",     "btnSave",     "btnRead",
          "btnWrite",   "PageControl1", "TabMain",    "TabPrint",    "TabExtInd",   "TabLastMeas", "TabPad",
          "versProg",   "IndTime",      "btnSetTime", "btnReadFull", "btnSaveFull", "GridPrint",   "Panel2",
          "SpinEdit1",  "SpinEdit2",    "SpinEdit3",  "cmbPrint",    "GroupBox1",   "GroupBox2",   "cmbExtInd1",
          "cmbExtInd4", "GridLastMeas", "GridUsrPad", "EEP1",        "Timer1",      "Label1",      "Label7"})
        EXPECT_NE(w.findChild<QObject*>(QLatin1String(name)), nullptr) << name;
}

// F1 opens the manual from any page.
TEST_F(MainFormTest, F1OpensTheManual)
{
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    showActiveOnPrintPage();
    QTest::keyClick(&w, Qt::Key_F1);
    QWidget* manual = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("ManualWindow") && top->isVisible())
                manual = top;
        return manual != nullptr;
    }, 5s));
    EXPECT_EQ(manual->windowTitle(), T("Руководство"));
    manual->close();
}

TEST_F(MainFormTest, IdentificationShowsThePagesAndPageChangesSetTheButtons)
{
    auto a = startAnalyser(11);  // class 4 with the access flag
    TForm1& w = openIdentified(*a);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.ModelClass, 4);
    EXPECT_TRUE(w.AccessFlag);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(w.PageControl1->isTabVisible(i)) << i;
    EXPECT_TRUE(w.btnReadFull->isEnabled());
    // The version text of a type with the access flag, and the analyser's clock.
    EXPECT_EQ(w.versProg->text(), cfg::VersionText(view(a->memory()), true, false));
    EXPECT_FALSE(w.versProg->text().isEmpty());
    EXPECT_FALSE(w.IndTime->text().isEmpty());
    EXPECT_GT(w.DeviceClock, 0);
    // BeginAccess(0) came before the read.
    EXPECT_EQ(framesOf(*a, devlink::CmdControl).size(), 1);

    struct Case {
        QWidget* page;
        bool save;
        bool write;
    };
    const Case cases[] = {{w.TabLastMeas, true, false},
                          {w.TabPrint, true, true},
                          {w.TabPad, true, false},
                          {w.TabExtInd, true, true},
                          {w.TabMain, false, false}};
    for (const Case& c : cases) {
        w.PageControl1->setCurrentWidget(c.page);
        EXPECT_TRUE(w.btnOpen->isEnabled()) << c.page->objectName().toStdString();
        EXPECT_TRUE(w.btnRead->isEnabled());
        EXPECT_EQ(w.btnSave->isEnabled(), c.save) << c.page->objectName().toStdString();
        EXPECT_EQ(w.btnWrite->isEnabled(), c.write) << c.page->objectName().toStdString();
    }
}

TEST_F(MainFormTest, PrintTemplateReadShowsStopAndGaugeThenTheTemplate)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    ASSERT_NO_FATAL_FAILURE(beginReadOn(w.TabPrint, cfg::OpPrintRead));
    EXPECT_EQ(w.btnRead->text(), T("Остановить"));
    EXPECT_EQ(w.btnWrite->text(), T("Записать в прибор"));
    EXPECT_FALSE(w.Gauge1->isHidden());
    EXPECT_EQ(w.Gauge1->value(), 0);
    EXPECT_EQ(w.Gauge1->text(), QStringLiteral("0 %"));
    EXPECT_EQ(w.Gauge1->palette().color(QPalette::Highlight),
              QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    // Pages may be switched while it runs.
    w.PageControl1->setCurrentWidget(w.TabLastMeas);
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_TRUE(w.Gauge1->isHidden());
    EXPECT_EQ(w.Gauge1->value(), 100);
    EXPECT_EQ(w.btnRead->text(), T("Читать из прибора"));

    const cfg::PrintTemplate expected = cfg::ShowPrintTemplate(view(a->memory()));
    EXPECT_EQ(gridRows(), expected.rows);
    EXPECT_FALSE(expected.rows.first().text.isEmpty());  // the emulator has a real template
    EXPECT_EQ(w.SpinEdit1->value(), expected.blankBefore);
    EXPECT_EQ(w.SpinEdit2->value(), expected.blankAfter);
    EXPECT_EQ(w.SpinEdit3->value(), expected.copies);
}

TEST_F(MainFormTest, TheSameButtonStopsTheReadAndOthersChangeNothing)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.GridPrint->SetCells(1, 1, QStringLiteral("before"));

    w.btnRead->click();
    ASSERT_TRUE(w.EEP1->Busy());
    // Write and snapshot buttons do not stop a read, nor start anything.
    w.btnWrite->click();
    w.btnReadFull->click();
    w.btnSetTime->click();
    w.btnOpen->click();
    EXPECT_TRUE(w.EEP1->Busy());
    EXPECT_EQ(w.EEP1->Tag, cfg::OpPrintRead);
    EXPECT_EQ(w.btnWrite->text(), T("Записать в прибор"));
    EXPECT_TRUE(dialogs.fileCalls.empty());

    w.btnRead->click();  // "Остановить"
    waitIdle();
    EXPECT_EQ(dialogs.errors, QStringList{T("Операция прервана")});
    EXPECT_EQ(w.GridPrint->Cells(1, 1), QStringLiteral("before"));
    EXPECT_EQ(w.btnRead->text(), T("Читать из прибора"));
    EXPECT_TRUE(w.Gauge1->isHidden());
    EXPECT_EQ(a->commandCount(devlink::CmdWriteLow) + a->commandCount(devlink::CmdWriteHigh), 0u);
}

TEST_F(MainFormTest, WriteDuringATableReadChangesNothing)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    ASSERT_NO_FATAL_FAILURE(beginReadOn(w.TabLastMeas, cfg::OpLastMeasRead));
    w.PageControl1->setCurrentWidget(w.TabPrint);  // btnWrite is enabled here
    ASSERT_TRUE(w.btnWrite->isEnabled());
    w.btnWrite->click();
    EXPECT_TRUE(w.EEP1->Busy());
    EXPECT_EQ(w.EEP1->Tag, cfg::OpLastMeasRead);
    EXPECT_EQ(w.btnWrite->text(), T("Записать в прибор"));
    w.btnRead->click();
    waitIdle();
    EXPECT_EQ(dialogs.errors, QStringList{T("Операция прервана")});
    EXPECT_EQ(a->commandCount(devlink::CmdWriteLow) + a->commandCount(devlink::CmdWriteHigh), 0u);
}

TEST_F(MainFormTest, WriteWithTheAccessFlagIsBracketedByControlBytes)
{
    auto a = startAnalyser(10);  // class 3 with the access flag
    TForm1& w = openIdentified(*a);
    ASSERT_EQ(w.ModelClass, 3);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.btnRead->click();
    waitIdle();
    // Edit: one line with the fat value, then the end of the receipt.
    w.GridPrint->SetCells(1, 1, T("ЖИР:"));
    w.GridPrint->SetCells(2, 1, T("<Жир>"));
    w.GridPrint->SetCells(2, 2, T("<Конец чека>"));
    w.SpinEdit1->setValue(3);
    w.SpinEdit2->setValue(2);
    w.SpinEdit3->setValue(1);
    a->clearFrames();

    w.btnWrite->click();
    ASSERT_TRUE(w.EEP1->Busy());
    EXPECT_EQ(w.EEP1->Tag, cfg::OpAccessWrite);
    EXPECT_EQ(w.btnWrite->text(), T("Остановить"));
    EXPECT_EQ(w.Gauge1->palette().color(QPalette::Highlight), QColor(Qt::red));
    // The button that stops the write stays usable on the main page.
    w.PageControl1->setCurrentWidget(w.TabMain);
    EXPECT_TRUE(w.btnWrite->isEnabled());
    w.btnRead->click();  // does not stop a write
    EXPECT_TRUE(w.EEP1->Busy());
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.btnWrite->text(), T("Записать в прибор"));
    EXPECT_FALSE(w.btnWrite->isEnabled());  // back to the rules of the main page

    QByteArray expected(devlink::kPrintArea.size(), 0);
    const char head[] = {0x01, 0x1B, 0x74, 0x11, 0x1B, 0x64, 0x03, 0x00, 0x01};
    expected.replace(0, 9, QByteArray(head, 9));
    const QByteArray text = QByteArray("\x86\x88\x90:", 4);
    const char tail[] = {0x00, 0x07, 0x0D, 0x0A, 0x1B, 0x64, 0x02, 0x1D, 0x56, 0x01, 0x00, 0x00};
    expected.replace(9, 4, text);
    expected.replace(13, 12, QByteArray(tail, 12));
    EXPECT_EQ(a->memory().mid(devlink::kPrintArea.first, devlink::kPrintArea.size()).toHex(' '), expected.toHex(' '));

    // Identification, BeginAccess (C0), 1038 writes, EndAccess (00).
    const QList<int> seq = commandSequence(*a);
    ASSERT_GE(seq.size(), devlink::kPrintArea.size() + 3);
    EXPECT_EQ(seq.first(), devlink::CmdIdentify);
    EXPECT_EQ(seq[1], devlink::CmdControl);
    EXPECT_EQ(seq.last(), devlink::CmdControl);
    // Every byte once and the verification frames that prove the stretches in step (writes of
    // bytes written before, reads of the type byte).
    EXPECT_EQ(seq.count(devlink::CmdWriteLow) + seq.count(devlink::CmdReadLow),
              devlink::kPrintArea.size() + w.EEP1->LastTransferVerifications());
    const QStringList controls = framesOf(*a, devlink::CmdControl);
    ASSERT_EQ(controls.size(), 2);
    EXPECT_TRUE(controls[0].endsWith(QStringLiteral("03 C0"))) << controls[0].toStdString();
    EXPECT_TRUE(controls[1].endsWith(QStringLiteral("03 00"))) << controls[1].toStdString();
}

TEST_F(MainFormTest, FailedBeginAccessWritesNothing)
{
    auto good = startAnalyser(10);
    auto bad = startAnalyser(10, [](emu::Options& o) { o.controlFailure = emu::ControlFailure::Begin; });
    TForm1& w = open(QStringList{good->portPath(), bad->portPath()});
    readOn(w.TabMain);
    w.PageControl1->setCurrentWidget(w.TabExtInd);
    usePort(bad->portPath());
    w.btnWrite->click();
    EXPECT_FALSE(w.EEP1->Busy());
    EXPECT_EQ(dialogs.errors, QStringList{T("Операция прервана")});
    EXPECT_EQ(bad->commandCount(devlink::CmdWriteLow), 0u);
    EXPECT_EQ(bad->commandCount(devlink::CmdControl), 1u);
}

TEST_F(MainFormTest, ParameterMissingOnOlderTypeStopsTheWrite)
{
    auto a = startAnalyser(3);  // class 3, type below 4
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabExtInd);
    w.cmbExtInd2->setCurrentIndex(6);  // "Лактоза"
    w.btnWrite->click();
    EXPECT_FALSE(w.EEP1->Busy());
    EXPECT_EQ(dialogs.errors, QStringList{T("Параметр Лактоза не существует в этой версии прибора")});
    EXPECT_EQ(a->commandCount(devlink::CmdWriteLow), 0u);
}

TEST_F(MainFormTest, IndicatorChoicesSurviveAClassChangeAtWrite)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabExtInd);
    w.cmbExtInd1->setCurrentIndex(11);
    w.cmbExtInd3->setCurrentIndex(7);
    w.ModelClass = 0;  // as after an identification that failed in between
    w.btnWrite->click();
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabExtInd);
    EXPECT_EQ(w.cmbExtInd1->currentIndex(), 11);
    EXPECT_EQ(w.cmbExtInd3->currentIndex(), 7);
    const QByteArray m = a->memory();
    EXPECT_EQ(std::uint8_t(m[devlink::kIndicatorArea.first]), 124);
    EXPECT_EQ(std::uint8_t(m[182]), 80);
    EXPECT_EQ(std::uint8_t(m[184]), 108);
    EXPECT_GE(a->commandCount(devlink::CmdWriteLow), 8u);
    EXPECT_LE(a->commandCount(devlink::CmdWriteLow), 8u + std::uint64_t(w.EEP1->LastTransferVerifications()));
}

TEST_F(MainFormTest, PortAndAnswerFailuresAreShownOnce)
{
    auto silent = startAnalyser(4, [](emu::Options& o) { o.noReply.all = true; });
    const QString missing = path(QStringLiteral("no-such-port"));
    TForm1& w = open(QStringList{silent->portPath(), missing});
    const std::uint8_t classBefore = w.ModelClass;
    w.btnRead->click();
    EXPECT_FALSE(w.EEP1->Busy());
    EXPECT_EQ(dialogs.errors, QStringList{T("Прибор не отвечает")});
    // Nothing was learnt of the analyser: the class known before stays.
    EXPECT_EQ(w.ModelClass, classBefore);

    // The message; the port by name with the system's reason; where another port is chosen.
    for (QPushButton* button : {w.btnRead, w.btnSetTime}) {
        dialogs.clear();
        usePort(missing);
        button->click();
        ASSERT_EQ(dialogs.errors.size(), 1) << button->objectName().toStdString();
        const QStringList lines = dialogs.errors.first().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << dialogs.errors.first().toStdString();
        EXPECT_EQ(lines[0], T("Ошибка открытия порта"));
        EXPECT_EQ(lines[1],
                  QStringLiteral("«") + missing
                      + QStringLiteral("»: порт не найден: устройство отключено или имя порта неверно"))
            << lines[1].toStdString();
        EXPECT_EQ(lines[2], T("Выбрать порт: список «Порт» на панели справа в окне")) << lines[2].toStdString();
        EXPECT_FALSE(w.EEP1->Busy());
    }
}

TEST_F(MainFormTest, PortGoneDuringATransferNamesTheReason)
{
    // Identification and the first reads answered, then the line hangs up.
    auto a = startAnalyser(4, [](emu::Options& o) { o.hangUpAfter = 5; });
    TForm1& w = openIdentified(*a);  // identification, then the version read
    EXPECT_TRUE(a->hungUp());
    ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join(u'|').toStdString();
    const QStringList lines = dialogs.errors.first().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << dialogs.errors.first().toStdString();
    EXPECT_EQ(lines[0],
              T("Операция прервана: порт перестал работать во время обмена, возможно, адаптер "
                "отключён от компьютера."));
    EXPECT_TRUE(lines[1].startsWith(T("Сообщение системы: "))) << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), T("Сообщение системы: ").size());
}

TEST_F(MainFormTest, PortListIsReadAgainWhenOpenedKeepingTheChoice)
{
    const QString first = path(QStringLiteral("ttyFirst"));
    const QString plugged = path(QStringLiteral("ttyPlugged"));
    TForm1& w = open(QStringList{first});
    auto offered = [&] {
        QStringList items;
        for (int i = 0; i < w.ComboBox1->count(); ++i)
            items << w.ComboBox1->itemText(i);
        return items;
    };
    ASSERT_TRUE(offered().contains(first));

    // A port that appears after start is offered at the next opening; the choice stays.
    ports = QStringList{first, plugged};
    w.ComboBox1->showPopup();
    w.ComboBox1->hidePopup();
    EXPECT_TRUE(offered().contains(plugged));
    EXPECT_EQ(w.ComboBox1->currentText(), first);

    // The chosen port vanishes: it stays chosen (and listed) until another one is chosen.
    ports = QStringList{plugged};
    w.ComboBox1->showPopup();
    w.ComboBox1->hidePopup();
    EXPECT_EQ(w.ComboBox1->currentText(), first);
    EXPECT_TRUE(offered().contains(plugged));
    usePort(plugged);
    w.ComboBox1->showPopup();
    w.ComboBox1->hidePopup();
    EXPECT_FALSE(offered().contains(first));
    EXPECT_EQ(w.ComboBox1->currentText(), plugged);
}

TEST_F(MainFormTest, PortErrorInsideACommandIsShownNotThrown)
{
    auto a = startAnalyser(4, [](emu::Options& o) { o.hangUpAfter = 0; });
    TForm1& w = open(*a);
    w.btnRead->click();
    EXPECT_FALSE(w.EEP1->Busy());
    ASSERT_EQ(dialogs.errors.size(), 1);
    // Whatever the system said, it is one box and the window goes on.
    dialogs.clear();
    w.btnSetTime->click();
    ASSERT_EQ(dialogs.errors.size(), 1);  // the line is gone
    EXPECT_TRUE(dialogs.errors.first().startsWith(T("Ошибка открытия порта\n")));
}

TEST_F(MainFormTest, Class5RefusesWritesAndKeepsThePagesShown)
{
    auto c3 = startAnalyser(3);
    auto c5 = startAnalyser(64);
    TForm1& w = open(QStringList{c3->portPath(), c5->portPath()});
    readOn(w.TabMain);
    ASSERT_EQ(w.ModelClass, 3);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    usePort(c5->portPath());
    w.btnWrite->click();
    EXPECT_EQ(dialogs.errors, QStringList{T("Версия прибора не поддерживает это действие")});
    EXPECT_EQ(w.ModelClass, 3);
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabPrint);
    EXPECT_TRUE(w.PageControl1->isTabVisible(1));
    EXPECT_EQ(c5->commandCount(devlink::CmdWriteLow) + c5->commandCount(devlink::CmdWriteHigh), 0u);
}

TEST_F(MainFormTest, Class2ReadsOnlyTheVersionAndSaysSo)
{
    auto a = startAnalyser(1);
    TForm1& w = open(*a);
    w.DeviceClock = 45000;
    w.btnRead->click();
    EXPECT_TRUE(w.EEP1->Busy());
    EXPECT_EQ(w.EEP1->Tag, cfg::OpVersion);
    EXPECT_EQ(dialogs.errors, QStringList{T("Версия прибора не поддерживает это действие")});
    EXPECT_EQ(w.DeviceClock, 0);
    EXPECT_TRUE(w.IndTime->text().isEmpty());
    waitIdle();
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(w.versProg->text(), cfg::VersionText(view(a->memory()), false, false));
    EXPECT_EQ(a->commandCount(devlink::CmdReadClock), 0u);  // no clock on class 2

    // The other pages: the message only.
    dialogs.clear();
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.btnRead->click();
    EXPECT_FALSE(w.EEP1->Busy());
    EXPECT_EQ(dialogs.errors, QStringList{T("Версия прибора не поддерживает это действие")});
}

TEST_F(MainFormTest, VersionTextFollowsTheMarkerFile)
{
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    QFile marker(path(QStringLiteral("fut")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    readOn(w.TabMain);
    const QByteArray m = a->memory();
    EXPECT_EQ(w.versProg->text(),
              QStringLiteral("mov")
                  + QString::fromLatin1(m.mid(devlink::kVersionLetters.first, devlink::kVersionLetters.size())));
}

TEST_F(MainFormTest, Class2SnapshotIsSavedWhole)
{
    auto a = startAnalyser(1);
    TForm1& w = openIdentified(*a);  // identifies the analyser, which offers the snapshot button
    ASSERT_EQ(dialogs.errors, QStringList{T("Версия прибора не поддерживает это действие")});
    dialogs.clear();
    w.btnReadFull->click();
    ASSERT_TRUE(w.EEP1->Busy());
    EXPECT_EQ(w.btnReadFull->text(), T("Остановить"));
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.btnReadFull->text(), T("Сделать полный снимок прибора"));
    ASSERT_TRUE(w.btnSaveFull->isEnabled());
    EXPECT_TRUE(w.GridLastMeas->isHidden());  // the tables lie beyond what was read

    now = [] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5)); };
    dialogs.answers.push_back(path(QStringLiteral("snap")));
    w.btnSaveFull->click();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    const auto& call = dialogs.fileCalls.front();
    EXPECT_TRUE(call.save);
    EXPECT_EQ(call.request.fileName, QStringLiteral("0_2026-3-7_9-5"));
    EXPECT_EQ(call.request.filterName, T("двоичные файлы"));
    EXPECT_EQ(call.request.pattern, QStringLiteral("*.bin"));
    EXPECT_EQ(call.request.defaultSuffix, QStringLiteral("bin"));
    QFile f(path(QStringLiteral("snap.bin")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    const int read = devlink::kSnapshotArea2.size();
    ASSERT_EQ(saved.size(), devlink::kImageSize);
    EXPECT_EQ(saved.left(read), a->memory().left(read));
    EXPECT_EQ(saved.mid(read), QByteArray(devlink::kImageSize - read, 0));
}

// A full snapshot on a line that gives one character at a time, whose noise looks like data
// (stray and surplus bytes of the nibble class, now and then): the snapshot saved is exactly the
// analyser's memory, or the window says in Russian that it failed.
TEST_F(MainFormTest, SnapshotOnANoisyPacedLineIsExactOrFailsSaying)
{
    auto a = startAnalyser(11, [](emu::Options& o) {
        o.wireTiming = true;
        o.wireBaud = 460800;  // every character still takes its time; the snapshot a few seconds
        o.noiseValues = emu::NoiseValues::Nibble;
        o.garbage.oneIn = 700;
        o.garbageBytes = 2;
        o.surplus.oneIn = 900;
        o.surplusBytes = 1;
    });
    TForm1& w = openIdentified(*a);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    w.btnReadFull->click();
    ASSERT_TRUE(w.EEP1->Busy());
    ASSERT_TRUE(serveUntil([&] { return !w.EEP1->Busy(); }, std::chrono::seconds(300)));
    EXPECT_GT(w.EEP1->LastTransferFaults(), 0) << "the noise never came";
    if (!dialogs.errors.isEmpty()) {
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors.front().startsWith(T("Операция прервана"))) << dialogs.errors.front().toStdString();
        return;
    }
    dialogs.answers.push_back(path(QStringLiteral("noisy")));
    w.btnSaveFull->click();
    QFile f(path(QStringLiteral("noisy.bin")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == a->memory()) << "a snapshot that reported success holds other bytes";
}

TEST_F(MainFormTest, SnapshotOfClass5OpensOverAClass3Analyser)
{
    auto a = startAnalyser(3);
    TForm1& w = openIdentified(*a);
    ASSERT_EQ(w.ModelClass, 3);
    const QByteArray image = emu::generateMemoryImage(64);
    QFile f(path(QStringLiteral("c5.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();

    dialogs.answers.push_back(f.fileName());
    w.btnOpen->click();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_FALSE(dialogs.fileCalls.front().save);
    EXPECT_EQ(dialogs.fileCalls.front().request.pattern, QStringLiteral("*.bin"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.ModelClass, 5);
    EXPECT_EQ(w.EEP1->Tag, cfg::OpFullSnapshot);
    const bool visible[] = {true, false, false, true, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.PageControl1->isTabVisible(i), visible[i]) << i;
    EXPECT_TRUE(w.btnSaveFull->isEnabled());
    EXPECT_EQ(w.versProg->text(), T("tarvo48"));

    const auto last = cfg::ShowTable(view(image), devlink::kLastMeasTable5.first, devlink::Class5, false, ardvik::RussianLocale());
    const auto pad = cfg::ShowTable(view(image), devlink::kNotepadTable5.first, devlink::Class5, false, ardvik::RussianLocale());
    ASSERT_TRUE(last && pad);
    EXPECT_FALSE(w.GridLastMeas->isHidden());
    EXPECT_FALSE(w.GridUsrPad->isHidden());
    EXPECT_EQ(w.GridLastMeas->RowCount(), last->rowCount());
    EXPECT_EQ(w.GridLastMeas->ColCount(), last->columnCount);
    EXPECT_EQ(w.GridLastMeas->RowCells(0), last->header);
    EXPECT_EQ(w.GridLastMeas->RowCells(1), last->rows.first());
    EXPECT_EQ(w.GridUsrPad->RowCells(pad->rowCount() - 1), pad->rows.last());

    // A file that cannot be read: the message with the file and the system's reason, the
    // pages as they were.
    dialogs.clear();
    dialogs.answers.push_back(path(QStringLiteral("missing.bin")));
    w.btnOpen->click();
    EXPECT_EQ(dialogs.errors, QStringList{T("Ошибка чтения файла\nmissing.bin: нет такого файла или каталога")})
        << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.ModelClass, 5);
}

TEST_F(MainFormTest, SetTimeShowsTheNewClockOrTheInformationBox)
{
    auto c3 = startAnalyser(10);  // class 3 with the access flag, which the clock does without
    auto c2 = startAnalyser(2);
    c3->setClock(QDateTime(QDate(2001, 1, 1), QTime(1, 1)));
    TForm1& w = open(QStringList{c3->portPath(), c2->portPath()});
    w.btnSetTime->click();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(dialogs.informations.isEmpty());
    EXPECT_EQ(w.ModelClass, 3);
    EXPECT_TRUE(w.AccessFlag);
    ASSERT_GT(w.DeviceClock, 0);
    const QDateTime shown = eep::fromDayCount(w.DeviceClock);
    EXPECT_LT(std::abs(shown.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(w.IndTime->text(), TForm1::DeviceClockText(w.DeviceClock));
    EXPECT_EQ(c3->commandCount(devlink::CmdControl), 0u);  // no access control for the clock

    usePort(c2->portPath());
    w.btnSetTime->click();
    EXPECT_EQ(dialogs.informations, QStringList{T("Время и дата установлены")});
    EXPECT_EQ(c2->commandCount(devlink::CmdSetClock), 1u);
    EXPECT_EQ(c2->commandCount(devlink::CmdReadClock), 0u);
}

TEST_F(MainFormTest, ClockAdvancesOnlyOnceItWasRead)
{
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    w.Timer1->stop();
    w.Timer1Timer();
    EXPECT_EQ(w.DeviceClock, 0);
    EXPECT_TRUE(w.IndTime->text().isEmpty());
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 59, 30));
    w.DeviceClock = eep::toDayCount(start);
    w.ShowDeviceClock(w.DeviceClock);
    const QString before = w.IndTime->text();
    for (int i = 0; i < 30; ++i)
        w.Timer1Timer();
    EXPECT_NE(w.IndTime->text(), before);
    const QLocale locale = ardvik::RussianLocale();  // whatever the system speaks
    EXPECT_TRUE(
        w.IndTime->text().startsWith(locale.toString(start.date(), QLocale::ShortFormat) + QStringLiteral("  ")));
    EXPECT_EQ(w.IndTime->text(), TForm1::DeviceClockText(eep::toDayCount(QDateTime(start.date(), QTime(11, 0)))));
    EXPECT_FALSE(w.IndTime->text().contains(QStringLiteral(":00:")));  // hours and minutes only
}

TEST_F(MainFormTest, PrintAndIndicatorFilesGoThroughTheDialogs)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.GridPrint->SetCells(1, 1, T("Проба"));
    w.GridPrint->SetCells(2, 1, T("<Лактоза>"));  // saving to a file checks no type
    w.GridPrint->SetCells(2, 2, T("<Конец чека>"));
    dialogs.answers.push_back(path(QStringLiteral("t")));
    w.btnSave->click();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_EQ(dialogs.fileCalls[0].request.filterName, T("файлы для печати"));
    EXPECT_EQ(dialogs.fileCalls[0].request.defaultSuffix, QStringLiteral("prn"));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("t.prn"))).size(), devlink::kPrintArea.size());

    w.GridPrint->SetCells(1, 1, QStringLiteral("changed"));
    dialogs.answers.push_back(path(QStringLiteral("t.prn")));
    w.btnOpen->click();
    EXPECT_EQ(w.GridPrint->Cells(1, 1), T("Проба"));
    EXPECT_EQ(w.GridPrint->Cells(2, 1), T("<Лактоза>"));

    // Another extension: the message with the file and why; the editor keeps the template.
    QFile::copy(path(QStringLiteral("t.prn")), path(QStringLiteral("t.txt")));
    dialogs.answers.push_back(path(QStringLiteral("t.txt")));
    w.btnOpen->click();
    EXPECT_EQ(dialogs.errors,
              QStringList{T("Ошибка чтения файла\nt.txt: файл не похож на шаблон печати: у него "
                            "расширение не .prn")})
        << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.GridPrint->Cells(1, 1), T("Проба"));
    EXPECT_EQ(w.GridPrint->Cells(0, 1), QStringLiteral("1"));

    // Indicators: save, change, open again.
    dialogs.clear();
    w.PageControl1->setCurrentWidget(w.TabExtInd);
    w.cmbExtInd2->setCurrentIndex(6);
    dialogs.answers.push_back(path(QStringLiteral("i")));
    w.btnSave->click();
    EXPECT_EQ(QFileInfo(path(QStringLiteral("i.ind"))).size(), 8);
    w.cmbExtInd2->setCurrentIndex(0);
    dialogs.answers.push_back(path(QStringLiteral("i.ind")));
    w.btnOpen->click();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(w.cmbExtInd2->currentText(), T("Лактоза"));
    EXPECT_EQ(dialogs.fileCalls[0].request.filterName, T("файлы внешней индикации"));
}

// A file that does not load is told with its name and why, and leaves on screen what was there:
// the template with the user's unsaved edits, the indicators, the pages of the snapshot, and the
// image that a later write would send.
TEST_F(MainFormTest, FilesThatDoNotLoadLeaveWhatIsOnScreen)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.GridPrint->SetCells(1, 1, T("Правка, ещё не сохранённая"));
    w.GridPrint->SetCells(2, 1, T("<Жир>"));
    w.SpinEdit1->setValue(4);
    w.PageControl1->setCurrentWidget(w.TabExtInd);
    w.cmbExtInd3->setCurrentIndex(5);

    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // The first 1038 bytes of a snapshot: the right size, but no template.
    const QByteArray snapshot = emu::generateMemoryImage(4);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("папка.prn"))));
    const struct {
        const char* name;
        QWidget* page;
        QString file;
        const char* message;
    } cases[] = {
        {"a .prn that is no template", w.TabPrint, write(QStringLiteral("чужой.prn"), snapshot.left(1038)),
         "Ошибка чтения файла\nчужой.prn: файл не похож на шаблон печати: в его начале нет команд принтера, с которых "
         "начинается шаблон"},
        {"a .prn cut short", w.TabPrint, write(QStringLiteral("обрезан.prn"), QByteArray(100, '\x01')),
         "Ошибка чтения файла\nобрезан.prn: файл короче шаблона печати: в нём 100 байт из 1038"},
        {"a .prn that cannot be read", w.TabPrint, path(QStringLiteral("папка.prn")),
         "Ошибка чтения файла\nпапка.prn: это каталог"},
        {"an .ind of values off the list", w.TabExtInd, write(QStringLiteral("чужой.ind"), QByteArray(8, '\xff')),
         "Ошибка чтения файла\nчужой.ind: файл не похож на файл внешней индикации: значение индикатора 1 (65535) не из "
         "списка"},
        {"a truncated .bin", w.TabMain, write(QStringLiteral("снимок.bin"), snapshot.left(1000)),
         "Ошибка чтения файла\nснимок.bin: файл не похож на снимок прибора: в нём 1000 байт, а в снимке не меньше "
         "2048"},
        {"a .bin of no analyser", w.TabPad, write(QStringLiteral("прошивка.bin"), QByteArray(4096, '\0')),
         "Ошибка чтения файла\nпрошивка.bin: файл не похож на снимок прибора: в нём нет известного анализатора"},
    };
    const auto image = w.EEP1->Image;
    const std::uint8_t modelClass = w.ModelClass;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        w.PageControl1->setCurrentWidget(c.page);
        dialogs.answers.push_back(c.file);
        w.btnOpen->click();
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].startsWith(T(c.message))) << dialogs.errors[0].toStdString();
        EXPECT_EQ(dialogs.errors[0].count(u'\n'), 1) << "the reason on the second line, and no more";
        EXPECT_EQ(w.GridPrint->Cells(1, 1), T("Правка, ещё не сохранённая"));
        EXPECT_EQ(w.GridPrint->Cells(2, 1), T("<Жир>"));
        EXPECT_EQ(w.SpinEdit1->value(), 4);
        EXPECT_EQ(w.cmbExtInd3->currentIndex(), 5);
        EXPECT_EQ(w.ModelClass, modelClass);
        EXPECT_TRUE(w.EEP1->Image == image) << "nothing of the file went into the image";
    }
}

// A file given on the command line or by the desktop opens as Open would: a snapshot shows its
// pages; a template goes to its page, shown for it even before an analyser was identified.
TEST_F(MainFormTest, AFileGivenAtStartOpensAsOpenWould)
{
    {
        auto a = startAnalyser(4);
        TForm1& w = openIdentified(*a);
        w.PageControl1->setCurrentWidget(w.TabPrint);
        w.GridPrint->SetCells(1, 1, T("Из файла"));
        dialogs.answers.push_back(path(QStringLiteral("шаблон.prn")));
        w.btnSave->click();
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    }
    QFile f(path(QStringLiteral("снимок.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(emu::generateMemoryImage(64));
    f.close();

    TForm1& w = open(QStringList{path(QStringLiteral("нет порта"))});
    ASSERT_FALSE(w.PageControl1->isTabVisible(cfg::PagePrint));
    EXPECT_TRUE(w.OpenGivenFile(path(QStringLiteral("шаблон.prn"))));
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabPrint);
    EXPECT_TRUE(w.PageControl1->isTabVisible(cfg::PagePrint));
    EXPECT_EQ(w.GridPrint->Cells(1, 1), T("Из файла"));

    EXPECT_TRUE(w.OpenGivenFile(f.fileName()));
    EXPECT_EQ(w.ModelClass, 5);
    EXPECT_TRUE(w.PageControl1->isTabVisible(cfg::PageLastMeas));
    EXPECT_FALSE(w.OpenGivenFile(path(QStringLiteral("нет такого.bin"))));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(T("Ошибка чтения файла\nнет такого.bin: ")));
    EXPECT_EQ(w.ModelClass, 5);
}

TEST_F(MainFormTest, TableReadAndExport)
{
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    w.show();
    readOn(w.TabMain);
    readOn(w.TabPad);
    ASSERT_TRUE(serveUntil([&] { return w.GridUsrPad->isVisible(); }, 5s));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    const auto pad = cfg::ShowTable(view(a->memory()), devlink::kNotepadTable.first, devlink::Class4, false, ardvik::RussianLocale());
    ASSERT_TRUE(pad.has_value());
    EXPECT_FALSE(w.GridUsrPad->isHidden());
    EXPECT_EQ(w.GridUsrPad->RowCount(), pad->rowCount());
    EXPECT_TRUE(w.GridLastMeas->isHidden());
    // The columns share the width.
    EXPECT_EQ(w.GridUsrPad->DefaultColWidth(), w.GridUsrPad->ClientWidth() / w.GridUsrPad->ColCount() - 1);

    dialogs.answers.push_back(path(QStringLiteral("pad.csv")));
    w.btnSave->click();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_EQ(dialogs.fileCalls[0].request.pattern, QStringLiteral("*.txt;*.csv"));
    QFile f(path(QStringLiteral("pad.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_TRUE(lines.first().contains(';'));
    EXPECT_EQ(lines.size() - 1, pad->rowCount());
}

// A table after a read cuts no value: every column is at least as wide as its widest cell, even
// 31 columns of class 5 in a small window, which then scrolls sideways.
TEST_F(MainFormTest, TableColumnsAreNeverNarrowerThanTheirCells)
{
    for (const int type : {4, 64}) {  // class 4, and class 5 with its 31 columns
        SCOPED_TRACE(type);
        auto a = startAnalyser(type);
        TForm1& w = open(*a);
        w.resize(640, 480);
        w.show();
        readOn(w.TabMain);
        for (QWidget* page : {w.TabLastMeas, w.TabPad}) {
            if (!w.PageControl1->isTabVisible(w.PageControl1->indexOf(page)))
                continue;
            readOn(page);
            TColorStringGrid* g = page == w.TabLastMeas ? w.GridLastMeas : w.GridUsrPad;
            ASSERT_TRUE(serveUntil([&] { return g->isVisible(); }, 5s));
            const QFontMetrics metrics(g->font());
            for (int c = 0; c < g->ColCount(); ++c) {
                int widest = 0;
                for (int r = 0; r < g->RowCount(); ++r)
                    widest = std::max(widest, metrics.horizontalAdvance(g->Cells(c, r)));
                EXPECT_GE(g->ColWidths(c), widest + 2) << "column " << c;
                EXPECT_GE(g->ColWidths(c), g->DefaultColWidth()) << "column " << c;
            }
        }
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
        window.reset();
    }
}

TEST_F(MainFormTest, WheelOverTheInCellListScrollsTheGridAndKeepsTheItem)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.show();
    ASSERT_TRUE(serveUntil([&] { return w.GridPrint->isVisible(); }, 5s));
    w.GridPrint->SetCells(2, 3, T("<Белок>"));
    w.GridPrint->SetCurrentCell(2, 3);
    // Laying the list over the cell and selecting the cell's item keeps it open.
    ASSERT_FALSE(w.cmbPrint->isHidden());
    EXPECT_EQ(w.cmbPrint->currentText(), T("<Белок>"));
    const QRect cell = w.GridPrint->CellRect(2, 3).translated(w.GridPrint->pos());
    EXPECT_EQ(w.cmbPrint->geometry(), QRect(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1));
    EXPECT_EQ(w.GridPrint->DefaultRowHeight(), w.cmbPrint->sizeHint().height());

    w.cmbPrint->setCurrentIndex(5);  // the user moved to "<СОМО>"
    QScrollBar* bar = w.GridPrint->verticalScrollBar();
    const int before = bar->value();
    const QPointF local(5, 5);
    QWheelEvent wheel(local, w.cmbPrint->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.cmbPrint, &wheel);
    EXPECT_TRUE(w.cmbPrint->isHidden());
    EXPECT_EQ(w.GridPrint->Cells(2, 3), T("<СОМО>"));
    EXPECT_EQ(w.cmbPrint->currentIndex(), 5);
    EXPECT_GT(bar->value(), before);

    // The same with the list dropped down: the wheel over its items scrolls the grid.
    w.GridPrint->SetCurrentCell(2, 6);
    ASSERT_FALSE(w.cmbPrint->isHidden());
    w.cmbPrint->showPopup();
    w.cmbPrint->setCurrentIndex(7);
    QWidget* items = w.cmbPrint->view()->viewport();
    const int before2 = bar->value();
    QWheelEvent wheel2(local, items->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(items, &wheel2);
    EXPECT_TRUE(w.cmbPrint->isHidden());
    EXPECT_FALSE(w.cmbPrint->view()->isVisible());
    EXPECT_EQ(w.GridPrint->Cells(2, 6), T("<Температура>"));
    EXPECT_GT(bar->value(), before2);

    // A choice in the list goes into the cell and closes it. Row 4 has scrolled out of sight:
    // the list follows once the grid has brought the cell back.
    w.GridPrint->SetCurrentCell(2, 4);
    ASSERT_TRUE(serveUntil([&] { return !w.cmbPrint->isHidden(); }, 5s));
    const QRect cell4 = w.GridPrint->CellRect(2, 4).translated(w.GridPrint->pos());
    EXPECT_EQ(w.cmbPrint->geometry().topLeft(), cell4.topLeft() + QPoint(1, 1));
    w.cmbPrint->setCurrentIndex(2);
    emit w.cmbPrint->activated(2);
    EXPECT_TRUE(w.cmbPrint->isHidden());
    EXPECT_EQ(w.GridPrint->Cells(2, 4), T("<Жир>"));
}

TEST_F(MainFormTest, LeavingTheInCellListPutsItsItemIntoTheCell)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    ASSERT_NO_FATAL_FAILURE(showActiveOnPrintPage());
    w.GridPrint->SetCurrentCell(2, 2);
    ASSERT_FALSE(w.cmbPrint->isHidden());
    ASSERT_TRUE(serveUntil([&] { return w.cmbPrint->hasFocus(); }, 5s));
    w.cmbPrint->setCurrentIndex(3);
    w.SpinEdit1->setFocus();  // the user went elsewhere
    EXPECT_TRUE(w.cmbPrint->isHidden());
    EXPECT_EQ(w.GridPrint->Cells(2, 2), T("<Белок>"));
}

// In a freshly started program the first click on the list's arrow opens its drop-down; the
// list stays in its cell.
TEST_F(MainFormTest, FirstClickOnTheInCellListOpensIt)
{
    TForm1& w = open(QStringList{});
    w.SetModelClass(4);
    ASSERT_NO_FATAL_FAILURE(showActiveOnPrintPage());
    w.GridPrint->SetCurrentCell(2, 1);
    ASSERT_TRUE(serveUntil([&] { return w.cmbPrint->hasFocus(); }, 5s));
    const QPoint arrow(w.cmbPrint->width() - 5, w.cmbPrint->height() / 2);
    QTest::mouseClick(w.cmbPrint, Qt::LeftButton, {}, arrow);
    serveUntil([&] { return w.cmbPrint->view()->isVisible(); }, 2s);
    EXPECT_FALSE(w.cmbPrint->isHidden());
    EXPECT_TRUE(w.cmbPrint->view()->isVisible());
    w.cmbPrint->hidePopup();
}

TEST_F(MainFormTest, ResizingSharesTheTableWidthAndWidensTheTextColumn)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.show();
    const QByteArray m = a->memory();
    std::copy(m.cbegin(), m.cend(), w.EEP1->Image.begin());
    ASSERT_TRUE(w.ShowTable(w.GridLastMeas, devlink::kLastMeasTable.first));
    for (QSize size : {QSize(900, 600), QSize(700, 500)}) {
        w.resize(size);
        w.PageControl1->setCurrentWidget(w.TabPrint);
        ASSERT_TRUE(serveUntil([&] { return w.GridPrint->isVisible(); }, 5s));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.GridPrint->ColWidths(2), 112);
        EXPECT_EQ(w.GridPrint->ColWidths(1), w.GridPrint->ClientWidth() - w.GridPrint->ColWidths(0) - 112 - 2);
        w.PageControl1->setCurrentWidget(w.TabLastMeas);
        ASSERT_TRUE(serveUntil([&] { return w.GridLastMeas->isVisible(); }, 5s));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.GridLastMeas->DefaultColWidth(), w.GridLastMeas->ClientWidth() / w.GridLastMeas->ColCount() - 1);
    }
}

TEST_F(MainFormTest, ClosingDuringATransferStopsItQuietly)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.btnReadFull->click();
    ASSERT_TRUE(w.EEP1->Busy());
    w.close();
    EXPECT_FALSE(w.EEP1->Busy());
    window.reset();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    // Destroying the window while a transfer runs ends as quietly.
    TForm1& w2 = open(*a);
    readOn(w2.TabMain);
    w2.btnReadFull->click();
    ASSERT_TRUE(w2.EEP1->Busy());
    window.reset();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
}

// Once a transfer has ended nothing can be stopped: while its end box is open no caption says
// "Остановить", and a click there starts nothing.
TEST_F(MainFormTest, ButtonsTellTheTruthWhileTheEndIsHandled)
{
    auto a = startAnalyser(4);
    TForm1& w = openIdentified(*a);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    QStringList captions;
    bool busyAfterClicks = true;
    std::uint64_t framesBefore = 0, framesAfter = 0;
    dialogs.whileErrorShown = [&] {
        captions << w.btnRead->text() << w.btnWrite->text() << w.btnReadFull->text();
        framesBefore = a->framesReceived();
        for (QPushButton* b : {w.btnRead, w.btnWrite, w.btnReadFull, w.btnSetTime})
            b->click();
        busyAfterClicks = w.EEP1->Busy();
        framesAfter = a->framesReceived();
    };
    w.btnRead->click();
    ASSERT_EQ(w.btnRead->text(), T("Остановить"));
    w.btnRead->click();  // stop: the end box follows
    waitIdle();
    dialogs.whileErrorShown = nullptr;
    ASSERT_EQ(dialogs.errors, QStringList{T("Операция прервана")});
    EXPECT_EQ(captions, (QStringList{T("Читать из прибора"), T("Записать в прибор"), T("Сделать полный снимок прибора")}));
    EXPECT_FALSE(busyAfterClicks);
    EXPECT_EQ(framesAfter, framesBefore);
}

// On a 9600-baud line a full snapshot takes minutes: within a few seconds the gauge has moved
// and the time left is on the screen, whole, at the window's default size.
TEST_F(MainFormTest, TimeLeftIsSeenSoonAtTheDefaultSize)
{
    auto a = startAnalyser(4, [](emu::Options& o) { o.wireTiming = true; });
    TForm1& w = open(*a);
    w.show();
    readOn(w.TabMain);
    w.btnReadFull->click();
    ASSERT_TRUE(w.EEP1->Busy());
    // The first estimate rests on a second of measured pace and then changes once a second.
    EXPECT_TRUE(serveUntil([&] { return !w.LineState->isHidden(); }, 2500ms));
    // The gauge moves with the bytes done, not only in the progress calls (every 348 bytes).
    const int gaugeAtFirst = w.Gauge1->value();
    EXPECT_TRUE(serveUntil([&] { return w.Gauge1->value() > gaugeAtFirst; }, 6s));
    ASSERT_TRUE(w.EEP1->Busy());
    EXPECT_TRUE(w.LineState->text().startsWith(T("Осталось "))) << w.LineState->text().toStdString();
    // Not cut off: the label is as wide as its text and lies inside the window.
    const QRect shown(w.LineState->mapTo(&w, QPoint(0, 0)), w.LineState->size());
    EXPECT_TRUE(w.rect().contains(shown));
    EXPECT_GE(w.LineState->width(), w.LineState->fontMetrics().horizontalAdvance(w.LineState->text()));
    if (const QByteArray shot = qgetenv("ARDVIK_SCREENSHOT_DIR"); !shot.isEmpty())
        w.grab().save(QDir(QString::fromLocal8Bit(shot)).filePath(QStringLiteral("time-left.png")));
    w.close();
}

// A transfer on a noisy line says beside the gauge how many repeats it needed, without a box.
TEST_F(MainFormTest, RepeatsOfANoisyLineAreShownBesideTheGauge)
{
    // Two garbled replies in the first read of the print template, none after it.
    auto a = startAnalyser(4, [](emu::Options& o) { o.garbage.ranges = {{100, 100}, {600, 600}}; });
    TForm1& w = openIdentified(*a);
    auto memoryReads = [&] { return a->commandCount(devlink::CmdReadLow) + a->commandCount(devlink::CmdReadHigh); };
    const auto before = memoryReads();
    ASSERT_LT(a->framesReceived(), 100u);
    w.PageControl1->setCurrentWidget(w.TabPrint);
    w.btnRead->click();
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    // Every memory frame beyond the 1038 bytes of the template and the verification reads is a
    // repeat.
    const auto memoryFrames = memoryReads() - before - std::uint64_t(w.EEP1->LastTransferVerifications());
    ASSERT_GT(memoryFrames, 1038u);
    EXPECT_FALSE(w.LineState->isHidden());
    // Two faults of the line, and the exchanges they cost.
    EXPECT_EQ(w.LineState->text(),
              T("Связь неустойчива: сбоев %1, повторено обменов %2").arg(2).arg(memoryFrames - 1038));
    // A clean transfer clears it.
    w.btnRead->click();
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_TRUE(w.LineState->isHidden());
}

// A failed identification says what happened and keeps the class known before, so the next
// click reads the page shown, not the main page of a seemingly new class.
TEST_F(MainFormTest, ReadAfterAFailedIdentificationReadsThePageShown)
{
    // The frames of reading the main page and the print page, counted on a clean line first.
    std::uint64_t prepared = 0;
    {
        auto clean = startAnalyser(4);
        TForm1& w = open(*clean);
        readOn(w.TabMain);
        readOn(w.TabPrint);
        prepared = clean->framesReceived();
        window.reset();
    }
    // Then the next identification meets a wrong echo, and its three repeats too.
    auto a = startAnalyser(4, [&](emu::Options& o) { o.wrongEcho.ranges = {{prepared + 1, prepared + 4}}; });
    TForm1& w = openIdentified(*a);
    readOn(w.TabPrint);
    ASSERT_EQ(a->framesReceived(), prepared);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    const std::uint8_t modelClass = w.ModelClass;
    w.btnRead->click();
    waitIdle();
    EXPECT_EQ(a->framesReceived(), prepared + 4);
    EXPECT_EQ(dialogs.errors,
              QStringList{T("Операция прервана: ответы прибора искажены. Проверьте кабель и помехи на линии.")});
    EXPECT_EQ(w.ModelClass, modelClass);
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabPrint);
    dialogs.clear();
    const auto readsBefore = a->commandCount(devlink::CmdReadLow) + a->commandCount(devlink::CmdReadHigh);
    w.btnRead->click();
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_EQ(a->commandCount(devlink::CmdReadLow) + a->commandCount(devlink::CmdReadHigh) - readsBefore,
              1038u + std::uint64_t(w.EEP1->LastTransferVerifications()));
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TabPrint);
}

// The search dialog opened from the window: its choice becomes the window's device number.
TEST(ScanDialogWindow, TheWindowsButtonSetsTheDeviceNumberToTheChosenAnalyser)
{
    // Generous, so that a loaded machine cannot make an analyser look silent.
    constexpr int kTestScanTimeoutMs = 400;
    emu::Options o;
    o.deviceNumber = 3;
    o.typeByte = 11;
    o.moreAnalysers = {{7, 3, {}}};
    emu::Emulator e(o);
    ASSERT_TRUE(e.start());
    RecordingDialogs dialogs;
    TForm1 w({.dialogs = &dialogs, .listPorts = [&] { return devlink::FormatPortList({e.portPath()}); }});
    w.ComboBox1->setCurrentIndex(w.ComboBox1->findText(e.portPath()));
    ASSERT_EQ(w.ComboBox1->currentText(), e.portPath());
    EXPECT_EQ(w.btnFindDevices->text(), QStringLiteral("Найти приборы"));
    EXPECT_EQ(w.btnCompareSnapshots->text(), QStringLiteral("Сравнить снимки"));

    bool driven = false;
    QTimer::singleShot(0, &w, [&] {
        auto* d = w.findChild<cfg::ScanDialog*>();
        ASSERT_NE(d, nullptr);
        d->timeoutMs = kTestScanTimeoutMs;
        d->spinTo->setValue(10);
        d->btnScan->click();
        ASSERT_TRUE(serveUntil([&] { return !d->scanning(); }));
        ASSERT_EQ(d->listFound->count(), 2);
        d->listFound->setCurrentRow(1);
        d->btnChoose->click();
        driven = true;
    });
    w.btnFindDevices->click();
    EXPECT_TRUE(driven);
    EXPECT_EQ(w.SpinDevice->value(), 7);
}

// Whatever fails at whatever step of a button, the window ends idle: the idle captions, no
// transfer, the gauge hidden, the page's buttons, and a Russian message. Each step is hit by a
// hang-up of the line and by an analyser that stops answering there.
class FailingStepTest : public MainFormTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailingStepTest, LeavesTheWindowIdle)
{
    const std::string button = GetParam();
    const bool onPrintPage = button == "btnRead" || button == "btnWrite";
    // The window as the user has it before the click: a class 3 analyser with the access flag,
    // identified (but for the clock); for a read or write the print page, with the analyser's
    // template in it.
    auto prepare = [&](emu::Emulator& a) -> TForm1& {
        TForm1& w = open(a);
        if (onPrintPage) {
            readOn(w.TabMain);
            readOn(w.TabPrint);
        } else if (button == "btnReadFull") {
            readOn(w.TabMain);  // the snapshot button is offered once the analyser is known
        }
        dialogs.clear();
        return w;
    };
    auto click = [&](TForm1& w) {
        QPushButton* b = button == "btnRead" ? w.btnRead
            : button == "btnWrite"           ? w.btnWrite
            : button == "btnReadFull"        ? w.btnReadFull
                                             : w.btnSetTime;
        b->click();
        waitIdle();
    };

    // The steps: the first frame of each command in a clean run (the third of a transfer, so
    // that the analyser has answered in it), and the last frame, with their commands.
    std::vector<std::uint64_t> steps;
    std::vector<int> stepCommands;
    {
        auto a = startAnalyser(10);
        TForm1& w = prepare(*a);
        const std::uint64_t before = a->framesReceived();
        a->clearFrames();  // the frames of this click alone
        click(w);
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
        const QList<int> seq = commandSequence(*a);
        ASSERT_FALSE(seq.isEmpty());
        std::set<int> memorySeen;
        for (int i = 0; i < seq.size(); ++i) {
            if (i > 0 && seq[i] == seq[i - 1])
                continue;
            const bool memory = seq[i] == devlink::CmdWriteLow || seq[i] == devlink::CmdWriteHigh
                || seq[i] == devlink::CmdReadLow || seq[i] == devlink::CmdReadHigh;
            // A transfer's verification reads of the type byte come between its other frames:
            // each memory command is a step where it first comes.
            if (memory && !memorySeen.insert(seq[i]).second)
                continue;
            steps.push_back(before + std::uint64_t(i) + (memory ? 3 : 1));
            stepCommands.push_back(seq[i]);
        }
        steps.push_back(before + std::uint64_t(seq.size()));
        stepCommands.push_back(seq.last());
        window.reset();
    }

    enum class Failure { HangUp, Silence, WrongEcho, StrayBytes };
    const char* failureNames[] = {": hang-up at frame ", ": silence from frame ", ": wrong echo from frame ",
                                  ": stray bytes ahead of every reply from frame "};
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::uint64_t step = steps[k];
        for (const Failure failure : {Failure::HangUp, Failure::Silence, Failure::WrongEcho, Failure::StrayBytes}) {
            // A memory read reply carries no echo to be wrong.
            if (failure == Failure::WrongEcho
                && (stepCommands[k] == devlink::CmdReadLow || stepCommands[k] == devlink::CmdReadHigh))
                continue;
            SCOPED_TRACE(button + failureNames[int(failure)] + std::to_string(step));
            auto a = startAnalyser(10, [&](emu::Options& o) {
                switch (failure) {
                case Failure::HangUp: o.hangUpAfter = int(step - 1); break;
                case Failure::Silence: o.noReply.ranges = {{step, 0}}; break;
                case Failure::WrongEcho: o.wrongEcho.ranges = {{step, 0}}; break;
                case Failure::StrayBytes: o.garbage.ranges = {{step, 0}}; break;
                }
            });
            TForm1& w = prepare(*a);
            click(w);
            EXPECT_FALSE(w.EEP1->Busy());
            EXPECT_TRUE(w.Gauge1->isHidden());
            EXPECT_EQ(w.btnRead->text(), T("Читать из прибора"));
            EXPECT_EQ(w.btnWrite->text(), T("Записать в прибор"));
            EXPECT_EQ(w.btnReadFull->text(), T("Сделать полный снимок прибора"));
            // The print page lets the user write again; the main page does not.
            EXPECT_EQ(w.btnWrite->isEnabled(), w.PageControl1->currentWidget() == w.TabPrint);
            ASSERT_FALSE(dialogs.errors.isEmpty());
            for (const QString& e : dialogs.errors) {
                static const QRegularExpression russian(QStringLiteral("^[А-Яа-яЁё]"));
                EXPECT_TRUE(russian.match(e).hasMatch()) << e.toStdString();
                EXPECT_FALSE(e.contains(QStringLiteral("read:")) || e.contains(QStringLiteral("write:")))
                    << e.toStdString();
            }
            window.reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, FailingStepTest,
                         ::testing::Values("btnRead", "btnWrite", "btnReadFull", "btnSetTime"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
