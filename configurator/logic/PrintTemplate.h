#pragma once
// The receipt print template in the memory image (addresses 192 to 1229, also the whole content
// of a .prn file): decoding into the editor's rows and encoding the editor back.
//
// Area layout: 192 copies; 193..200 header 1B 74 11 1B 64 <blank lines before> 00 01;
// from 201 the lines (text in code page 866, optional 00 <item + 5>, CR LF); then the trailer
// 1B 64 <blank lines after> 1D 56 01 00 00; zeros up to 1229.

#include "ImageArea.h"

#include <QList>
#include <QString>

namespace cfg {

// The area is devlink::kPrintArea: its first byte (the copies) is also the first byte of a .prn file.
inline constexpr int kPrintLinesStart = devlink::kPrintArea.first + 9;  // after the copies and the header
inline constexpr int kPrintRows = 49;                                   // editor rows 1..49 (grid row 0 is the header)

// One editor row: column 1 (text) and column 2 (the parameter, a PrintItems text or empty).
struct PrintRow {
    QString text;
    QString parameter;
    bool operator==(const PrintRow&) const = default;
};

// The editor: rows[0] is grid row 1. Values are those of the spin edits (1 to 15).
struct PrintTemplate {
    QList<PrintRow> rows;  // ShowPrintTemplate always gives kPrintRows rows
    int blankBefore = 1;   // SpinEdit1
    int blankAfter = 1;    // SpinEdit2
    int copies = 1;        // SpinEdit3
};

// Decodes the template area. The end marker "<Конец чека>" goes into the parameter of the row
// where decoding stopped. `previousBlankAfter` is what SpinEdit2 showed before: it stays when the
// area gives no count for the blank lines at the end. Never reads outside 192..1229; values outside
// 1..15 are brought to the nearer bound. The image must hold at least 1230 bytes.
PrintTemplate ShowPrintTemplate(ImageView image, int previousBlankAfter = 1);

struct PrintBuildResult {
    bool ok = true;
    UiMessage message;    // the error to show when !ok
    int focusRow = 0;     // grid row (1..49) of the cell to make current when !ok
    int focusColumn = 0;  // grid column of that cell (1 = text, 2 = parameter)
};

// Encodes the editor into the template area for an analyser of type byte `type` (255: no check).
// Rows are stored up to the first row whose parameter is "<Конец чека>" (not stored). Fails, and
// leaves the image unchanged, when a parameter above "<Температура>" is used with a type below 4
// ("Параметр <...> не существует в этой версии прибора") or when a row would not fit into the
// area together with the trailer (a message naming that row).
PrintBuildResult BuildPrintTemplate(ImageSpan image, const PrintTemplate& editor, std::uint8_t type);

// Index of a parameter text in PrintItems, -1 when it is none of them.
int PrintItemIndex(const QString& parameter);

// Code page 866 conversion of the template's text: characters without a counterpart (and control
// characters, which would break the line structure) become a substitute.
QByteArray ToCodePage866(const QString& text);
QString FromCodePage866(const QByteArray& bytes);

}  // namespace cfg
