// A batch of rows sent as COPY into a temporary table of the connection, then added from there
// by one INSERT ... ON CONFLICT and changed by the owner's function, in one transaction: the
// rows travel as COPY's text, not as array literals the server parses again. Through the QPSQL
// driver's own libpq connection. A build without libpq sends bound arrays only (sendRange).
#include "LabServer.h"

#include "ArchiveQuery.h"
#include "ArchiveRecord.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#ifdef ARDVIK_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace archive {

#ifdef ARDVIK_HAVE_LIBPQ

namespace {

// The staging table's columns, in the order of ardvik_rows' columns the INSERT names.
const char kCreateStaging[] =
    "CREATE TEMP TABLE IF NOT EXISTS ardvik_push (k text, st text, h text, p text, d integer, c timestamp,"
    " sa text, sf text, ca text, v jsonb, ce text, r bytea, j text, co text, cu timestamptz, uo integer,"
    " oa boolean, vr text) ON COMMIT DELETE ROWS";

// One field of COPY's text format: its backslashes, tabs and line ends escaped.
void Field(QByteArray& line, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const char c = *p;
        const char* escaped = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (escaped) {
            line.append(run, p - run).append(escaped);
            run = p + 1;
        }
    }
    line.append(run, end - run);
}

void Next(QByteArray& line, char separator = '\t')
{
    line += separator;
}

constexpr char kNull[] = "\\N";

PGconn* Connection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver declares the type by libpq's typedef or by the struct behind it.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// The error of a libpq result as the driver gives its own: the server's words and SQLSTATE.
QSqlError ResultError(const PGresult* result, PGconn* conn)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return QSqlError(QStringLiteral("COPY"), text, QSqlError::StatementError, state ? QString::fromLatin1(state) : QString());
}

// Runs COPY of `data` into the staging table; an invalid error when it went in.
QSqlError Copy(PGconn* conn, const QByteArray& data)
{
    PGresult* start = PQexec(conn, "COPY pg_temp.ardvik_push FROM STDIN");
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        const QSqlError e = ResultError(start, conn);
        PQclear(start);
        return e;
    }
    PQclear(start);
    bool sent = PQputCopyData(conn, data.constData(), int(data.size())) == 1;
    sent = PQputCopyEnd(conn, sent ? nullptr : "не передано") == 1 && sent;
    QSqlError e;
    while (PGresult* r = PQgetResult(conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !e.isValid())
            e = ResultError(r, conn);
        PQclear(r);
    }
    if (!sent && !e.isValid())
        e = ResultError(nullptr, conn);
    return e;
}

}  // namespace

bool PushesByCopy()
{
    return true;
}

LabServer::Outcome LabServer::copyRows(const std::vector<const OutboxItem*>& items, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    PGconn* conn = Connection(db);
    if (!conn)
        return Outcome::BatchRefused;  // another driver under QPSQL's name: the bound path
    QByteArray data;
    data.reserve(qsizetype(items.size()) * 1024);
    for (const OutboxItem* item : items) {
        const ArchiveRow& r = item->row;
        Field(data, r.key);
        Next(data);
        Field(data, r.station);
        Next(data);
        Field(data, r.host);
        Next(data);
        Field(data, r.port);
        Next(data);
        data += QByteArray::number(r.device);
        Next(data);
        if (r.capturedAt.isValid())
            Field(data, IsoTime(r.capturedAt));
        else
            data += kNull;
        Next(data);
        Field(data, r.sample);
        Next(data);
        Field(data, FoldSample(r.sample));
        Next(data);
        Field(data, r.calibration);
        Next(data);
        Field(data, item->valuesJson.isNull() ? ValuesJson(r.values) : item->valuesJson);
        Next(data);
        Field(data, r.cells.join(u'\t'));
        Next(data);
        if (r.raw.isNull())
            data += kNull;
        else
            data += "\\\\x" + r.raw.toHex();  // bytea's hex form, its backslash escaped for COPY
        Next(data);
        Field(data, r.journal);
        Next(data);
        Field(data, r.content);
        Next(data);
        if (r.capturedUtc.isValid())
            data += InstantText(r.capturedUtc).toLatin1();
        else
            data += kNull;
        Next(data);
        if (r.utcOffset)
            data += QByteArray::number(*r.utcOffset);
        else
            data += kNull;
        Next(data);
        data += r.offsetAssumed ? 't' : 'f';
        Next(data);
        if (r.voidReason.isEmpty())
            data += kNull;
        else
            Field(data, r.voidReason);
        Next(data, '\n');
    }

    QSqlQuery q(db);
    if (!db.transaction())
        return batchFailed(db.lastError(), error);
    // Made once a session (it outlives the transactions that commit). A login that may not make
    // a temporary table still sends, by the bound path.
    const bool making = !staged_;
    if (making && !q.exec(QString::fromLatin1(kCreateStaging))) {
        const QSqlError e = q.lastError();
        db.rollback();
        if (e.nativeErrorCode() == QLatin1String("42501"))
            return Outcome::BatchRefused;
        return batchFailed(e, error);
    }
    QSqlError e = Copy(conn, data);
    // A new key is added; a key the server has already changes, through the owner's function,
    // only what a station may change: the sample name typed later, the journal, the voiding.
    // The function sees only the keys the server had before.
    if (!e.isValid()
        && !q.exec(QStringLiteral(
            "WITH added AS (INSERT INTO ardvik_rows (key, station, host, port, device, captured_at, sample, sample_folded,"
            " calibration, vals, cells, raw, journal, content, captured_utc, utc_offset, offset_assumed, void_reason)"
            " SELECT k, st, h, p, d, c, sa, sf, ca, v, ce, r, j, co, cu, uo, oa, vr FROM pg_temp.ardvik_push"
            " ON CONFLICT (key) DO NOTHING RETURNING key)"
            " SELECT ardvik_change_rows(array_agg(k), array_agg(sa), array_agg(sf), array_agg(ce), array_agg(j),"
            " array_agg(vr)) FROM pg_temp.ardvik_push WHERE k NOT IN (SELECT key FROM added)")))
        e = q.lastError();
    if (!e.isValid() && !db.commit())
        e = db.lastError();
    if (!e.isValid()) {
        staged_ = staged_ || making;
        return Outcome::Sent;
    }
    db.rollback();
    return batchFailed(e, error);
}

#else

bool PushesByCopy()
{
    return false;
}

LabServer::Outcome LabServer::copyRows(const std::vector<const OutboxItem*>&, QString*)
{
    return Outcome::BatchRefused;  // no libpq in this build: the bound path
}

#endif

}  // namespace archive
