/*
 * Turns archive rows into the text a database record holds and builds them back from its columns.
 * Times are written and read digit by digit, and the measured values travel as one JSON text.
 * RowFromColumns fixes the order of the shared columns; the station and server readers call it and
 * then read their own columns by position. They see a record only through RecordReader, and the
 * QSqlQuery versions wrap the query in a QueryReader first. No column is looked up by name, so the
 * order a query selects and the order read here must change together.
 */
#include "ArchiveRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QVariant>

namespace archive {

namespace {

// Fills from the right, so 7 in a width of 2 gives 07, then moves out past the digits for the next
// call. The value must not be negative, and digits beyond the width are dropped.
void Digits(QChar*& out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = QChar(u'0' + value % 10);
    out += width;
}

// Only ever clears *ok, so several calls can share one flag tested once at the end. The caller
// must have checked that from + width lies within the text.
int Number(QStringView text, qsizetype from, qsizetype width, bool* ok)
{
    int n = 0;
    for (qsizetype i = from; i < from + width; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            *ok = false;
            return 0;
        }
        n = n * 10 + (c - u'0');
    }
    return n;
}

}  // namespace

QString IsoTime(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    const QDate d = time.date();
    const QTime t = time.time();
    // Outside this range the year does not fit the four digits written below, so Qt's formatter
    // takes over.
    if (d.year() < 0 || d.year() > 9999)
        return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The characters start uninitialized: the 14 digits and 5 separators below must fill all 19.
    QString text(19, Qt::Uninitialized);
    QChar* out = text.data();
    Digits(out, d.year(), 4);
    *out++ = u'-';
    Digits(out, d.month(), 2);
    *out++ = u'-';
    Digits(out, d.day(), 2);
    *out++ = u'T';
    Digits(out, t.hour(), 2);
    *out++ = u':';
    Digits(out, t.minute(), 2);
    *out++ = u':';
    Digits(out, t.second(), 2);
    return text;
}

QString RussianTime(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    const QDate d = time.date();
    const QTime t = time.time();
    if (d.year() < 0 || d.year() > 9999)
        return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QString text(19, Qt::Uninitialized);
    QChar* out = text.data();
    Digits(out, d.day(), 2);
    *out++ = u'.';
    Digits(out, d.month(), 2);
    *out++ = u'.';
    Digits(out, d.year(), 4);
    *out++ = u' ';
    Digits(out, t.hour(), 2);
    *out++ = u':';
    Digits(out, t.minute(), 2);
    *out++ = u':';
    Digits(out, t.second(), 2);
    return text;
}

QDateTime ReadIsoTime(QStringView text)
{
    const qsizetype n = text.size();
    const bool utc = n > 0 && text[n - 1] == u'Z';
    const qsizetype body = utc ? n - 1 : n;
    // The length test comes first and guards the fixed positions after it.
    // 2024-03-05T14:07:09.250Z has 24 characters, 23 without the Z, so a point is required at
    // position 19.
    if ((body != 19 && body != 23) || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || (body == 23 && text[19] != u'.'))
        return {};
    bool ok = true;
    const QDate date(Number(text, 0, 4, &ok), Number(text, 5, 2, &ok), Number(text, 8, 2, &ok));
    const QTime time(Number(text, 11, 2, &ok), Number(text, 14, 2, &ok), Number(text, 17, 2, &ok),
                     body == 23 ? Number(text, 20, 3, &ok) : 0);
    if (!ok || !date.isValid() || !time.isValid())
        return {};
    // UTC even without the Z: the digits are then a wall-clock time that no zone rule may shift.
    return QDateTime(date, time, Qt::UTC);
}

// The parsed number is not written, as ValuesFromJson works it out again from the text. The
// compact form matters: ValuesReader accepts no white space between tokens.
QString ValuesJson(const std::vector<ArchiveValue>& values)
{
    QJsonArray list;
    for (const ArchiveValue& v : values)
        list.append(QJsonArray{v.column, v.caption, v.unit, v.text});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

namespace {

// The values as ValuesJson writes them, read without a document: [[column,"caption","unit",
// "text"],...]. False for anything else (the document reads it then).
class ValuesReader {
public:
    explicit ValuesReader(QStringView json) : p_(json.data()), end_(json.data() + json.size()) {}

    // Appends as it goes, so a false return may leave some values behind. Anything after the
    // closing bracket counts as a failure too.
    bool read(std::vector<ArchiveValue>* values)
    {
        if (!take(u'['))
            return false;
        if (take(u']'))
            return p_ == end_;
        do {
            ArchiveValue v;
            if (!take(u'[') || !integer(&v.column) || !take(u',') || !text(&v.caption) || !take(u',') || !text(&v.unit)
                || !take(u',') || !text(&v.text) || !take(u']'))
                return false;
            v.number = ValueNumber(v.text);
            values->push_back(std::move(v));
        } while (take(u','));
        return take(u']') && p_ == end_;
    }

private:
    bool take(char16_t c)
    {
        if (p_ == end_ || p_->unicode() != c)
            return false;
        ++p_;
        return true;
    }
    // Stops after nine digits so that the value fits an int; a tenth digit then fails the comma
    // check in read and the document parser takes over. A lone minus fails because p_ has not
    // moved past start.
    bool integer(int* n)
    {
        const bool negative = take(u'-');
        const QChar* start = p_;
        qint64 value = 0;
        for (; p_ != end_ && p_->unicode() >= u'0' && p_->unicode() <= u'9' && p_ - start < 9; ++p_)
            value = value * 10 + (p_->unicode() - u'0');
        *n = int(negative ? -value : value);
        return p_ != start;
    }
    bool text(QString* out)
    {
        if (!take(u'"'))
            return false;
        const QChar* start = p_;
        while (p_ != end_ && p_->unicode() != u'"' && p_->unicode() != u'\\')
            ++p_;
        if (p_ != end_ && p_->unicode() == u'"') {
            *out = QString(start, p_ - start);
            ++p_;
            return true;
        }
        return false;  // an escape: the document reads it
    }

    // Both point into the caller's text, which must outlive the reader.
    const QChar* p_;
    const QChar* end_;
};

}  // namespace

std::vector<ArchiveValue> ValuesFromJson(const QString& json)
{
    std::vector<ArchiveValue> values;
    // Nearly every row's texts hold no escape: read by hand, as a document only when one does.
    if (ValuesReader(json).read(&values))
        return values;
    // The quick reader may have stopped halfway; its values would otherwise appear twice.
    values.clear();
    const QJsonArray list = QJsonDocument::fromJson(json.toUtf8()).array();
    values.reserve(std::size_t(list.size()));
    for (const QJsonValue& item : list) {
        // A missing or mistyped item gives Qt's default (0 or an empty text) rather than an error,
        // and a text that is no JSON array gives no values.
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

namespace {

// Keeps a reference, so the query must outlive the reader and stay on its record while the row is
// read.
class QueryReader final : public RecordReader {
public:
    explicit QueryReader(const QSqlQuery& q) : q_(q) {}
    bool isNull(int column) const override { return q_.value(column).isNull(); }
    QString text(int column) const override { return q_.value(column).toString(); }
    int integer(int column) const override { return q_.value(column).toInt(); }
    bool flag(int column) const override { return q_.value(column).toBool(); }
    QByteArray bytes(int column) const override { return q_.value(column).toByteArray(); }
    QDateTime time(int column) const override
    {
        const QVariant at = q_.value(column);
        if (at.isNull())
            return {};
        if (at.metaType().id() == QMetaType::QDateTime) {
            const QDateTime read = at.toDateTime();
            // Date and clock are relabelled as UTC, not converted: 14:30 at three hours east stays
            // 14:30.
            return QDateTime(read.date(), read.time(), Qt::UTC);
        }
        // By digits, as UTC: a time zone looked up or a format parsed for each row costs more
        // than the rest of the row.
        return ReadIsoTime(at.toString());
    }

private:
    const QSqlQuery& q_;
};

}  // namespace

ArchiveRow RowFromColumns(const RecordReader& r, int first)
{
    ArchiveRow row;
    int i = first;
    row.key = r.text(i++);
    row.station = r.text(i++);
    row.host = r.text(i++);
    row.port = r.text(i++);
    row.device = r.integer(i++);
    row.capturedAt = r.time(i++);
    row.sample = r.text(i++);
    row.calibration = r.text(i++);
    row.values = ValuesFromJson(r.text(i++));
    if (r.parts == RowParts::Whole) {
        row.cells = r.text(i).split(u'\t');
        row.raw = r.bytes(i + 1);
    }
    // Steps past cells and raw whether they were read or not, so the journal comes from column
    // first + 11 in both cases.
    i += 2;
    row.journal = r.text(i++);
    return row;
}

ArchiveRow RowFromRecord(const QSqlQuery& q, int first)
{
    return RowFromColumns(QueryReader(q), first);
}

// The shared columns take 0 to 11, the server's own 12 to 17. The offset is tested for NULL first
// because integer would turn it into 0, which means UTC and not unknown.
ArchiveRow ServerRowFromColumns(const RecordReader& r)
{
    ArchiveRow row = RowFromColumns(r, 0);
    row.voidReason = r.text(12);
    row.content = r.text(13);
    // The instants as UTC text: a timestamptz read as such would look up the zone for each row.
    if (!r.isNull(14))
        row.capturedUtc = r.time(14);
    if (!r.isNull(15))
        row.utcOffset = r.integer(15);
    row.offsetAssumed = r.flag(16);
    if (!r.isNull(17))
        row.receivedAt = r.time(17);
    return row;
}

ArchiveRow ServerRowFromRecord(const QSqlQuery& q)
{
    return ServerRowFromColumns(QueryReader(q));
}

// Column first holds the row number, which is not read here, so the shared columns run from first
// + 1 to first + 12. With first = 0, content is column 13 and the count of changes column 18.
ArchiveRow StationRowFromColumns(const RecordReader& r, int first)
{
    ArchiveRow row = RowFromColumns(r, first + 1);
    int i = first + 13;
    row.content = r.text(i++);
    if (!r.isNull(i))
        row.capturedUtc = r.time(i);
    // Outside the if, so that a NULL column is stepped over as well.
    ++i;
    if (!r.isNull(i))
        row.utcOffset = r.integer(i);
    ++i;
    row.offsetAssumed = r.integer(i++) != 0;
    row.voidReason = r.text(i++);
    row.changes = r.integer(i++);
    // The cells are empty when only the CSV parts are read, and then there is no name to replace.
    if (!row.cells.isEmpty())
        row.cells[0] = row.sample;
    return row;
}

ArchiveRow StationRowFromRecord(const QSqlQuery& q, int first)
{
    return StationRowFromColumns(QueryReader(q), first);
}

QString SqlReason(const QSqlError& e)
{
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

void CloseConnection(const QString& connection)
{
    // Passing false keeps Qt from opening a closed connection just to close it; an unknown name
    // gives an invalid object.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (db.isValid())
        db.close();
}

}  // namespace archive
