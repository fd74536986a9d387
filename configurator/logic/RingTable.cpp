/*
 * Turns a ring table in the memory image into grid text and writes such text to a file. The model
 * class picks the table's address and its headings; ShowTable then follows the field letters
 * stored in the table itself, first to size a record and then to decode the records, handing date
 * and time fields to their own formatters. Its result can go to ExportTable, which flattens header
 * and rows into lines and leaves out those with an empty column 1.
 */
#include "RingTable.h"

#include "MyConsts.h"

#include "DeviceValueText.h"
#include "FPConvert.h"
#include "MemoryMap.h"
#include "SafeSave.h"

#include <QFileInfo>
#include <QStringEncoder>

namespace cfg {

namespace {

constexpr int kBinaryDateClass = devlink::Class5;  // dates and times as binary numbers

QString nibbles(std::uint8_t b)
{
    // A nibble above 9 is written as its decimal number (0x0A as "10").
    return QString::number(b >> 4) + QString::number(b & 0x0F);
}

}  // namespace

int LastMeasTableAddress(int modelClass)
{
    // The -1 for other classes can go straight into ShowTable, which answers a negative address
    // with nullopt.
    switch (modelClass) {
    case devlink::Class2:
    case devlink::Class3:
    case devlink::Class4: return devlink::kLastMeasTable.first;
    case devlink::Class5: return devlink::kLastMeasTable5.first;
    default: return -1;
    }
}

int NotepadTableAddress(int modelClass)
{
    switch (modelClass) {
    case devlink::Class2:
    case devlink::Class3:
    case devlink::Class4: return devlink::kNotepadTable.first;
    case devlink::Class5: return devlink::kNotepadTable5.first;
    default: return -1;
    }
}

const QStringList& TableHeaders(int modelClass, bool accessFlag)
{
    // Returned by reference, so the empty list has to outlive the call. Class 2 has table
    // addresses but no headings here; its header gets only the corner cell and the texts for D and
    // T.
    static const QStringList none;
    switch (modelClass) {
    case devlink::Class3:
    case devlink::Class4: return accessFlag ? MyConsts::TableHeadB() : MyConsts::TableHeadA();
    case devlink::Class5: return MyConsts::TableHeadC();
    default: return none;
    }
}

// Reads three bytes without a length check, so the caller must have them. BCD bytes 05 03 24 give
// "05/03/24"; in class 5 the values 5, 3, 24 give "5/03/24", the day unpadded.
QString FormatTableDate(const std::uint8_t* b, int modelClass)
{
    const std::uint8_t d = b[0], m = b[1], y = b[2];
    if (modelClass == kBinaryDateClass) {
        if (m < 1 || m > 12)
            return {};
        return QStringLiteral("%1/%2/%3").arg(d).arg(m, 2, 10, QLatin1Char('0')).arg(y, 2, 10, QLatin1Char('0'));
    }
    // The limit is a BCD byte: 0x12 is December and 0x13 is the first value refused.
    if (m >= 0x13)
        return {};
    return nibbles(d) + u'/' + nibbles(m) + u'/' + nibbles(y);
}

// Minutes come first in memory but last in the text: BCD bytes 05 09 give "09:05", class 5 values
// 5 and 9 give "9:05". Only the hour is checked.
QString FormatTableTime(const std::uint8_t* b, int modelClass)
{
    const std::uint8_t m = b[0], h = b[1];
    if (modelClass == kBinaryDateClass) {
        if (h >= 24)
            return {};
        return QStringLiteral("%1:%2").arg(h).arg(m, 2, 10, QLatin1Char('0'));
    }
    // BCD hours 00 to 23.
    if (h >= 0x24)
        return {};
    return nibbles(h) + u':' + nibbles(m);
}

std::optional<TableContents> ShowTable(ImageView image, int address, int modelClass, bool accessFlag,
                                       const QLocale& locale)
{
    const std::size_t size = image.size();
    if (address < 0 || std::size_t(address) >= size)
        return std::nullopt;
    const std::size_t a = std::size_t(address);
    const int n = image[a];
    if (n == 0 || n == 255)
        return std::nullopt;
    // The last head byte lies at a + n + 2, so this test covers the reads of the letters, N and L
    // below. With n = 3 at address 100 the letters are at 101 to 103, N at 104, L at 105, and the
    // records start at 106.
    if (a + std::size_t(n) + 2 >= size)
        return std::nullopt;
    const auto letters = image.subspan(a + 1, std::size_t(n));
    const int recordCount = image[a + n + 1];
    const int lastWritten = image[a + n + 2];
    const std::size_t recordsStart = a + std::size_t(n) + 3;

    // First pass: record size, the I skip and the column count.
    std::size_t recordSize = 0;
    int skip = 0;
    // These sizes must equal the steps of p in the second pass; otherwise later fields decode from
    // the wrong bytes and the bound check on a record no longer covers its reads. Letters B, F, D
    // give 1 + 4 + 3 = 8 bytes.
    for (std::uint8_t letter : letters) {
        switch (letter) {
        case 'B': recordSize += 1; break;
        case 'W': recordSize += 2; break;
        case 'F': recordSize += 4; break;
        case 'I':
            recordSize += 4;
            skip = 1;
            break;
        case 'D': recordSize += 3; break;
        case 'T': recordSize += 2; break;
        default: break;
        }
    }

    TableContents t;
    t.columnCount = n + 1 - skip;
    t.header = QStringList(t.columnCount);
    t.header[0] = QString::fromUtf8(MyConsts::sGridCorner);
    const QStringList& heads = TableHeaders(modelClass, accessFlag);
    // Headings are laid out by position first, and the loop below then overwrites those of the
    // date and time columns. Surplus headings are dropped; columns without one stay empty.
    for (int k = 0; k < heads.size() && k + 1 < t.columnCount; ++k)
        t.header[k + 1] = heads.at(k);
    skip = 0;
    for (int j = 1; j <= n; ++j) {
        const std::uint8_t letter = letters[std::size_t(j - 1)];
        if (letter == 'I')
            skip = 1;
        else if (letter == 'D')
            t.header[j - skip] = QString::fromUtf8(MyConsts::sHeadDate);
        else if (letter == 'T')
            t.header[j - skip] = QString::fromUtf8(MyConsts::sHeadTime);
    }

    // Second pass: the records, oldest first. Each value goes under its own header: the skip is
    // taken as it stands at the field.
    int i = lastWritten + 1 >= recordCount ? 0 : lastWritten + 1;
    // The record after the last written one is the oldest, so the walk starts there and wraps: N =
    // 5 and L = 2 visit 3, 4, 0, 1, 2. An L of N - 1 or more starts at 0, and N = 0 gives a table
    // with only its header.
    for (int r = 1; r <= recordCount; ++r, i = (i + 1 >= recordCount ? 0 : i + 1)) {
        const std::size_t start = recordsStart + recordSize * std::size_t(i);
        if (start + recordSize > size)
            continue;  // a damaged table: never read past the image end
        QStringList row(t.columnCount);
        // Counts the rows kept, not the record index, so records left out make no gap in the
        // numbering.
        row[0] = QString::number(t.rows.size() + 1);
        const std::uint8_t* p = image.data() + start;
        skip = 0;
        for (int j = 1; j <= n; ++j) {
            const std::uint8_t letter = letters[std::size_t(j - 1)];
            const int col = j - skip;
            bool invalid = false;
            switch (letter) {
            case 'B':
                row[col] = QString::number(p[0]);
                p += 1;
                break;
            case 'W':
                row[col] = QString::number(p[0] | (p[1] << 8));
                p += 2;
                break;
            case 'F': {
                double v = 0;
                const std::uint32_t word = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8)
                    | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
                if (devlink::TryConvertDeviceFloat(word, &v))
                    row[col] = ardvik::FormatDeviceValueText(v, locale);
                else
                    invalid = true;
                p += 4;
                break;
            }
            case 'I':
                skip = 1;
                p += 4;
                break;
            case 'D':
                row[col] = FormatTableDate(p, modelClass);
                p += 3;
                break;
            case 'T':
                row[col] = FormatTableTime(p, modelClass);
                p += 2;
                break;
            default: break;
            }
            // One invalid float voids the whole record: cells already filled are cleared and the
            // break leaves the field loop. The row is still appended with its number, but
            // ExportTable skips it because column 1 is empty.
            if (invalid) {
                for (int c = 1; c < t.columnCount; ++c)
                    row[c].clear();
                break;
            }
        }
        t.rows.append(row);
    }
    return t;
}

QChar ExportSeparator(const QString& fileName)
{
    // Only the extension exactly ".csv" (lower case) gives the semicolon.
    const QString name = QFileInfo(fileName).fileName();
    return name.endsWith(QLatin1String(".csv"), Qt::CaseSensitive) ? QLatin1Char(';') : QLatin1Char('\t');
}

bool ExportTable(const QList<QStringList>& cells, int columnCount, const QString& fileName)
{
    const QChar sep = ExportSeparator(fileName);
    QString text;
    for (const QStringList& row : cells) {
        // The size test protects at(1). A header row is filtered the same way, so one without a
        // heading in column 1 is not written.
        if (row.size() < 2 || row.at(1).isEmpty())
            continue;
        for (int c = 0; c < columnCount; ++c) {
            if (c > 0)
                text += sep;
            // A short row still gets all its separators, which keeps the columns aligned.
            if (c < row.size())
                text += row.at(c);
        }
        text += QLatin1String("\r\n");
    }
    QStringEncoder encoder("windows-1251");
    const QByteArray bytes = encoder.encode(text);

    // Stays local: the caller learns only whether the save succeeded.
    QString error;
    return ardvik::SaveFileSafely(fileName, bytes, &error);
}

bool ExportTable(const TableContents& table, const QString& fileName)
{
    QList<QStringList> cells;
    cells.reserve(table.rows.size() + 1);
    cells.append(table.header);
    cells.append(table.rows);
    return ExportTable(cells, table.columnCount, fileName);
}

}  // namespace cfg
