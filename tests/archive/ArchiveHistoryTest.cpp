// The station archive's history on real SQLite files: a row kept as captured and every later
// change an entry, guarded by the database itself against a second connection; keys that never
// double a row nor merge two; rows in the order of their instants; private files and a search
// of a write-protected copy.
#include "ArchiveExport.h"
#include "ArchiveTestSupport.h"
#include "StationArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace archive;

namespace {

// Each test gets its own fixture and so its own temporary folder and empty archive. Captured and
// Saved make the two kinds of rows the archive receives: a capture with its record bytes, instant
// and key, and a grid row that has only its cells and must be matched to a capture already kept.
class ArchiveHistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The temporary folder has no subfolder "a". The archive has to make it on opening, which lets
    // a test check the permissions it gives the folder.
    QString dbPath() const { return dir.filePath(QStringLiteral("a/archive.sqlite")); }
    QString journalPath() const { return dir.filePath(QStringLiteral("journal.txt")); }
    std::unique_ptr<StationArchive> open()
    {
        // Each call is a new connection to the same file. The object is returned even when Open
        // failed, since the failure is only recorded here. Tests that need the file closed put the
        // pointer in a block of its own.
        auto a = std::make_unique<StationArchive>(dbPath());
        QString error;
        EXPECT_TRUE(a->Open(&error)) << error.toStdString();
        return a;
    }
    // A capture as the window hands it over: the record bytes, the instant, its number.
    static ArchiveRow Captured(const QStringList& cells, const QDateTime& instant, quint64 sequence,
                               const QString& journal)
    {
        ArchiveRow r = RowFromCells(cells, archivetest::Captions(), QStringLiteral("Линия 1"), QStringLiteral("host"), journal);
        // The sample name, cell 0, is left out of the record. Typing or correcting a name later
        // therefore changes neither the raw bytes nor the key made from them.
        r.raw = QByteArray("record:") + cells.mid(1).join(u'|').toUtf8();
        SetCaptureInstant(&r, instant);
        // Last, because the key is made from the record bytes, the instant and the sequence. Two
        // equal measurements in one second differ by the sequence alone, and without it the second
        // would be taken for the first.
        r.key = CaptureKey(r.raw, instant, sequence);
        return r;
    }
    // The grid's rows as a window's save hands them over: numbered among equal ones.
    static std::vector<ArchiveRow> Saved(const std::vector<QStringList>& grid, const QString& journal)
    {
        std::vector<ArchiveRow> rows;
        for (const QStringList& cells : grid)
            rows.push_back(RowFromCells(cells, archivetest::Captions(), QStringLiteral("Линия 1"), QStringLiteral("host"), journal));
        // Run once over the complete list, because a row's number depends on the equal rows beside
        // it. For {same, same, other} it is what keeps the two equal rows apart.
        NumberOccurrences(&rows);
        return rows;
    }
};

const Actor kWindow{QStringLiteral("operator"), QStringLiteral("station-pc"), ChangeSource::Window};

// One line per entry, as "field:old>new@source", so that a whole history compares as a list. User,
// host, reason and time are left out and checked separately. The single arg call fills all four
// places at once, so a percent sign inside a name is not taken for a place marker.
QStringList Fields(const std::vector<HistoryEntry>& entries)
{
    QStringList out;
    for (const HistoryEntry& e : entries)
        out << QStringLiteral("%1:%2>%3@%4").arg(e.field, e.oldValue, e.newValue, e.source);
    return out;
}

}  // namespace

// One measurement is followed through its life: captured without a name, named, renamed, saved
// again, met in an older journal, voided and renamed by an import. The row count stays 1
// throughout, and each real change adds an entry while the captured record stays as it was.
TEST_F(ArchiveHistoryTest, EveryChangeAfterTheCaptureIsAnEntryAndNothingIsReplaced)
{
    auto a = open();
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    QStringList cells = archivetest::Cells(QString(), t, QStringLiteral("4,50"));
    const ArchiveRow captured = Captured(cells, t, 1, journalPath());
    QString error;
    int added = 0;
    ASSERT_TRUE(a->InsertAll({captured}, &added, &error, kWindow)) << error.toStdString();
    ASSERT_EQ(added, 1);
    // An older copy of the journal, saved before the name was typed.
    ASSERT_TRUE(archivetest::WriteJournal(dir.filePath(QStringLiteral("old.txt")), {cells}));

    // The name typed and saved, then corrected and saved again.
    cells[0] = QStringLiteral("Молоко");
    // The saved row has neither the record bytes nor the capture's key, so the archive must
    // recognise the measurement by its contents. If it did not, each save would add a second row.
    ASSERT_TRUE(a->InsertAll(Saved({cells}, journalPath()), &added, &error, kWindow)) << error.toStdString();
    cells[0] = QStringLiteral("Молоко цельное");
    ASSERT_TRUE(a->InsertAll(Saved({cells}, journalPath()), &added, &error, kWindow));
    EXPECT_EQ(added, 0);
    // The same save again changes nothing.
    ASSERT_TRUE(a->InsertAll(Saved({cells}, journalPath()), &added, &error, kWindow));

    // The older copy imported: the name stays, nothing is said changed.
    ImportResult imported;
    ASSERT_TRUE(a->ImportJournal(dir.filePath(QStringLiteral("old.txt")), archivetest::Captions(), QStringLiteral("Линия 1"),
                                 QStringLiteral("h"), &imported, &error))
        << error.toStdString();
    // Rows counts what the journal held and added what was new to the archive: one line read, none
    // kept again.
    EXPECT_EQ(imported.rows, 1);
    EXPECT_EQ(imported.added, 0);
    EXPECT_TRUE(imported.changes.empty());

    // Set aside with a reason.
    const Actor cli{QStringLiteral("auditor"), QStringLiteral("lab"), ChangeSource::Command};
    ASSERT_TRUE(a->Void(captured.key, QStringLiteral("пробирка разбита"), cli, &error)) << error.toStdString();
    // Voiding happens once. A second reason is refused and must not overwrite the first, and the
    // history below indeed shows a single void entry.
    EXPECT_FALSE(a->Void(captured.key, QStringLiteral("ещё раз"), cli, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("уже признано недействительным"))) << error.toStdString();
    EXPECT_FALSE(a->Void(QStringLiteral("nosuchkey"), QStringLiteral("x"), cli, &error));
    EXPECT_EQ(error, QStringLiteral("в архиве нет измерения с ключом «nosuchkey»"));

    const std::vector<HistoryEntry> history = a->History(captured.key, &error);
    // Three entries, oldest first, from three saves, one import and one voiding. The repeated save
    // and the older nameless journal left none. For a voiding the old value is empty and the new
    // one is the reason.
    EXPECT_EQ(Fields(history), (QStringList{"sample:>Молоко@window", "sample:Молоко>Молоко цельное@window",
                                            "void:>пробирка разбита@cli"}));
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].user, QStringLiteral("operator"));
    EXPECT_EQ(history[0].host, QStringLiteral("station-pc"));
    EXPECT_EQ(history[2].reason, QStringLiteral("пробирка разбита"));
    EXPECT_EQ(history[0].at.timeSpec(), Qt::UTC);
    // A minute's leeway lets a slow machine pass while a time stored with the wrong zone, off by
    // far more, still fails.
    EXPECT_LE(qAbs(history[0].at.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Searches leave the voided row out unless asked; it shows its current name, its count of
    // changes and what was captured.
    EXPECT_TRUE(a->Query({}, &error).empty());
    ArchiveFilter all;
    all.withVoid = true;
    const std::vector<ArchiveRow> found = a->Query(all, &error);
    ASSERT_EQ(found.size(), 1u);
    // RowCount includes the voided row, unlike the default query just above, which returned
    // nothing.
    EXPECT_EQ(a->RowCount(), 1);
    EXPECT_EQ(found[0].sample, QStringLiteral("Молоко цельное"));
    EXPECT_EQ(found[0].cells[0], QStringLiteral("Молоко цельное"));
    // Two changes of name and the voiding.
    EXPECT_EQ(found[0].changes, 3);
    EXPECT_EQ(found[0].voidReason, QStringLiteral("пробирка разбита"));
    EXPECT_EQ(found[0].raw, captured.raw);
    EXPECT_EQ(found[0].key, captured.key);
    // The capture came with its instant, so its offset from UTC is known. An old row that had only
    // wall-clock time is marked as assumed; the test of the older archive shows that side.
    EXPECT_FALSE(found[0].offsetAssumed);
    const auto csv = archivetest::ParseCsv(QString::fromUtf8(FormatCsv(found, CsvStyle::C)), u',');
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[0].last(), QStringLiteral("Изменений"));
    EXPECT_EQ(csv[1].last(), QStringLiteral("3"));
    EXPECT_EQ(csv[1][3], QStringLiteral("Молоко цельное"));

    // An import that does name a row says so, and lists what it changed.
    cells[0] = QStringLiteral("Молоко 3,2%");
    ASSERT_TRUE(archivetest::WriteJournal(dir.filePath(QStringLiteral("new.txt")), {cells}));
    ASSERT_TRUE(a->ImportJournal(dir.filePath(QStringLiteral("new.txt")), archivetest::Captions(), QStringLiteral("Линия 1"),
                                 QStringLiteral("h"), &imported, &error));
    // The name is taken although the row is voided: a voided measurement is still found and
    // matched, and its history goes on.
    ASSERT_EQ(imported.changes.size(), 1u);
    EXPECT_EQ(ChangeText(imported.changes[0]),
              QStringLiteral("ключ %1: проба «Молоко цельное» → «Молоко 3,2%»").arg(captured.key));
    EXPECT_EQ(imported.changes[0].source, QStringLiteral("import"));
}

// The archive first makes one row with two history entries and closes. A plain SQLite connection
// then tries to alter or delete them, so a refusal can come only from rules stored in the database
// file and not from the archive's own code.
TEST_F(ArchiveHistoryTest, TheDatabaseRefusesToChangeWhatWasCapturedOrToRemoveAnything)
{
    {
        auto a = open();
        const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
        QString error;
        int added = 0;
        ASSERT_TRUE(a->InsertAll({Captured(archivetest::Cells(QString(), t, QStringLiteral("4,50")), t, 1, journalPath())},
                                 &added, &error, kWindow));
        const QString key = a->Query({}, &error).at(0).key;
        // Together with the voiding below this makes the two history entries counted at the end.
        // Both tables must hold something, as a rule that acts on each row would have nothing to
        // refuse in an empty one.
        ASSERT_TRUE(a->InsertAll(Saved({archivetest::Cells(QStringLiteral("Пиво"), t, QStringLiteral("4,50"))}, journalPath()),
                                 &added, &error, kWindow));
        ASSERT_TRUE(a->Void(key, QStringLiteral("ошибка"), kWindow, &error));
    }
    // Another program on the file, past the archive's own code.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(dbPath());
    ASSERT_TRUE(db.open());
    // None of the statements has a WHERE, so each would hit the one row or both entries. Sample is
    // not among the columns because a name may change. Clearing void_reason is refused, so a
    // voiding cannot be taken back.
    const char* refused[] = {
        "UPDATE rows SET vals = '[]'",
        "UPDATE rows SET raw = NULL",
        "UPDATE rows SET cells = ''",
        "UPDATE rows SET captured_at = '2020-01-01T00:00:00'",
        "UPDATE rows SET captured_utc = NULL",
        "UPDATE rows SET station = 'другая'",
        "UPDATE rows SET key = 'k'",
        "UPDATE rows SET void_reason = NULL",
        "DELETE FROM rows",
        "UPDATE history SET new_value = 'Вино'",
        "DELETE FROM history",
    };
    {
        // The query lives in its own block because it must be gone before the connection is
        // removed below.
        QSqlQuery q(db);
        for (const char* sql : refused) {
            EXPECT_FALSE(q.exec(QString::fromLatin1(sql))) << sql;
            // The wording shows that the database's own rule refused. A misspelt column or a
            // locked file would also make exec fail, but with another message.
            EXPECT_TRUE(q.lastError().databaseText().contains(QStringLiteral("измерени"))
                        || q.lastError().databaseText().contains(QStringLiteral("записи истории")))
                << sql << ": " << q.lastError().databaseText().toStdString();
        }
        // Failed statements are not proof enough, so the contents are read once more: one row, two
        // entries, the values not emptied and the reason still there.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*), (SELECT count(*) FROM history), min(vals), min(void_reason) FROM rows")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
        EXPECT_EQ(q.value(1).toInt(), 2);
        EXPECT_NE(q.value(2).toString(), QStringLiteral("[]"));
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("ошибка"));
    }
    db.close();
    // Qt wants no QSqlDatabase or query left when a connection is removed by name. Hence the
    // order: close, drop this handle, then remove.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

// The journal has two equal lines and a third one, and it must end as three rows by whatever route
// it arrives. Losing one of the equal pair would be a merge, and a fourth row a doubling.
TEST_F(ArchiveHistoryTest, KeysNeitherDoubleARowNorMergeTwo)
{
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    const QStringList same = archivetest::Cells(QStringLiteral("Пиво"), t, QStringLiteral("4,50"));
    const QStringList other = archivetest::Cells(QStringLiteral("Квас"), t.addSecs(60), QStringLiteral("1,00"));
    const QString journal = journalPath();
    ASSERT_TRUE(archivetest::WriteJournal(journal, {same, same, other}));
    auto import = [&](StationArchive& a, const QString& station) {
        ImportResult r;
        QString error;
        EXPECT_TRUE(a.ImportJournal(journal, archivetest::Captions(), station, QStringLiteral("h"), &r, &error))
            << error.toStdString();
        return r.added;
    };
    const struct {
        const char* name;
        // Each case returns the count of its last step only; earlier steps are checked inside the
        // case or by the final number of rows.
        std::function<int(StationArchive&)> steps;  // the rows added by the last step
        int rows;
    } cases[] = {
        {"a journal imported twice", [&](StationArchive& a) { import(a, QStringLiteral("Линия 1")); return import(a, QStringLiteral("Линия 1")); }, 3},
        {"the station renamed between two imports",
         [&](StationArchive& a) { import(a, QStringLiteral("Линия 1")); return import(a, QStringLiteral("Цех 2, линия 1")); }, 3},
        {"two captures alike in the same second, then the journal saved and imported",
         [&](StationArchive& a) {
             QString error;
             int added = 0;
             // The sequences 1 and 2 are all that distinguishes the first two captures. The save
             // that follows has no sequences, so its two equal rows must each find one of these by
             // their number among equals.
             EXPECT_TRUE(a.InsertAll({Captured(same, t, 1, journal), Captured(same, t, 2, journal), Captured(other, t, 3, journal)},
                                     &added, &error, kWindow));
             EXPECT_EQ(added, 3);
             EXPECT_TRUE(a.InsertAll(Saved({same, same, other}, journal), &added, &error, kWindow));
             EXPECT_EQ(added, 0);
             return import(a, QStringLiteral("Линия 1"));
         },
         3},
        {"one capture of two alike: the journal's second is new",
         [&](StationArchive& a) {
             // One of the pair is captured, so the import has to match one journal line to it and
             // add the other two: the second of the pair and the third line.
             QString error;
             int added = 0;
             EXPECT_TRUE(a.InsertAll({Captured(same, t, 1, journal)}, &added, &error, kWindow));
             return import(a, QStringLiteral("Линия 1"));
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty archive. The -wal and -shm files belong to the database
        // and go with it, so nothing of the previous case can be read into the new file.
        for (const char* end : {"", "-wal", "-shm"})
            QFile::remove(dbPath() + QString::fromLatin1(end));
        auto a = open();
        const int added = c.steps(*a);
        EXPECT_EQ(a->RowCount(), c.rows);
        // The expected count hangs on how the case's name begins, so renaming that case changes
        // what is expected of it.
        EXPECT_EQ(added, std::string(c.name).starts_with("one capture") ? 2 : 0);
    }
}

// Order must follow the instant, not the wall clock. By the clock, the two rows at 02:30 could not
// be told apart and 08:00 in the west would come before 09:00 in the east, though the east was
// earlier.
TEST_F(ArchiveHistoryTest, RowsAreInTheOrderOfTheirInstants)
{
    auto a = open();
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // The autumn hour twice: 02:30 in summer time, then 02:30 again an hour later; and a station
    // seven hours east whose 09:00 came before Berlin's 08:00.
    const QDateTime summer = QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toTimeZone(berlin);
    const QDateTime winter = summer.addSecs(3600);
    ASSERT_EQ(summer.time(), winter.time());
    // 09:00 at +07:00 is 02:00 UTC, while 08:00 at +01:00 is 07:00 UTC: the eastern row is five
    // hours earlier.
    const QDateTime east = QDateTime(QDate(2026, 11, 2), QTime(9, 0), QTimeZone(7 * 3600));
    const QDateTime west = QDateTime(QDate(2026, 11, 2), QTime(8, 0), berlin);
    auto row = [&](const QString& sample, const QDateTime& at, quint64 n) {
        // The cells take the digits of the clock as the station showed them. Labelling those
        // digits UTC keeps the zone from shifting them, while the true instant goes to Captured
        // separately.
        QDateTime wall(at.date(), at.time(), Qt::UTC);
        return Captured(archivetest::Cells(sample, wall, QStringLiteral("%1,00").arg(n)), at, n, journalPath());
    };
    QString error;
    int added = 0;
    // Kept in another order than they happened.
    ASSERT_TRUE(a->InsertAll({row(QStringLiteral("вторая"), winter, 1), row(QStringLiteral("первая"), summer, 2),
                              row(QStringLiteral("запад"), west, 3), row(QStringLiteral("восток"), east, 4)},
                             &added, &error, kWindow));
    const std::vector<ArchiveRow> found = a->Query({}, &error);
    QStringList order, times;
    for (const ArchiveRow& r : found) {
        order << r.sample;
        // The system zone is passed, yet the offsets expected are +02:00, +01:00 and +07:00. Each
        // row must use the offset kept with it, so the result does not depend on where the test
        // runs.
        times << CapturedIso(r, QTimeZone::systemTimeZone());
    }
    EXPECT_EQ(order, (QStringList{"первая", "вторая", "восток", "запад"}));
    EXPECT_EQ(times, (QStringList{"2026-10-25T02:30:00+02:00", "2026-10-25T02:30:00+01:00", "2026-11-02T09:00:00+07:00",
                                  "2026-11-02T08:00:00+01:00"}));
}

// File modes and another account: POSIX (on Windows the archive has no modes to set; its
// write-protected copy is searched in ArchiveCli's test).
#ifndef Q_OS_WIN
TEST_F(ArchiveHistoryTest, TheFilesAreTheUsersAloneAndAWriteProtectedCopyIsSearched)
{
    // Gives -1 for a path that does not exist, which equals no expected mode. The mask keeps the
    // set-id and sticky bits too, so a stray one would show.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    {
        auto a = open();
        QString error;
        bool added = false;
        ASSERT_TRUE(a->Insert(archivetest::Row(QStringLiteral("Линия 1"), QStringLiteral("Пиво"),
                                               QDateTime(QDate(2026, 3, 7), QTime(9, 0))),
                              &added, &error));
        EXPECT_EQ(mode(QFileInfo(dbPath()).absolutePath()), 0700);
        // Checked while the archive is open, because SQLite normally removes the two side files
        // when the last connection closes.
        for (const char* end : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(dbPath() + QString::fromLatin1(end)), 0600) << end;
    }
    // An archive an older version left open to everyone is closed at the next open.
    for (const char* end : {"", "-wal", "-shm"})
        ::chmod(QFile::encodeName(dbPath() + QString::fromLatin1(end)).constData(), 0644);
    {
        auto a = open();
        for (const char* end : {"", "-wal", "-shm"})
            if (QFileInfo::exists(dbPath() + QString::fromLatin1(end)))
                EXPECT_EQ(mode(dbPath() + QString::fromLatin1(end)), 0600) << end;
    }
    // The evidence copy: the database alone, write-protected, in a folder nobody may write.
    const QString folder = dir.filePath(QStringLiteral("evidence"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = QDir(folder).filePath(QStringLiteral("archive.sqlite"));
    // The archive is closed by now, so SQLite has moved the contents of the -wal file into the
    // database and the one file holds everything.
    ASSERT_TRUE(QFile::copy(dbPath(), copy));
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0444), 0);
    // The folder comes after the file, since nothing can be created in it from here on. SQLite
    // would usually want side files beside the database, and here it cannot have them.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QByteArray before = [&] {
        QFile f(copy);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        // Permissions do not bind the superuser: read as nobody when the test runs as root.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const bool root = ::geteuid() == 0;
        if (root) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            ASSERT_EQ(::setegid(65534), 0);
            ASSERT_EQ(::seteuid(65534), 0);
        }
        StationArchive a(copy);
        QString error;
        // The results are only stored here. An ASSERT before the account is restored would leave
        // the test and the rest of the run working as the other user.
        const bool opened = a.OpenReadOnly(&error);
        const std::size_t rows = opened ? a.Query({}, &error).size() : 0;
        if (root) {
            // The reverse order, as the right to set the group returns only with the user.
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
        ASSERT_TRUE(opened) << error.toStdString();
        EXPECT_EQ(rows, 1u) << error.toStdString();
    }
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The search must leave nothing beside the copy, neither -wal nor -shm, just as the bytes
    // above must be unchanged.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("archive.sqlite")});
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

#endif

// A schema 2 archive is made and filled by hand, then met by a reader and by a writer. The reader
// refuses it with an explanation and leaves the schema at 2. The writer brings it up to date, and
// the old row keeps its key and is still recognised in a journal.
TEST_F(ArchiveHistoryTest, AnOlderArchiveKeepsItsKeysAndIsNotMigratedByAReader)
{
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    const QStringList cells = archivetest::Cells(QStringLiteral("Пиво"), t, QStringLiteral("4,50"));
    {
        auto a = std::make_unique<StationArchive>(dbPath());
        QString error;
        // The second argument stops the schema at version 2, so the archive has the old tables and
        // the row can be inserted as it then was.
        ASSERT_TRUE(a->Open(&error, 2));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(dbPath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // As the version-2 program kept it: its key from the station and the cells.
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO rows (key, station, host, port, device, captured_at, sample,"
                                             " sample_folded, calibration, vals, cells, raw, journal) VALUES ('oldkey',"
                                             " 'Линия 1', 'h', 'p', 1, '2026-03-07T09:00:00', 'Пиво', 'пиво', '1', '[]', ?,"
                                             " NULL, 'j')")));
        q.addBindValue(cells.join(u'\t'));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // Lets go of the statement before the connection is closed and removed, as Qt requires.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
    }
    {
        // A reader refuses to migrate it, and leaves it as it was.
        StationArchive reader(dbPath());
        QString error;
        EXPECT_FALSE(reader.OpenReadOnly(&error));
        EXPECT_EQ(error, QStringLiteral("архив «%1» записан прежней версией программы (схема 2, нужна 3), а при чтении он "
                                        "не обновляется: обновите его (или его копию), открыв для записи в Tarvo2")
                             .arg(QDir::toNativeSeparators(dbPath())));
        EXPECT_EQ(reader.SchemaVersion(), 2);
    }
    auto a = open();
    ASSERT_TRUE(archivetest::WriteJournal(journalPath(), {cells}));
    ImportResult r;
    QString error;
    // Imported under another station name. The old row must be matched by its measurement, since a
    // key recomputed from the new station would differ from the stored one and add a second row.
    ASSERT_TRUE(a->ImportJournal(journalPath(), archivetest::Captions(), QStringLiteral("Станция переименована"),
                                 QStringLiteral("h"), &r, &error));
    EXPECT_EQ(r.added, 0);
    const std::vector<ArchiveRow> rows = a->Query({}, &error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, QStringLiteral("oldkey"));
    // The old row held only wall-clock time, so the offset had to be supplied during the update,
    // and the mark says so.
    EXPECT_TRUE(rows[0].offsetAssumed);
    ASSERT_TRUE(rows[0].utcOffset);
    // Holds in any zone the test runs in: the stored instant plus its offset gives back the 09:00
    // of the journal. With an offset of 10800 seconds, that is 06:00 UTC plus three hours.
    EXPECT_EQ(rows[0].capturedUtc.addSecs(*rows[0].utcOffset), QDateTime(t.date(), t.time(), Qt::UTC));
}

// The source decides what an empty name means. At a window's save it is the operator clearing the
// name; in an import it may just be an older copy, so the current name stays. A new name that is
// not empty is taken from either.
TEST(ArchiveHistory, WhichSampleNameARowTakes)
{
    const struct {
        const char* name;
        const char* current;
        const char* incoming;
        ChangeSource source;
        // No value means the current name stays and nothing is recorded. An empty string is
        // different: it is a name to be taken, and it clears the old one.
        std::optional<QString> taken;
    } cases[] = {
        {"typed at a save", "", "Пиво", ChangeSource::Window, QStringLiteral("Пиво")},
        {"corrected at a save", "Пиво", "Пиво светлое", ChangeSource::Window, QStringLiteral("Пиво светлое")},
        {"cleared by the operator at a save", "Пиво", "", ChangeSource::Window, QString()},
        {"an older journal imported", "Пиво", "", ChangeSource::Import, std::nullopt},
        {"blanks around the same name", "Пиво", "  Пиво ", ChangeSource::Import, std::nullopt},
        {"named by an import", "", "Пиво", ChangeSource::Import, QStringLiteral("Пиво")},
        {"corrected by an import", "Пиво", "Квас", ChangeSource::Import, QStringLiteral("Квас")},
        {"the same again", "Пиво", "Пиво", ChangeSource::Window, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewSampleName(QString::fromUtf8(c.current), QString::fromUtf8(c.incoming), c.source), c.taken) << c.name;
}
