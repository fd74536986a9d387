/*
 * Builds the SQL that searches the station archive or the lab server and reads the rows back as a
 * page, a stream or a count. Dated rows come first, by instant and tie-breaker, then undated ones,
 * so a plan holds up to two statements, run in turn until enough rows are read. ReadPage reads one
 * row beyond the page to learn whether more follow, and returns the keys from which the
 * neighbouring pages start. ReadRows hands rows to a callback, through SQLite's own handle where
 * it can. The SQL and the row readers must agree on the column order of RecordColumns.
 */
#include "ArchiveQuery.h"

#include "ArchiveRecord.h"
#include "LabServer.h"
#include "SqliteReason.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

#ifdef ARDVIK_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace archive {

namespace {

// What differs between the two databases in otherwise equal SQL.
struct Spelling {
    QString table;
    QString tie;          // what orders the rows of one instant
    QString instantCast;  // follows a bound instant
    SearchDialect search;
};

// The station compares instants as text, so it needs no cast; the server's bound text has to
// become a timestamptz first.
Spelling SpellingOf(ArchiveSource source)
{
    if (source == ArchiveSource::Station)
        return {QStringLiteral("rows"), QStringLiteral("id"), QString(), SearchDialect{QString(), true, true}};
    return {QStringLiteral("ardvik_rows"), QStringLiteral("key"), QStringLiteral("::timestamptz"),
            SearchDialect{QStringLiteral("::timestamp"), false, true}};
}

// With a day set at either end, PageQuery adds no undated part to a first or next page, and the
// instant range itself shuts out NULL.
bool Bounded(const ArchiveFilter& f)
{
    return f.from.isValid() || f.to.isValid();
}

// Every zone's offset lies within these: a local day's rows have instants at most this far from
// the same day in UTC.
constexpr qint64 kEastmostOffset = 14 * 3600;
constexpr qint64 kWestmostOffset = 12 * 3600;

// One part of a page: the filter's rows, with an instant or without, beyond `from` when it is
// given, in the order asked, at most rows + 1 of them (rows <= 0: all).
SqlStatement Part(const PageRequest& r, ArchiveSource source, bool dated, const PageKey* from, bool backwards)
{
    const Spelling s = SpellingOf(source);
    // Values are matched to the ? marks by position, so each condition must append its binds in
    // the order of its marks, and the LIMIT comes last in both.
    QStringList where;
    QVariantList binds;
    AddSearchConditions(r.filter, s.search, &where, &binds);
    const QString after = backwards ? QStringLiteral("<") : QStringLiteral(">");
    if (dated) {
        // The days are the stations' own (wall-clock) days; the instants they can hold bound the
        // scan of the instant index, which gives the order.
        if (r.filter.from.isValid()) {
            where << QStringLiteral("captured_utc >= ?") + s.instantCast;
            // For a `from` of 2 January this is 1 January 10:00 UTC, the moment that day begins at
            // UTC+14.
            binds << InstantText(QDateTime(r.filter.from, QTime(0, 0), Qt::UTC).addSecs(-kEastmostOffset));
        }
        if (r.filter.to.isValid()) {
            where << QStringLiteral("captured_utc < ?") + s.instantCast;
            // For a `to` of 2 January this is 3 January 12:00 UTC, when that day ends at UTC-12.
            // The range is wider than a day in one zone, so it only narrows the scan and cannot
            // stand for the day itself.
            binds << InstantText(QDateTime(r.filter.to.addDays(1), QTime(0, 0), Qt::UTC).addSecs(kWestmostOffset));
        }
        if (from) {
            // Also an index range: the instant bounds the scan, the tie-breaker only the rows of
            // that one instant.
            where << QStringLiteral("captured_utc %1= ?%2 AND (captured_utc %1 ?%2 OR %3 %1 ?)").arg(after, s.instantCast, s.tie);
            // The instant is bound twice, for the range and for the test in the brackets. Going
            // forward from instant T and id 7, a row at T with id 8 passes, as does any row later
            // than T, but id 7 does not, so the row the last page ended with is not repeated.
            binds << from->instant << from->instant << from->tie;
        } else if (!Bounded(r.filter)) {
            where << QStringLiteral("captured_utc IS NOT NULL");
        }
    } else {
        where << QStringLiteral("captured_utc IS NULL");
        if (from) {
            where << QStringLiteral("%1 %2 ?").arg(s.tie, after);
            binds << from->tie;
        }
    }
    const QString desc = backwards ? QStringLiteral(" DESC") : QString();
    // Both columns turn round together: a backward read must be the exact reverse of the forward
    // order, or pages would skip or repeat rows of the same instant.
    const QString order = dated ? QStringLiteral("captured_utc%1, %2%1").arg(desc, s.tie) : s.tie + desc;
    // INDEXED BY is a demand, not a hint: SQLite refuses to prepare the statement when the index
    // is missing or cannot be used. It has to stand right after the table name, before the
    // conditions.
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(RecordColumns(source), s.table);
    // With a sample the name index is the one to take: the instant index would walk every row of
    // the period.
    if (source == ArchiveSource::Station && !FoldSample(r.filter.sample).isEmpty())
        sql += QStringLiteral(" INDEXED BY rows_sample");
    sql += SearchTail(where, order, 0);
    if (r.rows > 0) {
        sql += QStringLiteral(" LIMIT ?");
        binds << r.rows + 1;
    }
    return {sql, binds};
}

// A row together with the key from which a later page request can go on.
struct FoundRow {
    ArchiveRow row;
    PageKey key;
};

// Reads by position: column 0 is the station's id, and column 14 is captured_utc in both column
// lists. An undated row gets an empty instant, by which PageQuery knows that a page starts among
// the undated rows.
FoundRow ReadRow(const QSqlQuery& q, ArchiveSource source)
{
    FoundRow f;
    if (source == ArchiveSource::Station) {
        f.row = StationRowFromRecord(q);
        f.key.tie = q.value(0).toLongLong();
        f.key.instant = q.value(14).isNull() ? QString() : q.value(14).toString();
    } else {
        f.row = ServerRowFromRecord(q);
        f.key.tie = f.row.key;
        f.key.instant = q.value(14).isNull() ? QString() : q.value(14).toString();
    }
    return f;
}

#ifdef ARDVIK_HAVE_SQLITE3

// The station's connection's own SQLite handle, where the driver lends one; null otherwise.
sqlite3* SqliteHandle(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // What handle() holds depends on the driver, so the type name is checked before the cast. A
    // null result sends ReadRows to Qt's driver.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// A statement's current row, each value read as Qt's SQLite driver would give it and
// QVariant convert it, without either.
class StatementReader final : public RecordReader {
public:
    explicit StatementReader(sqlite3_stmt* st) : st_(st) {}
    bool isNull(int column) const override { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
    // As UTF-8, as the file keeps it: Qt's conversion is quicker than SQLite's to UTF-16.
    QString text(int column) const override
    {
        // The text must be fetched before its length: this call may convert the value to UTF-8,
        // and sqlite3_column_bytes then counts the bytes of that form.
        const unsigned char* p = sqlite3_column_text(st_, column);
        if (!p)
            return {};
        return QString::fromUtf8(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, column));
    }
    int integer(int column) const override
    {
        switch (sqlite3_column_type(st_, column)) {
        case SQLITE_INTEGER:
            return int(sqlite3_column_int64(st_, column));
        case SQLITE_NULL:
            return 0;
        // Other types go through their text: "12" gives 12, and text that is no integer gives 0.
        default:
            return text(column).toInt();
        }
    }
    bool flag(int column) const override { return integer(column) != 0; }
    QByteArray bytes(int column) const override
    {
        if (sqlite3_column_type(st_, column) == SQLITE_NULL)
            return {};
        const void* p = sqlite3_column_blob(st_, column);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st_, column));
    }
    QDateTime time(int column) const override
    {
        return ReadIsoTime(text(column));
    }

private:
    // Not owned: ReadStationRows finalizes the statement, so the reader must not outlive it.
    sqlite3_stmt* st_;
};

// What the failure of a statement on the handle says, as SqliteReason says it for Qt's driver.
QString HandleReason(sqlite3* h)
{
    // The handle keeps only the state of its latest call, so the reason has to be read before
    // anything else is done on it.
    return SqliteCodeReason(sqlite3_extended_errcode(h));
}

// Positions count from 1. A null value is bound as NULL; types not listed go in as text.
bool Bind(sqlite3_stmt* st, int at, const QVariant& v)
{
    if (v.isNull())
        return sqlite3_bind_null(st, at) == SQLITE_OK;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(st, at, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(st, at, v.toDouble()) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite keep its own copy, needed because b is gone before the
        // statement is stepped.
        return sqlite3_bind_blob(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
        const QString t = v.toString();
        // The length is in bytes, two for each UTF-16 unit.
        return sqlite3_bind_text16(st, at, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
}

// ReadRows on the station's handle: each part prepared, bound and stepped by SQLite itself.
bool ReadStationRows(sqlite3* h, const PagePlan& plan, int limit, const std::function<void(ArchiveRow&&)>& row,
                     QString* error, RowParts parts)
{
    // Counts over all parts, as each statement's own LIMIT knows nothing of the other: with a
    // limit of 100 and 80 dated rows, at most 20 undated ones follow.
    int read = 0;
    for (const SqlStatement& part : plan.parts) {
        if (limit > 0 && read >= limit)
            break;
        sqlite3_stmt* st = nullptr;
        const QByteArray text = part.text.toUtf8();
        if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
            *error = HandleReason(h);
            sqlite3_finalize(st);
            return false;
        }
        // Finalizes the statement on every way out of this pass, the early returns included.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(st, sqlite3_finalize);
        for (int i = 0; i < int(part.binds.size()); ++i)
            if (!Bind(st, i + 1, part.binds[i])) {
                *error = HandleReason(h);
                return false;
            }
        StatementReader reader(st);
        reader.parts = parts;
        int step = SQLITE_ROW;
        // The limit is tested before the step, so once it is reached no further row is fetched and
        // step is still SQLITE_ROW, which the check below accepts just like SQLITE_DONE.
        while ((limit <= 0 || read < limit) && (step = sqlite3_step(st)) == SQLITE_ROW) {
            row(StationRowFromColumns(reader));
            ++read;
        }
        // Rows handed over before a failure are not taken back; on false the caller holds only a
        // part of the result.
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            *error = HandleReason(h);
            return false;
        }
    }
    return true;
}

#endif

}  // namespace

// The readers take these columns by position, so none may be moved or inserted without changing
// them too. The server's instants are written in the form InstantText gives, so a page key read
// from a row can be bound again as it is.
QString RecordColumns(ArchiveSource source)
{
    return source == ArchiveSource::Station
               ? QStringLiteral("id, key, station, host, port, device, captured_at, sample, calibration, vals, cells, raw,"
                                " journal, content, captured_utc, utc_offset, offset_assumed, void_reason,"
                                " (SELECT count(*) FROM history WHERE history.row_key = rows.key)")
               // Times as text, read by digits: the driver would make each a QDateTime through the
               // local time zone.
               : QStringLiteral("key, station, host, port, device, to_char(captured_at, 'YYYY-MM-DD\"T\"HH24:MI:SS'),"
                                " sample, calibration, vals::text, cells,"
                                " raw, journal, void_reason, content,"
                                " to_char(captured_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
                                " utc_offset, offset_assumed,"
                                " to_char(received_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
}

QString InstantText(const QDateTime& instant)
{
    // The width is fixed, milliseconds and Z included, so for four-digit years the order of the
    // texts is the order of the times, which a comparison as text needs.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

PagePlan WholeQuery(const ArchiveFilter& filter, ArchiveSource source)
{
    // A limit of 0 or less asks for all rows. Otherwise each part may give limit + 1 rows, so the
    // reader has to stop at the limit itself.
    return PageQuery({filter, PageDirection::First, {}, filter.limit > 0 ? filter.limit : 0}, source);
}

PagePlan PageQuery(const PageRequest& r, ArchiveSource source)
{
    PagePlan plan;
    const bool withUndated = !Bounded(r.filter);
    // An empty instant in `from` marks an undated row; on a first page `from` is not looked at.
    const bool fromUndated = r.direction != PageDirection::First && r.from.instant.isEmpty();
    switch (r.direction) {
    case PageDirection::First:
        plan.parts.push_back(Part(r, source, true, nullptr, false));
        if (withUndated)
            plan.parts.push_back(Part(r, source, false, nullptr, false));
        break;
    case PageDirection::Next:
        // From an undated row the dated ones all lie behind. From a dated row the undated part is
        // read from its start, since `from` is no place within it.
        if (!fromUndated)
            plan.parts.push_back(Part(r, source, true, &r.from, false));
        if (withUndated)
            plan.parts.push_back(Part(r, source, false, fromUndated ? &r.from : nullptr, false));
        break;
    case PageDirection::Previous:
        // The parts are turned round as well as their order: first the undated rows before `from`,
        // then the dated ones from the latest down. Before a dated row there are no undated ones.
        plan.backwards = true;
        if (fromUndated) {
            plan.parts.push_back(Part(r, source, false, &r.from, true));
            plan.parts.push_back(Part(r, source, true, nullptr, true));
        } else {
            plan.parts.push_back(Part(r, source, true, &r.from, true));
        }
        break;
    }
    return plan;
}

SqlStatement CountQuery(const ArchiveFilter& filter, ArchiveSource source)
{
    // One statement counts dated and undated matches together, so it needs neither the parts nor
    // the order of a page.
    const Spelling s = SpellingOf(source);
    SqlStatement st;
    QStringList where;
    AddSearchConditions(filter, s.search, &where, &st.binds);
    st.text = QStringLiteral("SELECT count(*) FROM ") + s.table;
    if (!where.isEmpty())
        st.text += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return st;
}

namespace {

// One statement of a plan prepared, bound and run forward only; false with the reason when the
// database refuses it.
bool RunStatement(QSqlQuery& q, const SqlStatement& part, QString* error, QString (*reason)(const QSqlError&))
{
    // Has to be set before the statement runs; it spares Qt from keeping rows already passed.
    q.setForwardOnly(true);
    if (!q.prepare(part.text)) {
        *error = reason(q.lastError());
        return false;
    }
    for (const QVariant& b : part.binds)
        q.addBindValue(b);
    if (!q.exec()) {
        *error = reason(q.lastError());
        return false;
    }
    return true;
}

}  // namespace

bool ReadPage(const QSqlDatabase& db, const PageRequest& request, ArchiveSource source, ArchivePage* page, QString* error)
{
    const PagePlan plan = PageQuery(request, source);
    // A page of 50 wants 51 rows; the 51st only shows that more follow.
    const std::size_t want = std::size_t(std::max(request.rows, 1)) + 1;
    std::vector<FoundRow> found;
    for (const SqlStatement& part : plan.parts) {
        if (found.size() >= want)
            break;
        QSqlQuery q(db);
        if (!RunStatement(q, part, error, SqlReason))
            return false;
        while (found.size() < want && q.next())
            found.push_back(ReadRow(q, source));
    }
    // Fewer rows than a page lie before `from`, say 30 of 50: the first page is read instead, so
    // that it comes out full. A First plan is not backwards, so this repeats only once. Exactly 50
    // rows are kept as they are.
    if (plan.backwards && found.size() + 1 < want) {
        PageRequest first = request;
        first.direction = PageDirection::First;
        return ReadPage(db, first, source, page, error);
    }
    const bool beyond = found.size() == want;
    // The extra row was read last and is the farthest from `from`, so it must go before the rows
    // are turned round, or the wrong end would be cut.
    if (beyond)
        found.pop_back();
    if (plan.backwards)
        std::reverse(found.begin(), found.end());
    *page = ArchivePage();
    page->rows.reserve(found.size());
    for (FoundRow& f : found)
        page->rows.push_back(std::move(f.row));
    // Only the rows were moved out above; the keys are still whole. An empty page keeps default
    // keys.
    if (!found.empty()) {
        page->first = found.front().key;
        page->last = found.back().key;
    }
    // The page the user came from lies before a Next page and after a Previous one, so that side
    // is taken as present; `beyond` tells only about the direction of reading.
    page->hasPrevious = request.direction == PageDirection::Next || (plan.backwards && beyond);
    page->hasNext = request.direction == PageDirection::Previous || (!plan.backwards && beyond);
    return true;
}

bool ReadRows(const QSqlDatabase& db, const PagePlan& plan, ArchiveSource source, int limit,
              const std::function<void(ArchiveRow&&)>& row, QString* error, RowParts parts)
{
#ifdef ARDVIK_HAVE_SQLITE3
    // Qt's driver makes a QVariant of every value of every row: for a search of many rows that is
    // most of its cost.
    if (source == ArchiveSource::Station)
        if (sqlite3* h = SqliteHandle(db))
            return ReadStationRows(h, plan, limit, row, error, parts);
#endif
    if (source == ArchiveSource::Server) {
        // While this stays false, the loop below reads the rows through Qt's driver.
        bool handled = false;
        const bool read = ReadServerRows(db, plan, limit, row, error, &handled, parts);
        if (handled)
            return read;
    }
    int read = 0;
    for (const SqlStatement& part : plan.parts) {
        if (limit > 0 && read >= limit)
            break;
        QSqlQuery q(db);
        if (!RunStatement(q, part, error, source == ArchiveSource::Station ? SqliteReason : SqlReason))
            return false;
        while ((limit <= 0 || read < limit) && q.next()) {
            row(source == ArchiveSource::Station ? StationRowFromRecord(q) : ServerRowFromRecord(q));
            ++read;
        }
        // next() gives false at the end and on a failure alike; only the error tells a broken-off
        // result from a whole one.
        if (q.lastError().isValid()) {
            *error = source == ArchiveSource::Station ? SqliteReason(q.lastError()) : SqlReason(q.lastError());
            return false;
        }
    }
    return true;
}

// Gives -1 on failure, so that 0 can mean that nothing matched; LabServer::Count tests the sign.
qint64 ReadCount(const QSqlDatabase& db, const ArchiveFilter& filter, ArchiveSource source, QString* error)
{
    const SqlStatement st = CountQuery(filter, source);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(st.text)) {
        *error = SqlReason(q.lastError());
        return -1;
    }
    for (const QVariant& b : st.binds)
        q.addBindValue(b);
    if (!q.exec() || !q.next()) {
        *error = SqlReason(q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

bool StationArchive::Page(const PageRequest& request, ArchivePage* page, QString* error) const
{
    // With false a closed connection is not opened here.
    return ReadPage(QSqlDatabase::database(connection_, false), request, ArchiveSource::Station, page, error);
}

qint64 StationArchive::Count(const ArchiveFilter& filter, QString* error) const
{
    return ReadCount(QSqlDatabase::database(connection_, false), filter, ArchiveSource::Station, error);
}

bool LabServer::Page(const PageRequest& request, ArchivePage* page, QString* error) const
{
    // Kept apart because reasonOf makes the caller's message from it; on success *error is not
    // touched.
    QString reason;
    if (ReadPage(QSqlDatabase::database(connection_, false), request, ArchiveSource::Server, page, &reason))
        return true;
    *error = reasonOf(reason);
    return false;
}

qint64 LabServer::Count(const ArchiveFilter& filter, QString* error) const
{
    QString reason;
    const qint64 n = ReadCount(QSqlDatabase::database(connection_, false), filter, ArchiveSource::Server, &reason);
    if (n < 0)
        *error = reasonOf(reason);
    return n;
}

}  // namespace archive
