// The window's capture against the emulated analyser on a pseudo-terminal where a lab trial
// found it wanting: a measurement that ends between a 6 and its 9 (the 9 makes the analyser
// forget it unread), a record that never decodes, a record the analyser rejects.
#include "CaptureRecovery.h"
#include "CaptureSession.h"
#include "ClGrid.h"
#include "DeviceFrame.h"
#include "Emulator.h"
#include "FileBytes.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "StationArchive.h"
#include "Tarvo2Window.h"

#include <QAction>
#include <QSet>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace wintest;

namespace {

constexpr std::uint16_t kCaptureDevice = 21;

class CaptureWindowTest : public Tarvo2Window {
protected:
    QString archivePath() const { return dir.filePath("archive/archive.sqlite"); }
    QString recoveryFile() const { return RecoveryPathFor(journalPath(), dir.filePath("recovery")); }

    void open()
    {
        TForm1Options o = options();
        o.archivePath = archivePath();
        Tarvo2Window::open(o);
        // Counts the polling cycles.
        auto getNumber = form->OpTarvo1->OnGetNumber;
        form->OpTarvo1->OnGetNumber = [this, getNumber](QObject* s) {
            ++cycles;
            getNumber(s);
        };
    }

    void startPolling(const emu::Options& o)
    {
        if (!emulator)
            startEmulator(o);
        connectTo(kCaptureDevice);
        form->actOpr->trigger();
    }

    // A few polling cycles go by (the worker idles 50 ms in a cycle without an exchange).
    bool someCycles(int count = 3)
    {
        const int seen = cycles;
        return serveUntil([&] { return cycles >= seen + count; });
    }

    qint64 archivedRows() const
    {
        archive::StationArchive a(archivePath());
        QString error;
        return a.Open(&error) ? a.RowCount() : -1;
    }

    QSet<QString> rowValues() const
    {
        QSet<QString> values;
        for (int r = 1; r < form->MainGrid->RowCount() - 1; ++r)
            values.insert(form->MainGrid->JoinRow(r, kCalibrationColumn, kColumnCount - 1, u"\t"));
        return values;
    }

    int cycles = 0;
};

}  // namespace

// Each measurement the analyser took ends right behind the reply to the 6 that read the one
// before, so every 9 makes it forget a measurement nobody has read. Each of them is found
// without its new flag at the next read, entered once and marked; also after the journal was
// saved and the program started again in between.
TEST_F(CaptureWindowTest, AMeasurementAcknowledgedBetweenTheSixAndTheNineIsEnteredOnceAndMarked)
{
    emu::Options o = emulatorOptions(kCaptureDevice);
    o.measureAfterResultMs = 0;
    open();
    startPolling(o);
    constexpr int kRaces = 3;
    for (int i = 1; i <= kRaces; ++i) {
        SCOPED_TRACE(i);
        emulator->triggerMeasurement();  // measurement 2i-1; 2i ends behind the reply that reads it
        clock.mono += std::chrono::minutes(3);
        ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == std::size_t(i); }));
        EXPECT_EQ(emulator->acknowledgedMeasurements().back(), std::uint32_t(2 * i)) << "the 9 hit the next one";
        if (i == kRaces) {
            // Saved and ended before the analyser is read again: the next start knows which
            // record the analyser was last told to forget, and that the one it holds is not it.
            form->actSave->trigger();
            closeForm();
            open();
            ASSERT_EQ(capturedRows(), 2 * i - 1);
            startPolling(o);
        } else {
            clock.mono += std::chrono::minutes(3);
        }
        ASSERT_TRUE(serveUntil([&] { return capturedRows() == 2 * i; }));
        EXPECT_TRUE(form->RowMarkedAcknowledgedUnread(2 * i));
        EXPECT_FALSE(form->RowMarkedAcknowledgedUnread(2 * i - 1));
        EXPECT_EQ(form->StatusText(), AcknowledgedUnreadNote(clock.wall, QLocale(QLocale::Russian, QLocale::Russia)));
        EXPECT_FALSE(form->StatusAlarm());
    }
    // Read once more after the pause: nothing more comes in, and no 9 goes for a record read
    // without its new flag.
    const std::uint64_t sixes = emulator->commandCount(devlink::CmdPollResult);
    clock.mono += std::chrono::minutes(3);
    ASSERT_TRUE(serveUntil([&] { return emulator->commandCount(devlink::CmdPollResult) > sixes; }));
    ASSERT_TRUE(someCycles());

    const std::uint32_t measured = emulator->measurementCount();
    const std::size_t acknowledged = emulator->acknowledgedMeasurements().size();
    RecordProperty("measurements", int(measured));
    RecordProperty("acknowledged", int(acknowledged));
    RecordProperty("kept", capturedRows());
    EXPECT_EQ(measured, 2u * kRaces);
    EXPECT_EQ(acknowledged, std::size_t(kRaces)) << "one 9 for every two measurements";
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), std::uint64_t(kRaces));
    EXPECT_EQ(capturedRows(), int(measured)) << "every measurement captured once";
    EXPECT_EQ(rowValues().size(), std::size_t(measured)) << "no two rows of one measurement";
    // Kept like any row: in the recovery file since the save, and in the archive.
    EXPECT_EQ(ParseRecovery(readAll(recoveryFile())).rows.size(), 1u);
    EXPECT_TRUE(serveUntil([&] { return archivedRows() == qint64(measured); }));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// A record whose value slot 19 holds no device number (its mask bit is clear: the journal
// would not even show it) is asked for again once a second, not in a tight loop; from the third
// failure on the status line and the title say what cannot be read; nothing is entered nor
// acknowledged; once the analyser holds a readable record the alarm goes and the row comes.
TEST_F(CaptureWindowTest, ARecordThatNeverDecodesIsRetriedOnceASecondAndNamedInAnAlarm)
{
    emu::Options o = emulatorOptions(kCaptureDevice);
    o.badValueSlot = 19;
    open();
    startEmulator(o);
    emulator->triggerMeasurement();
    startPolling(o);
    ASSERT_TRUE(serveUntil([&] { return emulator->commandCount(devlink::CmdPollResult) >= 1; }));
    // The clock stands still: however many cycles pass, no second 6.
    ASSERT_TRUE(someCycles(20));
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollResult), 1u);

    const QString alarm = QStringLiteral(
        "Результат анализатора не читается: значение №20 «Доп.пок.3» — не число в формате анализатора. Измерение "
        "не внесено в журнал и не подтверждено; запрос повторяется раз в секунду.");
    // Four seconds in steps of a tenth: one 6 a second.
    for (int step = 1; step <= 40; ++step) {
        clock.mono += std::chrono::milliseconds(100);
        ASSERT_TRUE(someCycles(2));
        if (step == 10)
            EXPECT_FALSE(form->StatusAlarm()) << "two failures: nothing said yet";
    }
    ASSERT_TRUE(someCycles());
    RecordProperty("sixesInFourSeconds", int(emulator->commandCount(devlink::CmdPollResult)));
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollResult), 5u);
    EXPECT_TRUE(form->StatusAlarm());
    EXPECT_EQ(form->StatusText(), alarm);
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" — РЕЗУЛЬТАТ НЕ ЧИТАЕТСЯ: значение №20 «Доп.пок.3»")))
        << form->windowTitle().toStdString();
    EXPECT_EQ(capturedRows(), 0);
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 0u);

    emulator->setTarvoRecord(makeRecord(0x1F, 0x0800));
    clock.mono += std::chrono::seconds(1);
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
    EXPECT_EQ(capturedRows(), 1);
    EXPECT_FALSE(form->StatusAlarm());
    EXPECT_TRUE(form->StatusText().isEmpty()) << form->StatusText().toStdString();
    EXPECT_FALSE(form->windowTitle().contains(QStringLiteral("НЕ ЧИТАЕТСЯ")));
}

// The analyser flags its measurement invalid: the window says so with the time it was read,
// enters no row, and acknowledges it, so that it is not told again at the next read.
TEST_F(CaptureWindowTest, ARecordTheAnalyserRejectedIsToldAndAcknowledgedAndEntersNoRow)
{
    emu::Options o = emulatorOptions(kCaptureDevice);
    o.rejectMeasurements = true;
    open();
    startEmulator(o);
    emulator->triggerMeasurement();
    startPolling(o);
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
    const QString note = QStringLiteral("Анализатор отклонил измерение (14:07:09) как недостоверное: в журнал оно не "
                                        "внесено.");
    EXPECT_EQ(form->StatusText(), note);
    EXPECT_FALSE(form->StatusAlarm());
    EXPECT_EQ(capturedRows(), 0);
    EXPECT_FALSE(form->JournalModified());
    EXPECT_TRUE(ParseRecovery(readAll(recoveryFile())).rows.empty());

    // Read again after the pause, without its new flag: nothing new, nothing said again.
    const std::uint64_t sixes = emulator->commandCount(devlink::CmdPollResult);
    clock.mono += std::chrono::minutes(3);
    ASSERT_TRUE(serveUntil([&] { return emulator->commandCount(devlink::CmdPollResult) > sixes; }));
    ASSERT_TRUE(someCycles());
    EXPECT_EQ(capturedRows(), 0);
    EXPECT_EQ(emulator->commandCount(devlink::CmdPollAck), 1u);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}
