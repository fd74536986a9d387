// The recovery file of a journal: what survives a cut-off or damaged line, how acknowledgements
// and clearing are noted, and where the files are.
#include "CaptureRecovery.h"
#ifndef Q_OS_WIN
#include "FileSizeLimit.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tarvo;

namespace {

// A file that cannot be opened gives empty bytes, so a comparison with expected content fails in
// the test instead of stopping it here.
QByteArray bytesOrNothing(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when f goes out of scope, so the bytes are on the disk for a reader by the
// time the helper returns.
void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A row as it is handed to the recovery file: 31 cells joined by tabs, without the row number. The
// number n goes into the sample, the seconds and a value, so that rows can be told apart; n = 3
// gives "Проба 3" and "14:07:03".
QString row(int n)
{
    QStringList cells(31);
    cells[0] = QStringLiteral("Проба %1").arg(n);
    cells[1] = QStringLiteral("09.03.2024");
    cells[2] = QStringLiteral("14:07:%1").arg(n, 2, 10, QLatin1Char('0'));
    cells[4] = QStringLiteral("-1,5%1").arg(n);
    return cells.join(u'\t');
}

class RecoveryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The journal itself is not created. The recovery file needs its path, not its content.
        journal = dir.filePath(QStringLiteral("journals/Журнал.txt"));
        recovery.SetJournal(journal);
    }
    // Declared before recovery, whose initializer uses it. Members are destroyed in reverse order,
    // so the recovery file is also let go before the folder is removed.
    QTemporaryDir dir;
    QString journal;
    TCaptureRecovery recovery{dir.filePath(QStringLiteral("recovery"))};
};

TEST_F(RecoveryFileTest, RowsComeBackAsWrittenWithTheJournalTheyBelongTo)
{
    QString error;
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k%1").arg(n), row(n), &error)) << error.toStdString();
    const RecoveryContent c = recovery.Read();
    EXPECT_EQ(c.journalPath, journal);
    ASSERT_EQ(c.rows.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(c.rows[n - 1].text, row(n));
        EXPECT_EQ(c.rows[n - 1].key, QStringLiteral("k%1").arg(n));
    }
    EXPECT_EQ(c.damagedLines, 0);
    // None of the three rows was acknowledged, and the key reported is that of the last one.
    EXPECT_EQ(c.unacknowledgedKey, QStringLiteral("k3"));
}

TEST_F(RecoveryFileTest, ACutOffOrDamagedLineIsSkippedAndTheRestRecovered)
{
    QString error;
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k%1").arg(n), row(n), &error));
    const QByteArray whole = bytesOrNothing(recovery.Path());
    const qsizetype lastStart = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    const qsizetype secondStart = whole.lastIndexOf('\n', lastStart - 2) + 1;

    // The last line cut at every length a power cut could leave, its line end included.
    for (qsizetype cut = lastStart + 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut - lastStart);
        const RecoveryContent c = ParseRecovery(whole.left(cut));
        ASSERT_EQ(c.rows.size(), 2u);
        EXPECT_EQ(c.rows[0].text, row(1));
        EXPECT_EQ(c.rows[1].text, row(2));
        EXPECT_EQ(c.damagedLines, 1);
    }

    // A changed character anywhere in a line (payload or check) drops that line only.
    struct Damage {
        const char* what;
        qsizetype at;
    };
    const Damage damages[] = {
        {"kind letter", secondStart},
        {"inside the row", secondStart + 30},
        {"the check", lastStart - 3},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        QByteArray bytes = whole;
        bytes[d.at] = char(bytes[d.at] ^ 0x04);
        const RecoveryContent c = ParseRecovery(bytes);
        ASSERT_EQ(c.rows.size(), 2u);
        EXPECT_EQ(c.rows[0].text, row(1));
        EXPECT_EQ(c.rows[1].text, row(3));
        EXPECT_EQ(c.damagedLines, 1);
    }
    // Rows 2 and 3 written again after a write that failed and could not be taken back (a
    // fragment of row 2, then the batch whole): each row once, the fragment a damaged line.
    {
        const QByteArray again = whole.mid(secondStart);
        const RecoveryContent c = ParseRecovery(whole + again.left(20) + '\n' + again);
        ASSERT_EQ(c.rows.size(), 3u);
        EXPECT_EQ(c.rows[2].text, row(3));
        EXPECT_EQ(c.damagedLines, 1);
        EXPECT_EQ(c.unacknowledgedKey, QStringLiteral("k3"));
    }
    // The file as found on the disk reads the same way.
    putBytes(recovery.Path(), whole.left(whole.size() - 5));
    EXPECT_EQ(recovery.Read().rows.size(), 2u);
}

TEST_F(RecoveryFileTest, AnAppendAfterATornTailAFailedWriteOrBesideAnotherWindow)
{
    // State before → append of row 9 → what comes back.
    struct Case {
        const char* name;
        std::function<void(TCaptureRecovery&)> before;
        std::vector<QString> rowsBack;
        int damaged;
    };
    const auto twoRows = [](TCaptureRecovery& r) {
        QString error;
        ASSERT_TRUE(r.AppendRow(QStringLiteral("k1"), row(1), &error));
        ASSERT_TRUE(r.AppendRow(QStringLiteral("k2"), row(2), &error));
    };
    const Case cases[] = {
        {"no file yet", [](TCaptureRecovery&) {}, {row(9)}, 0},
        {"a tail cut off by a crash",
         [&](TCaptureRecovery& r) {
             twoRows(r);
             QFile f(r.Path());
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(RecoveryLine('R', QStringLiteral("k3 ") + row(3)).left(25));
         },
         {row(1), row(2), row(9)},
         1},
        // Read as damaged, it stays so: ended by the next write, it would come back whole.
        {"a tail cut off just before its line end",
         [&](TCaptureRecovery& r) {
             twoRows(r);
             QFile f(r.Path());
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(RecoveryLine('R', QStringLiteral("k3 ") + row(3)).chopped(1));
         },
         {row(1), row(2), row(9)},
         1},
#ifndef Q_OS_WIN  // a per-process file size limit (RLIMIT_FSIZE) is POSIX; Windows has none
        {"a write cut short by a full disc",
         [&](TCaptureRecovery& r) {
             twoRows(r);
             const qint64 size = QFileInfo(r.Path()).size();
             QString error;
             {
                 FileSizeLimit limit(rlim_t(size + 20));
                 EXPECT_FALSE(r.AppendRow(QStringLiteral("k3"), row(3), &error));
             }
             EXPECT_EQ(error, QStringLiteral("превышен допустимый размер файла"));
             EXPECT_EQ(QFileInfo(r.Path()).size(), size) << "the fragment is taken back";
             EXPECT_EQ(r.Owed(), 1) << "and the row stays owed";
         },
         // Written whole at the next attempt (here as the object goes), before the next row.
         {row(1), row(2), row(3), row(9)},
         0},
#endif
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TCaptureRecovery r(recovery.Folder());
            ASSERT_TRUE(r.SetJournal(dir.filePath(QStringLiteral("case%1.txt").arg(++n))));
            c.before(r);
        }
        TCaptureRecovery reopened(recovery.Folder());  // as the next start finds it
        ASSERT_TRUE(reopened.SetJournal(dir.filePath(QStringLiteral("case%1.txt").arg(n))));
        QString error;
        ASSERT_TRUE(reopened.AppendRow(QStringLiteral("k9"), row(9), &error)) << error.toStdString();
        const RecoveryContent back = reopened.Read();
        std::vector<QString> texts;
        for (const RecoveredRow& x : back.rows)
            texts.push_back(x.text);
        EXPECT_EQ(texts, c.rowsBack);
        EXPECT_EQ(back.damagedLines, c.damaged);
        EXPECT_EQ(back.unacknowledgedKey, QStringLiteral("k9"));
    }

    // Another window keeps the journal: a second one may not take its file.
    QString error;
    ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k1"), row(1), &error));
    TCaptureRecovery second(recovery.Folder());
    EXPECT_FALSE(second.SetJournal(journal));
    EXPECT_TRUE(second.JournalPath().isEmpty());
    ASSERT_TRUE(recovery.SetJournal(dir.filePath(QStringLiteral("elsewhere.txt"))));
    EXPECT_TRUE(second.SetJournal(journal)) << "free once the first window has left it";
    ASSERT_TRUE(second.AppendRow(QStringLiteral("k2"), row(2), &error));
    EXPECT_EQ(second.Read().rows.size(), 2u);
}

// A question about leftover rows that a crash left open: the rows set aside for it are the
// journal's again, whatever the file took meanwhile, and none twice.
TEST_F(RecoveryFileTest, RowsSetAsideForAnUnansweredQuestionAreTakenBack)
{
    struct Case {
        const char* name;
        std::function<void(TCaptureRecovery&)> meanwhile;  // after the rows went aside
        std::vector<QString> rowsBack;
        QString unacknowledged;
    };
    const Case cases[] = {
        {"nothing since", [](TCaptureRecovery&) {}, {row(1), row(2)}, QStringLiteral("k2")},
        {"a row captured while the question was open",
         [](TCaptureRecovery& r) {
             QString error;
             ASSERT_TRUE(r.AppendRow(QStringLiteral("k3"), row(3), &error));
         },
         {row(3), row(1), row(2)},
         QStringLiteral("k3")},
        {"answered yes, cut before the set-aside file went",
         [](TCaptureRecovery& r) {
             QString error;
             ASSERT_TRUE(r.AppendRows({{QStringLiteral("k1"), row(1)}, {QStringLiteral("k2"), row(2)}}, &error));
         },
         {row(1), row(2)},
         QStringLiteral("k2")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString journalOfCase = dir.filePath(QStringLiteral("asked%1.txt").arg(++n));
        {
            TCaptureRecovery r(recovery.Folder());
            ASSERT_TRUE(r.SetJournal(journalOfCase));
            QString error;
            ASSERT_TRUE(r.AppendRow(QStringLiteral("k1"), row(1), &error));
            ASSERT_TRUE(r.NoteAcknowledged(QStringLiteral("k1")));
            ASSERT_TRUE(r.AppendRow(QStringLiteral("k2"), row(2), &error));
            const QString asked = r.MoveOwnAsideForQuestion(&error);
            ASSERT_EQ(asked, TCaptureRecovery::AskedPathFor(r.Path()));
            EXPECT_TRUE(r.Read().rows.empty());
            c.meanwhile(r);
        }
        TCaptureRecovery next(recovery.Folder());  // as the next start finds it
        ASSERT_TRUE(next.SetJournal(journalOfCase));
        QString error;
        ASSERT_TRUE(next.TakeBackAsked(&error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(TCaptureRecovery::AskedPathFor(next.Path())));
        const RecoveryContent back = next.Read();
        std::vector<QString> texts;
        for (const RecoveredRow& x : back.rows)
            texts.push_back(x.text);
        EXPECT_EQ(texts, c.rowsBack);
        EXPECT_EQ(back.unacknowledgedKey, c.unacknowledged);
        EXPECT_EQ(back.journalPath, journalOfCase);
        ASSERT_TRUE(next.TakeBackAsked(&error)) << "nothing left to take back";
        EXPECT_EQ(next.Read().rows.size(), c.rowsBack.size());
    }
}

TEST_F(RecoveryFileTest, AcknowledgementsAndClearing)
{
    QString error;
    ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k1"), row(1), &error));
    ASSERT_TRUE(recovery.NoteAcknowledged(QStringLiteral("k1")));
    EXPECT_TRUE(recovery.Read().unacknowledgedKey.isEmpty());
    EXPECT_EQ(recovery.Read().acknowledgedKey, QStringLiteral("k1"));
    ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k2"), row(2), &error));
    EXPECT_EQ(recovery.Read().unacknowledgedKey, QStringLiteral("k2"));

    // Cleared while k2 still waits for its acknowledgement: no rows, but k2 is still known, and
    // so is k1, the record the analyser was last told to forget.
    ASSERT_TRUE(recovery.Clear(QStringLiteral("k2"), &error));
    RecoveryContent c = recovery.Read();
    EXPECT_TRUE(c.rows.empty());
    EXPECT_EQ(c.unacknowledgedKey, QStringLiteral("k2"));
    EXPECT_EQ(c.acknowledgedKey, QStringLiteral("k1"));
    EXPECT_EQ(c.journalPath, journal);
    // ... across a second clearing, and by a program that opens the file afresh.
    ASSERT_TRUE(recovery.NoteAcknowledged(QStringLiteral("k2")));
    ASSERT_TRUE(recovery.Clear(QString(), &error));
    c = TCaptureRecovery::ReadFile(recovery.Path());
    EXPECT_TRUE(c.unacknowledgedKey.isEmpty());
    EXPECT_EQ(c.acknowledgedKey, QStringLiteral("k2"));

    // Rows after a clearing are appended to the emptied file.
    ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k3"), row(3), &error));
    ASSERT_TRUE(recovery.Clear(QString(), &error));
    ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k4"), row(4), &error));
    c = recovery.Read();
    ASSERT_EQ(c.rows.size(), 1u);
    EXPECT_EQ(c.rows[0].text, row(4));
}

// A row queued by the window waits for the polling worker to keep it; whatever the window does
// on the file first keeps it before, in the file it was captured for, and its failure still
// reaches the worker, which must not report the row as kept.
TEST_F(RecoveryFileTest, AQueuedRowIsKeptBeforeWhateverTheWindowDoesNext)
{
    struct Case {
        const char* name;
        std::function<QString(TCaptureRecovery&)> step;  // the file that holds the row then
    };
    const QString other = dir.filePath(QStringLiteral("journals/Другой.txt"));
    const Case cases[] = {
        {"another journal", [&](TCaptureRecovery& r) {
             const QString before = r.Path();
             EXPECT_TRUE(r.SetJournal(other));
             return before;
         }},
        {"set aside", [](TCaptureRecovery& r) {
             QString error;
             return r.MoveOwnAside(&error);
         }},
        {"the window closed", [](TCaptureRecovery& r) {
             const QString before = r.Path();
             r.Release();
             return before;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCaptureRecovery r(recovery.Folder() + QStringLiteral("-") + QString::fromLatin1(c.name));
        ASSERT_TRUE(r.SetJournal(journal));
        r.QueueAcknowledged(QStringLiteral("k0"));  // a note alone starts no file
        EXPECT_FALSE(QFileInfo::exists(r.Path()));
        r.QueueRow(QStringLiteral("k1"), row(1));
        r.QueueAcknowledged(QStringLiteral("k1"));
        r.QueueRow(QStringLiteral("k2"), row(2));
        const QString holder = c.step(r);
        QString error;
        EXPECT_TRUE(r.KeepQueued(&error)) << error.toStdString();
        const RecoveryContent kept = TCaptureRecovery::ReadFile(holder);
        ASSERT_EQ(kept.rows.size(), 2u);
        EXPECT_EQ(kept.rows[0].text, row(1));
        EXPECT_EQ(kept.rows[1].text, row(2));
        EXPECT_EQ(kept.unacknowledgedKey, QStringLiteral("k2"));
        EXPECT_EQ(kept.journalPath, journal);
    }

    // A row that cannot be kept stays owed, whoever tries, until it is on the disc; a clearing
    // (the journal was saved) ends what is owed.
    putBytes(dir.filePath("blocked"), "a file where the folder should be");
    TCaptureRecovery blocked(dir.filePath("blocked/recovery"));
    blocked.SetJournal(journal);
    EXPECT_EQ(blocked.QueueRow(QStringLiteral("k1"), row(1)), 1u);
    QString error;
    EXPECT_FALSE(blocked.KeepQueued(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("не удаётся создать папку"))) << error.toStdString();
    EXPECT_FALSE(blocked.KeepQueued(&error)) << "said at every attempt";
    EXPECT_EQ(blocked.QueueRow(QStringLiteral("k2"), row(2)), 2u);
    EXPECT_EQ(blocked.Owed(), 2);
    EXPECT_EQ(blocked.FirstOwed(), 1u);
    blocked.Clear(QString(), &error);
    EXPECT_EQ(blocked.Owed(), 0);
    EXPECT_EQ(blocked.FirstOwed(), 3u);
    EXPECT_TRUE(blocked.KeepQueued(&error));
    blocked.QueueRow(QStringLiteral("k3"), row(3));
    EXPECT_EQ(blocked.FirstOwed(), 3u) << "a row after the clearing is owed";
    EXPECT_EQ(blocked.Owed(), 1);
}

TEST_F(RecoveryFileTest, FilesAreNamedFromTheJournalsAbsolutePath)
{
    const QString folder = recovery.Folder();
    const QString a = RecoveryPathFor(dir.filePath("a/Журнал.txt"), folder);
    const QString b = RecoveryPathFor(dir.filePath("b/Журнал.txt"), folder);
    // Journals of the same name in different folders must not share a recovery file, or their rows
    // would mix.
    EXPECT_NE(a, b);
    // The same journal has to give the same path on the next run, or its rows would not be found
    // again.
    EXPECT_EQ(a, RecoveryPathFor(dir.filePath("a/Журнал.txt"), folder));
    EXPECT_EQ(QFileInfo(a).absolutePath(), QDir(folder).absolutePath());
    // The file name starts with that of the journal, so a person looking in the folder can tell
    // them apart.
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("Журнал.txt.")));
}

TEST_F(RecoveryFileTest, FilesOfJournalsThatAreGoneAreFoundAndSetAsideUnderADatedName)
{
    QString error;
    ASSERT_TRUE(recovery.AppendRow(QStringLiteral("k1"), row(1), &error));  // own journal: not listed

    // Held by pointer so that it can be destroyed in the middle of the test, as a window that
    // closes.
    auto gone = std::make_unique<TCaptureRecovery>(recovery.Folder());
    // The folder "deleted" is not created, so this journal does not exist on the disk.
    gone->SetJournal(dir.filePath(QStringLiteral("deleted/Старый.txt")));
    ASSERT_TRUE(gone->AppendRow(QStringLiteral("g1"), row(7), &error));
    const QString gonePath = gone->Path();
    // While a window keeps it (a journal not saved yet), it is no orphan.
    EXPECT_TRUE(recovery.Orphans().isEmpty());
    gone.reset();

    const QString existing = dir.filePath(QStringLiteral("there.txt"));
    putBytes(existing, "x");
    TCaptureRecovery present(recovery.Folder());
    // This journal does exist, so its recovery file is not listed although it holds a row.
    present.SetJournal(existing);
    ASSERT_TRUE(present.AppendRow(QStringLiteral("p1"), row(8), &error));

    const QStringList orphans = recovery.Orphans();
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0], QFileInfo(gonePath).absoluteFilePath());

    const QByteArray before = bytesOrNothing(gonePath);
    const QString aside = TCaptureRecovery::MoveAside(gonePath, &error);
    ASSERT_FALSE(aside.isEmpty()) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(gonePath));
    // Setting aside is a rename within the same folder: the content stays as it was, and the file
    // no longer counts as an orphan under its new name.
    EXPECT_EQ(bytesOrNothing(aside), before);
    EXPECT_EQ(QFileInfo(aside).absolutePath(), QFileInfo(gonePath).absolutePath());
    EXPECT_TRUE(recovery.Orphans().isEmpty());
}

TEST_F(RecoveryFileTest, AFolderThatCannotBeMadeIsReportedInRussian)
{
    putBytes(dir.filePath("blocked"), "a file where the folder should be");
    TCaptureRecovery blocked(dir.filePath("blocked/recovery"));
    // The recovery folder is created when a row has to be written, so the failure is looked for at
    // the append and not here.
    blocked.SetJournal(journal);
    QString error;
    EXPECT_FALSE(blocked.AppendRow(QStringLiteral("k"), row(1), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("не удаётся создать папку"))) << error.toStdString();
}

}  // namespace
