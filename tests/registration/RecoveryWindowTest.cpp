// No measurement is lost: captured rows are on the disk before the analyser is told to forget
// them, come back after a crash, are not dropped by a question box that was open when they
// came, and a line that breaks during polling is shown and reconnected by itself.
#include "CaptureRecovery.h"
#include "ClGrid.h"
#include "DeviceFrame.h"
#include "Emulator.h"
#include "FileBytes.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"
#include "numedit.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <mutex>

using namespace tarvo;
using namespace wintest;

namespace {

constexpr std::uint16_t kRecoveryDevice = 12;
const QString kQuestion = QStringLiteral("Найдены измерения, не записанные в журнал: %1. Добавить их в журнал?");

QString cells(const QString& sample, const QString& time, const QString& value)
{
    QStringList c(kColumnCount - 1);
    c[0] = sample;
    c[1] = QStringLiteral("09.03.2024");
    c[2] = time;
    c[3] = QStringLiteral("3");
    c[4] = value;
    return c.join(u'\t');
}

class RecoveryWindowTest : public Tarvo2Window {
protected:
    QString recoveryDir() const { return recoveryOverride.isEmpty() ? dir.filePath("recovery") : recoveryOverride; }
    QString recoveryFile() const { return RecoveryPathFor(journalPath(), recoveryDir()); }

    void open()
    {
        TForm1Options o = options();
        o.recoveryDir = recoveryDir();
        o.reconnectIntervalMs = 100;
        o.owedRetryMs = 100;
        Tarvo2Window::open(o);
    }

    // The analyser with no measurement yet; each triggerMeasurement() makes a new one.
    void startEmulator(int hangUpAfter = -1, int lostReply = -1)
    {
        emu::Options o = emulatorOptions(kRecoveryDevice);
        o.hangUpAfter = hangUpAfter;
        if (lostReply >= 0) {
            QString why;
            EXPECT_TRUE(emu::FrameSelection::parse(QString::number(lostReply), &o.lostReply, &why));
        }
        o.linkPath = dir.filePath("ttyTARVO");
        o.logSink = [this](const QString& line) {
            // The moment the analyser forgets a measurement: what the recovery file holds then.
            if (line.contains(QStringLiteral("подтверждено"))) {
                std::lock_guard lock(mutex);
                atAcknowledgement.push_back(ParseRecovery(readAll(recoveryFile())).rows.size());
            }
        };
        Tarvo2Window::startEmulator(o);
        connectTo(kRecoveryDevice);
    }

    // The window polling its analyser, which has not measured yet.
    void openPolling()
    {
        open();
        startEmulator();
        form->actOpr->trigger();
    }

    // The row shows at once; the polling worker keeps it, and only then acknowledges it.
    bool acknowledged(std::size_t count)
    {
        return serveUntil([&] { return emulator->acknowledgedMeasurements().size() >= count; });
    }

    // Between the cases of one test: no window, no analyser, no journal, no recovery files and
    // no boxes noted.
    void startOver()
    {
        form.reset();
        if (emulator)
            emulator->stop();
        QFile::remove(journalPath());
        QDir(recoveryDir()).removeRecursively();
        dialogs.questions.clear();
        dialogs.errors.clear();
    }

    // Whether the grid paints the row as not yet safe from a crash.
    bool marked(int row) const
    {
        QBrush brush(Qt::white);
        TCellFont font(form->MainGrid->font(), Qt::black);
        form->MainGrid->OnGetCellColor(form->MainGrid, row, 2, TGridDrawState(), brush, font);
        return brush.color() != QColor(Qt::white);
    }

    std::mutex mutex;
    std::vector<std::size_t> atAcknowledgement;
    QString recoveryOverride;
};

TEST_F(RecoveryWindowTest, EachRowIsOnTheDiskBeforeItsAcknowledgementAndGoesWhenTheJournalIsSaved)
{
    openPolling();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(measure(2));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 2; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(atAcknowledgement, (std::vector<std::size_t>{1, 2}));
    }
    const RecoveryContent kept = ParseRecovery(readAll(recoveryFile()));
    ASSERT_EQ(kept.rows.size(), 2u);
    EXPECT_EQ(kept.rows[1].text, form->MainGrid->JoinRow(2, 1, kColumnCount - 1, u"\t"));
    EXPECT_EQ(kept.journalPath, journalPath());

    form->actSave->trigger();
    EXPECT_TRUE(ParseRecovery(readAll(recoveryFile())).rows.empty());
    ASSERT_TRUE(measure(3));
    ASSERT_TRUE(acknowledged(3));
    EXPECT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), 1u);
}

TEST_F(RecoveryWindowTest, WhenTheRecoveryFileCannotBeWrittenCaptureGoesOnAndTheWindowKeepsSayingSo)
{
    writeAll(dir.filePath("blocker"), "a file where the folder should be");
    recoveryOverride = dir.filePath("blocker/recovery");
    openPolling();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(acknowledged(1));
    const QString said = form->StatusText();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Измерения не удаётся сохранить в файл восстановления (")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("): до записи журнала они хранятся только в окне.")))
        << said.toStdString();
    EXPECT_TRUE(form->StatusAlarm());
    const auto warning = [](int n) { return QStringLiteral(" — Не защищено от сбоя измерений: %1").arg(n); };
    EXPECT_TRUE(form->windowTitle().endsWith(warning(1))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->UnprotectedLineText(), QStringLiteral("Не защищено от сбоя измерений: 1"));
    EXPECT_EQ(form->UnprotectedRows(), std::vector<int>{1});
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(2)) << "the entry row";
    // The title and the count keep the warning whatever the status line says later; the next
    // row that is not kept says it there again.
    ASSERT_TRUE(measure(2));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 2; }));
    ASSERT_TRUE(serveUntil([&] { return form->UnprotectedCount() == 2; }));
    EXPECT_EQ(form->StatusText(), said);
    EXPECT_TRUE(form->windowTitle().endsWith(warning(2))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->UnprotectedLineText(), QStringLiteral("Не защищено от сбоя измерений: 2"));
    EXPECT_EQ(form->UnprotectedRows(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << "said in the window, not in a box that stops the capture";
    // Saved, the rows are in the journal: nothing is owed any more.
    form->actSave->trigger();
    EXPECT_EQ(readAll(journalPath()).count("\r\n"), 3);
    EXPECT_EQ(form->UnprotectedCount(), 0);
    EXPECT_TRUE(form->UnprotectedRows().empty());
    EXPECT_FALSE(marked(1));
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("Не защищено"))) << form->windowTitle().toStdString();
    EXPECT_TRUE(form->StatusText().isEmpty()) << form->StatusText().toStdString();
    EXPECT_EQ(form->UnprotectedLineText(), QString());
    // A row captured after the save is owed again.
    ASSERT_TRUE(measure(3));
    ASSERT_TRUE(acknowledged(3));
    ASSERT_TRUE(serveUntil([&] { return form->UnprotectedCount() == 1; }));
    EXPECT_TRUE(form->windowTitle().endsWith(warning(1))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->UnprotectedRows(), std::vector<int>{3});
}

// The disc comes back (here the folder can be made again): the rows it refused are written, in
// the order they came, with no new measurement and no save, and the warning goes.
TEST_F(RecoveryWindowTest, RowsTheRecoveryFileRefusedAreKeptOnceItCanWithoutASave)
{
    writeAll(dir.filePath("blocker"), "a file where the folder should be");
    recoveryOverride = dir.filePath("blocker/recovery");
    openPolling();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(measure(2));
    ASSERT_TRUE(acknowledged(2));
    ASSERT_TRUE(serveUntil([&] { return form->UnprotectedCount() == 2; }));
    ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    ASSERT_TRUE(serveUntil([&] { return form->UnprotectedCount() == 0; }));
    const RecoveryContent kept = ParseRecovery(readAll(recoveryFile()));
    ASSERT_EQ(kept.rows.size(), 2u);
    EXPECT_EQ(kept.rows[0].text, form->MainGrid->JoinRow(1, 1, kColumnCount - 1, u"\t"));
    EXPECT_EQ(kept.rows[1].text, form->MainGrid->JoinRow(2, 1, kColumnCount - 1, u"\t"));
    EXPECT_EQ(kept.damagedLines, 0);
    EXPECT_TRUE(form->UnprotectedRows().empty());
    EXPECT_FALSE(marked(1));
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("Не защищено"))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_FALSE(QFileInfo::exists(journalPath())) << "no save was made";
    ASSERT_TRUE(measure(3));
    ASSERT_TRUE(acknowledged(3));
    EXPECT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), 3u);
}

TEST_F(RecoveryWindowTest, RowsLeftByACrashAreOfferedAtStart)
{
    struct Case {
        const char* name;
        TDialogs::Answer answer;
        bool askedBefore = false;  // the last run went down while this question was open
    };
    for (const Case& c : {Case{"yes", TDialogs::Answer::Yes}, Case{"no", TDialogs::Answer::No},
                          Case{"asked before the crash, never answered; yes", TDialogs::Answer::Yes, true}}) {
        SCOPED_TRACE(c.name);
        form.reset();
        dialogs.questions.clear();
        QDir(recoveryDir()).removeRecursively();
        // The journal as last saved: one row, and a sample typed into the entry row.
        const QString saved = cells(QStringLiteral("Пиво"), QStringLiteral("14:00:00"), QStringLiteral("1,00"));
        writeAll(journalPath(),
                 cp1251(saved + QStringLiteral("\r\n") + QStringLiteral("Образец") + QString(30, u'\t')
                        + QStringLiteral("\r\n")));
        // The crash left the saved row (a crash between the save and the emptying), two more,
        // and a last line cut off by the power cut.
        const QString r2 = cells(QStringLiteral("Квас"), QStringLiteral("14:02:00"), QStringLiteral("-2,00"));
        const QString r3 = cells(QString(), QStringLiteral("14:04:00"), QStringLiteral("3,00"));
        {
            TCaptureRecovery crashed(recoveryDir());
            crashed.SetJournal(journalPath());
            QString error;
            ASSERT_TRUE(crashed.AppendRow(QStringLiteral("a"), saved, &error));
            ASSERT_TRUE(crashed.AppendRow(QStringLiteral("b"), r2, &error));
            ASSERT_TRUE(crashed.AppendRow(QStringLiteral("c"), r3, &error));
        }
        QFile torn(recoveryFile());
        ASSERT_TRUE(torn.open(QIODevice::Append));
        torn.write(
            RecoveryLine('R', QStringLiteral("d ") + cells({}, QStringLiteral("14:06:00"), QStringLiteral("4,00")))
                .left(40));
        torn.close();
        if (c.askedBefore) {
            TCaptureRecovery asking(recoveryDir());
            asking.SetJournal(journalPath());
            QString error;
            ASSERT_FALSE(asking.MoveOwnAsideForQuestion(&error).isEmpty()) << error.toStdString();
        }

        dialogs.answers = {c.answer};
        open();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].text, kQuestion.arg(2));

        TColorStringGrid* grid = form->MainGrid;
        if (c.answer == TDialogs::Answer::Yes) {
            ASSERT_EQ(grid->RowCount(), 5);
            EXPECT_EQ(grid->JoinRow(2, 1, kColumnCount - 1, u"\t"), r2);
            EXPECT_EQ(grid->JoinRow(3, 1, kColumnCount - 1, u"\t"), r3);
            EXPECT_EQ(grid->Cells(1, 4), QStringLiteral("Образец"));  // the entry row, still last
            for (int r = 1; r < grid->RowCount(); ++r)
                EXPECT_EQ(grid->Cells(0, r), QString::number(r));
            EXPECT_TRUE(form->JournalModified());
            // Kept until the journal is saved (the row the journal held already is not).
            EXPECT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), 2u);
            form->actSave->trigger();
            EXPECT_TRUE(ParseRecovery(readAll(recoveryFile())).rows.empty());
            EXPECT_FALSE(QFileInfo::exists(TCaptureRecovery::AskedPathFor(recoveryFile())));
        } else {
            EXPECT_EQ(grid->RowCount(), 3);
            EXPECT_FALSE(form->JournalModified());
            // Set aside under a dated name beside it, never deleted.
            EXPECT_FALSE(QFileInfo::exists(recoveryFile()));
            const QStringList aside =
                QDir(recoveryDir()).entryList({QFileInfo(recoveryFile()).fileName() + QStringLiteral(".*")});
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(ParseRecovery(readAll(QDir(recoveryDir()).filePath(aside[0]))).rows.size(), 3u);
            EXPECT_EQ(form->StatusText(), QStringLiteral("Измерения, не добавленные в журнал, оставлены в файле ")
                                              + QDir::toNativeSeparators(QDir(recoveryDir()).filePath(aside[0]))
                                              + QLatin1Char('.'));
        }
        // Asked once: the next start finds nothing to offer.
        form.reset();
        dialogs.questions.clear();
        open();
        EXPECT_TRUE(dialogs.questions.empty());
    }
}

TEST_F(RecoveryWindowTest, RowsOfAJournalThatIsGoneAreOfferedForTheOneTheProgramStartsWith)
{
    const QString row = cells(QStringLiteral("Сидр"), QStringLiteral("10:00:00"), QStringLiteral("5,00"));
    {
        TCaptureRecovery other(recoveryDir());
        other.SetJournal(dir.filePath("gone/Удалённый.txt"));
        QString error;
        ASSERT_TRUE(other.AppendRow(QStringLiteral("x"), row, &error));
    }
    dialogs.answers = {TDialogs::Answer::Yes};
    open();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, kQuestion.arg(1));
    ASSERT_EQ(form->MainGrid->RowCount(), 3);
    EXPECT_EQ(form->MainGrid->JoinRow(1, 1, kColumnCount - 1, u"\t"), row);
    // Now kept for this journal until it is saved.
    EXPECT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), 1u);
}

TEST_F(RecoveryWindowTest, ARowCapturedWhileAQuestionIsOpenIsNeverDropped)
{
    enum class Box { Close, New, Open };
    for (const Box box : {Box::Close, Box::New, Box::Open}) {
        SCOPED_TRACE(int(box));
        startOver();
        openPolling();
        ASSERT_TRUE(measure(1));
        typeSample(2, QStringLiteral("Образец"));
        ASSERT_TRUE(form->JournalModified());

        // While the first box is open a measurement comes in; the answer No covered the journal
        // without it, so the question comes again, and Yes saves both rows.
        bool first = true;
        dialogs.onQuestion = [&](const QString&) {
            if (!first)
                return;
            first = false;
            EXPECT_TRUE(measure(2));
        };
        dialogs.answers = {TDialogs::Answer::No, TDialogs::Answer::Yes};
        switch (box) {
        case Box::Close: EXPECT_TRUE(form->close()); break;
        case Box::New: form->actNew->trigger(); break;
        case Box::Open:
            dialogs.openNames = {dir.filePath("other.txt")};
            form->actOpenFile->trigger();
            break;
        }
        dialogs.onQuestion = nullptr;
        ASSERT_EQ(dialogs.questions.size(), 2u);
        EXPECT_EQ(dialogs.questions[1].text, QStringLiteral("Сохранить данные?"));
        const QList<QByteArray> lines = readAll(journalPath()).split('\n');
        EXPECT_EQ(lines.size(), 4) << "two captured rows, the entry row and the end";
        EXPECT_TRUE(lines.value(1).startsWith(cp1251(QStringLiteral("Образец\t"))));
        // Nothing of those rows waits for recovery any more.
        EXPECT_TRUE(ParseRecovery(readAll(recoveryFile())).rows.empty());
    }
}

TEST_F(RecoveryWindowTest, ARowCapturedWhileTheRecoveryQuestionIsOpenIsKeptWhateverTheAnswer)
{
    for (const TDialogs::Answer answer : {TDialogs::Answer::No, TDialogs::Answer::Yes}) {
        const bool yes = answer == TDialogs::Answer::Yes;
        SCOPED_TRACE(yes ? "yes" : "no");
        form.reset();
        if (emulator)
            emulator->stop();
        QDir(recoveryDir()).removeRecursively();
        dialogs.questions.clear();
        // Rows left for another journal by a crash; that journal is opened while polling.
        const QString other = dir.filePath(QStringLiteral("Другой.txt"));
        // There (as an empty journal is saved: its entry row), so its rows are no orphans
        // offered at start.
        writeAll(other, QByteArray(30, '\t') + "\r\n");
        const QString left = cells(QStringLiteral("Квас"), QStringLiteral("14:02:00"), QStringLiteral("-2,00"));
        {
            TCaptureRecovery crashed(recoveryDir());
            ASSERT_TRUE(crashed.SetJournal(other));
            QString error;
            ASSERT_TRUE(crashed.AppendRow(QStringLiteral("b"), left, &error));
        }
        openPolling();
        dialogs.openNames = {other};
        dialogs.answers = {answer};
        dialogs.onQuestion = [&](const QString& text) {
            if (text == kQuestion.arg(1))
                EXPECT_TRUE(measure(1));  // comes in while the box is open
        };
        form->actOpenFile->trigger();
        dialogs.onQuestion = nullptr;
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(capturedRows(), yes ? 2 : 1);
        ASSERT_TRUE(acknowledged(1));
        const QString otherRecovery = RecoveryPathFor(other, recoveryDir());
        EXPECT_EQ(ParseRecovery(readAll(otherRecovery)).rows.size(), yes ? 2u : 1u)
            << "the row captured meanwhile is kept in the fresh file";
        const QStringList aside =
            QDir(recoveryDir()).entryList({QFileInfo(otherRecovery).fileName() + QStringLiteral(".*")});
        ASSERT_EQ(aside.size(), yes ? 0 : 1);
        if (!yes) {
            const QString asidePath = QDir(recoveryDir()).filePath(aside[0]);
            ASSERT_EQ(ParseRecovery(readAll(asidePath)).rows.size(), 1u);
            EXPECT_EQ(ParseRecovery(readAll(asidePath)).rows[0].text, left);
            EXPECT_TRUE(form->StatusText().contains(QDir::toNativeSeparators(asidePath)));
        }
    }
}

TEST_F(RecoveryWindowTest, ASecondWindowOnTheSameJournalCapturesIntoAJournalOfItsOwn)
{
    open();
    std::unique_ptr<TForm1> first = std::move(form);
    open();
    const QString own = QDir(programDir()).filePath(QStringLiteral("Новый1.txt"));
    ASSERT_EQ(dialogs.errors.size(), 1);
    // Who holds it: this account, this computer, since the first window took it.
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("Журнал ") + QDir::toNativeSeparators(journalPath())
                                     + QStringLiteral(" открыт в другом окне Тарво-2 (пользователь ") + accountName()
                                     + QStringLiteral(", компьютер ") + QSysInfo::machineHostName()
                                     + QStringLiteral(", с 09.03.2024 14:07). Это окно записывает измерения "
                                                      "в новый журнал ")
                                     + QDir::toNativeSeparators(own) + QLatin1Char('.'));
    EXPECT_EQ(form->JournalPath(), own);
    EXPECT_EQ(form->RecoveryPath(), RecoveryPathFor(own, recoveryDir()));
    EXPECT_EQ(first->RecoveryPath(), recoveryFile());

    // The second window's captures and saves leave the first one's rows alone.
    startEmulator();
    form->actOpr->trigger();
    ASSERT_TRUE(measure(1));
    form->actSave->trigger();
    EXPECT_EQ(readAll(own).count("\r\n"), 2);
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    closeForm();
    // Once the second window is gone, the journal is free for a window again.
    first.reset();
    dialogs.errors.clear();
    open();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(form->RecoveryPath(), recoveryFile());
}

TEST_F(RecoveryWindowTest, RowsGivenUpKnowinglyAreNotOfferedAgainAndSaveAsTakesThemAlong)
{
    enum class Step { CloseNo, NewNo, OpenNo, SaveAs };
    for (const Step step : {Step::CloseNo, Step::NewNo, Step::OpenNo, Step::SaveAs}) {
        SCOPED_TRACE(int(step));
        startOver();
        openPolling();
        ASSERT_TRUE(measure(1));
        ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
        form->OpTarvo1->Stop();
        form->OpTarvo1->WaitForStop();
        ASSERT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), 1u);

        const QString other = dir.filePath(QStringLiteral("Другой.txt"));
        dialogs.answers = {TDialogs::Answer::No};
        switch (step) {
        case Step::CloseNo: EXPECT_TRUE(form->close()); break;
        case Step::NewNo: form->actNew->trigger(); break;
        case Step::OpenNo:
            dialogs.openNames = {other};
            form->actOpenFile->trigger();
            break;
        case Step::SaveAs:
            dialogs.saveNames = {other};
            form->actSaveAs->trigger();
            break;
        }
        EXPECT_TRUE(ParseRecovery(readAll(recoveryFile())).rows.empty());
        if (step == Step::SaveAs) {
            // The row is in the new file; the next rows are kept for it.
            EXPECT_EQ(readAll(other).count("\r\n"), 2);
            // A fresh line: a pseudo-terminal does not take back the settings of the last open.
            ASSERT_TRUE(emulator->reconnect());
            form->actOpr->trigger();
            ASSERT_TRUE(measure(2));
            ASSERT_TRUE(acknowledged(2));
            const QString otherRecovery = RecoveryPathFor(other, recoveryDir());
            EXPECT_EQ(ParseRecovery(readAll(otherRecovery)).rows.size(), 1u);
        }
        // The next start offers nothing.
        form.reset();
        dialogs.questions.clear();
        open();
        EXPECT_TRUE(dialogs.questions.empty());
    }
}

TEST_F(RecoveryWindowTest, ALostLineIsShownAndPollingResumesByItselfWithoutLosingOrDoublingAMeasurement)
{
    // Frames: 1 = command 6 of measurement 1, 2 = its command 9, 3 = the next frame (command 6
    // of measurement 2, or whatever the window sends after a 9 it did not see answered), 4 = the
    // command 9 of measurement 2. The line breaks when frame hangUpAfter + 1 arrives (it is
    // lost); the reply to frame lostReply is lost on the line after the frame was carried out.
    struct Case {
        const char* name;
        int hangUpAfter;
        bool pauseOverWhileAway;  // the analyser is away longer than the pause
        bool measuredWhileAway;   // a new measurement is taken while the line is away
        int lostReply = -1;
    };
    const Case cases[] = {
        {"the first 6 lost", 0, false, false},
        {"the 9 lost", 1, false, false},
        {"the 9 lost, away long", 1, true, false},
        {"the second 6 lost", 2, false, false},
        {"the second 9 lost, away long", 3, true, false},
        {"a measurement taken while the line was away", 1, false, true},
        {"9 carried out, its echo lost", 2, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        open();
        startEmulator(c.hangUpAfter, c.lostReply);
        emulator->triggerMeasurement();
        form->actOpr->trigger();

        if (c.hangUpAfter > 1 && c.lostReply < 0) {
            ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
            emulator->triggerMeasurement();
            clock.mono += std::chrono::minutes(3);
        }
        ASSERT_TRUE(serveUntil([&] { return emulator->hungUp(); }));
        ASSERT_TRUE(serveUntil([&] { return form->Reconnecting(); }));
        EXPECT_TRUE(form->StatusAlarm());
        EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Связь с анализатором потеряна в ")))
            << form->StatusText().toStdString();
        EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("НЕТ СВЯЗИ")));
        EXPECT_EQ(form->OprImageIndex(), 5);  // polling is still on
        if (c.measuredWhileAway)
            emulator->triggerMeasurement();
        // Attempts while the analyser is away show no box.
        serveUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_TRUE(dialogs.errors.isEmpty());

        if (c.pauseOverWhileAway)
            clock.mono += std::chrono::minutes(3);
        ASSERT_TRUE(emulator->reconnect()) << emulator->errorString().toStdString();
        ASSERT_TRUE(serveUntil([&] { return !form->Reconnecting(); }));
        EXPECT_FALSE(form->StatusAlarm());
        EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Связь восстановлена в ")))
            << form->StatusText().toStdString();
        EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("НЕТ СВЯЗИ")));

        // The last measurement is acknowledged; one replaced before its acknowledgement never is.
        const std::uint32_t measured = emulator->measurementCount();
        clock.mono += std::chrono::minutes(3);
        ASSERT_TRUE(serveUntil([&] {
            const auto acks = emulator->acknowledgedMeasurements();
            return !acks.empty() && acks.back() == measured;
        }));
        // One more cycle after the last acknowledgement: nothing more comes in. The clock goes on
        // while waiting: a 6 the analyser has already counted may not have reached the window yet,
        // and the window starts its pause when it reads that reply.
        const std::uint64_t sixes = emulator->commandCount(devlink::CmdPollResult);
        ASSERT_TRUE(serveUntil([&] {
            clock.mono += std::chrono::seconds(30);
            return emulator->commandCount(devlink::CmdPollResult) > sixes;
        }));
        EXPECT_EQ(capturedRows(), int(measured)) << "each measurement exactly once";
        // Each measurement is kept for recovery before the analyser forgets it.
        EXPECT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), std::size_t(measured));
        EXPECT_TRUE(dialogs.errors.isEmpty());
    }
}

TEST_F(RecoveryWindowTest, SwitchingPollingOffWhileReconnectingStopsTheAttempts)
{
    open();
    startEmulator(0);
    emulator->triggerMeasurement();
    form->actOpr->trigger();
    ASSERT_TRUE(serveUntil([&] { return form->Reconnecting(); }));
    form->actOpr->trigger();
    EXPECT_FALSE(form->Reconnecting());
    EXPECT_EQ(form->OprImageIndex(), 4);
    EXPECT_FALSE(form->StatusAlarm());
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Опрос выключен."))) << form->StatusText().toStdString();
    ASSERT_TRUE(emulator->reconnect());
    // No attempt is made any more.
    const std::uint64_t frames = emulator->framesReceived();
    serveUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_FALSE(form->OpTarvo1->Running());
    EXPECT_EQ(emulator->framesReceived(), frames);
}

}  // namespace
