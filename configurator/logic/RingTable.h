#pragma once
// The analyser's two self-describing ring tables (last measurements and notepad) and their export.
//
// Table at address A: n (0 or 255: no table), n field letters, N records, L (index of the record
// written last), then N records of S bytes. Letters: B 1 byte, W 2 bytes (LE), F device float,
// I 4 bytes not shown (the columns close up over it), D date (3 bytes), T time (2 bytes); any
// other letter takes no bytes and leaves its column empty.

#include "DeviceValueText.h"
#include "ImageArea.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace cfg {

// Where the tables lie for a model class; -1 when the class has none.
int LastMeasTableAddress(int modelClass);
int NotepadTableAddress(int modelClass);

// TableHeadA (classes 3 and 4 without the access flag), TableHeadB (classes 3 and 4 with it),
// TableHeadC (class 5); an empty list for any other class.
const QStringList& TableHeaders(int modelClass, bool accessFlag);

// What the grid shows: every cell of it, so stale cells of an earlier table never remain.
struct TableContents {
    int columnCount = 0;      // grid columns, column 0 (row numbers) included
    QStringList header;       // row 0, columnCount cells; header[0] is "№ ст"
    QList<QStringList> rows;  // rows 1.., columnCount cells each; cell 0 is "1", "2", ...
    int rowCount() const { return int(rows.size()) + 1; }
};

// Decodes the table at `address`, oldest record first. nullopt when there is no table (n of 0 or
// 255, or a table head that runs past the image end). Records that would run past the image end
// are left out. A row whose device float is invalid shows only its number.
std::optional<TableContents> ShowTable(ImageView image, int address, int modelClass, bool accessFlag,
                                       const QLocale& locale = ardvik::RussianLocale());

// D field (day, month, year) and T field (minutes, hours): binary for model class 5, BCD for the
// others. An empty text when the month or hour is out of range.
QString FormatTableDate(const std::uint8_t* bytes, int modelClass);
QString FormatTableTime(const std::uint8_t* bytes, int modelClass);

// ';' for a file name whose extension is exactly ".csv", a TAB otherwise.
QChar ExportSeparator(const QString& fileName);
// Writes cells of columns 0 .. columnCount - 1 of every row whose column 1 is not empty, joined by
// the separator, each line ended by CR LF, in code page 1251. False when the file was not written
// (an existing file is then left as it was).
bool ExportTable(const QList<QStringList>& cells, int columnCount, const QString& fileName);
// The same for a decoded table (header row first).
bool ExportTable(const TableContents& table, const QString& fileName);

}  // namespace cfg
