/*
 * Turns archived rows into bytes in three forms, holding no state between calls. The CSV path goes
 * over the rows twice: first to collect the value columns, then to write each row against that
 * fixed set. The JSON path builds one object per row from the typed values, while the journal path
 * passes the stored cells to the journal formatter through a callback.
 */
#include "ArchiveExport.h"

#include "ArchiveRecord.h"
#include "JournalFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace archive {

namespace {

QString CsvField(const QString& text, QChar separator)
{
    if (!text.contains(separator) && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

QByteArray FormatCsv(const std::vector<ArchiveRow>& rows, CsvStyle style)
{
    const bool ru = style == CsvStyle::Russian;
    const QChar sep = ru ? u';' : u',';
    // The value columns: every caption met, in journal column order.
    std::map<int, QString> captions;
    // emplace keeps the first caption met for a column number; a later, different caption for that
    // column doesn't change the header.
    for (const ArchiveRow& row : rows)
        for (const ArchiveValue& v : row.values)
            captions.emplace(v.column, v.caption);
    QStringList header = {QStringLiteral("Станция"), QStringLiteral("Проба"), QStringLiteral("Дата и время"),
                          QStringLiteral("Градуировка")};
    for (const auto& [column, caption] : captions)
        header << caption;
    QString out;
    auto line = [&](const QStringList& fields) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i)
                out += sep;
            out += CsvField(fields[i], sep);
        }
        out += QStringLiteral("\r\n");
    };
    line(header);
    for (const ArchiveRow& row : rows) {
        QStringList fields = {row.station, row.sample, row.capturedAt.isValid() ? IsoTime(row.capturedAt) : QString(),
                              row.calibration};
        // Walks the header's columns, not the row's own values, so a row lacking a column still
        // gets an empty field and later fields stay aligned.
        for (const auto& [column, caption] : captions) {
            QString text;
            for (const ArchiveValue& v : row.values)
                if (v.column == column) {
                    text = v.text;
                    // Numbers with the decimal sign the style asks for; other text as it is.
                    if (v.number)
                        text.replace(ru ? u'.' : u',', ru ? u',' : u'.');
                    break;
                }
            fields << text;
        }
        line(fields);
    }
    QByteArray bytes = ru ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += out.toUtf8();
    return bytes;
}

QByteArray FormatJson(const std::vector<ArchiveRow>& rows)
{
    QJsonArray list;
    for (const ArchiveRow& row : rows) {
        QJsonObject values;
        for (const ArchiveValue& v : row.values)
            values.insert(v.caption, v.number ? QJsonValue(*v.number) : QJsonValue(v.text));
        QJsonObject o;
        o.insert(QStringLiteral("key"), row.key);
        o.insert(QStringLiteral("sample"), row.sample);
        o.insert(QStringLiteral("captured_at"), row.capturedAt.isValid() ? QJsonValue(IsoTime(row.capturedAt)) : QJsonValue());
        o.insert(QStringLiteral("station"), row.station);
        o.insert(QStringLiteral("host"), row.host);
        o.insert(QStringLiteral("port"), row.port);
        // A negative device number means none and is written as null; 0 is a real value.
        o.insert(QStringLiteral("device"), row.device >= 0 ? QJsonValue(row.device) : QJsonValue());
        o.insert(QStringLiteral("calibration"), row.calibration);
        o.insert(QStringLiteral("journal"), row.journal);
        o.insert(QStringLiteral("values"), values);
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

QByteArray FormatJournalRows(const std::vector<ArchiveRow>& rows)
{
    // Here row counts from 0 and col from 1, so col 1 reads cells[0]. A row with fewer cells
    // yields empty views. The views point into the caller's strings, so cells must stay a
    // reference, not a local copy.
    return tarvo::FormatJournalCells(int(rows.size()), [&rows](int row, int col) -> QStringView {
        const QStringList& cells = rows[std::size_t(row)].cells;
        return col - 1 < cells.size() ? QStringView(cells[col - 1]) : QStringView();
    });
}

}  // namespace archive
