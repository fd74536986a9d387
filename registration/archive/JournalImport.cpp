/*
 * Turns the bytes of a journal file into archive rows, or refuses the file whole with one error.
 * ReadJournalImport splits the bytes into lines, judges the file as a whole (binary bytes, journal
 * shape, encoding) and only then acts on what CheckJournalLine found for each line. Lines left out
 * with a reason go to the notes, while a damaged line drops the rows gathered before it.
 * CheckJournalLine sees one line alone and keeps no state, so JournalRecogniser can use it too.
 */
#include "JournalImport.h"

#include "JournalFile.h"
#include "JournalRecognition.h"

#include <QStringDecoder>

namespace archive {

namespace {

// Text that is valid UTF-8 and has Cyrillic in it: in code page 1251 a Russian word is almost
// never valid UTF-8, so this is a journal someone re-encoded.
bool IsUtf8Cyrillic(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return true;
    bool high = false;
    for (const char c : bytes)
        if ((unsigned char)c >= 0x80) {
            high = true;
            break;
        }
    // Plain ASCII is valid UTF-8 as well but reads the same in code page 1251, so it is no sign of
    // re-encoding.
    if (!high)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // In code page 1251 the word "Проба" starts with the bytes CF F0. As UTF-8, CF opens a
    // two-byte character that F0 cannot continue, so the decoder reports an error.
    if (utf8.hasError())
        return false;
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04ff)
            return true;
    return false;
}

}  // namespace

JournalLineCheck CheckJournalLine(const QString& line, bool ended)
{
    JournalLineCheck c;
    const QStringList fields = line.split(u'\t');
    if (!RowHasContent(fields))
        return c;  // nothing in it, ended or not
    // Cut is decided before the fields are counted: a last line broken off after 12 fields would
    // otherwise be FieldCount and have the whole file refused.
    if (!ended) {
        c.kind = JournalLineKind::Cut;
        return c;
    }
    if (fields.size() != kCellCount) {
        c.kind = JournalLineKind::FieldCount;
        c.column = int(fields.size());
        return c;
    }
    c.cells = fields;
    bool anyValue = false;
    for (int col = tarvo::kFirstValueColumn; col <= kCellCount; ++col)
        anyValue = anyValue || !fields[col - 1].trimmed().isEmpty();
    const QString date = fields[1].trimmed();
    if (date.isEmpty()) {
        c.kind = anyValue ? JournalLineKind::NoDate : JournalLineKind::Empty;
        return c;
    }
    // The date is judged before the values, so a line with both wrong is BadDate, which refuses
    // the file, and not BadValue, which leaves out just the line.
    if (!CaptureTime(date, fields[2]).isValid()) {
        c.kind = JournalLineKind::BadDate;
        c.text = date;
        return c;
    }
    // The first value that is no number settles the line. Blank cells pass, so a dated line
    // without values is still a Measurement.
    for (int col = tarvo::kFirstValueColumn; col <= kCellCount; ++col) {
        const QString value = fields[col - 1].trimmed();
        if (!value.isEmpty() && !ValueNumber(value)) {
            c.kind = JournalLineKind::BadValue;
            c.column = col;
            c.text = value;
            return c;
        }
    }
    c.kind = JournalLineKind::Measurement;
    return c;
}

JournalImport ReadJournalImport(const QByteArray& bytes, const QStringList& captions, const QString& station,
                                const QString& host, const QString& journal, const QString& shown)
{
    JournalImport out;
    // Damage may turn up after earlier lines were added, so rows and notes are cleared: the caller
    // gets an error or rows, not both.
    auto damaged = [&](const QString& why) {
        out.error = QStringLiteral("файл журнала «%1» повреждён: %2; ничего не добавлено").arg(shown, why);
        out.rows.clear();
        out.notes.clear();
        return out;
    };
    const std::vector<FileLine> lines = SplitLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const char b : lines[i].bytes)
            if (IsBinaryByte((unsigned char)b))
                return damaged(QStringLiteral("строка %1 содержит двоичные данные").arg(i + 1));
    // Code page 1251 has one byte per character: each line decodes on its own.
    QStringDecoder cp1251("windows-1251");
    bool journalLine = false;
    std::vector<JournalLineCheck> checks;
    checks.reserve(lines.size());
    for (const FileLine& l : lines) {
        checks.push_back(CheckJournalLine(cp1251(l.bytes), l.ended));
        // 30 TABs make 31 fields. One such line is enough for the file to be treated as a journal;
        // lines of another shape are then damage within it.
        journalLine = journalLine || l.bytes.count('\t') == kCellCount - 1;
    }
    // An empty file has no lines and is let through: it gives no rows and no error.
    if (!lines.empty() && !journalLine) {
        out.error = QStringLiteral("файл «%1» — не журнал Tarvo2: ни в одной строке нет 31 поля, разделённого "
                                   "табуляцией; ничего не добавлено")
                        .arg(shown);
        return out;
    }
    // A journal, but re-encoded: refused before any of its names is read wrongly.
    if (IsUtf8Cyrillic(bytes)) {
        out.error = QStringLiteral("файл «%1» записан в кодировке UTF-8, а журнал Tarvo2 — в Windows-1251: имена проб "
                                   "исказились бы; ничего не добавлено")
                        .arg(shown);
        return out;
    }
    // The list starts with column 0, so a journal column number indexes it directly. A column past
    // its end or with a blank caption is named by its number.
    auto caption = [&captions](int col) {
        const QString c = col < captions.size() ? captions[col].trimmed() : QString();
        return c.isEmpty() ? QString::number(col) : c;
    };
    // checks holds one entry per line, blank lines included, so entry i is line i + 1 of the file
    // in the messages.
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const int number = int(i) + 1;
        JournalLineCheck& c = checks[i];
        switch (c.kind) {
        case JournalLineKind::Measurement:
            out.rows.push_back(RowFromCells(c.cells, captions, station, host, journal));
            break;
        case JournalLineKind::Empty:
            break;
        case JournalLineKind::NoDate:
            out.notes << QStringLiteral("в строке %1 значения без даты: строка не добавлена").arg(number);
            break;
        case JournalLineKind::BadValue:
            out.notes << QStringLiteral("в строке %1 значение «%2» (столбец «%3») не число: строка не добавлена")
                             .arg(number)
                             .arg(c.text.left(40), caption(c.column));
            break;
        case JournalLineKind::Cut:
            out.notes << QStringLiteral("строка %1 оборвана (нет конца строки): не добавлена").arg(number);
            break;
        case JournalLineKind::BadDate:
            // The first damaged line ends the import: with 500 good lines before it, none of them
            // is kept.
            return damaged(QStringLiteral("в строке %1 дата «%2» не читается").arg(number).arg(c.text.left(40)));
        case JournalLineKind::FieldCount:
            return damaged(QStringLiteral("в строке %1 полей %2 вместо 31").arg(number).arg(c.column));
        }
    }
    // Two lines alike in every cell are two measurements; the same journal read again gives
    // the same keys.
    NumberOccurrences(&out.rows);
    return out;
}

}  // namespace archive
