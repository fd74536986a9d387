/*
 * Converts the print template between its bytes in the memory image and the editor's rows.
 * Decoding walks the line bytes with a read position, a current row and a text buffer until it
 * meets the trailer, a double zero, the row limit or the end of the area. Encoding assembles the
 * whole area in a local buffer and copies it over the image once every row has passed its checks.
 * Both directions rely on the same item list and the same code page 866 conversion.
 */
#include "PrintTemplate.h"

#include "MyConsts.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace cfg {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kGs = 0x1D;
constexpr int kHeaderSize = 8;
constexpr int kTrailerSize = 8;
constexpr int kItemCodeOffset = 5;  // stored code = PrintItems index + 5
constexpr int kLastOldItem = 7;     // types 1..3 know the parameters 1..7 only

int clampSpin(int v)
{
    return std::clamp(v, 1, 15);
}

std::array<std::uint8_t, kHeaderSize> header(int blankBefore)
{
    // The array is copied to address 193, so its sixth byte lands at 198, where ShowPrintTemplate
    // reads the count back.
    return {0x1B, 0x74, 0x11, 0x1B, 0x64, std::uint8_t(blankBefore), 0x00, 0x01};
}

std::array<std::uint8_t, kTrailerSize> trailer(int blankAfter)
{
    return {0x1B, 0x64, std::uint8_t(blankAfter), 0x1D, 0x56, 0x01, 0x00, 0x00};
}

// Code point -> byte of code page 866, for the printable part of the page.
const QHash<char32_t, char>& cp866Table()
{
    // The reverse mapping is found by decoding each byte once. The first byte to give a character
    // keeps it, and 0x7F is left out so that it goes through substitute() and becomes a blank.
    static const QHash<char32_t, char> table = [] {
        QHash<char32_t, char> t;
        for (int b = 0x20; b <= 0xFF; ++b) {
            if (b == 0x7F)
                continue;
            QStringDecoder dec("IBM866");
            const QString s = dec.decode(QByteArray(1, char(b)));
            if (s.size() == 1 && !t.contains(s.at(0).unicode()))
                t.insert(s.at(0).unicode(), char(b));
        }
        return t;
    }();
    return table;
}

char substitute(char32_t c)
{
    // Control characters (a pasted tab or line break) would break the line structure.
    if (c < 0x20 || c == 0x7F)
        return ' ';
    switch (c) {
    case U'«':
    case U'»':
    case U'„':
    case U'“':
    case U'”': return '"';
    case U'‘':
    case U'’':
    case U'‚': return '\'';
    case U'–':
    case U'—':
    case U'‑': return '-';
    default: return '?';
    }
}

}  // namespace

QByteArray ToCodePage866(const QString& text)
{
    const auto& table = cp866Table();
    QByteArray out;
    out.reserve(text.size());
    // Working on whole code points gives exactly one byte per character: one outside the 16-bit
    // range becomes a single '?', not two. The row size check counts these bytes.
    for (char32_t c : text.toUcs4()) {
        const auto it = table.constFind(c);
        out.append(it != table.constEnd() ? it.value() : substitute(c));
    }
    return out;
}

QString FromCodePage866(const QByteArray& bytes)
{
    QStringDecoder dec("IBM866");
    return dec.decode(bytes);
}

int PrintItemIndex(const QString& parameter)
{
    return int(MyConsts::PrintItems().indexOf(parameter));
}

PrintTemplate ShowPrintTemplate(ImageView image, int previousBlankAfter)
{
    Q_ASSERT(image.size() > std::size_t(devlink::kPrintArea.last));
    const QStringList& items = MyConsts::PrintItems();
    PrintTemplate t;
    t.rows.resize(kPrintRows);

    int blankAfter = previousBlankAfter;
    int row = 0;  // index into rows: grid row - 1
    int i = kPrintLinesStart;
    QByteArray text;
    // Tells a stop at the trailer from a stop at the row limit, because the two find the blank
    // line count differently.
    bool atTrailer = false;
    // Rows 1..48 can receive lines; row 49 is kept for the end marker.
    while (row < kPrintRows - 1 && i <= devlink::kPrintArea.last) {
        const std::uint8_t b = image[i];
        if (b == 0x00) {
            // A zero in the last byte of the area has no code after it. Moving i past the end
            // makes the count lookup below fail, so the previous value stays.
            if (i + 1 > devlink::kPrintArea.last) {
                i = devlink::kPrintArea.last + 1;
                break;
            }
            const int code = image[i + 1];
            // A double zero ends the lines, so an all-zero area decodes to a first row that holds
            // just the end marker.
            if (code == 0x00) {
                ++i;
                break;
            }
            // Code 0x0C gives 12 - 5 = 7, "<Температура>". A code outside the list sets no
            // parameter, but both its bytes are still consumed so that they don't turn into text.
            const int k = code - kItemCodeOffset;
            if (k >= 1 && k <= MyConsts::kPrintItemEnd)
                t.rows[row].parameter = items.at(k);
            i += 2;
        } else if (b == 0x0A) {
            // The LF is what completes a row. The buffer must be emptied here, or the next row
            // would begin with this row's text.
            t.rows[row].text = FromCodePage866(text);
            text.clear();
            ++row;
            ++i;
        } else if (b == 0x0D) {
            ++i;
        } else if (b == kEsc || b == kGs) {
            atTrailer = true;
            break;
        } else {
            text.append(char(b));
            ++i;
        }
    }
    // Bytes collected for a line without its LF are dropped.
    t.rows[row].parameter = items.at(MyConsts::kPrintItemEnd);

    if (row == kPrintRows - 1 && !atTrailer) {
        // Stopped at the row limit: the count is that of the trailer's ESC d, wherever it lies.
        for (int j = i; j + 2 <= devlink::kPrintArea.last; ++j) {
            if (image[j] == kEsc && image[j + 1] == 0x64) {
                blankAfter = image[j + 2];
                break;
            }
        }
    } else if (i + 2 <= devlink::kPrintArea.last) {
        // With i on the trailer's ESC the count lies two bytes further on: 1B 64 03 gives 3. If
        // the walk reached the end of the area, the previous value is kept.
        blankAfter = image[i + 2];
    }

    // Stored bytes can hold 0 to 255, the spin edits 1 to 15: a 0 is shown as 1 and a 200 as 15.
    t.blankBefore = clampSpin(image[198]);
    t.blankAfter = clampSpin(blankAfter);
    t.copies = clampSpin(image[devlink::kPrintArea.first]);
    return t;
}

PrintBuildResult BuildPrintTemplate(ImageSpan image, const PrintTemplate& editor, std::uint8_t type)
{
    Q_ASSERT(image.size() > std::size_t(devlink::kPrintArea.last));
    // Built aside and copied in only when complete: a refused template leaves the image as it was.
    std::array<std::uint8_t, devlink::kPrintArea.size()> area{};
    area[0] = std::uint8_t(clampSpin(editor.copies));
    const auto head = header(clampSpin(editor.blankBefore));
    std::copy(head.begin(), head.end(), area.begin() + 1);
    const auto tail = trailer(clampSpin(editor.blankAfter));

    const QStringList& items = MyConsts::PrintItems();
    // Offsets in the buffer count from the start of the area, so the first line begins at 9.
    int out = kPrintLinesStart - devlink::kPrintArea.first;
    for (int r = 0; r < editor.rows.size(); ++r) {
        const PrintRow& row = editor.rows.at(r);
        // An empty parameter gives 0 and an unknown text -1. Neither is above 0, so such a row is
        // stored as text alone.
        const int item = int(items.indexOf(row.parameter));
        if (item == MyConsts::kPrintItemEnd)
            break;
        const QByteArray text = ToCodePage866(row.text);
        // Text, two bytes for an item if there is one, and CR LF: three characters with an item
        // take 3 + 2 + 2 = 7 bytes.
        const int size = int(text.size()) + (item > 0 ? 2 : 0) + 2;
        // The trailer's 8 bytes are reserved with every row. The area has 1038 bytes, so the lines
        // may fill it up to offset 1030, and the copy of the trailer below cannot overrun the
        // buffer.
        if (out + size + kTrailerSize > devlink::kPrintArea.size()) {
            return {false, UiMessage::error(MyConsts::TemplateRowDoesNotFitMessage(r + 1)), r + 1, 1};
        }
        std::copy(text.cbegin(), text.cend(), area.begin() + out);
        out += int(text.size());
        if (item > 0) {
            // Only the code is written: the 00 in front of it is already there because the buffer
            // starts zeroed.
            area[out + 1] = std::uint8_t(item + kItemCodeOffset);
            out += 2;
        }
        area[out] = 0x0D;
        area[out + 1] = 0x0A;
        out += 2;
        // This comes after the size check, so a row that fails both is reported as not fitting.
        // Type 255 passes because it is not below 4.
        if (type < 4 && item > kLastOldItem) {
            return {false, UiMessage::error(MyConsts::ParameterMissingMessage(row.parameter)), r + 1, 2};
        }
    }
    // Whatever follows the trailer stays zero, so no remains of a longer earlier template survive
    // in the image.
    std::copy(tail.begin(), tail.end(), area.begin() + out);
    std::copy(area.begin(), area.end(), image.begin() + devlink::kPrintArea.first);
    return {};
}

}  // namespace cfg
