// The archive in the window: each captured row is in the station archive before the analyser
// forgets it, once, also after a crash and the recovery of its rows; a sample named later and
// saved changes the row, not the count, and a name waiting in the entry row is no row; the archive window finds by prefix whatever the case
// (Cyrillic included), charts and exports what it found.
#include "ArchiveForm.h"
#include "CaptureRecovery.h"
#include "ChartForm.h"
#include "ClGrid.h"
#include "Emulator.h"
#include "FileBytes.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "StationArchive.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"
#include "numedit.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <mutex>

using namespace tarvo;
using namespace wintest;

namespace {

constexpr std::uint16_t kArchiveDevice = 12;

qint64 ArchivedRows(const QString& path)
{
    archive::StationArchive a(path);
    QString error;
    return a.Open(&error) ? a.RowCount() : -1;
}

class ArchiveWindowTest : public Tarvo2Window {
protected:
    QString archivePath() const { return dir.filePath("archive/archive.sqlite"); }

    void open()
    {
        TForm1Options o = options();
        o.archivePath = archivePath();
        Tarvo2Window::open(o);
    }

    void startEmulator()
    {
        emu::Options o = emulatorOptions(kArchiveDevice);
        o.linkPath = dir.filePath("ttyTARVO");
        o.logSink = [this](const QString& line) {
            // The moment the analyser forgets a measurement: what the archive holds then.
            if (line.contains(QStringLiteral("подтверждено"))) {
                const qint64 rows = ArchivedRows(archivePath());
                std::lock_guard lock(mutex);
                atAcknowledgement.push_back(rows);
            }
        };
        Tarvo2Window::startEmulator(o);
    }

    void poll()
    {
        connectTo(kArchiveDevice);
        form->actOpr->trigger();
    }

    // The window polling its analyser, which has measured twice.
    void openWithTwoMeasurements()
    {
        open();
        startEmulator();
        poll();
        ASSERT_TRUE(measure(1));
        ASSERT_TRUE(measure(2));
    }

    std::mutex mutex;
    std::vector<qint64> atAcknowledgement;
};

}  // namespace

TEST_F(ArchiveWindowTest, EachMeasurementIsArchivedOnceBeforeItsAcknowledgementAlsoThroughACrash)
{
    ASSERT_NO_FATAL_FAILURE(openWithTwoMeasurements());
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 2; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(atAcknowledgement, (std::vector<qint64>{1, 2}));
    }
    // The window goes away unsaved, as in a crash; the next start takes the rows back.
    closeForm();
    dialogs.answers = {TDialogs::Answer::Yes};
    open();
    ASSERT_EQ(capturedRows(), 2);
    typeSample(1, QStringLiteral("Пиво светлое"));
    typeSample(2, QStringLiteral("ПИВО тёмное"));
    form->actSave->trigger();
    EXPECT_EQ(ArchivedRows(archivePath()), 2) << "the named and saved rows are the captured ones";

    // A name typed into the entry row waits for the next measurement: it is no row yet.
    typeSample(3, QStringLiteral("Вода"));
    form->actSave->trigger();
    EXPECT_EQ(ArchivedRows(archivePath()), 2);

    archive::StationArchive a(archivePath());
    QString error;
    ASSERT_TRUE(a.Open(&error));
    const std::vector<archive::ArchiveRow> beer = a.Query({QStringLiteral("пиво")}, &error);
    ASSERT_EQ(beer.size(), 2u);
    EXPECT_EQ(beer[0].device, kArchiveDevice);
    EXPECT_EQ(beer[0].port, emulator->portPath());
    EXPECT_FALSE(beer[0].raw.isEmpty());
    EXPECT_EQ(beer[0].journal, QDir(dir.filePath("program")).filePath(QStringLiteral("Новый.txt")));
}

// A power cut after the journal's save and before the archive's commit: the journal holds the
// rows, the archive lacks them, the recovery file still names them. The start puts them into
// the archive before it empties the recovery file, and offers only the row the journal lacks.
TEST_F(ArchiveWindowTest, RowsTheJournalHoldsButTheArchiveLacksAreArchivedFromTheRecoveryFileAtStart)
{
    const auto cells = [](const QString& time, const QString& value) {
        QStringList c(31);
        c[1] = QStringLiteral("09.03.2024");
        c[2] = time;
        c[3] = QStringLiteral("3");
        c[4] = value;
        return c.join(u'\t');
    };
    const QString saved1 = cells(QStringLiteral("14:00:00"), QStringLiteral("1,00"));
    const QString saved2 = cells(QStringLiteral("14:02:00"), QStringLiteral("2,00"));
    const QString unsaved = cells(QStringLiteral("14:04:00"), QStringLiteral("3,00"));
    struct Case {
        const char* name;
        bool rowAfterTheSave;  // the recovery file holds a row the journal lacks
        TDialogs::Answer answer;
        std::size_t asked;
        qint64 archived;
    };
    const Case cases[] = {
        {"every row in the journal", false, TDialogs::Answer::No, 0, 2},
        {"one more row, given up", true, TDialogs::Answer::No, 1, 2},
        {"one more row, taken and saved", true, TDialogs::Answer::Yes, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        dialogs.questions.clear();
        QDir(dir.filePath("recovery")).removeRecursively();
        QDir(dir.filePath("archive")).removeRecursively();
        writeAll(journalPath(),
                 cp1251(saved1 + QStringLiteral("\r\n") + saved2 + QStringLiteral("\r\n") + QString(30, u'\t')
                        + QStringLiteral("\r\n")));
        {
            TCaptureRecovery left(dir.filePath("recovery"));
            ASSERT_TRUE(left.SetJournal(journalPath()));
            QString error;
            ASSERT_TRUE(left.AppendRow(QStringLiteral("a"), saved1, &error));
            ASSERT_TRUE(left.AppendRow(QStringLiteral("b"), saved2, &error));
            if (c.rowAfterTheSave)
                ASSERT_TRUE(left.AppendRow(QStringLiteral("c"), unsaved, &error));
        }
        dialogs.answers = {c.answer};
        open();
        EXPECT_EQ(dialogs.questions.size(), c.asked);
        if (c.answer == TDialogs::Answer::Yes)
            form->actSave->trigger();
        EXPECT_EQ(ArchivedRows(archivePath()), c.archived);
        archive::StationArchive a(archivePath());
        QString error;
        ASSERT_TRUE(a.Open(&error));
        QStringList kept;
        for (const archive::ArchiveRow& r : a.Query({}, &error))
            kept << r.cells.join(u'\t');
        EXPECT_TRUE(kept.contains(saved1) && kept.contains(saved2));
        EXPECT_EQ(kept.contains(unsaved), c.answer == TDialogs::Answer::Yes);
        // Asked once: the next start finds nothing to offer.
        form.reset();
        dialogs.questions.clear();
        open();
        EXPECT_TRUE(dialogs.questions.empty());
    }
}

TEST_F(ArchiveWindowTest, ASaveArchivesTheRowsOfThisWindowNotAJournalOpenedFromItsFile)
{
    ASSERT_NO_FATAL_FAILURE(openWithTwoMeasurements());
    form->actOpr->trigger();
    form->OpTarvo1->WaitForStop();
    form->actSave->trigger();
    const QString journal = QDir(dir.filePath("program")).filePath(QStringLiteral("Новый.txt"));
    ASSERT_TRUE(QFileInfo::exists(journal));
    ASSERT_EQ(ArchivedRows(archivePath()), 2);

    // Another station's archive: the journal's rows reach it by import, not by every save
    // (a save of a journal of years would otherwise write all of it again).
    closeForm();
    for (const QString& f : QDir(dir.filePath("archive")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(dir.filePath("archive/") + f));
    open();
    ASSERT_TRUE(form->OpenJournal(journal));
    ASSERT_EQ(capturedRows(), 2);
    form->actSave->trigger();
    EXPECT_EQ(ArchivedRows(archivePath()), 0);
    typeSample(2, QStringLiteral("Контроль"));
    form->actSave->trigger();
    EXPECT_EQ(ArchivedRows(archivePath()), 1) << "the row named here is archived with its name";
    archive::StationArchive a(archivePath());
    QString error;
    ASSERT_TRUE(a.Open(&error));
    EXPECT_EQ(a.Query({QStringLiteral("контр")}, &error).size(), 1u);
}

TEST_F(ArchiveWindowTest, RowsWaitingForAnAbsentLabServerAreCountedInTheStatusBar)
{
    // A lab server that is not there: nothing listens on port 1.
    writeAll(QDir(dir.filePath("program")).filePath(kSettingsFileName),
             DefaultSettingsBytes() + "\r\n[Archive]\r\nHost=127.0.0.1\r\nPort=1\r\nDatabase=lab\r\nUser=lab\r\n");
    open();
    EXPECT_EQ(form->ArchiveWaitingText(), QString());
    startEmulator();
    poll();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(serveUntil([&] { return form->ArchiveWaitingText() == QStringLiteral("Не отправлено на сервер: 1"); }))
        << form->ArchiveWaitingText().toStdString();
    ASSERT_TRUE(measure(2));
    ASSERT_TRUE(serveUntil([&] { return form->ArchiveWaitingText() == QStringLiteral("Не отправлено на сервер: 2"); }))
        << form->ArchiveWaitingText().toStdString();
    EXPECT_TRUE(form->statusBar()->isVisible());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(ArchiveWindowTest, TheArchiveWindowFindsByPrefixInAnyCaseChartsAndExports)
{
    {
        archive::StationArchive a(archivePath());
        QString error;
        ASSERT_TRUE(a.Open(&error)) << error.toStdString();
        QStringList captions(kColumnCount);
        captions[6] = QStringLiteral("Спирт,%");
        const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
        int added = 0;
        std::vector<archive::ArchiveRow> rows;
        int n = 0;
        for (const QString& sample : {QStringLiteral("Пиво светлое"), QStringLiteral("ПИВО тёмное"), QStringLiteral("Квас")}) {
            QStringList cells(archive::kCellCount);
            cells[0] = sample;
            cells[1] = t.addSecs(60 * n).toString(QStringLiteral("dd.MM.yyyy"));
            cells[2] = t.addSecs(60 * n).toString(QStringLiteral("HH:mm:ss"));
            cells[5] = QStringLiteral("4,%1").arg(n++);
            rows.push_back(archive::RowFromCells(cells, captions, QStringLiteral("Линия 1"), QStringLiteral("h"), QStringLiteral("j")));
        }
        ASSERT_TRUE(a.InsertAll(rows, &added, &error));
    }
    open();
    form->actArchive->trigger();
    ArchiveForm* w = form->ArchiveWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->btnChart->isEnabled());
    w->edSample->setText(QStringLiteral("пИв"));
    w->btnFind->click();
    ASSERT_EQ(w->Rows().size(), 2u);
    EXPECT_EQ(w->Grid->Cells(kSampleColumn, 1), QStringLiteral("Пиво светлое"));
    EXPECT_EQ(w->Grid->Cells(kSampleColumn, 2), QStringLiteral("ПИВО тёмное"));
    EXPECT_EQ(w->Grid->Cells(6, 2), QStringLiteral("4,1"));
    EXPECT_EQ(w->lbFound->text(), QStringLiteral("Найдено измерений: 2"));

    w->btnChart->click();
    ASSERT_NE(w->ChartWindow(), nullptr);
    EXPECT_TRUE(w->ChartWindow()->isVisible());

    const QString csv = dir.filePath("found.csv");
    dialogs.saveNames = {csv};
    w->btnCsv->click();
    const QByteArray bytes = readAll(csv);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("Линия 1;ПИВО тёмное;2026-03-07T09:01:00;;4,1")))
        << bytes.toStdString();

    w->cbExact->setChecked(true);
    w->edSample->setText(QStringLiteral("квас"));
    w->btnFind->click();
    ASSERT_EQ(w->Rows().size(), 1u);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}
