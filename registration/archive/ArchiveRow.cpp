/*
 * Makes a measurement row out of journal cells and gives it the hashes and times that tell rows
 * apart. RowFromCells drives most of it: it pads the cells, reads the name, time and values from
 * them, then computes the content hash, a key and an assumed instant. That key stands for the
 * first row of its content, so NumberOccurrences has to go over a whole journal's rows afterwards,
 * in journal order. CaptureKey and SetCaptureInstant serve rows whose capture was seen. Changing
 * what goes into a hash gives the same measurement a new identity.
 */
#include "ArchiveRow.h"

#include "JournalFile.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>

#include <cmath>

namespace archive {

QString FoldSample(const QString& sample)
{
    return sample.trimmed().toCaseFolded();
}

QString UnitOfCaption(const QString& caption)
{
    const QString c = caption.trimmed();
    const qsizetype comma = c.lastIndexOf(u',');
    if (comma < 0)
        return {};
    const QString unit = c.mid(comma + 1).trimmed();
    // A unit has a sign of one (%, /, °) or is a short known symbol; anything else is a word.
    static const QStringList kSymbols = {QStringLiteral("г"), QStringLiteral("мл"), QStringLiteral("л"),
                                         QStringLiteral("кг"), QStringLiteral("ккал")};
    // The symbols must match exactly, case included: "Масса, г" gives "г". A caption ending in a
    // comma leaves an empty unit, which matches nothing.
    if (unit.contains(u'%') || unit.contains(u'/') || unit.contains(u'°') || kSymbols.contains(unit))
        return unit;
    return {};
}

std::optional<double> ValueNumber(const QString& text)
{
    QString t = text.trimmed();
    // [+-]digits[(.|,)digits][(e|E)[+-]digits], by hand: every value of every search passes here.
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i > start;
    };
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    // Digits are required here and after a separator or exponent, so ",5" and "5," are no numbers.
    if (!digits())
        return std::nullopt;
    if (i < n && (t[i] == u'.' || t[i] == u',')) {
        ++i;
        if (!digits())
            return std::nullopt;
    }
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (!digits())
            return std::nullopt;
    }
    // Anything left over rejects the text: "1.234,5" stops at the comma, so a grouped number is
    // never read as 1.234.
    if (i != n)
        return std::nullopt;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // An exponent can pass the scan and still be too large for a double, as in 1e999.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QDateTime CaptureTime(const QString& date, const QString& time)
{
    static const QStringList kDates = {QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"),
                                       QStringLiteral("dd.MM.yy"),   QStringLiteral("yyyy-MM-dd"),
                                       QStringLiteral("M/d/yy"),     QStringLiteral("M/d/yyyy")};
    static const QStringList kTimes = {QStringLiteral("HH:mm:ss"), QStringLiteral("H:mm:ss"),
                                       QStringLiteral("HH:mm"), QStringLiteral("h:mm:ss AP"),
                                       QStringLiteral("h:mm:ss ap")};
    const QString d = date.trimmed();
    QDate day;
    // The first format that fits wins, so the order decides. "05.03.24" fails the four-digit
    // formats, fits dd.MM.yy as 1924 and becomes 2024.
    for (const QString& f : kDates) {
        day = QDate::fromString(d, f);
        if (day.isValid()) {
            // Two-digit years are of this century.
            if (f.endsWith(QStringLiteral("yy")) && !f.endsWith(QStringLiteral("yyyy")) && day.year() < 2000)
                day = day.addYears(100);
            break;
        }
    }
    if (!day.isValid())
        return {};
    const QString t = time.trimmed();
    // Midnight stands when no time format fits: an unreadable time does not cost the row its date.
    QTime clock(0, 0);
    for (const QString& f : kTimes) {
        const QTime parsed = QTime::fromString(t, f);
        if (parsed.isValid()) {
            clock = parsed;
            break;
        }
    }
    return QDateTime(day, clock, Qt::UTC);  // the wall clock as read: see ArchiveRow::capturedAt
}

namespace {

// The first 32 hex digits of the SHA-256, that is 128 bits.
QString Hash32(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

}  // namespace

QString ContentHash(const QStringList& cells)
{
    // A filled date cell marks a measured row; hashing then starts at the date and leaves the
    // sample name out.
    const bool measured = cells.size() > 1 && !cells[1].trimmed().isEmpty();
    QString content;
    for (int i = measured ? 1 : 0; i < kCellCount; ++i) {
        // A tab goes in even for a cell that is missing, so a short row hashes like its padded
        // form, and "1", "23" stays apart from "12", "3".
        content += u'\t';
        if (i < cells.size())
            content += cells[i].trimmed();
    }
    // As the journal file holds the cells (one conversion for the whole row), so that a saved
    // and read back row keeps its content.
    return Hash32(tarvo::JournalStorableText(content).toUtf8());
}

QString JournalRowKey(const QString& station, const QString& content, int occurrence)
{
    return Hash32(QStringLiteral("journal\t%1\t%2\t%3").arg(station, content).arg(occurrence).toUtf8());
}

// The leading word keeps these keys apart from the journal ones, and the hex form keeps tabs in
// the raw bytes from being taken for separators.
QString CaptureKey(const QByteArray& raw, const QDateTime& instant, quint64 sequence)
{
    QByteArray bytes = QByteArrayLiteral("capture\t") + raw.toHex() + '\t'
                       + QByteArray::number(instant.toMSecsSinceEpoch()) + '\t' + QByteArray::number(sequence);
    return Hash32(bytes);
}

void NumberOccurrences(std::vector<ArchiveRow>* rows)
{
    QHash<QString, int> seen;
    for (ArchiveRow& r : *rows) {
        // A content not met before starts at 0, so contents A, B, A are numbered 0, 0, 1. The
        // content must be set already, and any earlier key is replaced.
        r.occurrence = seen[r.content]++;
        r.key = JournalRowKey(r.station, r.content, r.occurrence);
    }
}

void AssumeInstant(ArchiveRow* row, const QTimeZone& zone)
{
    if (!row->capturedAt.isValid())
        return;
    const QDateTime there(row->capturedAt.date(), row->capturedAt.time(), zone);
    row->utcOffset = there.offsetFromUtc();
    // The offset is subtracted: 14:00 at 10800 seconds east becomes 11:00 UTC.
    row->capturedUtc = QDateTime(row->capturedAt.date(), row->capturedAt.time(), Qt::UTC).addSecs(-*row->utcOffset);
    row->offsetAssumed = true;
}

// Leaves capturedAt alone; the wall-clock time has to be set separately.
void SetCaptureInstant(ArchiveRow* row, const QDateTime& instant)
{
    row->capturedUtc = instant.toUTC();
    row->utcOffset = instant.offsetFromUtc();
    row->offsetAssumed = false;
}

bool RowHasContent(const QStringList& cells)
{
    for (const QString& c : cells)
        if (!c.trimmed().isEmpty())
            return true;
    return false;
}

ArchiveRow RowFromCells(const QStringList& cellsIn, const QStringList& captions, const QString& station,
                        const QString& host, const QString& journal)
{
    ArchiveRow row;
    // Cut or padded to exactly kCellCount, which makes the fixed indexes below valid for any
    // input.
    row.cells = cellsIn.mid(0, kCellCount);
    while (row.cells.size() < kCellCount)
        row.cells.append(QString());
    row.station = station;
    row.host = host;
    row.journal = journal;
    row.sample = row.cells[0].trimmed();
    row.capturedAt = CaptureTime(row.cells[1], row.cells[2]);
    row.calibration = row.cells[3].trimmed();
    // Columns count from 1 while cells count from 0, and captions has an entry 0: column 5 is
    // cells[4] with captions[5].
    for (int col = 5; col <= kCellCount; ++col) {
        const QString text = row.cells[col - 1].trimmed();
        if (text.isEmpty())
            continue;
        ArchiveValue v;
        v.column = col;
        v.caption = col < captions.size() ? captions[col].trimmed() : QString();
        // Without a caption the column number serves as one, which yields no unit.
        if (v.caption.isEmpty())
            v.caption = QString::number(col);
        v.unit = UnitOfCaption(v.caption);
        v.text = text;
        v.number = ValueNumber(text);
        row.values.push_back(std::move(v));
    }
    row.content = ContentHash(row.cells);
    row.key = JournalRowKey(station, row.content, 0);
    AssumeInstant(&row, QTimeZone::systemTimeZone());
    return row;
}

}  // namespace archive
