#pragma once
// How an archived row is held in a database record: shared by the station archive and the lab
// server so that both keep the same columns in the same form.

#include "ArchiveRow.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace archive {

// A text column's value: never SQL NULL (Qt binds a null QString as NULL; the columns are NOT
// NULL and an empty sample name is still a name).
inline QString Text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The capture time as both databases keep it: ISO 8601, local time, whole seconds.
QString IsoTime(const QDateTime& time);
// A date and time as "dd.MM.yyyy HH:mm:ss". Both by digits: a format string is parsed anew and
// the locale consulted for every row.
QString RussianTime(const QDateTime& time);
// "yyyy-MM-ddTHH:mm:ss[.zzz][Z]" read by digits as a wall-clock (UTC-spec) time, or, with the
// "Z", as that instant in UTC; an invalid time for anything else.
QDateTime ReadIsoTime(QStringView text);
// The values as JSON text: [[column, caption, unit, text], ...].
QString ValuesJson(const std::vector<ArchiveValue>& values);
std::vector<ArchiveValue> ValuesFromJson(const QString& json);
// One record's columns as the row readers take them, whoever reads the record: Qt SQL's query, or
// the station's statement read straight where Qt's conversion of each value through a QVariant
// costs more than the rest of the row. Each reads a value as QVariant's conversion would.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    virtual bool isNull(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual int integer(int column) const = 0;
    virtual bool flag(int column) const = 0;  // as QVariant::toBool
    virtual QByteArray bytes(int column) const = 0;
    // A wall-clock time (Qt::UTC): a date-time value as it is, a text read by ReadIsoTime; invalid
    // for NULL.
    virtual QDateTime time(int column) const = 0;

    RowParts parts = RowParts::Whole;
};

// A row from the record's columns starting at `first`: key, station, host, port, device,
// captured_at, sample, calibration, vals, cells, raw, journal.
ArchiveRow RowFromRecord(const QSqlQuery& q, int first);
ArchiveRow RowFromColumns(const RecordReader& r, int first);
// A row of the station archive from RecordColumns(ArchiveSource::Station), starting at `first`:
// its number, the columns above, then content, captured_utc, utc_offset, offset_assumed,
// void_reason and the count of its history's entries. The cells show the current sample name.
ArchiveRow StationRowFromRecord(const QSqlQuery& q, int first = 0);
ArchiveRow StationRowFromColumns(const RecordReader& r, int first = 0);
// A row of the lab server from RecordColumns(ArchiveSource::Server): the columns above, then
// void_reason, content, the capture's instant (UTC text), its offset, whether it was assumed, and
// when the server received the row (UTC text).
ArchiveRow ServerRowFromRecord(const QSqlQuery& q);
ArchiveRow ServerRowFromColumns(const RecordReader& r);

// The database's own words for an error where it gave them, Qt's otherwise.
QString SqlReason(const QSqlError& e);
// Closes a named connection if it is there; the name stays registered.
void CloseConnection(const QString& connection);

}  // namespace archive
