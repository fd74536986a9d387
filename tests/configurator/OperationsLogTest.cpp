// ConfigArdvik's lines in the operations log, against the emulated analyser: each write with the
// analyser's number, type and version, the area, the file it came from, the result and whether
// it verified; snapshots taken and where they were saved; the clock set; and a log that cannot
// be written, which stops nothing.
#include "ConfiguratorWindow.h"
#include "EEP.h"
#include "MainForm.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "OperationsLog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using MyConsts::T;

// Fixture that makes the operations log comparable step by step: linesOf() counts the day's lines,
// runs an action and returns what the action appended. Reading goes through the shared
// ardvik::OpLog(), so the folder set there at the moment of the call is the one examined.
class ConfiguratorLogTest : public ConfiguratorWindow {
protected:
    // The day's lines, oldest first.
    std::vector<ardvik::OpLogEntry> lines() const
    {
        // The reversal leaves the newest entry at the back, which linesOf() relies on to cut off
        // the new lines and which lets a test ask for lines().back().
        std::vector<ardvik::OpLogEntry> day = ardvik::ReadOpLogDay(ardvik::OpLog().Folder(), QDate::currentDate());
        std::reverse(day.begin(), day.end());
        return day;
    }
    // The lines added by `action`.
    std::vector<ardvik::OpLogEntry> linesOf(const std::function<void()>& action)
    {
        // With three lines before and four after, the result is the one at index 3. std::min keeps
        // the start inside the list if the second reading is shorter, as when the date changes in
        // between; the result is then empty instead of starting past the end.
        const std::size_t before = lines().size();
        action();
        const auto all = lines();
        return {all.begin() + qsizetype(std::min(before, all.size())), all.end()};
    }
    void readOn(QWidget* page)
    {
        // The page is selected before the click because reading goes by the current page.
        // waitIdle() then holds the test until the exchange is over, so the next step finds the
        // fields filled.
        window->PageControl1->setCurrentWidget(page);
        window->btnRead->click();
        waitIdle();
    }
    // A template file made by the window itself from what it read.
    QString templateFile(TForm1& w)
    {
        w.PageControl1->setCurrentWidget(w.TabPrint);
        // The answer is queued before the click, since the save takes it while click() runs. It
        // carries no extension, yet the returned path ends in .prn: the window adds it.
        dialogs.answers.push_back(path(QStringLiteral("receipt")));
        w.btnSave->click();
        return path(QStringLiteral("receipt.prn"));
    }
};

TEST_F(ConfiguratorLogTest, AWriteIsLoggedWithTheAnalyserTheAreaTheFileAndItsVerification)
{
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    readOn(w.TabMain);
    readOn(w.TabPrint);
    const QString file = templateFile(w);
    // Opening the file just saved ties the window's content to a name on disk. Without this step
    // the write would have no source file to report.
    dialogs.answers.push_back(file);
    w.btnOpen->click();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    const auto added = linesOf([&] {
        w.btnWrite->click();
        waitIdle();
    });
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    ASSERT_EQ(added.size(), 1u);
    const ardvik::OpLogEntry& e = added[0];
    EXPECT_EQ(e.event, T("Запись в прибор"));
    EXPECT_EQ(e.Field(T("прибор")), QStringLiteral("0"));
    EXPECT_EQ(e.Field(T("порт")), a->portPath());
    EXPECT_EQ(e.Field(T("тип")), QStringLiteral("4"));
    EXPECT_FALSE(e.Field(T("модель")).isEmpty());
    // Equal texts would also pass if both were empty, so the next check rules that out.
    EXPECT_EQ(e.Field(T("версия")), w.versProg->text());
    EXPECT_FALSE(e.Field(T("версия")).isEmpty());
    EXPECT_EQ(e.Field(T("область")), T("шаблон печати"));
    EXPECT_EQ(e.Field(T("исходный файл")), QDir::toNativeSeparators(file));
    EXPECT_EQ(e.Field(T("итог")), T("выполнено"));
    EXPECT_EQ(e.Field(T("проверена")), T("да"));
    EXPECT_EQ(e.user, ardvik::CurrentUserName());
    EXPECT_EQ(e.host, ardvik::CurrentHostName());

    // Written again after an edit in the window: no file stands behind that content.
    w.btnWrite->click();
    waitIdle();
    EXPECT_EQ(lines().back().Field(T("исходный файл")), T("нет (изменено в окне или прочитано из прибора)"));
}

TEST_F(ConfiguratorLogTest, AWriteThatFailsIsLoggedWithItsReason)
{
    auto good = startAnalyser(10);
    struct Case {
        const char* name;
        std::function<void(emu::Options&)> fault;
        const char* event;
        bool transferStarted;
    };
    // A failure before the transfer has its own event text, and only the case that breaks off
    // during the write is checked for a verification result.
    const Case cases[] = {
        {"silent analyser", [](emu::Options& o) { o.noReply.all = true; }, "Запись в прибор не начата", false},
        {"access refused", [](emu::Options& o) { o.controlFailure = emu::ControlFailure::Begin; },
         "Запись в прибор не начата", false},
        {"silent in the middle of the write",
         [](emu::Options& o) { o.noReply.ranges.push_back({200, 0}); }, "Запись в прибор", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = startAnalyser(10, c.fault);
        // Both ports are offered, and the reads come before usePort(), so they are served by the
        // working analyser. The window then holds a template to send, and the fault falls on the
        // write alone.
        TForm1& w = open(QStringList{good->portPath(), bad->portPath()});
        readOn(w.TabMain);
        readOn(w.TabPrint);
        usePort(bad->portPath());
        // Empties the error list, because exactly one message is expected from the write and its
        // text is compared with the log.
        dialogs.clear();
        const auto added = linesOf([&] {
            w.btnWrite->click();
            waitIdle();
        });
        ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join('|').toStdString();
        ASSERT_EQ(added.size(), 1u);
        const ardvik::OpLogEntry& e = added[0];
        EXPECT_EQ(e.event, QString::fromUtf8(c.event));
        EXPECT_EQ(e.Field(T("область")), T("шаблон печати"));
        EXPECT_EQ(e.Field(T("порт")), bad->portPath());
        // What the user was told is what the log keeps.
        EXPECT_EQ(e.Field(T("итог")), dialogs.errors[0]);
        if (c.transferStarted)
            EXPECT_EQ(e.Field(T("проверена")), T("нет"));
        // The window is destroyed while `bad` still exists, since `bad` goes at the end of this
        // pass.
        window.reset();
    }
}

TEST_F(ConfiguratorLogTest, SnapshotsTakenAndSavedAndTheClockSetAreLogged)
{
    auto a = startAnalyser(4);
    // Answers nothing from the start; it serves only the failing clock setting at the end.
    auto silent = startAnalyser(4, [](emu::Options& o) { o.noReply.all = true; });
    TForm1& w = open(QStringList{a->portPath(), silent->portPath()});
    readOn(w.TabMain);
    auto added = linesOf([&] {
        w.btnReadFull->click();
        waitIdle();
    });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].event, T("Снимок прочитан из прибора"));
    EXPECT_EQ(added[0].Field(T("итог")), T("выполнено"));
    EXPECT_EQ(added[0].Field(T("тип")), QStringLiteral("4"));
    EXPECT_EQ(added[0].Field(T("версия")), w.versProg->text());

    dialogs.answers.push_back(path(QStringLiteral("snap")));
    // There is no waitIdle() here: the line has to be in the log by the time click() returns.
    added = linesOf([&] { w.btnSaveFull->click(); });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].event, T("Снимок сохранён"));
    EXPECT_EQ(added[0].Field(T("файл")), QDir::toNativeSeparators(path(QStringLiteral("snap.bin"))));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("snap.bin"))));

    // A folder that does not exist: the save fails and says so in the log too.
    dialogs.answers.push_back(path(QStringLiteral("missing/snap")));
    added = linesOf([&] { w.btnSaveFull->click(); });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].event, T("Снимок не сохранён"));
    EXPECT_FALSE(added[0].Field(T("итог")).isEmpty()) << "and why";

    // A fixed clock makes the logged time exact. A single-digit day and month show both the order
    // and the padding: 3 January becomes 03.01.
    const QDateTime now(QDate(2027, 1, 3), QTime(10, 20, 30));
    w.EEP1->ClockSource = [now] { return now; };
    added = linesOf([&] { w.btnSetTime->click(); });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].event, T("Время прибора установлено"));
    EXPECT_EQ(added[0].Field(T("время")), QStringLiteral("03.01.2027 10:20:30"));

    usePort(silent->portPath());
    dialogs.clear();
    added = linesOf([&] { w.btnSetTime->click(); });
    ASSERT_EQ(dialogs.errors.size(), 1);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].event, T("Время прибора не установлено"));
    EXPECT_EQ(added[0].Field(T("итог")), dialogs.errors[0]);
}

TEST_F(ConfiguratorLogTest, ALogThatCannotBeWrittenIsShownOnceAndTheWriteGoesOn)
{
    // Kept because the folder is a shared setting; it is put back below, before the second write.
    const QString folder = ardvik::OpLog().Folder();
    const QString blocker = path(QStringLiteral("not-a-folder"));
    {
        // An ordinary file at this path makes it impossible to create the log folder beneath it.
        // The inner scope closes the file before the path is used.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ardvik::OpLog().SetFolder(blocker + QStringLiteral("/log"));
    auto a = startAnalyser(4);
    TForm1& w = open(*a);
    readOn(w.TabMain);
    w.PageControl1->setCurrentWidget(w.TabExtInd);
    w.btnWrite->click();
    waitIdle();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
    EXPECT_GT(a->commandCount(devlink::CmdWriteLow), 0u);
    // isHidden() tells whether the label itself is hidden, so the result does not depend on its
    // parent window being on screen.
    EXPECT_FALSE(w.OpLogState->isHidden());
    EXPECT_TRUE(w.OpLogState->text().startsWith(T("Журнал действий не записывается (")));
    // Back to a folder that can be written: the warning goes with the next line written.
    ardvik::OpLog().SetFolder(folder);
    w.btnWrite->click();
    waitIdle();
    EXPECT_TRUE(w.OpLogState->isHidden());
}

}  // namespace
