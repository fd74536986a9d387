#include "ArchiveRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QVariant>

namespace archive {

QString IsoTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString ValuesJson(const std::vector<ArchiveValue>& values)
{
    QJsonArray list;
    for (const ArchiveValue& v : values)
        list.append(QJsonArray{v.column, v.caption, v.unit, v.text});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::vector<ArchiveValue> ValuesFromJson(const QString& json)
{
    std::vector<ArchiveValue> values;
    const QJsonArray list = QJsonDocument::fromJson(json.toUtf8()).array();
    values.reserve(std::size_t(list.size()));
    for (const QJsonValue& item : list) {
        const QJsonArray a = item.toArray();
        ArchiveValue v;
        v.column = a.at(0).toInt();
        v.caption = a.at(1).toString();
        v.unit = a.at(2).toString();
        v.text = a.at(3).toString();
        v.number = ValueNumber(v.text);
        values.push_back(std::move(v));
    }
    return values;
}

ArchiveRow RowFromRecord(const QSqlQuery& q, int first)
{
    ArchiveRow row;
    int i = first;
    row.key = q.value(i++).toString();
    row.station = q.value(i++).toString();
    row.host = q.value(i++).toString();
    row.port = q.value(i++).toString();
    row.device = q.value(i++).toInt();
    const QVariant at = q.value(i++);
    if (!at.isNull()) {
        if (at.metaType().id() == QMetaType::QDateTime) {
            const QDateTime read = at.toDateTime();
            row.capturedAt = QDateTime(read.date(), read.time(), Qt::UTC);
        } else {
            // Date and time apart: a whole QDateTime would look up the time zone for each row.
            const QString text = at.toString();
            row.capturedAt = QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                                       QTime::fromString(text.mid(11, 8), Qt::ISODate), Qt::UTC);
        }
    }
    row.sample = q.value(i++).toString();
    row.calibration = q.value(i++).toString();
    row.values = ValuesFromJson(q.value(i++).toString());
    row.cells = q.value(i++).toString().split(u'\t');
    row.raw = q.value(i++).toByteArray();
    row.journal = q.value(i++).toString();
    return row;
}

ArchiveRow ServerRowFromRecord(const QSqlQuery& q)
{
    ArchiveRow row = RowFromRecord(q, 0);
    row.voidReason = q.value(12).toString();
    row.content = q.value(13).toString();
    // The instants as UTC text: a timestamptz read as such would look up the zone for each row.
    if (!q.value(14).isNull())
        row.capturedUtc = QDateTime::fromString(q.value(14).toString(), Qt::ISODateWithMs);
    if (!q.value(15).isNull())
        row.utcOffset = q.value(15).toInt();
    row.offsetAssumed = q.value(16).toBool();
    if (!q.value(17).isNull())
        row.receivedAt = QDateTime::fromString(q.value(17).toString(), Qt::ISODateWithMs);
    return row;
}

ArchiveRow StationRowFromRecord(const QSqlQuery& q, int first)
{
    ArchiveRow row = RowFromRecord(q, first + 1);
    int i = first + 13;
    row.content = q.value(i++).toString();
    const QVariant utc = q.value(i++);
    if (!utc.isNull())
        row.capturedUtc = QDateTime::fromString(utc.toString(), Qt::ISODateWithMs).toUTC();
    const QVariant offset = q.value(i++);
    if (!offset.isNull())
        row.utcOffset = offset.toInt();
    row.offsetAssumed = q.value(i++).toInt() != 0;
    row.voidReason = q.value(i++).toString();
    row.changes = q.value(i++).toInt();
    if (!row.cells.isEmpty())
        row.cells[0] = row.sample;
    return row;
}

QString SqlReason(const QSqlError& e)
{
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

void CloseConnection(const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (db.isValid())
        db.close();
}

}  // namespace archive
