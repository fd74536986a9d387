// The archive in the window: each captured row is in the station archive once the analyser has
// been told to forget it (before, the recovery file alone holds it), once, also after a crash
// and the recovery of its rows; a sample named later and saved changes the row, not the count,
// and a name waiting in the entry row is no row; the archive window finds by prefix whatever
// the case (Cyrillic included), charts and exports what it found.
#include "ArchiveExport.h"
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
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace tarvo;
using namespace wintest;

namespace {

constexpr std::uint16_t kArchiveDevice = 12;

// Journal cells 1..31 of a measurement at `at` (none: undated) with a value that tells it apart.
QStringList MeasuredCells(const QString& sample, const QDateTime& at, int n)
{
    QStringList cells(archive::kCellCount);
    cells[0] = sample;
    if (at.isValid()) {
        cells[1] = at.toString(QStringLiteral("dd.MM.yyyy"));
        cells[2] = at.toString(QStringLiteral("HH:mm:ss"));
    }
    cells[5] = QStringLiteral("%1,%2").arg(n / 100).arg(n % 100, 2, 10, QChar(u'0'));
    return cells;
}

// Keeps the rows in the archive in one transaction; their keys in the order kept.
QStringList KeepRows(const QString& path, const std::vector<std::pair<QString, QDateTime>>& rows)
{
    archive::StationArchive a(path);
    QString error;
    EXPECT_TRUE(a.Open(&error)) << error.toStdString();
    QStringList captions(kColumnCount);
    captions[6] = QStringLiteral("Спирт,%");
    std::vector<archive::ArchiveRow> kept;
    kept.reserve(rows.size());
    QStringList keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        kept.push_back(archive::RowFromCells(MeasuredCells(rows[i].first, rows[i].second, int(i)), captions,
                                             QStringLiteral("Линия 1"), QStringLiteral("h"), QStringLiteral("j")));
        keys << kept.back().key;
    }
    int added = 0;
    EXPECT_TRUE(a.InsertAll(kept, &added, &error)) << error.toStdString();
    EXPECT_EQ(added, int(rows.size()));
    return keys;
}

QStringList Keys(const std::vector<archive::ArchiveRow>& rows)
{
    QStringList keys;
    for (const archive::ArchiveRow& r : rows)
        keys << r.key;
    return keys;
}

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
        o.owedRetryMs = 100;
        if (!recoveryDir.isEmpty())
            o.recoveryDir = recoveryDir;
        Tarvo2Window::open(o);
    }
    QString recoveryDir;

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

TEST_F(ArchiveWindowTest, EachMeasurementIsArchivedOnceAfterItsAcknowledgementAlsoThroughACrash)
{
    ASSERT_NO_FATAL_FAILURE(openWithTwoMeasurements());
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 2; }));
    // The archive's commit is not between the 6 and the 9 (a measurement ending in that gap
    // is acknowledged unread): each row reaches the archive right after its 9.
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(atAcknowledgement, (std::vector<qint64>{0, 1}));
    }
    ASSERT_TRUE(serveUntil([&] { return ArchivedRows(archivePath()) == 2; }));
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

// Another program holds the archive's write lock for long (as `ardvik-cli archive import` of a big
// journal does): capture goes on, the rows wait, the window says so in Russian while it lasts,
// and once the archive is free they are in it, once each, with no save.
TEST_F(ArchiveWindowTest, RowsMissedWhileAnotherProgramHeldTheArchiveGoInOnceItIsFreeWithoutASave)
{
    open();
    startEmulator();
    poll();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
    // The archive copy follows the 9.
    ASSERT_TRUE(serveUntil([&] { return ArchivedRows(archivePath()) == 1; }));
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(archivePath());
        ASSERT_TRUE(holder.open());
        QSqlQuery hold(holder);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        ASSERT_TRUE(measure(2));
        ASSERT_TRUE(measure(3));
        ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 3; }));
        ASSERT_TRUE(serveUntil([&] { return form->ArchiveOwedCount() == 2 && !form->StatusText().isEmpty(); }));
        EXPECT_EQ(form->ArchiveOwedLineText(), QStringLiteral("Ждут записи в архив: 2"));
        EXPECT_EQ(form->StatusText(),
                  QStringLiteral("Измерения не удаётся сохранить в архив (архив занят другой программой): они хранятся "
                                 "в файле восстановления и будут записаны в архив, как только это станет возможно."));
        EXPECT_FALSE(form->StatusText().contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
        EXPECT_TRUE(form->StatusAlarm());
        ASSERT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));
        hold = QSqlQuery();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // The backlog empties on the disc worker; the window hears of it a moment later.
    ASSERT_TRUE(serveUntil([&] { return form->ArchiveOwedCount() == 0 && form->ArchiveOwedLineText().isEmpty(); }));
    EXPECT_EQ(ArchivedRows(archivePath()), 3);
    EXPECT_EQ(form->ArchiveOwedLineText(), QString());
    EXPECT_EQ(form->StatusText(), QString()) << "the warning goes when the archive takes rows again";
    EXPECT_FALSE(QFileInfo::exists(journalPath())) << "no save was made";
    form->actSave->trigger();
    EXPECT_EQ(ArchivedRows(archivePath()), 3) << "each row once";
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// The archive cannot be opened at start (a file stands where its folder should be), nor can the
// recovery file be written: the window says where the rows are kept meanwhile (only in the
// window), and they go into both once they can be made.
TEST_F(ArchiveWindowTest, AnArchiveThatDidNotOpenAtStartTakesTheRowsOnceItCan)
{
    writeAll(dir.filePath("archive"), "a file where the folder should be");
    writeAll(dir.filePath("blocker"), "a file where the folder should be");
    recoveryDir = dir.filePath("blocker/recovery");
    open();
    const QString folder = QDir::toNativeSeparators(dir.filePath("archive"));
    EXPECT_EQ(form->StatusText(),
              QStringLiteral("Архив измерений не открывается (не удаётся создать папку «") + folder
                  + QStringLiteral("»): измерения хранятся в окне и в файле восстановления и будут записаны в архив, "
                                   "как только он откроется."));
    startEmulator();
    poll();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(serveUntil([&] { return form->StatusText().startsWith(QStringLiteral("Измерения не удаётся сохранить в архив")); }));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Измерения не удаётся сохранить в архив (не удаётся создать папку «") + folder
                                      + QStringLiteral("»): они хранятся только в окне и будут записаны в архив, как "
                                                       "только это станет возможно."));
    EXPECT_EQ(form->ArchiveOwedLineText(), QStringLiteral("Ждут записи в архив: 1"));
    EXPECT_EQ(form->UnprotectedLineText(), QStringLiteral("Не защищено от сбоя измерений: 1"));
    ASSERT_TRUE(QFile::remove(dir.filePath("archive")));
    ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    ASSERT_TRUE(serveUntil([&] { return form->ArchiveOwedCount() == 0 && form->UnprotectedCount() == 0 && form->ArchiveOwedLineText().isEmpty(); }));
    EXPECT_EQ(ArchivedRows(archivePath()), 1);
    EXPECT_EQ(form->UnprotectedLineText(), QString());
    EXPECT_EQ(form->StatusText(), QString());
    EXPECT_EQ(form->ArchiveOwedLineText(), QString());
    EXPECT_TRUE(dialogs.errors.isEmpty());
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

TEST_F(ArchiveWindowTest, APlaintextLabServerConnectionIsWarnedOfInTheStatusBar)
{
    writeAll(QDir(dir.filePath("program")).filePath(kSettingsFileName),
             DefaultSettingsBytes() + "\r\n[Archive]\r\nHost=127.0.0.1\r\nPort=1\r\nDatabase=lab\r\nUser=lab\r\n"
                                      "SslMode=disable\r\n");
    open();
    const QString warning = QStringLiteral("Внимание: соединение с сервером архива не зашифровано ([Archive] "
                                           "SslMode=disable): пароль и измерения идут по сети открытым текстом");
    EXPECT_EQ(form->ArchiveWaitingText(), warning);
    EXPECT_TRUE(form->statusBar()->isVisible());
    startEmulator();
    poll();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(serveUntil([&] {
        return form->ArchiveWaitingText() == QStringLiteral("Не отправлено на сервер: 1; ") + warning;
    })) << form->ArchiveWaitingText().toStdString();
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
    w->cbPeriod->setChecked(false);  // the rows are later than the clock's last three months
    w->edSample->setText(QStringLiteral("пИв"));
    w->btnFind->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    ASSERT_EQ(w->Rows().size(), 2u);
    EXPECT_EQ(w->Grid->Cells(kSampleColumn, 1), QStringLiteral("Пиво светлое"));
    EXPECT_EQ(w->Grid->Cells(kSampleColumn, 2), QStringLiteral("ПИВО тёмное"));
    EXPECT_EQ(w->Grid->Cells(6, 2), QStringLiteral("4,1"));
    EXPECT_EQ(w->lbFound->text(), QStringLiteral("Найдено: 2"));

    w->btnChart->click();
    ASSERT_NE(w->ChartWindow(), nullptr);
    EXPECT_TRUE(w->ChartWindow()->isVisible());

    const QString csv = dir.filePath("found.csv");
    dialogs.csvNames = {csv};
    w->btnCsv->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Exporting(); }));
    EXPECT_EQ(dialogs.csvDialogStarts, QStringList{QStringLiteral("Архив.csv")});
    const QByteArray bytes = readAll(csv);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(QStringLiteral("\"=\"\"Линия 1\"\"\";;ПИВО тёмное;07.03.2026 09:01:00;;;4,1;")))
        << bytes.toStdString();
    // The dialog's other form, from either button: a line per value, as archive query --csv-long.
    for (QPushButton* button : {w->btnCsv, w->btnCsvC}) {
        const QString perValue = dir.filePath(QStringLiteral("по значениям.csv"));
        dialogs.csvNames = {perValue};
        dialogs.csvPerValue = {true};
        button->click();
        ASSERT_TRUE(serveUntil([&] { return !w->Exporting(); }));
        const QByteArray written = readAll(perValue);
        const QStringList lines = QString::fromUtf8(written).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << written.toStdString();
        EXPECT_EQ(lines[0].toStdString(), "key,station,device,sample,captured_at,received_at,parameter,unit,value,changes");
        EXPECT_EQ(written, archive::FormatCsvLong(w->Rows())) << button->text().toStdString();
        EXPECT_TRUE(lines[2].contains(QStringLiteral(",ПИВО тёмное,2026-03-07T09:01:00"))) << lines[2].toStdString();
    }

    w->cbExact->setChecked(true);
    w->edSample->setText(QStringLiteral("квас"));
    w->btnFind->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    ASSERT_EQ(w->Rows().size(), 1u);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// The archive window searches a large archive on its worker a page at a time while the window's
// thread goes on serving, starts on the station's last three months, and exports every row found
// through its own Russian save dialog.
TEST_F(ArchiveWindowTest, ALargeArchiveComesAPageAtATimeFromTheWorkerAndIsExportedWhole)
{
    // 200,000 rows three to a second: page ends fall among rows of one second.
    constexpr int kRows = 200000;
    std::vector<std::pair<QString, QDateTime>> rows;
    rows.reserve(kRows);
    const QDateTime start(clock.wall.date().addDays(-5), QTime(8, 0));
    for (int i = 0; i < kRows; ++i)
        rows.emplace_back(QStringLiteral("Проба %1").arg(i % 50), start.addSecs(i / 3));
    const QStringList keys = KeepRows(archivePath(), rows);
    rows.clear();
    open();
    form->actArchive->trigger();
    ArchiveForm* w = form->ArchiveWindow();
    ASSERT_NE(w, nullptr);

    // Every name starts so: the rows are sorted by time on the worker, a million steps the
    // window's thread does not wait for.
    w->edSample->setText(QStringLiteral("проба"));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    w->btnFind->click();
    const int atClick = ticks;
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    ticker.stop();
    EXPECT_GT(ticks, atClick) << "the window's thread served its timer while the worker searched";
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();

    EXPECT_EQ(w->FoundCount(), kRows);
    EXPECT_EQ(w->lbFound->text(), QStringLiteral("Найдено: 200\u00a0000"));
    EXPECT_EQ(w->lbPage->text(), QStringLiteral("Строки 1–200"));
    EXPECT_EQ(Keys(w->Rows()), keys.mid(0, 200));
    EXPECT_EQ(w->Grid->Cells(0, 1), QStringLiteral("1"));
    EXPECT_FALSE(w->btnPrevious->isEnabled());
    ASSERT_TRUE(w->btnNext->isEnabled());

    w->btnNext->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    EXPECT_EQ(Keys(w->Rows()), keys.mid(200, 200)) << "the next page follows without a gap or a double";
    EXPECT_EQ(w->Grid->Cells(0, 1), QStringLiteral("201"));
    EXPECT_EQ(w->lbPage->text(), QStringLiteral("Строки 201–400"));
    w->btnNext->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    EXPECT_EQ(Keys(w->Rows()), keys.mid(400, 200));
    ASSERT_TRUE(w->btnPrevious->isEnabled());
    w->btnPrevious->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    EXPECT_EQ(Keys(w->Rows()), keys.mid(200, 200));
    w->btnPrevious->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    EXPECT_EQ(Keys(w->Rows()), keys.mid(0, 200));
    EXPECT_EQ(w->lbPage->text(), QStringLiteral("Строки 1–200"));
    EXPECT_FALSE(w->btnPrevious->isEnabled());
    EXPECT_EQ(w->lbFound->text(), QStringLiteral("Найдено: 200\u00a0000")) << "turning a page keeps the count";

    // The export writes what the search found, not the page shown.
    const QString csv = dir.filePath(QStringLiteral("всё.csv"));
    dialogs.csvNames = {csv};
    w->btnCsv->click();
    EXPECT_FALSE(w->btnCsv->isEnabled()) << "one export at a time";
    ASSERT_TRUE(serveUntil([&] { return !w->Exporting(); }));
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(dialogs.csvDialogStarts, QStringList{QStringLiteral("Архив.csv")});
    EXPECT_TRUE(dialogs.fileDialogStarts.isEmpty()) << "not the journal's dialog";
    const QList<QByteArray> lines = readAll(csv).split('\n');
    ASSERT_EQ(lines.size(), kRows + 2);  // the header, the rows and the end of the last line
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Проба 0").toUtf8())) << lines[1].toStdString();
    EXPECT_TRUE(lines[kRows].contains(QStringLiteral("Проба 49").toUtf8())) << lines[kRows].toStdString();
    EXPECT_EQ(w->lbExport->text(), QStringLiteral("Сохранено строк: 200\u00a0000"));
}

TEST_F(ArchiveWindowTest, TheWindowStartsOnTheStationsLastThreeMonths)
{
    // A lab server is set (and away): the search still starts on the station's own archive.
    writeAll(QDir(dir.filePath("program")).filePath(kSettingsFileName),
             DefaultSettingsBytes() + "\r\n[Archive]\r\nHost=127.0.0.1\r\nPort=1\r\nDatabase=lab\r\nUser=lab\r\n");
    const QDate today = clock.wall.date();
    const QDate first = today.addMonths(-3);
    const QStringList keys = KeepRows(archivePath(), {
                                                         {QStringLiteral("раньше"), QDateTime(first.addDays(-1), QTime(23, 59, 59))},
                                                         {QStringLiteral("первый день"), QDateTime(first, QTime(0, 0))},
                                                         {QStringLiteral("сегодня"), QDateTime(today, QTime(23, 59, 59))},
                                                         {QStringLiteral("без даты"), QDateTime()},
                                                         {QStringLiteral("завтра"), QDateTime(today.addDays(1), QTime(0, 0))},
                                                     });
    open();
    form->actArchive->trigger();
    ArchiveForm* w = form->ArchiveWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->cbServer->isEnabled());
    EXPECT_FALSE(w->cbServer->isChecked());
    EXPECT_TRUE(w->cbPeriod->isChecked());
    EXPECT_TRUE(w->deFrom->isEnabled());
    EXPECT_EQ(w->deFrom->date(), first);
    EXPECT_EQ(w->deTo->date(), today);
    w->btnFind->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_EQ(Keys(w->Rows()), (QStringList{keys[1], keys[2]}));
    EXPECT_EQ(w->lbFound->text(), QStringLiteral("Найдено: 2"));
    EXPECT_FALSE(w->btnNext->isEnabled());
    EXPECT_FALSE(w->btnPrevious->isEnabled());

    // The whole archive: the undated row comes after the dated ones.
    w->cbPeriod->setChecked(false);
    w->btnFind->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    EXPECT_EQ(Keys(w->Rows()), (QStringList{keys[0], keys[1], keys[2], keys[4], keys[3]}));

    // Ticked, the search goes to the lab server, which is away: said in Russian, the page stays.
    w->cbServer->setChecked(true);
    w->btnFind->click();
    ASSERT_TRUE(serveUntil([&] { return !w->Searching(); }));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("Поиск в архиве не выполнен:\nсервер архива 127.0.0.1:1 недоступен: "
                                                "соединение отклонено: сервер не запущен или порт закрыт"));
    EXPECT_EQ(w->Rows().size(), 5u);
}

TEST_F(ArchiveWindowTest, TheCsvExportAsksWhereAndInWhichFormInItsOwnRussianDialog)
{
    const struct {
        const char* name;
        QString filter;  // chosen by the user; empty: left as the dialog opens
        bool perValue;
    } cases[] = {
        {"as it opens: a line per measurement", QString(), false},
        {"a line per measurement chosen", QStringLiteral("CSV, строка на измерение (*.csv)"), false},
        {"a line per value chosen", QStringLiteral("CSV, строка на значение (*.csv)"), true},
    };
    for (const auto& c : cases) {
        TQtDialogs real;
        QStringList filters;
        QString title;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name || !name->isVisible())
                return;
            answer.stop();
            filters = d->nameFilters();
            title = d->windowTitle();
            if (!c.filter.isEmpty())
                d->selectNameFilter(c.filter);
            name->setText(QStringLiteral("итог"));
            static_cast<QDialog*>(d)->accept();  // as the Save button does
        });
        answer.start();
        bool perValue = !c.perValue;
        const QString chosen = real.SaveCsvFileName(nullptr, dir.filePath(QStringLiteral("Архив.csv")), &perValue);
        EXPECT_EQ(filters, (QStringList{QStringLiteral("CSV, строка на измерение (*.csv)"),
                                        QStringLiteral("CSV, строка на значение (*.csv)")}))
            << c.name;
        EXPECT_EQ(title, QStringLiteral("Экспорт в CSV")) << c.name;
        EXPECT_EQ(chosen, dir.filePath(QStringLiteral("итог.csv"))) << c.name;
        EXPECT_EQ(perValue, c.perValue) << c.name;
    }
}

// An audit of one captured row: the name typed at a save, corrected at the next, an older copy
// of the journal imported, the row set aside: each step an entry of its history, the capture
// itself unchanged, and no step replacing what another kept.
TEST_F(ArchiveWindowTest, EachChangeOfACapturedRowIsAnEntryOfItsHistory)
{
    open();
    startEmulator();
    poll();
    ASSERT_TRUE(measure(1));
    ASSERT_TRUE(serveUntil([&] { return ArchivedRows(archivePath()) == 1; }));
    form->actSave->trigger();
    const QString journal = QDir(dir.filePath("program")).filePath(QStringLiteral("Новый.txt"));
    ASSERT_TRUE(QFileInfo::exists(journal));
    const QString older = dir.filePath("older.txt");
    ASSERT_TRUE(QFile::copy(journal, older));  // saved before the name was typed
    typeSample(1, QStringLiteral("Пиво"));
    form->actSave->trigger();
    typeSample(1, QStringLiteral("Пиво светлое"));
    form->actSave->trigger();

    archive::StationArchive a(archivePath());
    QString error;
    ASSERT_TRUE(a.Open(&error)) << error.toStdString();
    archive::ImportResult imported;
    ASSERT_TRUE(a.ImportJournal(older, {}, QStringLiteral("Линия 1"), QStringLiteral("h"), &imported, &error))
        << error.toStdString();
    EXPECT_EQ(imported.rows, 1);
    EXPECT_EQ(imported.added, 0);
    EXPECT_TRUE(imported.changes.empty());
    std::vector<archive::ArchiveRow> rows = a.Query({}, &error);
    ASSERT_EQ(rows.size(), 1u);
    const archive::ArchiveRow captured = rows[0];
    EXPECT_EQ(captured.sample, QStringLiteral("Пиво светлое"));
    EXPECT_FALSE(captured.raw.isEmpty());
    EXPECT_FALSE(captured.offsetAssumed);
    ASSERT_TRUE(a.Void(captured.key, QStringLiteral("проба перепутана"), archive::ThisActor(archive::ChangeSource::Command),
                       &error))
        << error.toStdString();

    QStringList steps;
    for (const archive::HistoryEntry& e : a.History(captured.key, &error)) {
        steps << QStringLiteral("%1 %2 «%3» → «%4»").arg(e.source, e.field, e.oldValue, e.newValue);
        EXPECT_EQ(e.user, archive::CurrentUser());
        EXPECT_EQ(e.host, archive::HostName());
    }
    EXPECT_EQ(steps, (QStringList{"window sample «» → «Пиво»", "window sample «Пиво» → «Пиво светлое»",
                                  "cli void «» → «проба перепутана»"}));
    EXPECT_TRUE(a.Query({}, &error).empty());
    archive::ArchiveFilter all;
    all.withVoid = true;
    rows = a.Query(all, &error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].raw, captured.raw);
    EXPECT_EQ(rows[0].changes, 3);
    EXPECT_EQ(a.RowCount(), 1);
}
