#include "LabServer.h"

#include "ArchiveQuery.h"
#include "ArchiveRecord.h"

#include <QSqlField>
#include <QSysInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace archive {

namespace {

// One step per server schema version, as on the station; run under a lock so two stations
// connecting for the first time do not both create the tables.
const std::vector<QStringList>& ServerMigrations()
{
    static const std::vector<QStringList> steps = {
        {QStringLiteral("CREATE TABLE ardvik_rows (key text PRIMARY KEY, station text NOT NULL, host text NOT NULL,"
                        " port text NOT NULL, device integer NOT NULL, captured_at timestamp, sample text NOT NULL,"
                        " sample_folded text NOT NULL, calibration text NOT NULL, vals jsonb NOT NULL,"
                        " cells text NOT NULL, raw bytea, journal text NOT NULL,"
                        " received_at timestamptz NOT NULL DEFAULT now())"),
         QStringLiteral("CREATE INDEX ardvik_rows_sample ON ardvik_rows (sample_folded text_pattern_ops, captured_at)"),
         QStringLiteral("CREATE INDEX ardvik_rows_captured ON ardvik_rows (captured_at)"),
         QStringLiteral("CREATE INDEX ardvik_rows_station ON ardvik_rows (station, captured_at)")},
    };
    return steps;
}

constexpr qint64 kSchemaLock = 0x4172644172636876;  // any number all stations agree on

const QString kInsufficientPrivilege = QStringLiteral("42501");

}  // namespace

QString HostName()
{
    return QSysInfo::machineHostName();
}

QString StationName(const QString& configured)
{
    const QString name = configured.trimmed();
    return name.isEmpty() ? HostName() : name;
}

QString WaitingText(qint64 waiting)
{
    return waiting > 0 ? QStringLiteral("Не отправлено на сервер: %1").arg(waiting) : QString();
}

LabServer::LabServer(ServerSettings settings)
    : settings_(std::move(settings)), connection_(QStringLiteral("labserver-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

LabServer::~LabServer()
{
    Disconnect();
    QSqlDatabase::removeDatabase(connection_);
}

void LabServer::Disconnect()
{
    CloseConnection(connection_);
}

QString LabServer::reasonOf(const QString& text) const
{
    const QString where = QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port);
    const QString lower = text.toLower();
    if (lower.contains(QStringLiteral("password authentication failed")))
        return QStringLiteral("сервер архива %1 не принял пароль пользователя «%2» (пароль берётся из ~/.pgpass или "
                              "переменной PGPASSWORD)")
            .arg(where, settings_.user);
    if (lower.contains(QStringLiteral("no password supplied")) || lower.contains(QStringLiteral("fe_sendauth")))
        return QStringLiteral("для пользователя «%1» сервера архива %2 не задан пароль: запишите его в ~/.pgpass или "
                              "переменную PGPASSWORD")
            .arg(settings_.user, where);
    if (lower.contains(QStringLiteral("database")) && lower.contains(QStringLiteral("does not exist")))
        return QStringLiteral("на сервере архива %1 нет базы данных «%2»").arg(where, settings_.database);
    if (lower.contains(QStringLiteral("role")) && lower.contains(QStringLiteral("does not exist")))
        return QStringLiteral("на сервере архива %1 нет пользователя «%2»").arg(where, settings_.user);
    if (lower.contains(QStringLiteral("permission denied for database")))
        return QStringLiteral("у пользователя «%1» нет права подключаться к базе «%2» (CONNECT)")
            .arg(settings_.user, settings_.database);
    // The network's reasons in Russian; anything else as the server or libpq said it.
    static const std::pair<const char*, const char*> kReasons[] = {
        {"connection refused", "соединение отклонено: сервер не запущен или порт закрыт"},
        {"timeout expired", "сервер не ответил вовремя"},
        {"could not translate host name", "имя сервера не найдено"},
        {"name or service not known", "имя сервера не найдено"},
        {"no route to host", "нет пути к серверу по сети"},
        {"network is unreachable", "сеть недоступна"},
        {"server closed the connection unexpectedly", "сервер неожиданно разорвал соединение"},
        {"terminating connection due to administrator command", "сервер остановлен администратором"},
        {"the database system is starting up", "сервер ещё запускается"},
        {"the database system is shutting down", "сервер останавливается"},
        {"no connection to the server", "нет соединения с сервером"},
    };
    QString reason = text.trimmed();
    for (const auto& [english, russian] : kReasons)
        if (lower.contains(QLatin1String(english))) {
            reason = QString::fromUtf8(russian);
            break;
        }
    return QStringLiteral("сервер архива %1 недоступен: %2").arg(where, reason);
}

bool LabServer::Connect(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (db.isOpen()) {
        // A connection the server dropped (restart, network) is found out here, not mid-send.
        QSqlQuery ping(db);
        if (ping.exec(QStringLiteral("SELECT 1")))
            return true;
        db.close();
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)");
        return false;
    }
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    db.setHostName(settings_.host);
    db.setPort(settings_.port);
    db.setDatabaseName(settings_.database);
    db.setUserName(settings_.user);
    db.setConnectOptions(QStringLiteral("connect_timeout=5;application_name=Tarvo2"));
    if (!db.open()) {
        *error = reasonOf(SqlReason(db.lastError()));
        return false;
    }
    if (!ensureSchema(error)) {
        db.close();
        return false;
    }
    return true;
}

bool LabServer::ensureSchema(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    const QString who = QStringLiteral("«%1»").arg(settings_.user);
    const QString base = QStringLiteral("«%1»").arg(settings_.database);
    auto version = [&]() -> int {
        QSqlQuery v(db);
        // Read from the catalog table, not its cache: a table another station has just made
        // must be seen once its lock is released.
        if (!v.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
                                   " AND tablename = 'ardvik_archive_schema')"))
            || !v.next())
            return -1;
        if (!v.value(0).toBool())
            return 0;
        if (!v.exec(QStringLiteral("SELECT max(version) FROM ardvik_archive_schema")) || !v.next())
            return -1;
        return v.value(0).toInt();
    };
    int current = version();
    if (current < 0) {
        *error = QStringLiteral("версия таблиц архива на сервере не читается: %1").arg(db.lastError().text());
        return false;
    }
    if (current > kSchemaVersion) {
        *error = QStringLiteral("таблицы архива на сервере созданы более новой версией программы (схема %1)").arg(current);
        return false;
    }
    if (current < kSchemaVersion) {
        if (!db.transaction()) {
            *error = reasonOf(db.lastError().text());
            return false;
        }
        bool ok = q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock));
        if (ok) {
            current = version();  // another station may have done it meanwhile
            ok = current >= 0;
        }
        // Every login may read which version the tables have, so it can say what it lacks.
        if (ok && current == 0)
            ok = q.exec(QStringLiteral("CREATE TABLE ardvik_archive_schema (version integer NOT NULL)"))
                 && q.exec(QStringLiteral("GRANT SELECT ON ardvik_archive_schema TO PUBLIC"));
        const auto& steps = ServerMigrations();
        for (int v = current; ok && v < kSchemaVersion; ++v) {
            for (const QString& sql : steps[std::size_t(v)])
                if (!(ok = q.exec(sql)))
                    break;
            if (ok)
                ok = q.exec(QStringLiteral("INSERT INTO ardvik_archive_schema (version) VALUES (%1)").arg(v + 1));
        }
        if (!ok) {
            const QSqlError e = q.lastError();
            db.rollback();
            if (e.nativeErrorCode() == kInsufficientPrivilege)
                *error = current == 0
                             ? QStringLiteral("на сервере нет таблиц архива, а пользователь %1 не может их создать: нужно "
                                              "право CREATE на схему public базы %2 (или таблицы создаёт её владелец "
                                              "командой ardvik-cli archive push)")
                                   .arg(who, base)
                             : QStringLiteral("таблицы архива на сервере нужно обновить, а пользователь %1 не владеет "
                                              "ими: обновление выполняет владелец базы %2")
                                   .arg(who, base);
            else
                *error = QStringLiteral("таблицы архива на сервере не созданы: %1").arg(e.databaseText());
            return false;
        }
        if (!db.commit()) {
            *error = reasonOf(db.lastError().text());
            db.rollback();
            return false;
        }
    }
    // Tables made by someone else: this user must be able to add and read rows.
    if (!q.exec(QStringLiteral("SELECT has_table_privilege('ardvik_rows', 'INSERT'),"
                               " has_table_privilege('ardvik_rows', 'SELECT'), has_table_privilege('ardvik_rows', 'UPDATE')"))
        || !q.next()) {
        *error = QStringLiteral("права на таблицу архива не читаются: %1").arg(q.lastError().databaseText());
        return false;
    }
    QStringList missing;
    if (!q.value(0).toBool())
        missing << QStringLiteral("INSERT");
    if (!q.value(1).toBool())
        missing << QStringLiteral("SELECT");
    if (!q.value(2).toBool())
        missing << QStringLiteral("UPDATE");  // a sample name typed after the capture
    if (!missing.isEmpty()) {
        *error = QStringLiteral("у пользователя %1 нет права %2 на таблицу ardvik_rows базы %3")
                     .arg(who, missing.join(QStringLiteral(", ")), base);
        return false;
    }
    return true;
}

bool LabServer::Send(const std::vector<OutboxItem>& items, QString* error)
{
    if (items.empty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QString sql = QStringLiteral("INSERT INTO ardvik_rows (key, station, host, port, device, captured_at, sample,"
                                 " sample_folded, calibration, vals, cells, raw, journal) VALUES ");
    // The values written into the statement by the driver's own quoting: one round trip per
    // batch, no statement to prepare for each batch size.
    QSqlDriver* driver = db.driver();
    auto literal = [driver](const QVariant& value) {
        QSqlField field(QString(), value.metaType());
        field.setValue(value.metaType().id() == QMetaType::QString ? QVariant(Text(value.toString())) : value);
        return driver->formatValue(field);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ArchiveRow& r = items[i].row;
        if (i)
            sql += u',';
        sql += u'(';
        sql += literal(r.key) + u',' + literal(r.station) + u',' + literal(r.host) + u',' + literal(r.port) + u','
               + QString::number(r.device) + u',';
        sql += r.capturedAt.isValid() ? literal(IsoTime(r.capturedAt)) + QStringLiteral("::timestamp") : QStringLiteral("NULL");
        sql += u',' + literal(r.sample) + u',' + literal(FoldSample(r.sample)) + u',' + literal(r.calibration) + u','
               + literal(ValuesJson(r.values)) + QStringLiteral("::jsonb,") + literal(r.cells.join(u'\t')) + u',';
        sql += r.raw.isNull() ? QStringLiteral("NULL") : literal(r.raw);
        sql += u',' + literal(r.journal) + u')';
    }
    // The same key again changes only what a station may change: the sample name typed later.
    sql += QStringLiteral(" ON CONFLICT (key) DO UPDATE SET sample = EXCLUDED.sample, sample_folded = EXCLUDED.sample_folded,"
                          " cells = EXCLUDED.cells, journal = EXCLUDED.journal"
                          " WHERE ardvik_rows.cells IS DISTINCT FROM EXCLUDED.cells"
                          " OR ardvik_rows.journal IS DISTINCT FROM EXCLUDED.journal");
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        *error = reasonOf(SqlReason(q.lastError()));
        return false;
    }
    return true;
}

std::vector<ArchiveRow> LabServer::Query(const ArchiveFilter& f, QString* error) const
{
    QStringList where;
    QVariantList binds;
    AddSearchConditions(f, SearchDialect{QStringLiteral("::timestamp"), false}, &where, &binds);
    QString sql = QStringLiteral("SELECT %1 FROM ardvik_rows").arg(RecordColumns(ArchiveSource::Server));
    sql += SearchTail(where, QStringLiteral("captured_at, station, key"), f.limit);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    std::vector<ArchiveRow> rows;
    if (!q.prepare(sql)) {
        *error = reasonOf(q.lastError().text());
        return rows;
    }
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        *error = reasonOf(SqlReason(q.lastError()));
        return rows;
    }
    while (q.next())
        rows.push_back(RowFromRecord(q, 0));
    return rows;
}

bool PushOutbox(StationArchive& archive, LabServer& server, int* sent, QString* error, int batchRows)
{
    *sent = 0;
    if (!server.Connect(error))
        return false;
    error->clear();
    for (;;) {
        const std::vector<OutboxItem> batch = archive.OutboxBatch(batchRows, error);
        if (batch.empty())
            return error->isEmpty();
        if (!server.Send(batch, error)) {
            server.Disconnect();
            return false;
        }
        // Committed on the server: a crash before the removal only sends the batch again, which
        // the server's key ignores.
        std::vector<qint64> ids;
        ids.reserve(batch.size());
        for (const OutboxItem& item : batch)
            ids.push_back(item.id);
        if (!archive.RemoveFromOutbox(ids, error))
            return false;
        *sent += int(batch.size());
    }
}

}  // namespace archive
