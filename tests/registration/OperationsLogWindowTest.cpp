// Tarvo2's lines in the operations log, against the emulated analyser on a pseudo-terminal:
// polling on and off, each measurement taken, kept and acknowledged, the line lost and found,
// the journal saved; the log's window from the File menu; and a log that cannot be written,
// which stops no capture.
#include "CaptureRecovery.h"
#include "OperationsLog.h"
#include "OperationsLogWindow.h"
#include "Tarvo2Window.h"

#include <QAction>
#include <QDateEdit>
#include <QFile>
#include <QMenu>
#include <QTableWidget>

#include <algorithm>

using namespace tarvo;
using namespace wintest;

namespace {

constexpr std::uint16_t kLogDevice = 23;

class Tarvo2LogTest : public Tarvo2Window {
protected:
    void SetUp() override
    {
        Tarvo2Window::SetUp();
        // The log's lines carry the test's standing clock: one day, whatever the real one does.
        ardvik::OpLog().Now = [this] { return clock.wall; };
        start_ = lines().size();
    }
    void TearDown() override
    {
        Tarvo2Window::TearDown();
        ardvik::OpLog().Now = [] { return QDateTime::currentDateTime(); };
    }
    void open()
    {
        TForm1Options o = options();
        o.reconnectIntervalMs = 100;
        Tarvo2Window::open(o);
    }
    void startAnalyser(int hangUpAfter = -1)
    {
        emu::Options o = emulatorOptions(kLogDevice);
        o.hangUpAfter = hangUpAfter;
        startEmulator(o);
        connectTo(kLogDevice);
    }
    // The day's lines, oldest first.
    std::vector<ardvik::OpLogEntry> lines() const
    {
        auto day = ardvik::ReadOpLogDay(ardvik::OpLog().Folder(), clock.wall.date());
        std::reverse(day.begin(), day.end());
        return day;
    }
    // The events of this test, in their order.
    std::vector<ardvik::OpLogEntry> ours() const
    {
        const auto all = lines();
        return {all.begin() + qsizetype(std::min(start_, all.size())), all.end()};
    }
    static QStringList events(const std::vector<ardvik::OpLogEntry>& entries)
    {
        QStringList out;
        for (const auto& e : entries)
            out << e.event;
        return out;
    }
    std::size_t start_ = 0;
};

}  // namespace

TEST_F(Tarvo2LogTest, ACaptureRunIsLoggedFromPollingOnToTheSave)
{
    open();
    startAnalyser();
    form->actOpr->trigger();
    constexpr int kMeasurements = 3;
    for (int i = 1; i <= kMeasurements; ++i)
        ASSERT_TRUE(measure(i));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == std::size_t(kMeasurements); }));
    // The window hears of the acknowledgement with the next reply.
    ASSERT_TRUE(serveUntil([&] {
        return events(ours()).count(QStringLiteral("Прибору сказано забыть измерение (команда 9)")) == kMeasurements;
    }));
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return !form->OpTarvo1->Running(); }));
    form->actSave->trigger();
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();

    const auto log = ours();
    const QStringList ev = events(log);
    ASSERT_FALSE(ev.isEmpty());
    EXPECT_EQ(ev.first(), QStringLiteral("Опрос включён"));
    EXPECT_EQ(log.front().Field(QStringLiteral("прибор")), QString::number(kLogDevice));
    EXPECT_EQ(log.front().Field(QStringLiteral("порт")), emulator->portPath());
    EXPECT_EQ(ev.count(QStringLiteral("Опрос включён")), 1);
    const qsizetype off = ev.indexOf(QStringLiteral("Опрос выключен"));
    ASSERT_GE(off, 0);
    EXPECT_EQ(ev.last(), QStringLiteral("Журнал сохранён"));
    EXPECT_EQ(log.back().Field(QStringLiteral("файл")), QDir::toNativeSeparators(journalPath()));
    EXPECT_EQ(log.back().Field(QStringLiteral("строк")), QString::number(kMeasurements));

    // Each row: taken, then on the disc, then the analyser told to forget its record.
    const int captured = int(ev.count(QStringLiteral("Измерение принято")));
    const int kept = int(ev.count(QStringLiteral("Измерение сохранено в файле восстановления")));
    const int acknowledged = int(ev.count(QStringLiteral("Прибору сказано забыть измерение (команда 9)")));
    RecordProperty("captured", captured);
    RecordProperty("kept", kept);
    RecordProperty("acknowledged", acknowledged);
    EXPECT_EQ(captured, kMeasurements);
    EXPECT_EQ(kept, kMeasurements);
    EXPECT_EQ(acknowledged, int(emulator->acknowledgedMeasurements().size()));
    for (int row = 1; row <= kMeasurements; ++row) {
        SCOPED_TRACE(row);
        const auto at = [&](const QString& event, const QString& field, const QString& value) {
            for (std::size_t i = 0; i < log.size(); ++i)
                if (log[i].event == event && log[i].Field(field) == value)
                    return qsizetype(i);
            return qsizetype(-1);
        };
        const qsizetype taken = at(QStringLiteral("Измерение принято"), QStringLiteral("строка"), QString::number(row));
        ASSERT_GE(taken, 0);
        const QString key = log[std::size_t(taken)].Field(QStringLiteral("запись"));
        EXPECT_FALSE(key.isEmpty());
        const qsizetype onDisc =
            at(QStringLiteral("Измерение сохранено в файле восстановления"), QStringLiteral("строка"), QString::number(row));
        const qsizetype told = at(QStringLiteral("Прибору сказано забыть измерение (команда 9)"), QStringLiteral("запись"), key);
        EXPECT_LT(taken, onDisc);
        EXPECT_LT(onDisc, told);
        EXPECT_LT(told, off);
    }
}

TEST_F(Tarvo2LogTest, ALostLineIsLoggedOnceAndItsReturnWithIt)
{
    open();
    startAnalyser(1);  // the line breaks at the 9 of the first measurement
    emulator->triggerMeasurement();
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return form->Reconnecting(); }));
    // A few attempts to reopen the port while the analyser is away.
    serveUntil([] { return false; }, std::chrono::milliseconds(350));
    ASSERT_TRUE(emulator->reconnect()) << emulator->errorString().toStdString();
    ASSERT_TRUE(serveUntil([&] { return !form->Reconnecting(); }));

    const auto log = ours();
    const QStringList ev = events(log);
    EXPECT_EQ(ev.count(QStringLiteral("Опрос включён")), 1) << ev.join('|').toStdString();
    EXPECT_EQ(ev.count(QStringLiteral("Опрос выключен")), 0) << "the line's end is no user's stop";
    // Each loss once, however many attempts it took, and each followed by its return. (A port
    // that opened again while the analyser was still away is a return, and the next failed
    // exchange a loss of its own.)
    QStringList line;
    for (const auto& e : log) {
        if (e.event == QStringLiteral("Связь с анализатором потеряна")) {
            line << QStringLiteral("lost");
            EXPECT_FALSE(e.Field(QStringLiteral("причина")).isEmpty());
        } else if (e.event == QStringLiteral("Связь с анализатором восстановлена")) {
            line << QStringLiteral("found");
            EXPECT_EQ(e.Field(QStringLiteral("потеряна в")).size(), 8);  // HH:mm:ss
        }
    }
    ASSERT_GE(line.size(), 2) << ev.join('|').toStdString();
    for (int i = 0; i < line.size(); ++i)
        EXPECT_EQ(line[i], i % 2 == 0 ? QStringLiteral("lost") : QStringLiteral("found")) << ev.join('|').toStdString();
    EXPECT_EQ(line.last(), QStringLiteral("found"));
}

TEST_F(Tarvo2LogTest, TheFileMenuOpensTheLogOfTodayNewestFirst)
{
    open();
    form->actSave->trigger();
    ASSERT_TRUE(form->mnFile->actions().contains(form->actOperationsLog));
    EXPECT_EQ(form->actOperationsLog->text(), QStringLiteral("Журнал действий…"));
    form->actOperationsLog->trigger();
    auto* window = qobject_cast<ardvik::OperationsLogWindow*>(form->OperationsLogWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->DayBox->date(), clock.wall.date());
    ASSERT_EQ(window->Lines->rowCount(), int(lines().size()));
    EXPECT_EQ(window->Lines->item(0, 2)->text(), QStringLiteral("Журнал сохранён"));
    EXPECT_EQ(window->Lines->item(0, 1)->text(), QCoreApplication::applicationName());
}

TEST_F(Tarvo2LogTest, ALogThatCannotBeWrittenStandsInTheStatusBarAndCaptureGoesOn)
{
    const QString folder = ardvik::OpLog().Folder();
    const QString blocker = dir.filePath("not-a-folder");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ardvik::OpLog().SetFolder(blocker + QStringLiteral("/log"));
    open();
    startAnalyser();
    form->actOpr->trigger();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
    EXPECT_TRUE(form->OpLogLineText().startsWith(QStringLiteral("Журнал действий не записывается (")))
        << form->OpLogLineText().toStdString();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << "no box per event";
    EXPECT_EQ(capturedRows(), 1);
    ardvik::OpLog().SetFolder(folder);
    ASSERT_TRUE(measure(2));
    // The polling worker writes the capture's lines and reports back with the row kept.
    EXPECT_TRUE(serveUntil([&] { return form->OpLogLineText().isEmpty(); })) << form->OpLogLineText().toStdString();
}
