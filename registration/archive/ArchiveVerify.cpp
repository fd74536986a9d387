/*
 * Works out again what an archived row's cells imply and reports where the stored data differs.
 * VerifyRows first counts the rows alike in station and content, then takes each row's content
 * hash, key and values in turn. One row may give several findings, each with its own copy of the
 * row, which FindingText turns into a message.
 */
#include "ArchiveVerify.h"

#include <QHash>

namespace archive {

namespace {

QString Quoted(QString text)
{
    text.replace(QChar(u'\0'), QStringLiteral("\\0"));
    return text;
}

}  // namespace

std::vector<VerifyFinding> VerifyRows(const std::vector<ArchiveRow>& rows)
{
    std::vector<VerifyFinding> found;
    // How many rows share a station and content: a journal row's key is one of that many places.
    QHash<QString, int> alike;
    for (const ArchiveRow& r : rows)
        if (!r.content.isEmpty())
            ++alike[r.station + u'\t' + r.content];
    for (const ArchiveRow& r : rows) {
        QStringList cells = r.cells;
        // Short rows are padded so that cells[col - 1] exists for each column read below.
        while (cells.size() < kCellCount)
            cells << QString();
        // An undated row's content covers its sample name too, which may have been renamed since:
        // its key and content are left unchecked.
        const bool dated = !cells[1].trimmed().isEmpty();
        if (dated && !r.content.isEmpty()) {
            const QString content = ContentHash(cells);
            // The key is derived from the stored content, so it is tested only once that content
            // has matched the cells.
            if (content != r.content) {
                found.push_back({r, QStringLiteral("ячейки строки не совпадают с её содержимым (хеш ячеек %1, "
                                                   "сохранённый %2)")
                                        .arg(content, r.content)});
            } else if (r.raw.isEmpty()) {
                // The row's place is not stored, so each is tried: of three alike rows, a key may
                // be that of place 0, 1 or 2. The count comes from the rows given, so alike rows
                // must be passed together: the row of place 2 on its own would be tried only as
                // place 0.
                const int places = alike.value(r.station + u'\t' + r.content);
                bool keyed = false;
                for (int i = 0; i < places && !keyed; ++i)
                    keyed = JournalRowKey(r.station, r.content, i) == r.key;
                if (!keyed)
                    found.push_back({r, QStringLiteral("ключ не выводится из станции «%1» и содержимого строки")
                                            .arg(Quoted(r.station))});
            }
        }
        // The values are the value cells read: none added, none changed, none left out.
        QHash<int, QString> values;
        for (const ArchiveValue& v : r.values)
            values.insert(v.column, v.text);
        for (int col = 5; col <= kCellCount; ++col) {
            const QString cell = cells[col - 1].trimmed();
            const auto it = values.constFind(col);
            // A column without a value counts as empty and so matches a blank cell.
            const QString value = it == values.constEnd() ? QString() : *it;
            // Both texts go in through one arg call, so a "%3" inside the first is not taken for a
            // place to fill.
            if (value != cell)
                found.push_back({r, QStringLiteral("значение столбца %1 («%2») не совпадает с ячейкой журнала («%3»)")
                                        .arg(col)
                                        .arg(Quoted(value), Quoted(cell))});
            values.remove(col);
        }
        // The columns compared above were taken out, so what is left lies outside 5 to kCellCount,
        // such as a value for column 3.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            found.push_back({r, QStringLiteral("значение столбца %1 («%2») не из ячеек журнала")
                                    .arg(it.key())
                                    .arg(Quoted(it.value()))});
    }
    return found;
}

QString FindingText(const VerifyFinding& f)
{
    const QString at = f.row.capturedAt.isValid() ? f.row.capturedAt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                                  : QStringLiteral("без времени");
    return QStringLiteral("строка «%1» (станция «%2», проба «%3», %4) не совпадает с принятой: %5")
        .arg(f.row.key, Quoted(f.row.station), Quoted(f.row.sample), at, f.problem);
}

}  // namespace archive
