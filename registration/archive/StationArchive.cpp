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
#include <QVariant>

namespace archive {

namespace {

// Each step brings the schema from its index to the next version; never change a step that
// has shipped, add one.
const std::vector<QStringList>& Migrations()
{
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
    };
    return steps;
}

const QString kColumns = RecordColumns(ArchiveSource::Station);

}  // namespace

QString DefaultArchivePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Tarvo2/archive.sqlite"));
}

StationArchive::StationArchive(QString path)
    : path_(std::move(path)), connection_(QStringLiteral("archive-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

StationArchive::~StationArchive()
{
    CloseConnection(connection_);
    QSqlDatabase::removeDatabase(connection_);
}

bool StationArchive::IsOpen() const
{
    return QSqlDatabase::database(connection_, false).isOpen();
}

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
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("не удаётся создать папку «%1»").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        *error = SqliteReason(db.lastError());
        return false;
    }
    QString reason;
    // A row is on the disk when its transaction ends, also after a power cut.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), &reason) || !exec(QStringLiteral("PRAGMA synchronous=FULL"), &reason)
        || !exec(QStringLiteral("PRAGMA foreign_keys=ON"), &reason)) {
        *error = reason;
        return false;
    }
    const int version = SchemaVersion();
    if (version > kSchemaVersion) {
        *error = QStringLiteral("архив «%1» создан более новой версией программы (схема %2)")
                     .arg(QDir::toNativeSeparators(path_))
                     .arg(version);
        return false;
    }
    const auto& steps = Migrations();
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
                write.addBindValue(Text(FoldSample(read.value(1).toString())));
                write.addBindValue(read.value(0));
                ok = write.exec();
            }
            if (!ok)
                reason = SqliteReason(read.lastError().isValid() ? read.lastError() : write.lastError());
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
    while (q.next())
        columns << q.value(1).toString();
    QString reason;
    if (!columns.contains(QStringLiteral("version"))
        && !exec(QStringLiteral("ALTER TABLE outbox ADD COLUMN version INTEGER NOT NULL DEFAULT 1"), &reason)) {
        *error = QStringLiteral("очередь отправки архива не обновлена: %1").arg(reason);
        return false;
    }
    if (!columns.contains(QStringLiteral("refused"))
        && !exec(QStringLiteral("ALTER TABLE outbox ADD COLUMN refused TEXT"), &reason)) {
        *error = QStringLiteral("очередь отправки архива не обновлена: %1").arg(reason);
        return false;
    }
    return true;
}

int StationArchive::SchemaVersion() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The statements of a row's insertion, prepared once for a whole batch.
struct StationArchive::Statements {
    explicit Statements(const QSqlDatabase& db) : known(db), update(db), insert(db), outbox(db)
    {
        ok = known.prepare(QStringLiteral("SELECT id, cells, journal FROM rows WHERE key = ?"))
             && update.prepare(
                 QStringLiteral("UPDATE rows SET sample = ?, sample_folded = ?, cells = ?, journal = ? WHERE id = ?"))
             && insert.prepare(QStringLiteral("INSERT INTO rows (key, station, host, port, device, captured_at, sample,"
                                              " sample_folded, calibration, vals, cells, raw, journal)"
                                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
             // A newer version of an entry waiting or refused: sent again, even by a push that
             // has read the old one and is sending it now.
             && outbox.prepare(QStringLiteral("INSERT INTO outbox (row_id) VALUES (?) ON CONFLICT (row_id) DO UPDATE"
                                              " SET version = version + 1, refused = NULL"));
    }
    QSqlQuery known, update, insert, outbox;
    bool ok = false;
};

bool StationArchive::insertOne(Statements& st, const ArchiveRow& row, bool* added, QString* error)
{
    *added = false;
    QSqlQuery& known = st.known;
    known.addBindValue(Text(row.key));
    if (!known.exec()) {
        *error = SqliteReason(known.lastError());
        return false;
    }
    const QString cells = row.cells.join(u'\t');
    QVariant id;
    const bool found = known.next();
    if (found) {
        // The same measurement again: only a sample name typed since, or the journal it was
        // saved into, changes it; the capture's port, device and record bytes stay.
        const bool same = known.value(1).toString() == cells && known.value(2).toString() == row.journal;
        id = known.value(0);
        known.finish();
        if (same)
            return true;
        QSqlQuery& u = st.update;
        u.addBindValue(Text(row.sample));
        u.addBindValue(Text(FoldSample(row.sample)));
        u.addBindValue(Text(cells));
        u.addBindValue(Text(row.journal));
        u.addBindValue(id);
        if (!u.exec()) {
            *error = SqliteReason(u.lastError());
            return false;
        }
    } else {
        known.finish();
        QSqlQuery& q = st.insert;
        q.addBindValue(Text(row.key));
        q.addBindValue(Text(row.station));
        q.addBindValue(Text(row.host));
        q.addBindValue(Text(row.port));
        q.addBindValue(row.device);
        q.addBindValue(row.capturedAt.isValid() ? QVariant(IsoTime(row.capturedAt))
                                                : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(Text(row.sample));
        q.addBindValue(Text(FoldSample(row.sample)));
        q.addBindValue(Text(row.calibration));
        q.addBindValue(ValuesJson(row.values));
        q.addBindValue(Text(cells));
        q.addBindValue(row.raw.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(row.raw));
        q.addBindValue(Text(row.journal));
        if (!q.exec()) {
            *error = SqliteReason(q.lastError());
            return false;
        }
        id = q.lastInsertId();
        *added = true;
    }
    // New or changed: the lab server is to have it (again).
    QSqlQuery& o = st.outbox;
    o.addBindValue(id);
    if (!o.exec()) {
        *error = SqliteReason(o.lastError());
        return false;
    }
    return true;
}

bool StationArchive::Insert(const ArchiveRow& row, bool* added, QString* error)
{
    int count = 0;
    const bool ok = InsertAll({row}, &count, error);
    if (added)
        *added = count > 0;
    return ok;
}

bool StationArchive::InsertAll(const std::vector<ArchiveRow>& rows, int* added, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    return insertAll(db, rows, added, error);
}

bool StationArchive::InsertFromWorker(const ArchiveRow& row, bool* added, QString* error)
{
    int count = 0;
    const bool ok = InsertAllFromWorker({row}, &count, error);
    if (added)
        *added = count > 0;
    return ok;
}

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
            q = QSqlQuery();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return false;
        }
        // Open while the thread lives, and closed as it ends: a connection must not outlive the
        // thread it belongs to.
        QThread* thread = QThread::currentThread();
        QObject::connect(
            thread, &QThread::finished, thread,
            [name] {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            },
            Qt::DirectConnection);
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    return insertAll(db, rows, added, error);
}

bool StationArchive::insertAll(QSqlDatabase& db, const std::vector<ArchiveRow>& rows, int* added, QString* error)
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
        *error = SqliteReason(st.insert.lastError().isValid() ? st.insert.lastError() : st.known.lastError());
        db.rollback();
        return false;
    }
    for (const ArchiveRow& row : rows) {
        bool one = false;
        if (!insertOne(st, row, &one, error)) {
            db.rollback();
            return false;
        }
        count += one ? 1 : 0;
    }
    if (!db.commit()) {
        *error = SqliteReason(db.lastError());
        db.rollback();
        return false;
    }
    if (added)
        *added = count;
    return true;
}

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
    if (!InsertAll(rows, &added, error)) {
        *error = QStringLiteral("журнал «%1» не добавлен в архив: %2").arg(shown, *error);
        return false;
    }
    if (result) {
        result->rows = int(rows.size());
        result->added = added;
        result->notes = std::move(read.notes);
    }
    return true;
}

void AddSearchConditions(const ArchiveFilter& f, const SearchDialect& dialect, QStringList* where, QVariantList* binds)
{
    const QString sample = FoldSample(f.sample);
    if (!sample.isEmpty()) {
        if (f.exact) {
            *where << QStringLiteral("sample_folded = ?");
            *binds << sample;
        } else if (dialect.prefixAsRange) {
            // Every name that starts with the prefix sorts below the prefix followed by the
            // greatest character.
            *where << QStringLiteral("sample_folded >= ? AND sample_folded < ?");
            *binds << sample << sample + QString::fromUcs4(U"\U0010FFFF");
        } else {
            QString pattern = sample;
            pattern.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
                .replace(QStringLiteral("%"), QStringLiteral("\\%"))
                .replace(QStringLiteral("_"), QStringLiteral("\\_"));
            *where << QStringLiteral("sample_folded LIKE ?");
            *binds << pattern + u'%';
        }
    }
    const QString& timeCast = dialect.timeCast;
    if (f.from.isValid()) {
        *where << QStringLiteral("captured_at >= ?") + timeCast;
        *binds << f.from.toString(Qt::ISODate);
    }
    if (f.to.isValid()) {
        *where << QStringLiteral("captured_at < ?") + timeCast;
        *binds << f.to.addDays(1).toString(Qt::ISODate);
    }
    if (!f.station.isEmpty()) {
        *where << QStringLiteral("station = ?");
        *binds << f.station;
    }
    if (f.device >= 0) {
        *where << QStringLiteral("device = ?");
        *binds << f.device;
    }
}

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

std::vector<ArchiveRow> StationArchive::Query(const ArchiveFilter& f, QString* error) const
{
    QStringList where;
    QVariantList binds;
    AddSearchConditions(f, SearchDialect{QString(), true}, &where, &binds);
    // With a sample the name index is the one to take: the date index would walk every row of
    // the period.
    QString sql = QStringLiteral("SELECT %1 FROM rows").arg(kColumns);
    if (!FoldSample(f.sample).isEmpty())
        sql += QStringLiteral(" INDEXED BY rows_sample");
    sql += SearchTail(where, QStringLiteral("captured_at, id"), f.limit);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    std::vector<ArchiveRow> rows;
    if (!q.exec()) {
        if (error)
            *error = SqliteReason(q.lastError());
        return rows;
    }
    while (q.next())
        rows.push_back(RowFromRecord(q, 1));
    return rows;
}

qint64 StationArchive::RowCount() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM rows")) && q.next() ? q.value(0).toLongLong() : -1;
}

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

std::vector<OutboxItem> StationArchive::OutboxBatch(int count, QString* error) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    std::vector<OutboxItem> items;
    // The values go as the station keeps them: not read into the row as well (a JSON parse of
    // every row), where the columns allow.
    static const QString columns = QString(kColumns).replace(QStringLiteral(", vals,"), QStringLiteral(", '[]',"));
    const QString sql = QStringLiteral("SELECT outbox.version, rows.vals, %1 FROM outbox JOIN rows ON rows.id = outbox.row_id"
                                       " WHERE outbox.refused IS NULL ORDER BY outbox.row_id LIMIT %2")
                            .arg(columns)
                            .arg(count);
    if (!q.exec(sql)) {
        *error = SqliteReason(q.lastError());
        return items;
    }
    while (q.next())
        items.push_back({q.value(2).toLongLong(), q.value(0).toLongLong(), RowFromRecord(q, 3), q.value(1).toString()});
    return items;
}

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

}  // namespace archive
