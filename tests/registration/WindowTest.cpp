// The register's window: start-up and close with the settings file, the grid and the View
// menu, the port menu and the polling button, and result capture against the emulated
// Tarvo-2 analyser on a pseudo-terminal.

#include "ClGrid.h"
#include "DeviceFrame.h"
#include "Emulator.h"
#include "IniPlus.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"
#include "numedit.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStringEncoder>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo;
using namespace wintest;

namespace {

// Passed by startEmulator to both emulatorOptions and connectTo, so the two ends agree on the
// number. 300 does not fit in one byte.
constexpr std::uint16_t kDevice = 300;

// Fixture for tests that call open, then startEmulator if they poll, then trigger actOpr and wait
// with serveUntil. The order matters: startEmulator hooks form->OpTarvo1, so the form must exist
// by then.
class WindowTest : public Tarvo2Window {
protected:
    // An empty argument leaves the folder that options() chose. A test that needs another locale
    // or port list sets the member before calling this.
    void open(const QString& program = {}, const QString& user = {})
    {
        TForm1Options o = options();
        if (!program.isEmpty())
            o.programDir = program;
        if (!user.isEmpty())
            o.userConfigDir = user;
        o.reconnectIntervalMs = 200;
        o.locale = locale;
        // Captures the fixture, not the text: a test that assigns ports later changes what the
        // open window gets at its next listing.
        o.listPorts = [this] { return ports; };
        Tarvo2Window::open(o);
    }

    // Counts the polling cycles and notes (cycle, command) of every accepted exchange.
    void watchPolling()
    {
        // The window's own handler is kept and called from the new one, so counting does not
        // replace its work. The count goes up first, which gives exchanges made in the first cycle
        // the number 1. A second call on the same form would wrap the wrapper and count twice.
        auto getNumber = form->OpTarvo1->OnGetNumber;
        form->OpTarvo1->OnGetNumber = [this, getNumber](QObject* s) {
            ++cycles;
            getNumber(s);
        };
        // The pair is stored before the window's handler runs, so PollCommand is still the command
        // this result answers.
        auto putResult = form->OpTarvo1->OnPutResult;
        form->OpTarvo1->OnPutResult = [this, putResult](QObject* s) {
            exchanges.push_back({cycles, form->OpTarvo1->PollCommand});
            putResult(s);
        };
    }

    // The record is set before the window connects, so the first request already finds it.
    // turnaroundMs delays the replies, which lets a test act while one is outstanding. The hooks
    // go on last, before any test triggers polling.
    void startEmulator(const QByteArray& record, int turnaroundMs = 0)
    {
        emu::Options o = emulatorOptions(kDevice);
        o.turnaroundMs = turnaroundMs;
        Tarvo2Window::startEmulator(o);
        emulator->setTarvoRecord(record);
        connectTo(kDevice);
        watchPolling();
    }

    void stopPolling()
    {
        // The action is a toggle: triggered while idle it would start a run instead of ending one.
        if (form->OpTarvo1->Running())
            form->actOpr->trigger();
        // Triggering only asks for the stop; the run ends later, while events are served. A failed
        // ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE(serveUntil([this] { return !form->OpTarvo1->Running(); }));
    }

    // Copied into the options by open, so a change takes effect with the next window, not the
    // current one.
    QLocale locale{QLocale::Russian, QLocale::Russia};
    QString ports = QStringLiteral("COM1,COM3");
    // Tests that open several windows in turn must reset this and exchanges themselves; open does
    // not.
    int cycles = 0;
    // Pairs of cycle number and command: {1, 6}, {1, 9} means that both commands were answered
    // within the first cycle.
    std::vector<std::pair<int, int>> exchanges;
};

}  // namespace

// Pins down the defaults seen by a new user: the settings file, named widgets and actions,
// headers, visible columns and port menu.
TEST_F(WindowTest, FirstStartInAnEmptyFolder)
{
    open();
    // The file is there as soon as the window is open, before any close.
    EXPECT_EQ(readAll(settingsFile()), DefaultSettingsBytes());
    EXPECT_EQ(form->windowTitle(), kTitle + QStringLiteral("(Новый.txt)"));

    for (const char* name : {"MainGrid", "NumberEdit1", "ToolBar1"})
        EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : {"actNew", "actOpenFile", "actSave", "actSaveAs", "actPrint", "actOpr", "mnManual", "mnAbout"})
        EXPECT_NE(form->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : {"MenuPort", "mnView", "mnFile"})
        EXPECT_NE(form->findChild<QMenu*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(form->findChild<TOpTarvo*>("OpTarvo1"), nullptr);

    TColorStringGrid* grid = form->MainGrid;
    const char16_t* headers[] = {u"№ с", u"Проба", u"Дата", u"Время", u"Градуировка"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid->Cells(i, 0), QString::fromUtf16(headers[i]));
    EXPECT_EQ(grid->Cells(5, 0), QStringLiteral("Темпер.,°С"));
    // The header row and one empty row, already numbered 1, that waits for the first result.
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Cells(0, 1), QStringLiteral("1"));

    // The 27 column items; the chart in the menu bar, before the manual and the program's
    // information.
    const QList<QAction*> items = form->mnView->actions();
    // One item for each of the columns 5 to 31, in order: item i belongs to column i + 5, so
    // items[3] below is column 8.
    ASSERT_EQ(items.size(), 27);
    const QList<QAction*> bar = form->menuBar()->actions();
    const qsizetype chartAt = bar.indexOf(form->actChart);
    ASSERT_GE(chartAt, 0);
    EXPECT_EQ(bar.value(chartAt + 1), form->mnManual);
    EXPECT_EQ(bar.value(chartAt + 2), form->mnAbout);
    EXPECT_EQ(form->actChart->text(), QStringLiteral("График…"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Экстр.сахар,%"));
    std::array<bool, kColumnCount> shown{};
    for (int i = 0; i < kColumnCount; ++i) {
        // Columns 0 to 4 have no menu item and are shown; of the others the defaults show 5, 6, 7
        // and 9. Column 8 is the gap, so its item is unchecked.
        const bool expected = i <= 7 || i == 9;
        shown[std::size_t(i)] = expected;
        EXPECT_EQ(grid->ColWidths(i) > 0, expected) << "column " << i;
        if (i >= 5)
            EXPECT_EQ(items[i - 5]->isChecked(), expected) << "item of column " << i;
    }
    // The expected widths are worked out from the visibility just checked, the grid's client width
    // and the header widths, not written as pixels, so the test does not depend on the font or
    // window size.
    const auto widths = LayoutColumnWidths(shown, grid->ClientWidth(), form->HeaderWidths());
    for (int i = 0; i < kColumnCount; ++i)
        EXPECT_EQ(grid->ColWidths(i), widths[std::size_t(i)]) << "column " << i;

    // Ports: the saved COM1 is checked; polling is idle.
    const QList<QAction*> portItems = form->MenuPort->actions();
    ASSERT_EQ(portItems.size(), 2);
    EXPECT_EQ(portItems[0]->text(), QStringLiteral("COM1"));
    EXPECT_TRUE(portItems[0]->isChecked());
    EXPECT_FALSE(portItems[1]->isChecked());
    // Image 4 is the idle look of the polling button; 5 is the look during a run.
    EXPECT_EQ(form->OprImageIndex(), 4);
    EXPECT_EQ(form->actOpr->toolTip(), QStringLiteral("Включить опрос"));
    EXPECT_EQ(form->NumberEdit1->toolTip(), QStringLiteral("Номер прибора"));
    EXPECT_EQ(form->mnView->title(), QStringLiteral("Показатели"));
    EXPECT_EQ(form->btnOpr->menu(), form->MenuPort);

    // Closing without an edit asks nothing and writes back what was read.
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(readAll(settingsFile()), DefaultSettingsBytes());
}

// F1 opens the manual, not the About window.
TEST_F(WindowTest, F1OpensTheManual)
{
    open();
    form->show();
    form->activateWindow();
    // Qt delivers a shortcut only in the active window, so the key press has to wait until
    // activation has really happened.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(serveUntil([&] { return form->isActiveWindow(); }, std::chrono::seconds(5)));
    QTest::keyClick(form.get(), Qt::Key_F1);
    QWidget* manual = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        // The manual is a top-level window of its own, so it is looked for by object name among
        // the application's windows, not among the form's children.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("ManualWindow") && w->isVisible())
                manual = w;
        return manual != nullptr;
    }, std::chrono::seconds(5)));
    EXPECT_EQ(manual->windowTitle(), QStringLiteral("Руководство"));
    EXPECT_EQ(form->mnManual->text(), QStringLiteral("Руководство"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
    manual->close();
}

// Changes the default file by hand, checks what the window makes of it, then changes settings in
// the window and compares the file written at close.
TEST_F(WindowTest, SettingsReadAtStartAndWrittenAtClose)
{
    QByteArray file = DefaultSettingsBytes();
    // The blanks after the name are dropped in the header but must survive in the file, which the
    // comparison of the [Columns] section checks.
    file.replace(cp1251(QStringLiteral("1=Проба\r\n")), cp1251(QStringLiteral("1=Образец   \r\n")));
    file.replace("\r\n8=0\r\n", "\r\n8=1\r\n");
    file.replace("COM=COM1", "COM=com3");
    // 70000 is above 65535, the largest 16-bit number.
    file.replace("DeviceNumber=0", "DeviceNumber=70000");
    writeAll(settingsFile(), file);

    open();
    EXPECT_EQ(form->MainGrid->Cells(1, 0), QStringLiteral("Образец"));
    EXPECT_GT(form->MainGrid->ColWidths(8), 0);
    EXPECT_TRUE(form->mnView->actions()[3]->isChecked());
    EXPECT_EQ(form->NumberEdit1->Value(), 0);  // 70000 is no device number
    EXPECT_EQ(form->OpTarvo1->Port, QStringLiteral("com3"));
    for (QAction* item : form->MenuPort->actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();  // names compare with case

    // Hiding column 9 widens the others at once; the port is chosen from the menu.
    const int before = form->MainGrid->ColWidths(5);
    // Item 4 is column 9. It is triggered three times in all: hidden, shown again, hidden, so the
    // file must end up with 9=0.
    form->mnView->actions()[4]->trigger();
    EXPECT_EQ(form->MainGrid->ColWidths(9), -1);
    EXPECT_GT(form->MainGrid->ColWidths(5), before);
    form->mnView->actions()[4]->trigger();
    // Compared with the width column 5 had at the start: columns 5 and 9 are equally wide in this
    // layout, and showing the column again restores it.
    EXPECT_EQ(form->MainGrid->ColWidths(9), before);
    form->mnView->actions()[4]->trigger();
    form->MenuPort->actions()[1]->trigger();
    EXPECT_EQ(form->OpTarvo1->Port, QStringLiteral("COM3"));
    form->NumberEdit1->SetValue(513);

    ASSERT_TRUE(form->close());
    EXPECT_TRUE(dialogs.questions.empty());
    const QByteArray out = readAll(settingsFile());
    // Both offsets are taken in the file as prepared. The written file needs its own start,
    // because the [Config] section before it has changed length; only the section's length, c1 -
    // c0, carries over.
    const qsizetype c0 = file.indexOf("[Columns]"), c1 = file.indexOf("[View]");
    EXPECT_EQ(out.mid(out.indexOf("[Columns]"), c1 - c0), file.mid(c0, c1 - c0));  // trailing blanks and all
    QByteArray view = "[View]\r\n";
    // Expected state: 5, 6 and 7 from the defaults, 8 from the edited file, and 9 now off because
    // of the last trigger.
    for (int i = 5; i < 32; ++i)
        view += QByteArray::number(i) + '=' + (i <= 8 ? '1' : '0') + "\r\n";
    EXPECT_TRUE(out.endsWith(view)) << out.right(200).constData();
    EXPECT_TRUE(
        out.startsWith(cp1251(QStringLiteral("[Config]\r\nCOM=COM3\r\nFileName=Новый.txt\r\nDeviceNumber=513\r\n"))));
}

// A second Tarvo2 started by mistake on the same settings file: the first window takes another
// journal and closes, then the second closes. The first one's journal name stays; the second
// writes only what it changed itself (its own journal, taken because the first held the stored
// one, is none of the user's doing).
TEST_F(WindowTest, TwoWindowsOnOneSettingsFileKeepEachOthersChanges)
{
    // The journal the first window saves under; its name has to outlast the second window's close.
    const QString journal = dir.filePath(QStringLiteral("Смена 2.txt"));
    struct Case {
        const char* name;
        std::function<void(TForm1&)> second;  // what the second window changes
        QString port;
        bool column9;
    };
    // Each row gives one action in the second window and the port and column 9 state the file must
    // then hold. Index 1 of the port menu is COM3; index 4 of the View menu is column 9.
    const std::vector<Case> cases = {
        {"the second changes nothing", [](TForm1&) {}, QStringLiteral("COM1"), true},
        {"the second changes the port", [](TForm1& w) { w.MenuPort->actions()[1]->trigger(); }, QStringLiteral("COM3"),
         true},
        {"the second hides a column", [](TForm1& w) { w.mnView->actions()[4]->trigger(); }, QStringLiteral("COM1"),
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from the default settings and without the journal, so nothing saved by
        // the case before can decide the result.
        writeAll(settingsFile(), DefaultSettingsBytes());
        QFile::remove(journal);
        dialogs.errors.clear();
        open();
        // The fixture holds a single form, so the second window is built here directly, with the
        // same locale and port list.
        TForm1Options o = options();
        o.locale = locale;
        o.listPorts = [this] { return ports; };
        auto second = std::make_unique<TForm1>(o);
        second->show();
        ASSERT_EQ(dialogs.errors.size(), 1u) << "the second window says it took a journal of its own";
        EXPECT_NE(second->windowTitle(), form->windowTitle());

        dialogs.saveNames = {journal};
        form->actSaveAs->trigger();
        ASSERT_EQ(form->windowTitle(), kTitle + QLatin1Char('(') + journal + QLatin1Char(')'));
        ASSERT_TRUE(form->close());
        // The first window is closed and destroyed before the second acts, so the second writes
        // last. If it wrote back all it had read at its start, the new journal name would be lost
        // here.
        form.reset();
        k.second(*second);
        ASSERT_TRUE(second->close());
        second.reset();

        const TIniPlus ini(settingsFile());
        // The fallback "?" differs from the expected name and ports, so a missing key fails the
        // comparison.
        EXPECT_EQ(ini.ReadString("Config", "FileName", "?").toStdString(), journal.toStdString());
        EXPECT_EQ(ini.ReadString("Config", "COM", "?").toStdString(), k.port.toStdString());
        EXPECT_EQ(ini.ReadBool("View", "9", false), k.column9);
        // The next start takes the first window's journal.
        open();
        EXPECT_EQ(form->windowTitle().toStdString(),
                  (kTitle + QLatin1Char('(') + journal + QLatin1Char(')')).toStdString());
        ASSERT_TRUE(form->close());
        form.reset();
    }
}

TEST_F(WindowTest, StartsAndClosesWhenNoSettingsFileCanBeWritten)
{
    // A regular file stands where the folders should be, so nothing can be created below it.
    // Unlike missing permissions, this also holds for an administrator.
    const QString plain = dir.filePath("plainfile");
    writeAll(plain, "x");
    open(plain, plain + "/user");
    EXPECT_FALSE(form->SettingsWritable());
    EXPECT_EQ(form->windowTitle(), kTitle + QStringLiteral("(Новый.txt)"));
    EXPECT_EQ(form->mnView->actions().size(), 27);  // the 27 columns
    EXPECT_TRUE(form->close());
}

TEST_F(WindowTest, OnlyTheSampleColumnIsEditedAndCloseAsks)
{
    open();
    // Column 2 gives no editor, and the refused attempt must not mark the journal as changed
    // either.
    EXPECT_EQ(openEditor(2, 1), nullptr);
    EXPECT_FALSE(form->MainGrid->EditorMode());
    EXPECT_FALSE(form->JournalModified());

    QLineEdit* editor = openEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(form->JournalModified());                // the start of an edit sets the flag
    editor->setText(QStringLiteral("Образец\t7\r\nb"));  // as pasted
    // Each control character becomes one blank: the tab gives one, the CR and LF two, hence the
    // double blank before b. In the saved journal tabs part the fields and CR LF ends a row, so
    // left in the text they would split the record.
    form->CommitGridEdit();
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("Образец 7  b"));

    dialogs.answers = {TDialogs::Answer::Cancel};
    EXPECT_FALSE(form->close());
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Данные были изменены"));
    EXPECT_EQ(dialogs.questions[0].text, QStringLiteral("Сохранить данные?"));
    EXPECT_TRUE(dialogs.questions[0].cancel);
    EXPECT_TRUE(form->isVisible());

    // No closes the window and drops the edit, so no journal file may appear.
    dialogs.answers = {TDialogs::Answer::No};
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(QFile::exists(QDir(programDir()).filePath("Новый.txt")));
}

TEST_F(WindowTest, PortThatCannotBeOpened)
{
    open();
    form->OpTarvo1->Port = dir.filePath("no-such-tty");
    int imageDuringBox = -1;
    // Samples the button while the message is up: it still has the running look, 5, and returns to
    // 4 once the run has ended.
    dialogs.onError = [&] { imageDuringBox = form->OprImageIndex(); };
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return !form->OpTarvo1->Running(); }));
    // The message; the port by name with the system's reason; where another port is chosen.
    ASSERT_EQ(dialogs.errors.size(), 1);
    const QStringList lines = dialogs.errors.first().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << dialogs.errors.first().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Ошибка открытия порта"));
    EXPECT_EQ(lines[1],
              QStringLiteral("«") + dir.filePath("no-such-tty")
                  + QStringLiteral("»: порт не найден: устройство отключено или имя порта неверно"))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2],
              QStringLiteral("Выбрать порт: стрелка справа от кнопки «Включить опрос» на панели "
                             "инструментов, в её списке — порт"));
    EXPECT_EQ(imageDuringBox, 5);
    EXPECT_EQ(form->OprImageIndex(), 4);
    EXPECT_EQ(form->actOpr->toolTip(), QStringLiteral("Включить опрос"));
    EXPECT_TRUE(form->NumberEdit1->isEnabled());
}

// Follows one new record from request to acknowledgement, then the pause before the next request,
// with the test's own clock instead of real waiting.
TEST_F(WindowTest, FirstCycleAsksAtOnceThenSixAndNineInOneCycleThenThePause)
{
    open();
    // The mask 0x07FFFFFF has 27 bits set, one for each value column from 5 to 31. 0x0800 is the
    // flag that marks the record as new.
    startEmulator(makeRecord(0x07FFFFFF, 0x0800));
    form->actOpr->trigger();
    EXPECT_EQ(form->OprImageIndex(), 5);
    EXPECT_EQ(form->actOpr->toolTip(), QStringLiteral("Остановить опрос"));
    EXPECT_FALSE(form->NumberEdit1->isEnabled());
    ASSERT_TRUE(serveUntil([&] { return exchanges.size() >= 2; }));
    EXPECT_EQ(exchanges, (std::vector<std::pair<int, int>>{{1, 6}, {1, 9}}));

    TColorStringGrid* grid = form->MainGrid;
    // Header, the filled row 1 and a fresh empty row 2, which gets its number but no other text.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Cells(2, 1), QStringLiteral("09.03.2024"));
    EXPECT_EQ(grid->Cells(3, 1), QStringLiteral("14:07:09"));
    EXPECT_EQ(grid->Cells(4, 1), QStringLiteral("3"));
    EXPECT_EQ(grid->Cells(5, 1), QStringLiteral("0,50"));
    EXPECT_EQ(grid->Cells(31, 1), QStringLiteral("13,50"));  // hidden columns are written too
    EXPECT_EQ(grid->Cells(0, 2), QStringLiteral("2"));
    for (int c = 1; c < 32; ++c)
        EXPECT_TRUE(grid->Cells(c, 2).isEmpty()) << c;
    EXPECT_TRUE(form->JournalModified());

    // Nothing more until two minutes have passed on the monotonic clock, strictly.
    int seen = cycles;
    // Cycles go on during the pause, so three more of them without a new command show that the
    // window is holding back and has not merely had no turn yet.
    ASSERT_TRUE(serveUntil([&] { return cycles >= seen + 3; }));
    // Exactly two minutes must not be enough; the millisecond added further down is what ends the
    // pause.
    clock.mono += std::chrono::minutes(2);
    clock.wall = clock.wall.addSecs(-3600);  // the wall clock going back changes nothing
    seen = cycles;
    ASSERT_TRUE(serveUntil([&] { return cycles >= seen + 3; }));
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollResult), 1u);
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 1u);
    clock.mono += std::chrono::milliseconds(1);
    ASSERT_TRUE(serveUntil([&] { return emulator->commandCount(devlink::CmdPollResult) >= 2; }));
    // Three further cycles leave time for a wrong second row or acknowledgement to show up before
    // the counts are checked.
    seen = cycles;
    ASSERT_TRUE(serveUntil([&] { return cycles >= seen + 3; }));
    EXPECT_EQ(grid->RowCount(), 3);  // the acknowledged record does not enter again
    // and is not acknowledged again: a 9 follows only a record read with the new flag.
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 1u);
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollResult), 2u);

    form->actOpr->trigger();
    EXPECT_EQ(form->OprImageIndex(), 5);  // the look changes only when the run has ended
    ASSERT_TRUE(serveUntil([&] { return !form->OpTarvo1->Running(); }));
    EXPECT_EQ(form->OprImageIndex(), 4);
    EXPECT_TRUE(form->NumberEdit1->isEnabled());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(WindowTest, RecordWithoutTheNewFlagEntersNoRowIsNotAcknowledgedAndStartsThePause)
{
    open();
    startEmulator(makeRecord(0x07FFFFFF, 0x0000));
    form->actOpr->trigger();
    // Waits past the first exchange to cycle 3, so that a 9 sent by mistake would have been
    // counted.
    ASSERT_TRUE(serveUntil([&] { return exchanges.size() >= 1 && cycles >= 3; }));
    EXPECT_EQ(exchanges, (std::vector<std::pair<int, int>>{{1, 6}}));
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 0u);
    EXPECT_EQ(form->MainGrid->RowCount(), 2);
    // The pause starts from the record read, new or not; otherwise command 6 would go out again in
    // the next cycle.
    EXPECT_TRUE(form->ResultPause().LastRecordTime().has_value());
    EXPECT_FALSE(form->JournalModified());
    const int seen = cycles;
    ASSERT_TRUE(serveUntil([&] { return cycles >= seen + 3; }));
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollResult), 1u);
}

TEST_F(WindowTest, MaskedValuesInTheLocaleFormat)
{
    open();
    // Bit b of the mask stands for column 5 + b: bits 0 and 4 fill columns 5 and 9, and the rest
    // stay empty. 1234.5 appears without a group separator.
    startEmulator(makeRecord((1u << 0) | (1u << 4), 0x0800, {{0, 1234.5}, {4, 7.0}}));
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return exchanges.size() >= 2; }));
    TColorStringGrid* grid = form->MainGrid;
    EXPECT_EQ(grid->Cells(5, 1), QStringLiteral("1234,50"));
    EXPECT_EQ(grid->Cells(9, 1), QStringLiteral("7,00"));
    for (int c = 6; c < 32; ++c)
        if (c != 9)
            EXPECT_TRUE(grid->Cells(c, 1).isEmpty()) << c;
}

TEST_F(WindowTest, SampleTypedBeforeTheResultStaysInItsRow)
{
    open();
    QLineEdit* editor = openEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Пиво №5"));  // still being typed when the result comes
    // Started with the editor still open on row 1, the very row the result will fill. The result
    // must join the typed text there, and the next row starts with an empty sample.
    startEmulator(makeRecord(1, 0x0800));
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return exchanges.size() >= 2; }));
    EXPECT_EQ(form->MainGrid->Cells(1, 1), QStringLiteral("Пиво №5"));
    EXPECT_EQ(form->MainGrid->Cells(2, 1), QStringLiteral("09.03.2024"));
    EXPECT_TRUE(form->MainGrid->Cells(1, 2).isEmpty());
    EXPECT_EQ(form->MainGrid->RowCount(), 3);
}

TEST_F(WindowTest, ChoosingAnotherPortDuringARun)
{
    open();
    // No new flag, so no row enters and the journal stays unchanged while the port is switched.
    startEmulator(makeRecord(1, 0x0000));
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return cycles >= 2; }));
    QAction* com3 = form->MenuPort->actions()[1];
    com3->trigger();
    EXPECT_TRUE(com3->isChecked());
    EXPECT_FALSE(form->MenuPort->actions()[0]->isChecked());
    EXPECT_EQ(form->OpTarvo1->Port, QStringLiteral("COM3"));
    const int seen = cycles;
    // The choice changes the Port property at once, but the open connection is kept until the run
    // ends.
    ASSERT_TRUE(serveUntil([&] { return cycles >= seen + 2; }));  // the run goes on on its port
    EXPECT_TRUE(form->OpTarvo1->Running());
    stopPolling();
    EXPECT_TRUE(dialogs.errors.isEmpty());

    form->actOpr->trigger();  // the next start opens COM3, which is not there
    ASSERT_TRUE(serveUntil([&] { return !form->OpTarvo1->Running(); }));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.first().startsWith(QStringLiteral("Ошибка открытия порта\n")));
}

TEST_F(WindowTest, PortMenuIsReadAgainWhenOpenedKeepingTheCheckedPort)
{
    open();
    auto items = [&] {
        // Fetches the actions anew at each call, since the list may have changed when the menu
        // opened; a star marks the checked port.
        QStringList out;
        for (QAction* item : form->MenuPort->actions())
            out << item->text() + (item->isChecked() ? QStringLiteral("*") : QString());
        return out;
    };
    auto reopen = [&] {
        // The signal is what makes the window read the ports again; emitting it directly does this
        // without putting a menu on screen.
        emit form->MenuPort->aboutToShow();
        form->MenuPort->hide();
    };
    ASSERT_EQ(items(), (QStringList{"COM1*", "COM3"}));

    // A port plugged in after start is offered the next time the menu opens; COM1 stays checked.
    ports = QStringLiteral("COM1,COM3,COM4");
    reopen();
    EXPECT_EQ(items(), (QStringList{"COM1*", "COM3", "COM4"}));
    // The new items work like the first ones.
    form->MenuPort->actions()[2]->trigger();
    EXPECT_EQ(form->OpTarvo1->Port, QStringLiteral("COM4"));
    EXPECT_EQ(items(), (QStringList{"COM1", "COM3", "COM4*"}));

    // The chosen port is unplugged: nothing is checked, the port is kept for the next start.
    ports = QStringLiteral("COM1,COM3");
    reopen();
    EXPECT_EQ(items(), (QStringList{"COM1", "COM3"}));
    EXPECT_EQ(form->OpTarvo1->Port, QStringLiteral("COM4"));
    ports = QStringLiteral("COM1,COM3,COM4");
    reopen();
    EXPECT_EQ(items(), (QStringList{"COM1", "COM3", "COM4*"}));
}

TEST_F(WindowTest, ClosingDuringAnExchangeWaitsAndAsksAboutTheRowItBrought)
{
    open();
    // The reply comes well within the read time-out, but late enough to close meanwhile.
    startEmulator(makeRecord(1, 0x0800), 150);
    form->actOpr->trigger();
    // The emulator has the request but holds its reply for 150 ms, so the close below falls in the
    // middle of the exchange.
    ASSERT_TRUE(serveUntil([&] { return emulator->framesReceived() >= 1; }));
    ASSERT_TRUE(exchanges.empty());  // the reply to command 6 is still to come

    dialogs.answers = {TDialogs::Answer::Cancel};
    EXPECT_FALSE(form->close());  // the row came while closing: asked, and Cancel keeps the window
    EXPECT_FALSE(form->OpTarvo1->Running());
    // The cycle under way was finished: its record came in (the late echo of 9 does not count).
    EXPECT_EQ(exchanges, (std::vector<std::pair<int, int>>{{1, 6}}));
    // Finishing the cycle includes sending the 9, so the analyser is told that its record was
    // taken although the window was closing.
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 1u);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(form->MainGrid->RowCount(), 3);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WindowTest, ClosingAfterACaptureAsksAndYesSavesBesideTheSettings)
{
    open();
    startEmulator(makeRecord(1, 0x0800));
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return exchanges.size() >= 2; }));
    stopPolling();

    dialogs.answers = {TDialogs::Answer::Cancel};
    EXPECT_FALSE(form->close());
    dialogs.answers = {TDialogs::Answer::Yes};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(dialogs.questions.size(), 2u);
    const QByteArray journal = readAll(QDir(programDir()).filePath("Новый.txt"));
    // Two rows: the captured one and the empty row after it. The header is not saved.
    EXPECT_EQ(journal.count("\r\n"), 2);
    EXPECT_TRUE(journal.startsWith("\t09.03.2024\t14:07:09\t3\t0,50\t"));
    // 30 tabs part 31 empty fields, columns 1 to 31; the row number in column 0 is not written. In
    // the captured row the leading tab is the empty sample.
    EXPECT_TRUE(journal.endsWith(QByteArray(30, '\t') + "\r\n"));

    // The next start opens that journal again.
    form.reset();
    open();
    // The header and the two saved rows: the empty row comes from the file, and no further one is
    // added. Loading does not count as a change.
    EXPECT_EQ(form->MainGrid->RowCount(), 3);
    EXPECT_EQ(form->MainGrid->Cells(3, 1), QStringLiteral("14:07:09"));
    EXPECT_FALSE(form->JournalModified());
}

// The locales the register meets, on the window's own cells and on the saved bytes: negative
// values with the ASCII minus (a locale minus such as U+2212 would be saved as '?'), the
// configurator's scientific form, and a time with no remnant of the zone.
TEST_F(WindowTest, NegativeValuesAndTheTimeInEveryLocaleOnScreenAndInTheFile)
{
    const char* names[] = {"ru_RU", "be_BY", "uk_UA", "kk_KZ", "mn_MN", "uz_Cyrl_UZ",
                           "fi_FI", "sv_SE", "nb_NO", "de_DE", "en_US", "C"};
    // Takes 14 or, on a 12-hour clock, 2 with AM or PM. The anchors refuse anything left over at
    // either end, and the blank before AM or PM has to be a plain one.
    const QRegularExpression time(QStringLiteral("^(14|2)[:.]07[:.]09( [AP]M)?$"));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The previous locale's window, emulator, counters and journal are cleared first. With the
        // old file in place the new window would load its rows, and the result would not land in
        // row 1.
        closeForm();
        if (emulator)
            emulator->stop();
        exchanges.clear();
        cycles = 0;
        QFile::remove(QDir(programDir()).filePath("Новый.txt"));
        locale = QLocale(QString::fromLatin1(name));
        open();
        // Three mask bits, so columns 5 to 7. The third value is -2^34, whose eleven digits are
        // too many for the plain form: it is rounded to nine, -1.71798692E+10.
        startEmulator(makeRecord(0b111, 0x0800, {{0, -1234.5}, {1, -0.25}, {2, -17179869184.0}}));
        form->actOpr->trigger();
        ASSERT_TRUE(serveUntil([&] { return exchanges.size() >= 2; }));
        stopPolling();

        const QString point = locale.decimalPoint();
        const QStringList expected = {QStringLiteral("-1234") + point + QStringLiteral("50"),
                                      QStringLiteral("-0") + point + QStringLiteral("25"),
                                      QStringLiteral("-1") + point + QStringLiteral("71798692E+10")};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(form->MainGrid->Cells(5 + i, 1), expected[i]) << "value " << i;
        const QString shown = form->MainGrid->Cells(3, 1);
        EXPECT_TRUE(time.match(shown).hasMatch()) << "time \"" << shown.toStdString() << "\"";

        ASSERT_TRUE(form->SaveJournal(QStringLiteral("Новый.txt")));
        const QByteArray saved = readAll(QDir(programDir()).filePath("Новый.txt"));
        const QList<QByteArray> fields = saved.left(saved.indexOf("\r\n")).split('\t');
        // Field n holds column n + 1, as column 0 is not saved: the values from column 5 on start
        // at field 4, and the time of column 3 is field 2.
        ASSERT_EQ(fields.size(), 31);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fields[4 + i], cp1251(expected[i])) << "value " << i;
        EXPECT_EQ(fields[2], cp1251(shown));
        // A character that Windows-1251 lacks would be saved as a question mark, so this covers
        // the whole file and not just the fields compared above.
        EXPECT_FALSE(saved.contains('?'));
    }
}
