// SQLite's failures in Russian: the reason for each result code, read from what Qt's driver
// leaves in an error (the code as text, or only SQLite's English message after a failed
// COMMIT), and what the station archive says on real files in those states.
#include "ArchiveTestSupport.h"
#ifndef Q_OS_WIN
#include "FileSizeLimit.h"
#endif
#include "SqliteReason.h"
#include "StationArchive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace archive;

namespace {

// True for any ASCII letter, which is how an English driver message leaking into a reason is
// caught. Digits and Cyrillic pass, so "(код 99)" is accepted.
bool HasLatin(const QString& s)
{
    return s.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// Runs every case through both steps, error to code and code to reason, and then through
// SqliteReason, which must give the same text in one call.
TEST(SqliteReason, EachCodeAndEachMessageGivesItsRussianReason)
{
    // nativeCode and databaseText are the input as the driver leaves it; code and reason are what
    // must come out.
    struct Case {
        const char* name;
        QString nativeCode;
        QString databaseText;
        int code;
        QString reason;
    };
    // Shared by several cases, because a failure known by its code and the same one known only by
    // its message must read alike.
    const QString full = QStringLiteral("на диске нет места");
    const QString busy = QStringLiteral("архив занят другой программой");
    const QString io = QStringLiteral("ошибка ввода-вывода на диске");
    // An extended result code holds its primary code in the low byte: 517 is 2 * 256 + 5, so it
    // falls back to the busy reason, and 4874 is 19 * 256 + 10, so it falls back to the general
    // i/o one. Listed extended codes such as 261 or 778 have a reason of their own. With an empty
    // native code the message alone decides, and it yields only the primary code. An unknown code
    // is shown by its number; no code and no message give 0 and the bare sentence.
    const Case cases[] = {
        {"full, by its code", "13", "database or disk is full", 13, full},
        {"full, after a failed commit", "", "database or disk is full", 13, full},
        {"busy", "5", "database is locked", 5, busy},
        {"busy, after a failed commit", "", "database is locked", 5, busy},
        {"busy recovering", "261", "database is locked", 261,
         QStringLiteral("архив восстанавливается после сбоя другой программой")},
        {"busy snapshot (extended, not listed)", "517", "database is locked", 517, busy},
        {"locked", "6", "database table is locked", 6, QStringLiteral("архив заблокирован другим соединением")},
        {"i/o", "10", "disk I/O error", 10, io},
        {"i/o, after a failed commit", "", "disk I/O error", 10, io},
        {"write failed (a file size limit, EFBIG)", "778", "disk I/O error", 778,
         QStringLiteral("ошибка записи на диск (диск заполнен или неисправен)")},
        {"sync failed", "1034", "disk I/O error", 1034, QStringLiteral("данные не удаётся сбросить на диск")},
        {"read failed", "266", "disk I/O error", 266, QStringLiteral("ошибка чтения с диска")},
        {"an i/o code not listed", "4874", "disk I/O error", 4874, io},
        {"read-only", "8", "attempt to write a readonly database", 8,
         QStringLiteral("файл архива доступен только для чтения")},
        {"moved away", "1032", "attempt to write a readonly database", 1032,
         QStringLiteral("файл архива перемещён или удалён другой программой")},
        {"cannot open", "14", "unable to open database file", 14, QStringLiteral("файл архива не открывается")},
        {"corrupt", "11", "database disk image is malformed", 11, QStringLiteral("файл архива повреждён")},
        {"not a database", "26", "file is not a database", 26, QStringLiteral("файл архива не является базой данных")},
        {"permission", "3", "access permission denied", 3, QStringLiteral("нет прав на доступ к файлу архива")},
        {"out of memory, commit", "", "out of memory", 7, QStringLiteral("не хватает памяти")},
        {"unique key", "2067", "UNIQUE constraint failed: rows.key", 2067,
         QStringLiteral("нарушено ограничение целостности архива")},
        {"unknown code", "99", "something new", 99, QStringLiteral("ошибка базы данных архива (код 99)")},
        {"nothing told", "", "", 0, QStringLiteral("ошибка базы данных архива")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int code = SqliteResultCode(c.nativeCode, c.databaseText);
        EXPECT_EQ(code, c.code);
        const QString reason = SqliteCodeReason(code);
        EXPECT_EQ(reason, c.reason) << reason.toStdString();
        EXPECT_FALSE(HasLatin(reason)) << reason.toStdString();
        // The driver text is English in every case, and the expected reason has no trace of it.
        EXPECT_EQ(SqliteReason(QSqlError(QStringLiteral("Unable to commit transaction"), c.databaseText,
                                         QSqlError::TransactionError, c.nativeCode)),
                  c.reason);
    }
}

// What the archive says on real files, in Russian only: the driver's errors reach the reason.
TEST(SqliteReason, TheArchiveSaysWhyInRussianOnRealFiles)
{
    // Declared before the archive, so it is destroyed after it and the folder is removed once the
    // archive object is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    StationArchive a(path);
    QString error;
    ASSERT_TRUE(a.Open(&error)) << error.toStdString();
    bool added = false;
    // The one row that must still be there, alone, after all the failed attempts.
    ASSERT_TRUE(a.Insert(archivetest::NumberedRow(1), &added, &error)) << error.toStdString();

    // attempt does the failing operation, puts the reason into its argument and returns the
    // archive's own result, which must be false.
    struct Case {
        const char* name;
        std::function<bool(QString*)> attempt;
        QString reason;
    };
    const Case cases[] = {
        {"another program holds the write lock",
         [&](QString* why) {
             // A second connection to the same file plays the other program. SQLite locks between
             // connections, so one process is enough.
             QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
             holder.setDatabaseName(path);
             // If the holder cannot open the file, the attempt returns false with an empty reason,
             // and the comparison of reasons below fails instead of passing by accident.
             bool ok = false;
             if (holder.open()) {
                 QSqlQuery hold(holder);
                 // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the
                 // first statement, and the insert would go through.
                 hold.exec(QStringLiteral("BEGIN IMMEDIATE"));
                 ok = a.Insert(archivetest::NumberedRow(2), &added, why);
                 hold.exec(QStringLiteral("ROLLBACK"));
             }
             // Qt wants no handle or query left on a connection being removed. The query ended
             // with the block above, and this assignment drops the last handle.
             holder = QSqlDatabase();
             QSqlDatabase::removeDatabase(QStringLiteral("holder"));
             return ok;
         },
         QStringLiteral("архив занят другой программой")},
#ifndef Q_OS_WIN  // a per-process file size limit is POSIX (RLIMIT_FSIZE); Windows has none
        {"a write past the file size limit",
         [&](QString* why) {
             // The row carries 4 MiB against a file limit of 1 MiB, so it cannot fit whatever the
             // archive already holds. The limit is a local object that lives until Insert has
             // returned.
             ArchiveRow big = archivetest::NumberedRow(3);
             big.raw = QByteArray(4 << 20, 'x');
             const FileSizeLimit limit(1 << 20);
             return a.Insert(big, &added, why);
         },
         QStringLiteral("ошибка записи на диск (диск заполнен или неисправен)")},
#endif
        {"a file that is no database",
         [&](QString* why) {
             const QString other = dir.filePath(QStringLiteral("other.sqlite"));
             QFile f(other);
             f.open(QIODevice::WriteOnly);
             // The content matters: SQLite takes an empty file for a new database, so the file
             // needs bytes that are not its header.
             f.write(QByteArray(8192, 'x'));
             f.close();
             return StationArchive(other).Open(why);
         },
         QStringLiteral("файл архива не является базой данных")},
        {"a folder where the file should be",
         [&](QString* why) {
             // The path exists but is a directory, so SQLite cannot open it as a file at all,
             // unlike the case before, where opening works and the content is refused.
             const QString folder = dir.filePath(QStringLiteral("folder.sqlite"));
             QDir().mkpath(folder);
             return StationArchive(folder).Open(why);
         },
         QStringLiteral("файл архива не открывается")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a reason left by the one before cannot satisfy the check.
        QString why;
        EXPECT_FALSE(c.attempt(&why));
        EXPECT_EQ(why, c.reason) << why.toStdString();
        EXPECT_FALSE(HasLatin(why)) << why.toStdString();
    }
    // Rows 2 and 3 were refused, so only row 1 counts. The query also shows that the same open
    // archive still answers after those failures.
    EXPECT_EQ(a.RowCount(), 1) << "nothing half-written";
}

}  // namespace
