/*
 * Keeps measurement rows in a local SQLite file, with a history of their changes and a queue of
 * what a server has yet to receive. Open or OpenReadOnly comes first; the other methods find the
 * connection by the name in connection_. Inserts, imports and voiding write the row, its history
 * and its outbox entry in one transaction, so that the three agree. A sender reads OutboxBatch and
 * HistoryOutboxBatch, then reports back through SettleOutbox and SettleHistoryOutbox. The searches
 * share the condition builders, and worker threads insert through connections of their own.
 */
#include "StationArchive.h"

#include "ArchiveQuery.h"
#include "ArchiveRecord.h"
#include "JournalFile.h"
#include "JournalImport.h"
#include "SqliteReason.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QUrl>
#include <QVariant>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace archive {

namespace {

// Each step brings the schema from its index to the next version; never change a step that
// has shipped, add one.
const std::vector<QStringList>& Migrations()
{
    // The index of a step is the version it starts from, so the position in this list is part of
    // the file format: a step put in the middle would run on archives that are already past it.
    // The step from 1 to 2 also queues the rows already kept, so that the server gets them too.
    static const std::vector<QStringList> steps = {
        // 0 → 1: the rows.
        {QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, station TEXT NOT NULL,"
                        " host TEXT NOT NULL, port TEXT NOT NULL, device INTEGER NOT NULL, captured_at TEXT,"
                        " sample TEXT NOT NULL, calibration TEXT NOT NULL, vals TEXT NOT NULL, cells TEXT NOT NULL,"
                        " raw BLOB, journal TEXT NOT NULL)"),
         QStringLiteral("CREATE INDEX rows_captured ON rows (captured_at)"),
         QStringLiteral("CREATE INDEX rows_station ON rows (station, captured_at)")},
        // 1 → 2: the folded sample name the search uses, and the outbox for the lab server.
        {QStringLiteral("ALTER TABLE rows ADD COLUMN sample_folded TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("CREATE INDEX rows_sample ON rows (sample_folded, captured_at)"),
         QStringLiteral("CREATE TABLE outbox (row_id INTEGER PRIMARY KEY REFERENCES rows (id))"),
         QStringLiteral("INSERT INTO outbox (row_id) SELECT id FROM rows ORDER BY id")},
        // 2 → 3: what a row is apart from its name (content), the capture's instant and offset,
        // rows set aside, and the history of every change. The rows keep their keys; their
        // content, instant and (assumed) offset are filled in by the step's code, and the guards
        // against changing or removing what was captured come last (kGuards).
        {QStringLiteral("ALTER TABLE rows ADD COLUMN content TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE rows ADD COLUMN captured_utc TEXT"),
         QStringLiteral("ALTER TABLE rows ADD COLUMN utc_offset INTEGER"),
         QStringLiteral("ALTER TABLE rows ADD COLUMN offset_assumed INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("ALTER TABLE rows ADD COLUMN void_reason TEXT"),
         QStringLiteral("CREATE INDEX rows_content ON rows (content, id)"),
         QStringLiteral("CREATE INDEX rows_instant ON rows (captured_utc, id)"),
         QStringLiteral("CREATE TABLE history (id INTEGER PRIMARY KEY, row_key TEXT NOT NULL REFERENCES rows (key),"
                        " field TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL, at_utc TEXT NOT NULL,"
                        " user TEXT NOT NULL, host TEXT NOT NULL, source TEXT NOT NULL, reason TEXT NOT NULL)"),
         QStringLiteral("CREATE INDEX history_row ON history (row_key, id)")},
    };
    return steps;
}

// What was captured stays as it was, and nothing kept is ever removed: the history is the
// record of every change, the rows carry only the current sample name, journal and voiding.
const QStringList kGuards = {
    QStringLiteral("CREATE TRIGGER rows_captured_stay BEFORE UPDATE OF key, station, host, port, device, captured_at,"
                   " calibration, vals, cells, raw, content, captured_utc, utc_offset, offset_assumed ON rows"
                   " BEGIN SELECT RAISE(ABORT, 'измерение в архиве хранится таким, каким принято: изменения записываются в историю'); END"),
    QStringLiteral("CREATE TRIGGER rows_void_stays BEFORE UPDATE OF void_reason ON rows WHEN OLD.void_reason IS NOT NULL"
                   " BEGIN SELECT RAISE(ABORT, 'измерение, признанное недействительным, таким и остаётся'); END"),
    QStringLiteral("CREATE TRIGGER rows_stay BEFORE DELETE ON rows"
                   " BEGIN SELECT RAISE(ABORT, 'измерения из архива не удаляются'); END"),
    QStringLiteral("CREATE TRIGGER history_entries_stay BEFORE UPDATE ON history"
                   " BEGIN SELECT RAISE(ABORT, 'записи истории не изменяются'); END"),
    QStringLiteral("CREATE TRIGGER history_stays BEFORE DELETE ON history"
                   " BEGIN SELECT RAISE(ABORT, 'записи истории не удаляются'); END"),
};

// Row, OutboxBatch and RefusedRows select this one list, and the record readers take the fields by
// position, so its order has to match theirs.
const QString kColumns = RecordColumns(ArchiveSource::Station);

// Text of fixed width in UTC sorts in the order of time, which the index on captured_utc relies
// on. 12:00 at an offset of +3 hours becomes 09:00:00.000Z on the same date.
QString UtcText(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Only the user's own files: the archive holds who measured what.
void KeepPrivate(const QString& path, QFileDevice::Permissions permissions)
{
#ifdef Q_OS_WIN
    // Nothing to chmod on Windows: the per-user data folder's access list, inherited by what is
    // made in it, already keeps other accounts out, and a file there has no mode bits.
    Q_UNUSED(path);
    Q_UNUSED(permissions);
#else
    const QFileInfo info(path);
    // A path that does not exist yet, such as the -wal of a new database, is passed over, and so
    // is a file that belongs to another account.
    if (info.exists() && info.ownerId() == ::geteuid() && QFile::permissions(path) != permissions)
        QFile::setPermissions(path, permissions);
#endif
}

const QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit to be entered, hence 0700 here against 0600 for the files.
const QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

}  // namespace

QString DefaultArchivePath()
{
    // With no writable data location the result is an empty string and not a path relative to the
    // working directory.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Tarvo2/archive.sqlite"));
}

// Only the path and a connection name are set here; no file is touched before Open or
// OpenReadOnly. The random part of the name keeps two objects on the same file from sharing, or
// closing, each other's connection in Qt's global list.
StationArchive::StationArchive(QString path)
    : path_(std::move(path)), connection_(QStringLiteral("archive-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

StationArchive::~StationArchive()
{
    // The connection is closed before its name is removed, as Qt wants no use of a connection left
    // at that point. The clones made for worker threads have other names and go when their thread
    // finishes.
    CloseConnection(connection_);
    QSqlDatabase::removeDatabase(connection_);
}

bool StationArchive::IsOpen() const
{
    // The false keeps the question from opening anything: by default QSqlDatabase::database()
    // opens a closed connection. A name that was not added yet gives an invalid database, which is
    // not open.
    return QSqlDatabase::database(connection_, false).isOpen();
}

// Runs one statement without bound values on the object's own connection, inside whatever
// transaction is open there. The error pointer may be null here, unlike in most methods of this
// class.
bool StationArchive::exec(const QString& sql, QString* error) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (q.exec(sql))
        return true;
    if (error)
        *error = SqliteReason(q.lastError());
    return false;
}

bool StationArchive::Open(QString* error, int upTo)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *error = QStringLiteral("нет драйвера SQLite для Qt (пакет libqt6sql6-sqlite)");
        return false;
    }
    const QFileInfo info(path_);
    const QString folder = info.absolutePath();
    // Asked before mkpath, after which the folder exists in either case and could not be told from
    // one the user already had.
    const bool madeFolder = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("не удаётся создать папку «%1»").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // The folder the program made for its archive, or its own data folder; never a folder the
    // user pointed --db into.
    if (madeFolder || folder == QFileInfo(DefaultArchivePath()).absolutePath())
        KeepPrivate(folder, kPrivateFolder);
    // Made 0600 before SQLite sees it: its -wal and -shm take the database's mode.
#ifndef Q_OS_WIN
    if (!info.exists()) {
        // O_EXCL creates the file or fails, so a file another process made since the check is left
        // alone and used as it is. A failure is not reported here, because db.open() below meets
        // the same obstacle and gives the reason. SQLite takes an empty file as a new database.
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
#endif
    // The empty ending is the database itself. Files left by an earlier run with wider modes are
    // narrowed here as well.
    for (const char* end : {"", "-wal", "-shm"})
        KeepPrivate(path_ + QString::fromLatin1(end), kPrivateFile);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    // A lock held by another connection is waited for up to 5000 ms before the statement fails as
    // busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        *error = SqliteReason(db.lastError());
        return false;
    }
    // WAL mode is stored in the file, but synchronous and foreign_keys belong to the connection,
    // so InsertAllFromWorker sets these two again on its clones. SQLite ignores a change of
    // foreign_keys inside a transaction, so it has to come before migrate.
    QString reason;
    // A row is on the disk when its transaction ends, also after a power cut.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), &reason) || !exec(QStringLiteral("PRAGMA synchronous=FULL"), &reason)
        || !exec(QStringLiteral("PRAGMA foreign_keys=ON"), &reason)) {
        *error = reason;
        return false;
    }
    return migrate(db, upTo, error);
}

// Opens an existing archive for reading, without creating a folder, changing a mode or running a
// migration. As nothing can be upgraded here, the schema has to be exactly kSchemaVersion; older
// and newer files are refused with different messages.
bool StationArchive::OpenReadOnly(QString* error)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *error = QStringLiteral("нет драйвера SQLite для Qt (пакет libqt6sql6-sqlite)");
        return false;
    }
    const QFileInfo info(path_);
    if (!info.isFile()) {
        *error = QStringLiteral("нет файла архива «%1»").arg(QDir::toNativeSeparators(path_));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    // A copy nobody may write (evidence, a read-only medium): SQLite could make no -shm beside
    // it, and nothing changes it, so it is read as an unchanging file. A write-protected copy
    // that still has its -wal is read through it as any other.
    auto mayWrite = [](const QString& path) {
#ifdef Q_OS_WIN
        // An open attempt asks what faccessat does: the read-only attribute, the access list, a
        // write-protected medium. A folder is asked for the right to add a file (the -shm).
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        const DWORD attributes = ::GetFileAttributesW(native.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!folder && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return false;  // refused to every account, the administrator's too
        // The probe changes nothing: OPEN_EXISTING creates no file, and full sharing lets others
        // keep theirs open. Windows gives a handle to a folder only with
        // FILE_FLAG_BACKUP_SEMANTICS.
        const HANDLE h = ::CreateFileW(native.c_str(),
                                       folder ? FILE_ADD_FILE : GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return ::GetLastError() == ERROR_SHARING_VIOLATION;  // open elsewhere, not refused
        ::CloseHandle(h);
        return true;
#else
        // AT_EACCESS asks for the effective user, under whose rights the file will be opened;
        // plain access() would ask for the real one.
        return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
#endif
    };
    // Both have to be writable, since a reader in WAL mode may need to create the -shm beside the
    // database.
    const bool writable = mayWrite(info.absoluteFilePath()) && mayWrite(info.absolutePath());
    if (!writable && !QFileInfo::exists(path_ + QStringLiteral("-wal"))) {
        db.setDatabaseName(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    } else {
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        *error = SqliteReason(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    // SQLite reads the file's header at the first statement and not when it opens, so a damaged
    // file or one that is no database can show itself here for the first time.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = SqliteReason(q.lastError());
        return false;
    }
    const int version = q.value(0).toInt();
    if (version > kSchemaVersion) {
        *error = QStringLiteral("архив «%1» создан более новой версией программы (схема %2)")
                     .arg(QDir::toNativeSeparators(path_))
                     .arg(version);
        return false;
    }
    if (version < kSchemaVersion) {
        *error = QStringLiteral("архив «%1» записан прежней версией программы (схема %2, нужна %3), а при чтении "
                                "он не обновляется: обновите его (или его копию), открыв для записи в Tarvo2")
                     .arg(QDir::toNativeSeparators(path_))
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    return true;
}

// Takes the schema forward one version at a time, each step in its own transaction together with
// its version number. A step that fails is undone whole, while the steps before it stay committed,
// so the next Open goes on from there.
bool StationArchive::migrate(QSqlDatabase& db, int upTo, QString* error)
{
    QString reason;
    const int version = SchemaVersion();
    if (version > kSchemaVersion) {
        *error = QStringLiteral("архив «%1» создан более новой версией программы (схема %2)")
                     .arg(QDir::toNativeSeparators(path_))
                     .arg(version);
        return false;
    }
    const auto& steps = Migrations();
    // With version 1 and upTo 3 the loop runs steps[1] and steps[2] and leaves version 3. An
    // archive already at upTo runs no step.
    for (int v = version; v < upTo && v < int(steps.size()); ++v) {
        if (!db.transaction()) {
            *error = SqliteReason(db.lastError());
            return false;
        }
        bool ok = true;
        for (const QString& sql : steps[std::size_t(v)])
            if (!(ok = exec(sql, &reason)))
                break;
        if (ok && v == 1) {
            // SQLite's lower() knows only ASCII: fold every kept name the way the search does.
            QSqlQuery read(db);
            QSqlQuery write(db);
            ok = read.exec(QStringLiteral("SELECT id, sample FROM rows"))
                 && write.prepare(QStringLiteral("UPDATE rows SET sample_folded = ? WHERE id = ?"));
            while (ok && read.next()) {
                // exec() starts the positional binding over, so one prepared statement takes a new
                // pair of values for every row.
                write.addBindValue(Text(FoldSample(read.value(1).toString())));
                write.addBindValue(read.value(0));
                ok = write.exec();
            }
            if (!ok)
                reason = SqliteReason(read.lastError().isValid() ? read.lastError() : write.lastError());
        }
        if (ok && v == 2) {
            // The rows keep their keys (nothing is doubled by the next save or import); their
            // instant takes the offset this computer's zone had at that wall-clock time, marked
            // as assumed.
            const QTimeZone zone = QTimeZone::systemTimeZone();
            QSqlQuery read(db);
            QSqlQuery write(db);
            ok = read.exec(QStringLiteral("SELECT id, cells, captured_at FROM rows"))
                 && write.prepare(QStringLiteral(
                     "UPDATE rows SET content = ?, captured_utc = ?, utc_offset = ?, offset_assumed = 1 WHERE id = ?"));
            while (ok && read.next()) {
                // The stored text is cut by position: "2024-03-05T10:07:09" gives the date from
                // its first 10 characters and the time from the 8 after the T. The wall-clock time
                // is held as UTC so that no daylight-saving rule shifts its digits before the zone
                // is applied. A NULL time leaves capturedAt invalid.
                ArchiveRow r;
                const QString at = read.value(2).toString();
                if (!read.value(2).isNull())
                    r.capturedAt = QDateTime(QDate::fromString(at.left(10), Qt::ISODate),
                                             QTime::fromString(at.mid(11, 8), Qt::ISODate), Qt::UTC);
                AssumeInstant(&r, zone);
                // insertOne stores the cells joined by tabs and hashes the list, so the text is
                // split at the tabs again. The hash has to come out the same, or a journal
                // imported later would not find its old rows.
                write.addBindValue(ContentHash(read.value(1).toString().split(u'\t')));
                // A null QVariant with a type is bound as SQL NULL, so a row without a time has no
                // instant instead of an empty text.
                write.addBindValue(r.capturedUtc.isValid() ? QVariant(UtcText(r.capturedUtc))
                                                           : QVariant(QMetaType(QMetaType::QString)));
                write.addBindValue(r.utcOffset ? QVariant(*r.utcOffset) : QVariant(QMetaType(QMetaType::Int)));
                write.addBindValue(read.value(0));
                ok = write.exec();
            }
            if (!ok)
                reason = SqliteReason(read.lastError().isValid() ? read.lastError() : write.lastError());
            // The guards are created after the filling above, because rows_captured_stay would
            // abort those very updates of content, captured_utc and the offset columns. A later
            // step that has to rewrite them must drop the trigger first.
            for (const QString& sql : kGuards)
                if (ok && !(ok = exec(sql, &reason)))
                    break;
        }
        if (ok)
            ok = exec(QStringLiteral("PRAGMA user_version = %1").arg(v + 1), &reason);
        if (!ok || !db.commit()) {
            db.rollback();
            *error = QStringLiteral("схема архива не обновлена до версии %1: %2").arg(v + 1).arg(reason);
            return false;
        }
    }
    return SchemaVersion() < 2 || ensureOutboxColumns(error);  // the outbox came with version 2
}

// Each addition is checked for separately and can be repeated, so if one fails after another has
// succeeded, the next Open adds what is still lacking. It expects the outbox table to exist, which
// migrate checks before the call.
bool StationArchive::ensureOutboxColumns(QString* error)
{
    // The outbox's own columns, added where missing whatever the rows' schema steps did: the
    // version of each entry (a change during a push is sent again) and the server's reason for a
    // row it refused (set aside, the rest goes on).
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    QStringList columns;
    if (!q.exec(QStringLiteral("PRAGMA table_info(outbox)"))) {
        *error = SqliteReason(q.lastError());
        return false;
    }
    // Field 1 of table_info is the column's name. SQLite has no IF NOT EXISTS for ADD COLUMN, so
    // this list decides what is added.
    while (q.next())
        columns << q.value(1).toString();
    QString reason;
    // Entries already waiting get version 1, the same as a newly queued row, which is inserted
    // without naming a version.
    if (!columns.contains(QStringLiteral("version"))
        && !exec(QStringLiteral("ALTER TABLE outbox ADD COLUMN version INTEGER NOT NULL DEFAULT 1"), &reason)) {
        *error = QStringLiteral("очередь отправки архива не обновлена: %1").arg(reason);
        return false;
    }
    // NULL means the entry waits to be sent, any text that it was refused; the counts and batches
    // below divide the outbox by this.
    if (!columns.contains(QStringLiteral("refused"))
        && !exec(QStringLiteral("ALTER TABLE outbox ADD COLUMN refused TEXT"), &reason)) {
        *error = QStringLiteral("очередь отправки архива не обновлена: %1").arg(reason);
        return false;
    }
    // The last history entry the server took (history came with version 3).
    if (SchemaVersion() >= 3
        && !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS history_sent (id INTEGER PRIMARY KEY CHECK (id = 1),"
                                " last_id INTEGER NOT NULL)"),
                 &reason)) {
        *error = QStringLiteral("очередь отправки архива не обновлена: %1").arg(reason);
        return false;
    }
    return true;
}

// A new, empty database answers 0. A version that could not be read gives -1.
int StationArchive::SchemaVersion() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The statements of a row's insertion, prepared once for a whole batch.
struct StationArchive::Statements {
    // The chain stops at the first statement that cannot be prepared and leaves ok false;
    // lastError() then tells which reason to show. The statements are bound to the connection
    // given here, so they serve only the transaction running on it.
    explicit Statements(const QSqlDatabase& db)
        : byKey(db), byContent(db), setSample(db), setJournal(db), insert(db), history(db), outbox(db)
    {
        ok = byKey.prepare(QStringLiteral("SELECT id, key, sample, journal FROM rows WHERE key = ?"))
             && byContent.prepare(
                 QStringLiteral("SELECT id, key, sample, journal FROM rows WHERE content = ? ORDER BY id LIMIT 1 OFFSET ?"))
             && setSample.prepare(QStringLiteral("UPDATE rows SET sample = ?, sample_folded = ? WHERE id = ?"))
             && setJournal.prepare(QStringLiteral("UPDATE rows SET journal = ? WHERE id = ?"))
             && insert.prepare(QStringLiteral("INSERT INTO rows (key, station, host, port, device, captured_at, sample,"
                                              " sample_folded, calibration, vals, cells, raw, journal, content,"
                                              " captured_utc, utc_offset, offset_assumed)"
                                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
             && history.prepare(QStringLiteral("INSERT INTO history (row_key, field, old_value, new_value, at_utc, user,"
                                               " host, source, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))
             // A newer version of an entry waiting or refused: sent again, even by a push that
             // has read the old one and is sending it now.
             && outbox.prepare(QStringLiteral("INSERT INTO outbox (row_id) VALUES (?) ON CONFLICT (row_id) DO UPDATE"
                                              " SET version = version + 1, refused = NULL"));
    }
    // Returns the first valid error in the order of the list, or an empty one when no statement
    // has failed.
    QSqlError lastError() const
    {
        for (const QSqlQuery* q : {&byKey, &byContent, &setSample, &setJournal, &insert, &history, &outbox})
            if (q->lastError().isValid())
                return q->lastError();
        return {};
    }
    QSqlQuery byKey, byContent, setSample, setJournal, insert, history, outbox;
    bool ok = false;
};

namespace {

// Binds the values by position and executes, so the list must follow the order of the statement's
// question marks. The error is written only on failure, and its pointer must not be null.
bool Run(QSqlQuery& q, const QVariantList& binds, QString* error)
{
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec())
        return true;
    *error = SqliteReason(q.lastError());
    return false;
}

// The order of the values is that of the columns in the prepared history insert. The entry belongs
// to the caller's transaction and disappears with it on a rollback.
bool AddEntry(QSqlQuery& history, const HistoryEntry& e, QString* error)
{
    return Run(history,
               {Text(e.key), Text(e.field), Text(e.oldValue), Text(e.newValue), UtcText(e.at), Text(e.user),
                Text(e.host), Text(e.source), Text(e.reason)},
               error);
}

}  // namespace

// Looks for the measurement, then either records what has changed about it or adds it, and queues
// it for the server if anything was written. It opens no transaction: after a false the caller has
// to roll back, since the row may be changed while its history entry is missing.
bool StationArchive::insertOne(Statements& st, const ArchiveRow& row, const Actor& actor, const QDateTime& now,
                               bool* added, std::vector<HistoryEntry>* changes, QString* error)
{
    *added = false;
    // A capture is known by its key; a journal's row by its content and its place among the
    // journal's rows of that content, which also finds the captured row it came from.
    const bool captured = !row.raw.isEmpty() && !row.key.isEmpty();
    const QString content = row.content.isEmpty() ? ContentHash(row.cells) : row.content;
    // A key the row brings is kept as it is. Without one it is made from the station, the content
    // and the occurrence, so equal lines of a journal, which differ in occurrence, can still be
    // told apart.
    const QString key = captured || !row.key.isEmpty() ? row.key : JournalRowKey(row.station, content, row.occurrence);
    bool found = false;
    QVariant id;
    QString rowKey, sample, journal;
    // False means that the statement failed, not that nothing was found; the latter shows in
    // found.
    auto take = [&](QSqlQuery& q, const QVariantList& binds) {
        if (!Run(q, binds, error))
            return false;
        if (q.next()) {
            found = true;
            id = q.value(0);
            rowKey = q.value(1).toString();
            sample = q.value(2).toString();
            journal = q.value(3).toString();
        }
        // Ends the select, so that no read stays open while the row is changed and the statement
        // can be used for the next row.
        q.finish();
        return true;
    };
    // The occurrence becomes the OFFSET among rows of equal content. If a journal has three
    // identical lines and the archive two such rows, occurrences 0 and 1 find them by id, while 2
    // finds none and goes on to the key. A captured row skips this, since two captures with equal
    // content are two measurements.
    if (!captured && !take(st.byContent, {content, row.occurrence}))
        return false;
    // The key is also tried for a journal's row whose content was not found, because the column is
    // UNIQUE and inserting a known key would fail the whole batch.
    if (!found && !take(st.byKey, {Text(key)}))
        return false;
    if (found) {
        // The same measurement again: what it was captured with stays; a name typed since and
        // the journal a window saved it into are entries of its history.
        bool changed = false;
        // Uses rowKey, the key of the stored row: a journal's row found by its content may have
        // another key, and history.row_key has to refer to an existing row.
        auto entry = [&](const QString& field, const QString& from, const QString& to) {
            HistoryEntry e{rowKey, field, from, to, now, actor.user, actor.host, SourceWord(actor.source), QString()};
            if (!AddEntry(st.history, e, error))
                return false;
            if (changes)
                changes->push_back(std::move(e));
            changed = true;
            return true;
        };
        // No name from NewSampleName means the stored one stays. The folded name is written
        // together with the name, otherwise the search would go on finding the old one. The
        // variable sample still holds the old value for the history.
        if (const std::optional<QString> name = NewSampleName(sample, row.sample, actor.source)) {
            if (!Run(st.setSample, {Text(*name), Text(FoldSample(*name)), id}, error) || !entry(kFieldSample, sample, *name))
                return false;
        }
        // Only a save from the window changes the journal, and an empty or equal name changes
        // nothing; an import therefore leaves a known row's journal alone.
        if (actor.source == ChangeSource::Window && !row.journal.isEmpty() && row.journal != journal) {
            if (!Run(st.setJournal, {Text(row.journal), id}, error) || !entry(kFieldJournal, journal, row.journal))
                return false;
        }
        // Nothing was written, so the outbox is left as it is and importing the same journal twice
        // does not send its rows again.
        if (!changed)
            return true;
    } else {
        // Seventeen values in the order of the insert's columns. A missing time, raw data or
        // offset goes in as NULL, while raw data that is empty but not null is kept as an empty
        // blob.
        QSqlQuery& q = st.insert;
        if (!Run(q,
                 {Text(key), Text(row.station), Text(row.host), Text(row.port), row.device,
                  row.capturedAt.isValid() ? QVariant(IsoTime(row.capturedAt)) : QVariant(QMetaType(QMetaType::QString)),
                  Text(row.sample), Text(FoldSample(row.sample)), Text(row.calibration), ValuesJson(row.values),
                  Text(row.cells.join(u'\t')),
                  row.raw.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(row.raw), Text(row.journal),
                  content,
                  row.capturedUtc.isValid() ? QVariant(UtcText(row.capturedUtc)) : QVariant(QMetaType(QMetaType::QString)),
                  row.utcOffset ? QVariant(*row.utcOffset) : QVariant(QMetaType(QMetaType::Int)),
                  row.offsetAssumed ? 1 : 0},
                 error))
            return false;
        // The id is read before the next insert, as SQLite remembers only the last one of a
        // connection. Being the INTEGER PRIMARY KEY, it is also the row_id the outbox needs.
        id = q.lastInsertId();
        *added = true;
    }
    // New or changed: the lab server is to have it (again).
    return Run(st.outbox, {id}, error);
}

// A batch of one row. The count stays 0 on failure, so added is set to false then as well, and it
// may be null.
bool StationArchive::Insert(const ArchiveRow& row, bool* added, QString* error)
{
    int count = 0;
    const bool ok = InsertAll({row}, &count, error);
    if (added)
        *added = count > 0;
    return ok;
}

// Works on the object's own connection, which Qt allows only in the thread that created it; other
// threads go through InsertAllFromWorker.
bool StationArchive::InsertAll(const std::vector<ArchiveRow>& rows, int* added, QString* error, const Actor& actor,
                               std::vector<HistoryEntry>* changes)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    return insertAll(db, rows, added, error, actor, changes);
}

bool StationArchive::InsertFromWorker(const ArchiveRow& row, bool* added, QString* error)
{
    int count = 0;
    const bool ok = InsertAllFromWorker({row}, &count, error);
    if (added)
        *added = count > 0;
    return ok;
}

// Gives each calling thread a connection of its own, because Qt does not let threads share one.
// The first call in a thread clones and opens it, and later calls find it by its name, which is
// made from connection_ and the thread's id.
bool StationArchive::InsertAllFromWorker(const std::vector<ArchiveRow>& rows, int* added, QString* error)
{
    const QString name =
        connection_ + QStringLiteral("-thread-") + QString::number(quintptr(QThread::currentThreadId()), 16);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(connection_, name);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))
            || !q.exec(QStringLiteral("PRAGMA foreign_keys=ON"))) {
            *error = SqliteReason(db.lastError().isValid() ? db.lastError() : q.lastError());
            // The query and the database handle are let go before the name is removed, since Qt
            // counts them as uses of the connection. With the name gone, the next call tries again
            // from the start.
            q = QSqlQuery();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return false;
        }
        // Open while the thread lives, and closed as it ends: a connection must not outlive the
        // thread it belongs to.
        QThread* thread = QThread::currentThread();
        // finished is emitted in the ending thread, and a direct connection runs the cleanup right
        // there; a queued one would wait for the event loop of the thread that owns the QThread
        // object. The name is captured by value, so the cleanup does not need the archive object.
        QObject::connect(
            thread, &QThread::finished, thread,
            [name] {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            },
            Qt::DirectConnection);
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    // Rows from a worker count as changes made in the window, and the history entries they cause
    // are not handed back.
    return insertAll(db, rows, added, error, ThisActor(ChangeSource::Window), nullptr);
}

// Adds all rows or none. The outputs added and changes may be null and are written only after a
// successful commit, so on failure the caller's values stay as they were. An empty list succeeds
// with a count of 0.
bool StationArchive::insertAll(QSqlDatabase& db, const std::vector<ArchiveRow>& rows, int* added, QString* error,
                               const Actor& actor, std::vector<HistoryEntry>* changes)
{
    if (!db.isOpen()) {
        *error = QStringLiteral("архив не открыт");
        return false;
    }
    if (!db.transaction()) {
        *error = SqliteReason(db.lastError());
        return false;
    }
    int count = 0;
    Statements st(db);
    if (!st.ok) {
        *error = SqliteReason(st.lastError());
        db.rollback();
        return false;
    }
    // The whole batch gets one time, so its history entries are told apart by their id and not by
    // at_utc.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Gathered here and not straight in the caller's list, which would otherwise hold entries that
    // a rollback has removed from the archive.
    std::vector<HistoryEntry> made;
    for (const ArchiveRow& row : rows) {
        bool one = false;
        if (!insertOne(st, row, actor, now, &one, &made, error)) {
            db.rollback();
            return false;
        }
        count += one ? 1 : 0;
    }
    // A commit can fail, on a full disk for example, and leave the transaction open. The error is
    // read before the rollback can replace it, and without the rollback the next BEGIN on this
    // connection would be refused.
    if (!db.commit()) {
        *error = SqliteReason(db.lastError());
        db.rollback();
        return false;
    }
    if (added)
        *added = count;
    if (changes)
        *changes = std::move(made);
    return true;
}

// Reads the whole journal into rows first and then inserts them in a single transaction, so a
// journal is either taken in full or leaves the archive unchanged. Rows already known are matched
// by insertOne.
bool StationArchive::ImportJournal(const QString& journalPath, const QStringList& captions, const QString& station,
                                   const QString& host, ImportResult* result, QString* error)
{
    const QString shown = QDir::toNativeSeparators(journalPath);
    if (!QFileInfo(journalPath).isFile()) {
        *error = QStringLiteral("нет файла журнала «%1»").arg(shown);
        return false;
    }
    QByteArray bytes;
    QString readError;
    if (!tarvo::ReadJournalBytes(journalPath, &bytes, &readError)) {
        *error = QStringLiteral("файл журнала «%1» не читается: %2").arg(shown, readError);
        return false;
    }
    JournalImport read =
        ReadJournalImport(bytes, captions, station, host, QFileInfo(journalPath).absoluteFilePath(), shown);
    if (!read.error.isEmpty()) {
        *error = read.error;
        return false;
    }
    const std::vector<ArchiveRow>& rows = read.rows;
    int added = 0;
    std::vector<HistoryEntry> changes;
    // The old error text is an argument of the new one and is read before the assignment replaces
    // it. Both arguments go in at one pass, so a "%2" in a file name is not taken for a
    // placeholder.
    if (!InsertAll(rows, &added, error, ThisActor(ChangeSource::Import), &changes)) {
        *error = QStringLiteral("журнал «%1» не добавлен в архив: %2").arg(shown, *error);
        return false;
    }
    // rows counts what the journal held and added what was new: ten lines of which four were known
    // give 10 and 6. The result may be null.
    if (result) {
        result->rows = int(rows.size());
        result->added = added;
        result->changes = std::move(changes);
        result->notes = std::move(read.notes);
    }
    return true;
}

// Appends conditions and their values side by side. Each question mark needs its value at the same
// place in the order, so a new condition has to add both. A field left unset adds nothing, and
// SearchTail joins the conditions with AND.
void AddSearchConditions(const ArchiveFilter& f, const SearchDialect& dialect, QStringList* where, QVariantList* binds)
{
    const QString sample = FoldSample(f.sample);
    if (!sample.isEmpty()) {
        // An exact search compares whole folded names. As a range, the prefix "ab" takes in "ab",
        // "ab7" and "abz" but not "ac", and it can use the index on sample_folded.
        if (f.exact) {
            *where << QStringLiteral("sample_folded = ?");
            *binds << sample;
        } else if (dialect.prefixAsRange) {
            // Every name that starts with the prefix sorts below the prefix followed by the
            // greatest character.
            *where << QStringLiteral("sample_folded >= ? AND sample_folded < ?");
            *binds << sample << sample + QString::fromUcs4(U"\U0010FFFF");
        } else {
            // The backslash is doubled first; done last, it would double the ones put before % and
            // _. "a_1" becomes "a\_1%", which matches names that begin with exactly these
            // characters. There is no ESCAPE clause, so this branch is for a database whose LIKE
            // takes the backslash as its escape by default.
            QString pattern = sample;
            pattern.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
                .replace(QStringLiteral("%"), QStringLiteral("\\%"))
                .replace(QStringLiteral("_"), QStringLiteral("\\_"));
            *where << QStringLiteral("sample_folded LIKE ?");
            *binds << pattern + u'%';
        }
    }
    const QString& timeCast = dialect.timeCast;
    // A row without captured_at meets neither bound, as a comparison with NULL is not true, and so
    // drops out once either is set.
    if (f.from.isValid()) {
        *where << QStringLiteral("captured_at >= ?") + timeCast;
        *binds << f.from.toString(Qt::ISODate);
    }
    // The bound is moved on by a day and itself excluded, so the last day counts in full: with
    // 2024-03-05 the condition is captured_at < 2024-03-06, which a capture at 23:59:59 on the 5th
    // still meets.
    if (f.to.isValid()) {
        *where << QStringLiteral("captured_at < ?") + timeCast;
        *binds << f.to.addDays(1).toString(Qt::ISODate);
    }
    if (!f.station.isEmpty()) {
        *where << QStringLiteral("station = ?");
        *binds << f.station;
    }
    // A negative number means any device; 0 is a number like the others and does filter.
    if (f.device >= 0) {
        *where << QStringLiteral("device = ?");
        *binds << f.device;
    }
    if (dialect.voidColumn && !f.withVoid)
        *where << QStringLiteral("void_reason IS NULL");
}

// Builds what follows the FROM part, in the order SQL demands. The order text goes in as it
// stands, and a limit of 0 or less means no limit.
QString SearchTail(const QStringList& where, const QString& order, int limit)
{
    QString tail;
    if (!where.isEmpty())
        tail += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    tail += QStringLiteral(" ORDER BY ") + order;
    if (limit > 0)
        tail += QStringLiteral(" LIMIT %1").arg(limit);
    return tail;
}

// Collects what Stream delivers. Rows that arrived before a failure are dropped, so no partial
// list is returned; an empty result with no error means that nothing matched.
std::vector<ArchiveRow> StationArchive::Query(const ArchiveFilter& f, QString* error) const
{
    std::vector<ArchiveRow> rows;
    QString reason;
    if (!Stream(f, [&rows](ArchiveRow&& r) { rows.push_back(std::move(r)); }, &reason)) {
        if (error)
            *error = reason;
        rows.clear();
    }
    return rows;
}

// Hands the rows over one at a time, so a large result need not be held in memory. A false can
// come after some rows were delivered, and the caller has to discard those itself. The error
// pointer may be null.
bool StationArchive::Stream(const ArchiveFilter& f, const std::function<void(ArchiveRow&&)>& row, QString* error,
                            RowParts parts) const
{
    // In the order of the instants (the repeated hour of autumn, stations of other zones), the
    // rows without one last: as the window's pages have them.
    QString reason;
    if (ReadRows(QSqlDatabase::database(connection_, false), WholeQuery(f, ArchiveSource::Station), ArchiveSource::Station,
                 f.limit, row, &reason, parts))
        return true;
    if (error)
        *error = reason;
    return false;
}

// False has two meanings: with a text in error the query failed, and with error untouched there is
// no such key. Void tells them apart by exactly this.
bool StationArchive::Row(const QString& key, ArchiveRow* row, QString* error) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT %1 FROM rows WHERE key = ?").arg(kColumns));
    q.addBindValue(key);
    if (!q.exec()) {
        *error = SqliteReason(q.lastError());
        return false;
    }
    if (!q.next())
        return false;
    *row = StationRowFromRecord(q);
    return true;
}

// Entries come in the order they were written, by id, since those of one batch share their time.
// An empty list with error untouched means that the row was never changed.
std::vector<HistoryEntry> StationArchive::History(const QString& key, QString* error) const
{
    std::vector<HistoryEntry> entries;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Rows are read once from first to last, so Qt need not keep the ones already passed.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT row_key, field, old_value, new_value, at_utc, user, host, source, reason"
                             " FROM history WHERE row_key = ? ORDER BY id"));
    q.addBindValue(key);
    if (!q.exec()) {
        *error = SqliteReason(q.lastError());
        return entries;
    }
    while (q.next())
        entries.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                           QDateTime::fromString(q.value(4).toString(), Qt::ISODateWithMs).toUTC(),
                           q.value(5).toString(), q.value(6).toString(), q.value(7).toString(), q.value(8).toString()});
    return entries;
}

// Marks a measurement as void for good: the row stays, the reason goes into it and into the
// history, and the outbox sends it again. The trigger rows_void_stays refuses any later change of
// the reason, so there is no way back.
bool StationArchive::Void(const QString& key, const QString& reason, const Actor& actor, QString* error)
{
    if (reason.trimmed().isEmpty()) {
        *error = QStringLiteral("не указана причина: измерение признаётся недействительным только с причиной");
        return false;
    }
    ArchiveRow row;
    QString readError;
    if (!Row(key, &row, &readError)) {
        *error = readError.isEmpty() ? QStringLiteral("в архиве нет измерения с ключом «%1»").arg(key) : readError;
        return false;
    }
    // This check gives a readable message with the earlier reason. Should another connection void
    // the row between here and the update, the trigger stops the second attempt.
    if (!row.voidReason.isEmpty()) {
        *error = QStringLiteral("измерение «%1» уже признано недействительным: %2").arg(key, row.voidReason);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        *error = SqliteReason(db.lastError());
        return false;
    }
    Statements st(db);
    QSqlQuery mark(db);
    QSqlQuery id(db);
    const HistoryEntry e{key, kFieldVoid, QString(), reason.trimmed(), QDateTime::currentDateTimeUtc(), actor.user,
                         actor.host, SourceWord(actor.source), reason.trimmed()};
    // The chain stops at the first failure, and the transaction then undoes the parts already
    // done. The id is looked up because the outbox refers to rows by id, while the caller knows
    // the key.
    const bool ok = st.ok && mark.prepare(QStringLiteral("UPDATE rows SET void_reason = ? WHERE key = ?"))
                    && Run(mark, {e.newValue, key}, error) && AddEntry(st.history, e, error)
                    && id.prepare(QStringLiteral("SELECT id FROM rows WHERE key = ?")) && Run(id, {key}, error) && id.next()
                    && Run(st.outbox, {id.value(0)}, error);
    // Ends the select, so that no read is left open on the connection when the transaction is
    // committed.
    id.finish();
    if (!ok || !db.commit()) {
        // Run has already written its own reason, which is kept. What remains is a failed commit,
        // where ok is true, or a failed step that left no text.
        if (error->isEmpty() || ok)
            *error = SqliteReason(db.lastError().isValid() ? db.lastError() : st.lastError());
        db.rollback();
        return false;
    }
    return true;
}

// Lists each name once, including stations whose rows are all void, as void_reason is not looked
// at.
QStringList StationArchive::Stations(QString* error) const
{
    QStringList names;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT DISTINCT station FROM rows ORDER BY station"))) {
        *error = SqliteReason(q.lastError());
        return names;
    }
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Void rows are counted too. A failure gives -1, so that it is not taken for an empty archive.
qint64 StationArchive::RowCount() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM rows")) && q.next() ? q.value(0).toLongLong() : -1;
}

// Counts the entries still waiting; refused ones are left to RefusedCount. Both give -1 on
// failure.
qint64 StationArchive::OutboxCount() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM outbox WHERE refused IS NULL")) && q.next() ? q.value(0).toLongLong()
                                                                                                   : -1;
}

qint64 StationArchive::RefusedCount() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM outbox WHERE refused IS NOT NULL")) && q.next()
               ? q.value(0).toLongLong()
               : -1;
}

// Returns up to count waiting entries, lowest row id first, without marking them: until
// SettleOutbox is called, the same ones come again. Each item carries the version it was read at,
// which has to be handed back unchanged.
std::vector<OutboxItem> StationArchive::OutboxBatch(int count, QString* error) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    std::vector<OutboxItem> items;
    // The values go as the station keeps them: not read into the row as well (a JSON parse of
    // every row), where the columns allow.
    static const QString columns = QString(kColumns).replace(QStringLiteral(", vals,"), QStringLiteral(", '[]',"));
    // The record columns carry no table name, so the outbox must not get a column named like one
    // of rows, or the join becomes ambiguous.
    const QString sql = QStringLiteral("SELECT outbox.version, rows.vals, %1 FROM outbox JOIN rows ON rows.id = outbox.row_id"
                                       " WHERE outbox.refused IS NULL ORDER BY outbox.row_id LIMIT %2")
                            .arg(columns)
                            .arg(count);
    if (!q.exec(sql)) {
        *error = SqliteReason(q.lastError());
        return items;
    }
    // Field 0 is the version and field 1 the untouched vals text; the record columns start at
    // field 2 with the row's id.
    while (q.next())
        items.push_back({q.value(2).toLongLong(), q.value(0).toLongLong(), StationRowFromRecord(q, 2), q.value(1).toString()});
    return items;
}

// Refused entries stay in the outbox with the server's reason. They wait again as soon as
// insertOne or Void queues the row anew, which sets refused back to NULL.
std::vector<RefusedRow> StationArchive::RefusedRows(QString* error) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    std::vector<RefusedRow> rows;
    if (!q.exec(QStringLiteral("SELECT outbox.refused, %1 FROM outbox JOIN rows ON rows.id = outbox.row_id"
                               " WHERE outbox.refused IS NOT NULL ORDER BY outbox.row_id")
                    .arg(kColumns))) {
        *error = SqliteReason(q.lastError());
        return rows;
    }
    while (q.next())
        rows.push_back({RowFromRecord(q, 2), q.value(0).toString()});
    return rows;
}

// Takes the outcome of a push: accepted entries leave the outbox, refused ones are set aside with
// their reason, all in one transaction. If it fails, the whole batch stays waiting and is sent
// again.
bool StationArchive::SettleOutbox(const std::vector<OutboxItem>& sent,
                                  const std::vector<std::pair<OutboxItem, QString>>& refused, QString* error)
{
    if (sent.empty() && refused.empty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        *error = SqliteReason(db.lastError());
        return false;
    }
    QSqlQuery remove(db);
    QSqlQuery aside(db);
    // Both statements match the version as well as the row. If a row was read at version 1 and
    // renamed during the push, its entry is at version 2, so the delete matches nothing and the
    // new name is sent next time. Matching no entry is not an error.
    bool ok = remove.prepare(QStringLiteral("DELETE FROM outbox WHERE row_id = ? AND version = ?"))
              && aside.prepare(QStringLiteral("UPDATE outbox SET refused = ? WHERE row_id = ? AND version = ?"));
    for (std::size_t i = 0; ok && i < sent.size(); ++i) {
        remove.addBindValue(sent[i].id);
        remove.addBindValue(sent[i].version);
        ok = remove.exec();
    }
    for (std::size_t i = 0; ok && i < refused.size(); ++i) {
        aside.addBindValue(Text(refused[i].second));
        aside.addBindValue(refused[i].first.id);
        aside.addBindValue(refused[i].first.version);
        ok = aside.exec();
    }
    if (!ok || !db.commit()) {
        *error = SqliteReason(remove.lastError().isValid() ? remove.lastError()
                              : aside.lastError().isValid() ? aside.lastError()
                                                            : db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

// History entries may not be changed or deleted, so none can be marked as sent; a single last id
// stands for all of them. With last_id 40 and a count of 100, the batch holds up to 100 entries
// from id 41 on, and before the first settlement coalesce makes it start after 0.
std::vector<HistoryOutboxItem> StationArchive::HistoryOutboxBatch(int count, QString* error) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    std::vector<HistoryOutboxItem> items;
    if (!q.exec(QStringLiteral("SELECT h.id, r.station, h.row_key, h.field, h.old_value, h.new_value, h.at_utc, h.user,"
                               " h.host, h.source, h.reason FROM history h JOIN rows r ON r.key = h.row_key"
                               " WHERE h.id > coalesce((SELECT last_id FROM history_sent), 0) ORDER BY h.id LIMIT %1")
                    .arg(count))) {
        *error = SqliteReason(q.lastError());
        return items;
    }
    while (q.next())
        items.push_back({q.value(0).toLongLong(), q.value(1).toString(),
                         {q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                          QDateTime::fromString(q.value(6).toString(), Qt::ISODateWithMs).toUTC(),
                          q.value(7).toString(), q.value(8).toString(), q.value(9).toString(), q.value(10).toString()}});
    return items;
}

// Keeps one line, with id 1, that only moves forward: with 40 stored, a late call with 35 leaves
// 40. Entries up to lastId are not offered again, so it must be the last id of a run the server
// took without a gap.
bool StationArchive::SettleHistoryOutbox(qint64 lastId, QString* error)
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (q.prepare(QStringLiteral("INSERT INTO history_sent (id, last_id) VALUES (1, ?)"
                                 " ON CONFLICT (id) DO UPDATE SET last_id = max(last_id, excluded.last_id)"))) {
        q.addBindValue(lastId);
        if (q.exec())
            return true;
    }
    *error = SqliteReason(q.lastError());
    return false;
}

}  // namespace archive
