// A batch of rows sent as COPY into a temporary table of the connection, then added from there
// by one INSERT ... ON CONFLICT and changed by the owner's function, in one transaction: the
// rows travel as COPY's text, not as array literals the server parses again. The server's rows
// of a search are read back in single-row mode. Both through the QPSQL driver's own libpq
// connection, libpq's calls found at run time in the libpq the driver has loaded, not linked: a
// program whose driver or libpq is missing still starts (on Windows a missing DLL of the
// program itself would stop it before its first line) and says why the server waits. A build
// without libpq's header sends bound arrays only (sendRange) and reads through Qt SQL.
#include "LabServer.h"

#include "ArchiveQuery.h"
#include "ArchiveRecord.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <type_traits>

#ifdef ARDVIK_HAVE_LIBPQ
#include <libpq-fe.h>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif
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

// The libpq calls COPY needs, from the library the QPSQL driver loaded.
struct LibPq {
    decltype(&::PQexec) exec = nullptr;
    decltype(&::PQresultStatus) resultStatus = nullptr;
    decltype(&::PQclear) clear = nullptr;
    decltype(&::PQputCopyData) putCopyData = nullptr;
    decltype(&::PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&::PQgetResult) getResult = nullptr;
    decltype(&::PQerrorMessage) errorMessage = nullptr;
    decltype(&::PQresultErrorField) resultErrorField = nullptr;
    decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&::PQgetisnull) getisnull = nullptr;
    decltype(&::PQgetvalue) getvalue = nullptr;
    decltype(&::PQgetlength) getlength = nullptr;
    decltype(&::PQunescapeBytea) unescapeBytea = nullptr;
    decltype(&::PQfreemem) freemem = nullptr;
    decltype(&::PQtransactionStatus) transactionStatus = nullptr;
    decltype(&::PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&::PQsetSingleRowMode) setSingleRowMode = nullptr;
    bool complete = false;
};

LibPq ResolveLibPq()
{
    LibPq pq;
#ifdef Q_OS_WIN
    const HMODULE lib = GetModuleHandleW(L"libpq.dll");
    auto symbol = [lib](const char* name) { return lib ? reinterpret_cast<void*>(GetProcAddress(lib, name)) : nullptr; };
#else
    // Only a libpq already loaded (by the driver): RTLD_NOLOAD loads nothing new.
    void* const lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    auto symbol = [lib](const char* name) { return lib ? dlsym(lib, name) : nullptr; };
#endif
    auto take = [&](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(symbol(name));
        return f != nullptr;
    };
    pq.complete = take(pq.exec, "PQexec") && take(pq.resultStatus, "PQresultStatus") && take(pq.clear, "PQclear")
                  && take(pq.putCopyData, "PQputCopyData") && take(pq.putCopyEnd, "PQputCopyEnd")
                  && take(pq.getResult, "PQgetResult") && take(pq.errorMessage, "PQerrorMessage")
                  && take(pq.resultErrorField, "PQresultErrorField")
                  && take(pq.resultErrorMessage, "PQresultErrorMessage") && take(pq.getisnull, "PQgetisnull")
                  && take(pq.getvalue, "PQgetvalue") && take(pq.getlength, "PQgetlength")
                  && take(pq.unescapeBytea, "PQunescapeBytea") && take(pq.freemem, "PQfreemem")
                  && take(pq.transactionStatus, "PQtransactionStatus")
                  && take(pq.sendQueryParams, "PQsendQueryParams") && take(pq.setSingleRowMode, "PQsetSingleRowMode");
    return pq;
}

// Resolved at the first push, when the driver has loaded libpq.
const LibPq& Pq()
{
    static const LibPq pq = ResolveLibPq();
    return pq;
}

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
    const LibPq& pq = Pq();
    const char* state = result ? pq.resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString text = QString::fromUtf8(result ? pq.resultErrorMessage(result) : pq.errorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(pq.errorMessage(conn)).trimmed();
    return QSqlError(QStringLiteral("COPY"), text, QSqlError::StatementError, state ? QString::fromLatin1(state) : QString());
}

// Runs COPY of `data` into the staging table; an invalid error when it went in.
QSqlError Copy(PGconn* conn, const QByteArray& data)
{
    const LibPq& pq = Pq();
    PGresult* start = pq.exec(conn, "COPY pg_temp.ardvik_push FROM STDIN");
    if (pq.resultStatus(start) != PGRES_COPY_IN) {
        const QSqlError e = ResultError(start, conn);
        pq.clear(start);
        return e;
    }
    pq.clear(start);
    bool sent = pq.putCopyData(conn, data.constData(), int(data.size())) == 1;
    sent = pq.putCopyEnd(conn, sent ? nullptr : "не передано") == 1 && sent;
    QSqlError e;
    while (PGresult* r = pq.getResult(conn)) {
        if (pq.resultStatus(r) != PGRES_COMMAND_OK && !e.isValid())
            e = ResultError(r, conn);
        pq.clear(r);
    }
    if (!sent && !e.isValid())
        e = ResultError(nullptr, conn);
    return e;
}

// A single-row result's values, each read as Qt's driver would give it and QVariant convert it.
class ResultReader final : public RecordReader {
public:
    explicit ResultReader(const PGresult* r) : r_(r) {}
    bool isNull(int column) const override { return Pq().getisnull(r_, 0, column) != 0; }
    QString text(int column) const override
    {
        if (isNull(column))
            return {};
        return QString::fromUtf8(Pq().getvalue(r_, 0, column), Pq().getlength(r_, 0, column));
    }
    int integer(int column) const override
    {
        if (isNull(column))
            return 0;
        return QByteArray::fromRawData(Pq().getvalue(r_, 0, column), Pq().getlength(r_, 0, column)).toInt();
    }
    bool flag(int column) const override { return !isNull(column) && Pq().getvalue(r_, 0, column)[0] == 't'; }
    QByteArray bytes(int column) const override
    {
        if (isNull(column))
            return {};
        std::size_t n = 0;
        unsigned char* b = Pq().unescapeBytea(reinterpret_cast<const unsigned char*>(Pq().getvalue(r_, 0, column)), &n);
        const QByteArray bytes(reinterpret_cast<const char*>(b), qsizetype(n));
        Pq().freemem(b);
        return bytes;
    }
    QDateTime time(int column) const override
    {
        if (isNull(column))
            return {};
        return ReadIsoTime(text(column));
    }

private:
    const PGresult* r_;
};

// Qt's "?" placeholders as libpq's $1, $2, ...; a "?" inside a quoted text or name stays.
QByteArray Numbered(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    int n = 0;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

}  // namespace

bool ReadServerRows(const QSqlDatabase& db, const PagePlan& plan, int limit, const std::function<void(ArchiveRow&&)>& row,
                    QString* error, bool* handled, RowParts parts)
{
    PGconn* conn = Connection(db);
    // A connection busy with a query of its own is left to the driver.
    const PGTransactionStatusType state = conn && Pq().complete ? Pq().transactionStatus(conn) : PQTRANS_UNKNOWN;
    *handled = state == PQTRANS_IDLE || state == PQTRANS_INTRANS;
    if (!*handled)
        return false;
    int read = 0;
    for (const SqlStatement& part : plan.parts) {
        if (limit > 0 && read >= limit)
            break;
        const QByteArray text = Numbered(part.text);
        std::vector<QByteArray> values;
        std::vector<const char*> params;
        values.reserve(std::size_t(part.binds.size()));
        for (const QVariant& b : part.binds) {
            values.push_back(b.isNull() ? QByteArray() : b.toString().toUtf8());
            params.push_back(b.isNull() ? nullptr : values.back().constData());
        }
        if (!Pq().sendQueryParams(conn, text.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0)) {
            *error = SqlReason(ResultError(nullptr, conn));
            return false;
        }
        // One row a result: the rows are handed on as they come, none held.
        Pq().setSingleRowMode(conn);
        QSqlError failed;
        bool failedSet = false;
        while (PGresult* r = Pq().getResult(conn)) {
            const ExecStatusType status = Pq().resultStatus(r);
            if (status == PGRES_SINGLE_TUPLE) {
                if (!failedSet && (limit <= 0 || read < limit)) {
                    ResultReader reader(r);
                    reader.parts = parts;
                    row(ServerRowFromColumns(reader));
                    ++read;
                }
            } else if (status != PGRES_TUPLES_OK && !failedSet) {
                failed = ResultError(r, conn);
                failedSet = true;
            }
            Pq().clear(r);  // every result taken, or the connection stays busy
        }
        if (failedSet) {
            *error = SqlReason(failed);
            return false;
        }
    }
    return true;
}

bool PushesByCopy()
{
    return true;
}

LabServer::Outcome LabServer::copyRows(const std::vector<const OutboxItem*>& items, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    PGconn* conn = Connection(db);
    // Another driver under QPSQL's name, or a libpq without these calls: the bound path.
    if (!conn || !Pq().complete)
        return Outcome::BatchRefused;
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

bool ReadServerRows(const QSqlDatabase&, const PagePlan&, int, const std::function<void(ArchiveRow&&)>&, QString*,
                    bool* handled, RowParts)
{
    *handled = false;  // no libpq in this build: Qt SQL reads the rows
    return false;
}

LabServer::Outcome LabServer::copyRows(const std::vector<const OutboxItem*>&, QString*)
{
    return Outcome::BatchRefused;  // no libpq in this build: the bound path
}

#endif

}  // namespace archive
