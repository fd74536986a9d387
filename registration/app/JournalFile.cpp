/*
 * Turns a windows-1251 journal into rows of cells and back, and reads and writes the file that
 * holds it. Column 0 is not stored: FormatJournal skips it and ParseJournal leaves it blank.
 * Loaded rows end with one whose date is empty, which takes the next entry. ReadJournalFile and
 * WriteJournalFile return false with a message in *error on failure.
 */
#include "JournalFile.h"

#include "Tarvo2Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace tarvo {

std::vector<QStringList> ParseJournal(const QByteArray& bytes)
{
    QStringDecoder decoder("windows-1251");
    const QString text = decoder(bytes);
    std::vector<QStringList> rows;
    const QStringList emptyRow = [] {
        QStringList r;
        for (int i = 0; i < kColumnCount; ++i)
            r << QString();
        return r;
    }();

    qsizetype pos = 0;
    bool anyLine = false;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        QStringList row = emptyRow;
        int col = 1;
        for (qsizetype i = pos; i < end; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\t')) {
                // Once the last column is reached a further tab is dropped, and the text after it
                // is joined to that last cell.
                if (col < kColumnCount - 1)
                    ++col;
                continue;
            }
            row[col] += c;
        }
        rows.push_back(std::move(row));
        anyLine = true;
        // One line end: CR LF, LF or CR.
        if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n'))
            pos = end + 2;
        else
            pos = end + 1;
    }
    // FormatJournal writes the empty last row too, so a saved journal brings it back and gets no
    // second one here.
    if (!anyLine || !rows.back()[kDateColumn].isEmpty())
        rows.push_back(emptyRow);
    return rows;
}

QByteArray FormatJournal(const std::vector<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows) {
        for (int col = 1; col < kColumnCount; ++col) {
            if (col < row.size())
                text += row[col];
            // Rows shorter than kColumnCount are padded with empty cells, so that later columns
            // keep their place.
            text += col < kColumnCount - 1 ? QStringLiteral("\t") : QStringLiteral("\r\n");
        }
    }
    QStringEncoder encoder("windows-1251");
    QByteArray bytes = encoder(text);
    // A real SUB in the text also leads here, at the cost of a second pass; JournalStorableText
    // keeps it.
    if (bytes.contains('\x1a') || encoder.hasError())
        bytes = QStringEncoder("windows-1251")(JournalStorableText(text));
    return bytes;
}

QString JournalStorableText(const QString& text)
{
    // The code page converter puts the control character SUB in place of a missing letter,
    // which the file would keep and show as nothing.
    QStringEncoder whole("windows-1251");
    const QByteArray bytes = whole(text);
    if (!bytes.contains('\x1a') && !whole.hasError())
        return text;
    QString out;
    out.reserve(text.size());
    // Going by code points turns a surrogate pair into one question mark, not two.
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        QStringEncoder encoder("windows-1251");
        const QByteArray b = encoder(one);
        const bool storable = b.size() == 1 && (b[0] != '\x1a' || cp == 0x1a) && !encoder.hasError();
        out += storable ? one : QStringLiteral("?");
    }
    return out;
}

bool ReadJournalFile(const QString& path, std::vector<QStringList>* rows, QString* error)
{
    QFile file(path);
    // A missing file counts as an empty journal: the caller gets the single blank row and no
    // error.
    if (!file.exists()) {
        *rows = ParseJournal(QByteArray());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so a failure shows up in error()
    // alone.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    *rows = ParseJournal(bytes);
    return true;
}

bool WriteJournalFile(const QString& path, const std::vector<QStringList>& rows, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place of the journal at commit(), so a
    // failed write leaves the old journal whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = FormatJournal(rows);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString NewJournalName(const QString& currentName, const std::function<bool(const QString&)>& exists)
{
    const QString folder = currentName.left(currentName.lastIndexOf(QLatin1Char('/')) + 1);
    for (qint64 n = 1;; ++n) {
        const QString name = folder + QStringLiteral("Новый") + QString::number(n) + QStringLiteral(".txt");
        if (!exists(name))
            return name;
    }
}

}  // namespace tarvo
