#include "ArchiveQuery.h"

#include "ArchiveRecord.h"
#include "LabServer.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

namespace archive {

namespace {

struct Spelling {
    QString table;
    QString tie;       // what orders the rows of one second
    QString timeCast;  // follows a bound capture time
    SearchDialect search;
};

Spelling SpellingOf(ArchiveSource source)
{
    if (source == ArchiveSource::Station)
        return {QStringLiteral("rows"), QStringLiteral("id"), QString(), SearchDialect{QString(), true, true}};
    return {QStringLiteral("ardvik_rows"), QStringLiteral("key"), QStringLiteral("::timestamp"),
            SearchDialect{QStringLiteral("::timestamp"), false, true}};
}

bool Bounded(const ArchiveFilter& f)
{
    return f.from.isValid() || f.to.isValid();
}

// One part of a page: the filter's rows, dated or undated, beyond `from` when it is given, in
// the order asked, at most `limit` of them.
SqlStatement Part(const PageRequest& r, ArchiveSource source, bool dated, const PageKey* from, bool backwards)
{
    const Spelling s = SpellingOf(source);
    QStringList where;
    QVariantList binds;
    AddSearchConditions(r.filter, s.search, &where, &binds);
    const QString after = backwards ? QStringLiteral("<") : QStringLiteral(">");
    if (dated) {
        if (from) {
            // Also an index range: the capture time bounds the scan, the tie-breaker only the
            // rows of that one second.
            where << QStringLiteral("captured_at %1= ?%2 AND (captured_at %1 ?%2 OR %3 %1 ?)").arg(after, s.timeCast, s.tie);
            binds << from->capturedAt << from->capturedAt << from->tie;
        } else if (!Bounded(r.filter)) {
            where << QStringLiteral("captured_at IS NOT NULL");
        }
    } else {
        where << QStringLiteral("captured_at IS NULL");
        if (from) {
            where << QStringLiteral("%1 %2 ?").arg(s.tie, after);
            binds << from->tie;
        }
    }
    const QString desc = backwards ? QStringLiteral(" DESC") : QString();
    const QString order = dated ? QStringLiteral("captured_at%1, %2%1").arg(desc, s.tie) : s.tie + desc;
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(RecordColumns(source), s.table);
    // With a sample the name index is the one to take: the date index would walk every row of
    // the period.
    if (source == ArchiveSource::Station && !FoldSample(r.filter.sample).isEmpty())
        sql += QStringLiteral(" INDEXED BY rows_sample");
    sql += SearchTail(where, order, 0) + QStringLiteral(" LIMIT ?");
    binds << r.rows + 1;
    return {sql, binds};
}

struct FoundRow {
    ArchiveRow row;
    PageKey key;
};

FoundRow ReadRow(const QSqlQuery& q, ArchiveSource source)
{
    FoundRow f;
    if (source == ArchiveSource::Station) {
        f.row = StationRowFromRecord(q);
        f.key.tie = q.value(0).toLongLong();
        f.key.capturedAt = q.value(6).isNull() ? QString() : q.value(6).toString();
    } else {
        f.row = ServerRowFromRecord(q);
        f.key.tie = f.row.key;
        f.key.capturedAt = f.row.capturedAt.isValid() ? IsoTime(f.row.capturedAt) : QString();
    }
    return f;
}

}  // namespace

QString RecordColumns(ArchiveSource source)
{
    return source == ArchiveSource::Station
               ? QStringLiteral("id, key, station, host, port, device, captured_at, sample, calibration, vals, cells, raw,"
                                " journal, content, captured_utc, utc_offset, offset_assumed, void_reason,"
                                " (SELECT count(*) FROM history WHERE history.row_key = rows.key)")
               : QStringLiteral("key, station, host, port, device, captured_at, sample, calibration, vals::text, cells,"
                                " raw, journal, void_reason, content");
}

PagePlan PageQuery(const PageRequest& r, ArchiveSource source)
{
    PagePlan plan;
    const bool withUndated = !Bounded(r.filter);
    const bool fromUndated = r.direction != PageDirection::First && r.from.capturedAt.isEmpty();
    switch (r.direction) {
    case PageDirection::First:
        plan.parts.push_back(Part(r, source, true, nullptr, false));
        if (withUndated)
            plan.parts.push_back(Part(r, source, false, nullptr, false));
        break;
    case PageDirection::Next:
        if (!fromUndated)
            plan.parts.push_back(Part(r, source, true, &r.from, false));
        if (withUndated)
            plan.parts.push_back(Part(r, source, false, fromUndated ? &r.from : nullptr, false));
        break;
    case PageDirection::Previous:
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
    const Spelling s = SpellingOf(source);
    SqlStatement st;
    QStringList where;
    AddSearchConditions(filter, s.search, &where, &st.binds);
    st.text = QStringLiteral("SELECT count(*) FROM ") + s.table;
    if (!where.isEmpty())
        st.text += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return st;
}

bool ReadPage(const QSqlDatabase& db, const PageRequest& request, ArchiveSource source, ArchivePage* page, QString* error)
{
    const PagePlan plan = PageQuery(request, source);
    const std::size_t want = std::size_t(std::max(request.rows, 1)) + 1;
    std::vector<FoundRow> found;
    for (const SqlStatement& part : plan.parts) {
        if (found.size() >= want)
            break;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(part.text)) {
            *error = SqlReason(q.lastError());
            return false;
        }
        for (const QVariant& b : part.binds)
            q.addBindValue(b);
        if (!q.exec()) {
            *error = SqlReason(q.lastError());
            return false;
        }
        while (found.size() < want && q.next())
            found.push_back(ReadRow(q, source));
    }
    if (plan.backwards && found.size() + 1 < want) {
        PageRequest first = request;
        first.direction = PageDirection::First;
        return ReadPage(db, first, source, page, error);
    }
    const bool beyond = found.size() == want;
    if (beyond)
        found.pop_back();
    if (plan.backwards)
        std::reverse(found.begin(), found.end());
    *page = ArchivePage();
    page->rows.reserve(found.size());
    for (FoundRow& f : found)
        page->rows.push_back(std::move(f.row));
    if (!found.empty()) {
        page->first = found.front().key;
        page->last = found.back().key;
    }
    page->hasPrevious = request.direction == PageDirection::Next || (plan.backwards && beyond);
    page->hasNext = request.direction == PageDirection::Previous || (!plan.backwards && beyond);
    return true;
}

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
    return ReadPage(QSqlDatabase::database(connection_, false), request, ArchiveSource::Station, page, error);
}

qint64 StationArchive::Count(const ArchiveFilter& filter, QString* error) const
{
    return ReadCount(QSqlDatabase::database(connection_, false), filter, ArchiveSource::Station, error);
}

bool LabServer::Page(const PageRequest& request, ArchivePage* page, QString* error) const
{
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
