#include "LabServer.h"

#include "ArchiveQuery.h"
#include "ArchiveRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
        // Stations may only add: a group role that inserts its own station's rows and reads all,
        // each station bound to one login at its first push; the sample name and the voiding
        // change through a function that checks the row is the caller's. Rights a version before
        // gave (UPDATE to the stations' logins) are taken back.
        {QStringLiteral("ALTER TABLE ardvik_rows ADD COLUMN captured_utc timestamptz, ADD COLUMN utc_offset integer,"
                        " ADD COLUMN offset_assumed boolean NOT NULL DEFAULT false, ADD COLUMN void_reason text,"
                        " ADD COLUMN content text"),
         QStringLiteral("CREATE TABLE ardvik_station_logins (login name PRIMARY KEY, station text NOT NULL UNIQUE,"
                        " bound_at timestamptz NOT NULL DEFAULT now())"),
         // Every change a station made to a row, as its history holds it: once each, by the
         // entry's number in that station's history.
         QStringLiteral("CREATE TABLE ardvik_history (id bigserial PRIMARY KEY, row_key text NOT NULL, station text NOT NULL,"
                        " station_entry_id bigint NOT NULL, field text NOT NULL, old_value text NOT NULL,"
                        " new_value text NOT NULL, at_utc timestamptz NOT NULL, \"user\" text NOT NULL, host text NOT NULL,"
                        " source text NOT NULL, reason text NOT NULL, received_at timestamptz NOT NULL DEFAULT now(),"
                        " UNIQUE (row_key, station_entry_id))"),
         QStringLiteral("CREATE INDEX ardvik_history_row ON ardvik_history (row_key, at_utc)"),
         QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'ardvik_stations')"
                        " THEN CREATE ROLE ardvik_stations NOLOGIN; END IF; END $$"),
         QStringLiteral("DO $$ DECLARE g record; BEGIN FOR g IN SELECT DISTINCT grantee FROM information_schema.role_table_grants"
                        " WHERE table_schema = current_schema() AND table_name = 'ardvik_rows' AND grantee <> current_user"
                        " LOOP EXECUTE format('REVOKE ALL ON ardvik_rows FROM %I', g.grantee); END LOOP; END $$"),
         QStringLiteral("REVOKE ALL ON ardvik_rows, ardvik_station_logins, ardvik_history FROM PUBLIC"),
         QStringLiteral("GRANT SELECT, INSERT ON ardvik_rows, ardvik_history TO ardvik_stations"),
         QStringLiteral("GRANT USAGE ON SEQUENCE ardvik_history_id_seq TO ardvik_stations"),
         QStringLiteral("GRANT SELECT ON ardvik_station_logins TO ardvik_stations"),
         QStringLiteral("ALTER TABLE ardvik_history ENABLE ROW LEVEL SECURITY"),
         QStringLiteral("CREATE POLICY ardvik_history_read ON ardvik_history FOR SELECT TO ardvik_stations USING (true)"),
         QStringLiteral("CREATE POLICY ardvik_history_add ON ardvik_history FOR INSERT TO ardvik_stations WITH CHECK"
                        " (station IN (SELECT l.station FROM ardvik_station_logins l WHERE l.login = current_user))"),
         QStringLiteral("ALTER TABLE ardvik_rows ENABLE ROW LEVEL SECURITY"),
         QStringLiteral("CREATE POLICY ardvik_rows_read ON ardvik_rows FOR SELECT TO ardvik_stations USING (true)"),
         QStringLiteral("CREATE POLICY ardvik_rows_add ON ardvik_rows FOR INSERT TO ardvik_stations WITH CHECK (station IN"
                        " (SELECT l.station FROM ardvik_station_logins l WHERE l.login = current_user))"),
         // The functions run as the owner: their search path is the tables' schema only, so no
         // object a station makes (a temporary table among them) stands in for them.
         QStringLiteral("DO $$ BEGIN EXECUTE format($f$CREATE FUNCTION ardvik_bind_station(p_station text) RETURNS void"
                        " LANGUAGE sql SECURITY DEFINER SET search_path = %I, pg_catalog, pg_temp AS"
                        " 'INSERT INTO ardvik_station_logins (login, station) VALUES (session_user, p_station)"
                        " ON CONFLICT DO NOTHING'$f$, current_schema()); END $$"),
         QStringLiteral("DO $$ BEGIN EXECUTE format($f$CREATE FUNCTION ardvik_change_rows(p_keys text[], p_samples text[],"
                        " p_folded text[], p_cells text[], p_journals text[], p_voids text[]) RETURNS void LANGUAGE sql"
                        " SECURITY DEFINER SET search_path = %I, pg_catalog, pg_temp AS"
                        " 'UPDATE ardvik_rows r SET sample = u.sa, sample_folded = u.sf, cells = u.ce, journal = u.j,"
                        " void_reason = u.vr FROM unnest(p_keys, p_samples, p_folded, p_cells, p_journals, p_voids)"
                        " AS u (k, sa, sf, ce, j, vr) WHERE r.key = u.k"
                        " AND (r.cells IS DISTINCT FROM u.ce OR r.journal IS DISTINCT FROM u.j"
                        " OR r.void_reason IS DISTINCT FROM u.vr)"
                        " AND substr(r.cells, strpos(r.cells, E''\\t'')) = substr(u.ce, strpos(u.ce, E''\\t''))"
                        " AND (r.void_reason IS NULL OR u.vr IS NOT NULL)"
                        " AND (r.station IN (SELECT l.station FROM ardvik_station_logins l WHERE l.login = session_user)"
                        " OR NOT pg_has_role(session_user, ''ardvik_stations'', ''MEMBER''))'$f$, current_schema());"
                        " END $$"),
         QStringLiteral("REVOKE ALL ON FUNCTION ardvik_bind_station(text), ardvik_change_rows(text[], text[], text[],"
                        " text[], text[], text[]) FROM PUBLIC"),
         QStringLiteral("GRANT EXECUTE ON FUNCTION ardvik_bind_station(text), ardvik_change_rows(text[], text[], text[],"
                        " text[], text[], text[]) TO ardvik_stations")},
        // Pages and searches in the order of the instants: an index that gives it, the sample
        // names' likewise; rows sent before the instant was kept take the server's zone for
        // their wall-clock time, marked as assumed.
        {QStringLiteral("UPDATE ardvik_rows SET captured_utc = captured_at::timestamptz,"
                        " utc_offset = extract(timezone FROM captured_at::timestamptz)::integer, offset_assumed = true"
                        " WHERE captured_utc IS NULL AND captured_at IS NOT NULL"),
         QStringLiteral("CREATE INDEX ardvik_rows_instant ON ardvik_rows (captured_utc, key)"),
         QStringLiteral("DROP INDEX IF EXISTS ardvik_rows_sample"),
         QStringLiteral("CREATE INDEX ardvik_rows_sample ON ardvik_rows (sample_folded text_pattern_ops, captured_utc, key)")},
    };
    return steps;
}

constexpr qint64 kSchemaLock = 0x4172644172636876;  // any number all stations agree on

const QString kInsufficientPrivilege = QStringLiteral("42501");

// The classes of SQLSTATE that blame the values of a row (data, integrity, a limit such as an
// index entry too long), not the connection or the rights: only that row is set aside.
bool RowRefused(const QString& sqlState)
{
    const QString cls = sqlState.left(2);
    return cls == QLatin1String("22") || cls == QLatin1String("23") || cls == QLatin1String("54");
}

// A value in a libpq connection string, quoted.
QString ConnValue(QString value)
{
    value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

// One element of a PostgreSQL array literal: quoted, its backslashes and quotes escaped.
void AppendElement(QString& array, const QString& value)
{
    if (array.size() > 1)
        array += u',';
    array += u'"';
    if (!value.contains(u'"') && !value.contains(u'\\')) {
        array += value;
    } else {
        for (const QChar c : value) {
            if (c == u'"' || c == u'\\')
                array += u'\\';
            array += c;
        }
    }
    array += u'"';
}

void AppendNull(QString& array)
{
    if (array.size() > 1)
        array += u',';
    array += QStringLiteral("NULL");
}

// The driver writes a bound text up to its first NUL only, and the server's text types keep no
// NUL: such a row is refused here, never sent cut short.
bool HasNul(const ArchiveRow& r)
{
    const QChar nul(u'\0');
    for (const QString* t : {&r.key, &r.station, &r.host, &r.port, &r.sample, &r.calibration, &r.journal})
        if (t->contains(nul))
            return true;
    for (const QString& c : r.cells)
        if (c.contains(nul))
            return true;
    return false;
}

// The server's own words for a refused row, on one line: its message and a short detail
// (a detail that repeats the whole row is left out), with the SQLSTATE.
QString RefusalReason(const QSqlError& e)
{
    QString message, detail;
    for (QString line : SqlReason(e).split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("ERROR:")))
            message = line.mid(6).trimmed();
        else if (line.startsWith(QLatin1String("DETAIL:")))
            detail = line.mid(7).trimmed();
        else if (message.isEmpty())
            message = line;
    }
    if (!detail.isEmpty() && detail.size() <= 120)
        message += QStringLiteral(": ") + detail;
    if (!e.nativeErrorCode().isEmpty())
        message += QStringLiteral(" (%1)").arg(e.nativeErrorCode());
    return message;
}

#ifdef Q_OS_WIN
// Where libpq on Windows looks for the CA's certificate when the settings name none.
const QString kDefaultRootCert = QStringLiteral("%APPDATA%\\postgresql\\root.crt");
#else
const QString kDefaultRootCert = QStringLiteral("~/.postgresql/root.crt");
#endif

// The password file libpq reads, as the user knows it.
QString PasswordFileShown()
{
#ifdef Q_OS_WIN
    const QString named = qEnvironmentVariable("PGPASSFILE");
    return named.isEmpty() ? QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf") : QDir::toNativeSeparators(named);
#else
    return QStringLiteral("~/.pgpass");
#endif
}

}  // namespace

QString SslModeError(const QString& mode)
{
    if (mode == QLatin1String("verify-full") || mode == QLatin1String("require") || mode == QLatin1String("disable"))
        return {};
    return QStringLiteral("неизвестное значение [Archive] SslMode=«%1»: допустимы verify-full, require, disable").arg(mode);
}

QString SslWarning(const ServerSettings& settings)
{
    return settings.Configured() && settings.sslMode == QLatin1String("disable")
               ? QStringLiteral("Внимание: соединение с сервером архива не зашифровано ([Archive] SslMode=disable): "
                                "пароль и измерения идут по сети открытым текстом")
               : QString();
}

QString PasswordFileProblem()
{
#ifdef Q_OS_WIN
    // libpq on Windows checks no permissions of its password file (%APPDATA%\postgresql\pgpass.conf).
    return {};
#else
    QString path = qEnvironmentVariable("PGPASSFILE");
    if (path.isEmpty()) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            if (const passwd* pw = ::getpwuid(::geteuid()))
                home = QFile::decodeName(pw->pw_dir);
        if (home.isEmpty())
            return {};
        path = QDir(home).filePath(QStringLiteral(".pgpass"));
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return {};
    const QString shown = QDir::toNativeSeparators(path);
    return QStringLiteral("файл %1 доступен другим пользователям (права %2); libpq такой файл не читает: chmod 600 %1")
        .arg(shown)
        .arg(QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QChar(u'0')));
#endif
}

QString HostName()
{
    return QSysInfo::machineHostName();
}

QString StationName(const QString& configured)
{
    // RowKey hashes the station, so another name here gives the same measurement another key.
    const QString name = configured.trimmed();
    return name.isEmpty() ? HostName() : name;
}

QString WaitingText(qint64 waiting)
{
    // Zero gives no text, and neither does the -1 that ArchiveSender reports when the station
    // archive does not open.
    return waiting > 0 ? QStringLiteral("Не отправлено на сервер: %1").arg(waiting) : QString();
}

QString ServerStatusText(qint64 waiting, qint64 refused, const ServerSettings& settings)
{
    QStringList parts;
    if (waiting > 0)
        parts << WaitingText(waiting);
    if (refused > 0)
        parts << QStringLiteral("Отклонено сервером: %1").arg(refused);
    if (const QString warning = SslWarning(settings); !warning.isEmpty())
        parts << warning;
    return parts.join(QStringLiteral("; "));
}

QString RefusedText(const RefusedRow& r)
{
    const QString at = r.row.capturedAt.isValid() ? r.row.capturedAt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                                  : QStringLiteral("без времени");
    QString sample = r.row.sample;
    sample.replace(QChar(u'\0'), QStringLiteral("\\0"));  // seen, not cut off or sent to the terminal
    return QStringLiteral("сервер отклонил строку «%1» (проба «%2», %3): %4").arg(r.row.key, sample, at, r.reason);
}

// Qt registers connections by name, so a fresh UUID keeps two LabServer objects from sharing one.
// Nothing is opened before Connect.
LabServer::LabServer(ServerSettings settings)
    : settings_(std::move(settings)), connection_(QStringLiteral("labserver-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

LabServer::~LabServer()
{
    // The methods hold QSqlDatabase and QSqlQuery only as locals, so none is left using the
    // connection when its name is removed, as Qt requires.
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
        return QStringLiteral("сервер архива %1 не принял пароль пользователя «%2» (пароль берётся из %3 или "
                              "переменной PGPASSWORD)")
            .arg(where, settings_.user, PasswordFileShown());
    if (lower.contains(QStringLiteral("no password supplied")) || lower.contains(QStringLiteral("fe_sendauth"))) {
        if (const QString file = PasswordFileProblem(); !file.isEmpty())
            return QStringLiteral("для пользователя «%1» сервера архива %2 не задан пароль: %3").arg(settings_.user, where, file);
        return QStringLiteral("для пользователя «%1» сервера архива %2 не задан пароль: запишите его в %3 или "
                              "переменную PGPASSWORD")
            .arg(settings_.user, where, PasswordFileShown());
    }
    // The certificate checks of libpq.
    const QString rootCert =
        settings_.sslRootCert.isEmpty() ? kDefaultRootCert : QDir::toNativeSeparators(settings_.sslRootCert);
    if (lower.contains(QStringLiteral("certificate verify failed")))
        return QStringLiteral("сертификат сервера не подтверждён (сервер архива %1): он не подписан центром сертификации "
                              "из файла %2 ([Archive] SslRootCert)")
            .arg(where, rootCert);
    if (lower.contains(QStringLiteral("does not match host name")))
        return QStringLiteral("сертификат сервера не подтверждён (сервер архива %1): он выдан не для имени «%2»")
            .arg(where, settings_.host);
    if (lower.contains(QStringLiteral("root certificate file")))
        return QStringLiteral("сертификат сервера не проверить (сервер архива %1): нет файла корневого сертификата %2 "
                              "или он не читается; укажите его в [Archive] SslRootCert")
            .arg(where, rootCert);
    if (lower.contains(QStringLiteral("server does not support ssl")))
        return QStringLiteral("сервер архива %1 не поддерживает шифрование (TLS), а [Archive] SslMode=%2 его требует")
            .arg(where, settings_.sslMode);
    if (lower.contains(QStringLiteral("no pg_hba.conf entry")))
        return lower.contains(QStringLiteral("no encryption"))
                   ? QStringLiteral("сервер архива %1 не принимает соединение без шифрования ([Archive] SslMode=disable)")
                         .arg(where)
                   : QStringLiteral("сервер архива %1 не пускает пользователя «%2» к базе «%3» с этого компьютера "
                                    "(pg_hba.conf)")
                         .arg(where, settings_.user, settings_.database);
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
#ifdef Q_OS_WIN
        // A build without the lab server's add-on, or a driver file lost from the installed
        // program: the rows wait in the station archive all the same.
        *error = QStringLiteral("нет драйвера PostgreSQL для Qt (файл sqldrivers\\qsqlpsql.dll рядом с программой); "
                                "измерения ждут в архиве станции");
#else
        *error = QStringLiteral("нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)");
#endif
        return false;
    }
    if (const QString bad = SslModeError(settings_.sslMode); !bad.isEmpty()) {
        *error = bad;
        return false;
    }
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
#ifdef Q_OS_WIN
    if (!db.isValid()) {
        // The driver is listed but does not load: a library it needs is not beside the program.
        *error = QStringLiteral("драйвер PostgreSQL для Qt (sqldrivers\\qsqlpsql.dll) не загружается: рядом с программой "
                                "нет libpq.dll, libssl-3-x64.dll или libcrypto-3-x64.dll; измерения ждут в архиве станции");
        return false;
    }
#endif
    db.setHostName(settings_.host);
    db.setPort(settings_.port);
    db.setDatabaseName(settings_.database);
    db.setUserName(settings_.user);
    QString options = QStringLiteral("connect_timeout=5;application_name=Tarvo2;sslmode=") + settings_.sslMode;
    if (!settings_.sslRootCert.isEmpty())
        options += QStringLiteral(";sslrootcert=") + ConnValue(settings_.sslRootCert);
    db.setConnectOptions(options);
    if (!db.open()) {
        *error = reasonOf(SqlReason(db.lastError()));
        return false;
    }
    staged_ = false;  // a new session has no temporary table yet
    if (!checkEncoding(error) || !ensureSchema(error)) {
        db.close();
        return false;
    }
    return true;
}

bool LabServer::checkEncoding(QString* error)
{
    // A database in another encoding refuses every Cyrillic name: said once here, nothing sent.
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SHOW server_encoding")) || !q.next()) {
        *error = reasonOf(SqlReason(q.lastError()));
        return false;
    }
    const QString encoding = q.value(0).toString();
    if (encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0)
        return true;
    *error = QStringLiteral("база «%1» сервера архива %2:%3 хранит текст в кодировке %4, а не UTF8: кириллицу она не "
                            "сохранит; нужна база с ENCODING 'UTF8' (ничего не отправлено)")
                 .arg(settings_.database, settings_.host)
                 .arg(settings_.port)
                 .arg(encoding);
    return false;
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
            if (e.nativeErrorCode() == kInsufficientPrivilege && e.databaseText().contains(QLatin1String("create role")))
                *error = QStringLiteral("на сервере нет группы ardvik_stations, а пользователь %1 не может её создать: "
                                        "нужно право CREATEROLE (ALTER ROLE %2 CREATEROLE) или группу создаёт "
                                        "администратор (CREATE ROLE ardvik_stations NOLOGIN)")
                             .arg(who, settings_.user);
            else if (e.nativeErrorCode() == kInsufficientPrivilege)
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
    // The owner writes as it likes; any other login must be a station: in the group that adds
    // its own rows and reads all.
    if (!q.exec(QStringLiteral("SELECT pg_has_role(current_user, t.tableowner, 'MEMBER'),"
                               " pg_has_role(current_user, 'ardvik_stations', 'MEMBER')"
                               " FROM pg_catalog.pg_tables t WHERE t.schemaname = current_schema()"
                               " AND t.tablename = 'ardvik_rows'"))
        || !q.next()) {
        *error = QStringLiteral("права на таблицу архива не читаются: %1").arg(q.lastError().databaseText());
        return false;
    }
    owner_ = q.value(0).toBool();
    refusedStations_.clear();
    if (!owner_ && !q.value(1).toBool()) {
        *error = QStringLiteral("пользователь %1 не входит в группу станций ardvik_stations базы %2: администратор "
                                "сервера выполняет GRANT ardvik_stations TO %3;")
                     .arg(who, base, settings_.user);
        return false;
    }
    bound_.clear();
    return true;
}

LabServer::Binding LabServer::bindStation(const QString& station, QString* error)
{
    if (owner_ || bound_ == station)
        return Binding::Bound;
    if (const auto it = refusedStations_.find(station); it != refusedStations_.end()) {
        *error = it->second;
        return Binding::Refused;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // First come, first bound: a station's name is its login's for good, so no station sends
    // rows in another's name, nor two logins under one name.
    if (!q.prepare(QStringLiteral("SELECT ardvik_bind_station(?)")) || (q.addBindValue(station), !q.exec())) {
        *error = reasonOf(SqlReason(q.lastError()));
        return Binding::Failed;
    }
    if (!q.prepare(QStringLiteral("SELECT login, station FROM ardvik_station_logins WHERE login = current_user OR station = ?"))
        || (q.addBindValue(station), !q.exec())) {
        *error = reasonOf(SqlReason(q.lastError()));
        return Binding::Failed;
    }
    QString stationsLogin, loginsStation;
    while (q.next()) {
        if (q.value(1).toString() == station)
            stationsLogin = q.value(0).toString();
        if (q.value(0).toString() == settings_.user)
            loginsStation = q.value(1).toString();
    }
    if (!stationsLogin.isEmpty() && stationsLogin == settings_.user) {
        bound_ = station;
        return Binding::Bound;
    }
    if (!stationsLogin.isEmpty()) {
        *error = QStringLiteral("станция «%1» на сервере архива закреплена за пользователем «%2»: пользователь «%3» "
                                "не может отправлять её строки (у каждой станции своё имя в [Archive] Station= и "
                                "свой пользователь)")
                     .arg(station, stationsLogin, settings_.user);
        refusedStations_[station] = *error;
        return Binding::Refused;
    }
    if (!loginsStation.isEmpty()) {
        *error = QStringLiteral("пользователь «%1» на сервере архива закреплён за станцией «%2», а строки — станции «%3» "
                                "(проверьте [Archive] Station=)")
                     .arg(settings_.user, loginsStation, station);
        refusedStations_[station] = *error;
        return Binding::Refused;
    }
    *error = QStringLiteral("станция «%1» не закреплена за пользователем «%2» на сервере архива").arg(station, settings_.user);
    return Binding::Failed;
}

bool LabServer::Send(const std::vector<OutboxItem>& items, std::vector<std::pair<std::size_t, QString>>* refused,
                     QString* error)
{
    refused->clear();
    std::vector<const OutboxItem*> rows;
    std::vector<std::size_t> index;
    rows.reserve(items.size());
    index.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (HasNul(items[i].row)) {
            refused->push_back({i, QStringLiteral("текст с нулевым символом (U+0000) сервер не хранит")});
            continue;
        }
        // A row of a station this login does not send for (a journal of another station
        // imported here) is set aside with the reason; the station's own rows go.
        QString why;
        switch (bindStation(items[i].row.station, &why)) {
        case Binding::Bound:
            break;
        case Binding::Refused:
            refused->push_back({i, why});
            continue;
        case Binding::Failed:
            *error = why;
            return false;
        }
        rows.push_back(&items[i]);
        index.push_back(i);
    }
    if (rows.empty())
        return true;
    // The batch whole by COPY; when the server refuses it for a row's values, the bound path
    // finds which rows and sends the others.
    Outcome outcome = copyRows(rows, error);
    if (outcome == Outcome::BatchRefused)
        outcome = sendRange(rows, 0, rows.size(), refused, index, error);
    std::sort(refused->begin(), refused->end());
    return outcome != Outcome::Failed;
}

LabServer::Outcome LabServer::batchFailed(const QSqlError& e, QString* error) const
{
    if (e.nativeErrorCode() == kInsufficientPrivilege) {
        *error = QStringLiteral("сервер архива не дал пользователю «%1» записать строки (станция добавляет только строки "
                                "своей станции): %2")
                     .arg(settings_.user, RefusalReason(e));
        return Outcome::Failed;
    }
    if (!RowRefused(e.nativeErrorCode())) {
        *error = reasonOf(SqlReason(e));
        return Outcome::Failed;
    }
    return Outcome::BatchRefused;
}

LabServer::Outcome LabServer::sendRange(const std::vector<const OutboxItem*>& items, std::size_t first,
                                        std::size_t count, std::vector<std::pair<std::size_t, QString>>* refused,
                                        const std::vector<std::size_t>& index, QString* error)
{
    // Each column as one array bound to the statement: one statement for any batch size, one
    // round trip, and no value in the SQL text.
    QString arrays[18];
    for (QString& a : arrays) {
        a = QStringLiteral("{");
        a.reserve(qsizetype(count) * 24);
    }
    for (std::size_t i = first; i < first + count; ++i) {
        const ArchiveRow& r = items[i]->row;
        AppendElement(arrays[0], r.key);
        AppendElement(arrays[1], r.station);
        AppendElement(arrays[2], r.host);
        AppendElement(arrays[3], r.port);
        if (arrays[4].size() > 1)
            arrays[4] += u',';
        arrays[4] += QString::number(r.device);
        if (r.capturedAt.isValid())
            AppendElement(arrays[5], IsoTime(r.capturedAt));
        else
            AppendNull(arrays[5]);
        AppendElement(arrays[6], r.sample);
        AppendElement(arrays[7], FoldSample(r.sample));
        AppendElement(arrays[8], r.calibration);
        AppendElement(arrays[9], items[i]->valuesJson.isNull() ? ValuesJson(r.values) : items[i]->valuesJson);
        AppendElement(arrays[10], r.cells.join(u'\t'));
        if (r.raw.isNull())
            AppendNull(arrays[11]);
        else
            AppendElement(arrays[11], QStringLiteral("\\x") + QString::fromLatin1(r.raw.toHex()));
        AppendElement(arrays[12], r.journal);
        AppendElement(arrays[13], r.content);
        if (r.capturedUtc.isValid())
            AppendElement(arrays[14], r.capturedUtc.toUTC().toString(Qt::ISODateWithMs));
        else
            AppendNull(arrays[14]);
        if (r.utcOffset)
            AppendElement(arrays[15], QString::number(*r.utcOffset));
        else
            AppendNull(arrays[15]);
        AppendElement(arrays[16], r.offsetAssumed ? QStringLiteral("t") : QStringLiteral("f"));
        if (r.voidReason.isEmpty())
            AppendNull(arrays[17]);
        else
            AppendElement(arrays[17], r.voidReason);
    }
    for (QString& a : arrays)
        a += u'}';
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // A new key is added; the same key again changes, through the owner's function, only what a
    // station may change: the sample name typed later, the journal, the voiding. One transaction.
    bool ok = db.transaction()
              && q.prepare(QStringLiteral(
                  "INSERT INTO ardvik_rows (key, station, host, port, device, captured_at, sample, sample_folded,"
                  " calibration, vals, cells, raw, journal, content, captured_utc, utc_offset, offset_assumed, void_reason)"
                  " SELECT k, st, h, p, d, c::timestamp, sa, sf, ca, v::jsonb, ce, r, j, co, cu::timestamptz, uo, oa, vr"
                  " FROM unnest(?::text[], ?::text[], ?::text[], ?::text[], ?::integer[], ?::text[], ?::text[],"
                  " ?::text[], ?::text[], ?::text[], ?::text[], ?::bytea[], ?::text[], ?::text[], ?::text[],"
                  " ?::integer[], ?::boolean[], ?::text[])"
                  " AS u (k, st, h, p, d, c, sa, sf, ca, v, ce, r, j, co, cu, uo, oa, vr)"
                  " ON CONFLICT (key) DO NOTHING"));
    if (ok) {
        for (const QString& a : arrays)
            q.addBindValue(a);
        ok = q.exec();
    }
    if (ok) {
        ok = q.prepare(QStringLiteral("SELECT ardvik_change_rows(?::text[], ?::text[], ?::text[], ?::text[], ?::text[],"
                                      " ?::text[])"));
        for (int a : {0, 6, 7, 10, 12, 17})
            q.addBindValue(arrays[a]);
        ok = ok && q.exec() && db.commit();
    }
    if (ok)
        return Outcome::Sent;
    const QSqlError e = q.lastError().isValid() ? q.lastError() : db.lastError();
    db.rollback();
    if (batchFailed(e, error) == Outcome::Failed)
        return Outcome::Failed;
    if (count == 1) {
        refused->push_back({index[first], RefusalReason(e)});
        return Outcome::RowsRefused;
    }
    // Which rows: each half on its own, down to the rows the server refuses.
    const std::size_t half = count / 2;
    const Outcome a = sendRange(items, first, half, refused, index, error);
    if (a == Outcome::Failed)
        return a;
    const Outcome b = sendRange(items, first + half, count - half, refused, index, error);
    if (b == Outcome::Failed)
        return b;
    return Outcome::RowsRefused;
}

bool LabServer::SendHistory(const std::vector<HistoryOutboxItem>& items, QString* error)
{
    if (items.empty())
        return true;
    QString arrays[11];
    for (QString& a : arrays)
        a = QStringLiteral("{");
    const QChar nul(u'\0');
    bool any = false;
    for (const HistoryOutboxItem& item : items) {
        // The entries of rows this login does not send stay on the station only, as their rows.
        QString why;
        const Binding binding = bindStation(item.station, &why);
        if (binding == Binding::Failed) {
            *error = why;
            return false;
        }
        if (binding == Binding::Refused)
            continue;
        any = true;
        const HistoryEntry& e = item.entry;
        // The server's text keeps no NUL; a name typed with one is kept on the station as it is.
        auto text = [&](const QString& t) { return QString(t).remove(nul); };
        AppendElement(arrays[0], text(e.key));
        AppendElement(arrays[1], text(item.station));
        AppendElement(arrays[2], QString::number(item.id));
        AppendElement(arrays[3], text(e.field));
        AppendElement(arrays[4], text(e.oldValue));
        AppendElement(arrays[5], text(e.newValue));
        AppendElement(arrays[6], e.at.toUTC().toString(Qt::ISODateWithMs));
        AppendElement(arrays[7], text(e.user));
        AppendElement(arrays[8], text(e.host));
        AppendElement(arrays[9], text(e.source));
        AppendElement(arrays[10], text(e.reason));
    }
    if (!any)
        return true;
    for (QString& a : arrays)
        a += u'}';
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (q.prepare(QStringLiteral(
            "INSERT INTO ardvik_history (row_key, station, station_entry_id, field, old_value, new_value, at_utc,"
            " \"user\", host, source, reason)"
            " SELECT k, st, id::bigint, f, o, n, at::timestamptz, u, h, so, r FROM unnest(?::text[], ?::text[], ?::text[],"
            " ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[])"
            " AS x (k, st, id, f, o, n, at, u, h, so, r)"
            " ON CONFLICT (row_key, station_entry_id) DO NOTHING"))) {
        for (const QString& a : arrays)
            q.addBindValue(a);
        if (q.exec())
            return true;
    }
    const QSqlError e = q.lastError();
    *error = e.nativeErrorCode() == kInsufficientPrivilege
                 ? QStringLiteral("сервер архива не дал пользователю «%1» записать историю строк: %2")
                       .arg(settings_.user, RefusalReason(e))
                 : QStringLiteral("история строк не отправлена на сервер архива: %1").arg(reasonOf(SqlReason(e)));
    return false;
}

std::vector<ArchiveRow> LabServer::Query(const ArchiveFilter& f, QString* error) const
{
    std::vector<ArchiveRow> rows;
    if (!Stream(f, [&rows](ArchiveRow&& r) { rows.push_back(std::move(r)); }, error))
        rows.clear();
    return rows;
}

bool LabServer::Stream(const ArchiveFilter& f, const std::function<void(ArchiveRow&&)>& row, QString* error,
                       RowParts parts) const
{
    QString reason;
    if (ReadRows(QSqlDatabase::database(connection_, false), WholeQuery(f, ArchiveSource::Server), ArchiveSource::Server,
                 f.limit, row, &reason, parts))
        return true;
    *error = reasonOf(reason);
    return false;
}

namespace {

// The history after the rows (a renamed row's new name is on the server before its entry):
// a crash before the mark only sends the entries again, which the server keeps once.
bool PushHistory(StationArchive& archive, LabServer& server, QString* error, int batchRows)
{
    for (;;) {
        const std::vector<HistoryOutboxItem> batch = archive.HistoryOutboxBatch(batchRows, error);
        if (batch.empty())
            return error->isEmpty();
        if (!server.SendHistory(batch, error)) {
            server.Disconnect();
            return false;
        }
        if (!archive.SettleHistoryOutbox(batch.back().id, error))
            return false;
    }
}

}  // namespace

bool PushOutbox(StationArchive& archive, LabServer& server, int* sent, QString* error, int batchRows)
{
    *sent = 0;
    if (!server.Connect(error))
        return false;
    error->clear();
    for (;;) {
        const std::vector<OutboxItem> batch = archive.OutboxBatch(batchRows, error);
        if (batch.empty())
            return error->isEmpty() && PushHistory(archive, server, error, batchRows);
        std::vector<std::pair<std::size_t, QString>> refusedAt;
        if (!server.Send(batch, &refusedAt, error)) {
            server.Disconnect();
            return false;
        }
        // Committed on the server: a crash before the removal only sends the batch again, which
        // the server's key ignores. An entry changed meanwhile has a newer version and stays.
        std::vector<OutboxItem> taken;
        std::vector<std::pair<OutboxItem, QString>> refused;
        taken.reserve(batch.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (next < refusedAt.size() && refusedAt[next].first == i)
                refused.push_back({batch[i], refusedAt[next++].second});
            else
                taken.push_back(batch[i]);
        }
        if (!archive.SettleOutbox(taken, refused, error))
            return false;
        *sent += int(taken.size());
    }
}

}  // namespace archive
