/*
 * Compares two snapshots first by meaning and then by bytes. The decoding steps add items for the
 * model, version, type, print template, indicators and tables, and mark the addresses those items
 * account for as covered. The byte pass then reports each remaining difference up to the end of
 * the larger full snapshot, so a change that decoding does not notice still appears. The items end
 * up grouped by area, which the text output relies on to print one title per group.
 */
#include "SnapshotDiff.h"

#include "ExtIndication.h"
#include "MemoryMap.h"
#include "MyConsts.h"
#include "PrintTemplate.h"
#include "RingTable.h"

#include <algorithm>

namespace cfg {

namespace {

// The range covered for the version runs from the start of one area to the end of the other,
// because VersionText may take its characters from either.
constexpr int kVersionFirst = devlink::kVersionTextArea.first;
constexpr int kVersionLast = devlink::kVersionLetters.last;
constexpr int kTypeByte = devlink::kTypeByteAddress;
constexpr int kIndicatorCount = 4;
constexpr int kBytesShown = 16;  // bytes of a differing range written out in full
constexpr int kJoinGap = 3;      // equal bytes that still join two differing runs

using Item = DiffItem;
using Change = DiffItem::Change;

struct Span {
    int first;
    int last;  // inclusive
};

// Where the two tables lie for a class, up to the end of what the window reads of them. A class 2
// snapshot ends inside the first table, so the window shows no table of it, and neither does this.
std::optional<Span> tableSpan(DiffArea area, int modelClass)
{
    // Callers pass LastMeas or Notepad; another area would be treated as the notepad.
    const bool last = area == DiffArea::LastMeas;
    switch (modelClass) {
    case 3:
    // Classes 3 and 4 share their addresses, with the measurements directly before the notepad.
    case 4:
        return last ? Span{devlink::kLastMeasTable.first, devlink::kNotepadTable.first - 1}
                    : Span{devlink::kNotepadTable.first, devlink::kNotepadTable.last};
    // In class 5 the order is reversed: the notepad comes first and ends one byte before the
    // measurements.
    case 5:
        return last ? Span{devlink::kLastMeasTable5.first, devlink::kLastMeasTable5.last}
                    : Span{devlink::kNotepadTable5.first, devlink::kLastMeasTable5.first - 1};
    default: return std::nullopt;
    }
}

// When neither snapshot passes this test, as with two of class 5, differences at the template and
// indicator addresses are left to the byte pass.
bool hasTemplateAndIndicators(int modelClass)
{
    return modelClass >= 2 && modelClass <= 4;
}

QString hex(ImageView image, int first, int last)
{
    QStringList out;
    for (int a = first; a <= last && a < first + kBytesShown; ++a)
        out << QStringLiteral("%1").arg(uint(image[std::size_t(a)]), 2, 16, QLatin1Char('0')).toUpper();
    QString text = out.join(' ');
    if (last - first + 1 > kBytesShown)
        text += QStringLiteral(" … (%1 байт)").arg(last - first + 1);
    return text;
}

QString classText(const Classification& c, ImageView image)
{
    return QStringLiteral("класс %1, %2").arg(c.modelClass).arg(ModelName(image[kTypeByte]));
}

// A row with neither text nor parameter gives an empty string, which comparePrintTemplates treats
// like a missing row.
QString printRowText(const PrintRow& row)
{
    if (row.parameter.isEmpty())
        return row.text;
    return row.text.isEmpty() ? row.parameter : row.text + QLatin1Char(' ') + row.parameter;
}

// Compares rows by position, without the alignment that compareTables does. If "X" is put before
// "A", "B", the result is row 1 changed from "A" to "X", row 2 changed from "B" to "A", and row 3
// added as "B".
void comparePrintTemplates(ImageView a, ImageView b, bool hasA, bool hasB, std::vector<Item>* items)
{
    const PrintTemplate ta = hasA ? ShowPrintTemplate(a) : PrintTemplate{};
    const PrintTemplate tb = hasB ? ShowPrintTemplate(b) : PrintTemplate{};
    // The counts are compared only when both sides have a template; otherwise one value would be a
    // default and not something read from a snapshot.
    auto number = [&](const char* what, int va, int vb) {
        if (hasA && hasB && va != vb)
            items->push_back({DiffArea::PrintTemplate, Change::Changed, QString::fromUtf8(what), QString::number(va),
                              QString::number(vb)});
    };
    number(MyConsts::sLabelCopies, ta.copies, tb.copies);
    number(MyConsts::sLabelBlankBefore, ta.blankBefore, tb.blankBefore);
    number(MyConsts::sLabelBlankAfter, ta.blankAfter, tb.blankAfter);
    const int rows = int(std::max(ta.rows.size(), tb.rows.size()));
    for (int r = 0; r < rows; ++r) {
        const QString ra = r < ta.rows.size() ? printRowText(ta.rows[r]) : QString();
        const QString rb = r < tb.rows.size() ? printRowText(tb.rows[r]) : QString();
        if (ra == rb)
            continue;
        // The two texts differ, so at most one is empty. A blank row that gets text therefore
        // counts as added, even if both templates contain that row.
        const Change change = ra.isEmpty() ? Change::Added : rb.isEmpty() ? Change::Removed : Change::Changed;
        items->push_back({DiffArea::PrintTemplate, change, QStringLiteral("строка %1").arg(r + 1), ra, rb});
    }
}

// Never returns an empty text for an unselected indicator, so CompareSnapshots can use an empty
// string to mean that the snapshot's class has no indicators.
QString indicatorText(ImageView image, int k)
{
    const int index = ShowIndicator(image, IndicatorAddress(k));
    return index >= 0 ? MyConsts::IndicatorNames()[index] : QStringLiteral("не выбран");
}

// One table row as "Заголовок значение; ..." (empty cells left out).
QStringList tableRows(ImageView image, int address, const Classification& c, const QLocale& locale)
{
    QStringList out;
    // Without a table the list is empty, and compareTables then reports the other side's rows as
    // added or removed.
    if (address < 0)
        return out;
    const std::optional<TableContents> t = ShowTable(image, address, c.modelClass, c.accessFlag, locale);
    if (!t)
        return out;
    for (const QStringList& row : t->rows) {
        QStringList cells;
        // Column 0 is left out, so rows that differ only there count as equal.
        for (int col = 1; col < row.size(); ++col) {
            if (row[col].isEmpty())
                continue;
            const QString head = col < t->header.size() ? t->header[col] : QString();
            cells << (head.isEmpty() ? row[col] : head + QLatin1Char(' ') + row[col]);
        }
        // A row whose cells are all empty still adds an empty string. This keeps the list index
        // equal to the table row, from which compareTables makes the record number.
        out << cells.join(QStringLiteral("; "));
    }
    return out;
}

// Rows of two tables aligned on their longest common sequence; a removed row followed by an
// added one at the same place is one changed row.
void compareTables(DiffArea area, const QStringList& ra, const QStringList& rb, std::vector<Item>* items)
{
    // lcs[i][j] is the length of the longest common sequence of ra from i on and rb from j on. The
    // extra last row and column stay 0 as the base, and filling from the end lets the walk below
    // go forwards. Time and memory grow with n times m.
    const int n = int(ra.size()), m = int(rb.size());
    std::vector<std::vector<int>> lcs(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1), 0));
    for (int i = n - 1; i >= 0; --i)
        for (int j = m - 1; j >= 0; --j)
            lcs[i][j] = ra[i] == rb[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    int i = 0, j = 0;
    std::vector<int> removed, added;
    // Turns the rows collected since the last equal pair into items, pairing them in order. With
    // removed {3, 4} and added {3}, record 4 is changed and record 5 is removed. Changed and added
    // records carry the second snapshot's number, removed ones the first's.
    auto flush = [&] {
        const std::size_t paired = std::min(removed.size(), added.size());
        for (std::size_t k = 0; k < paired; ++k)
            items->push_back(
                {area, Change::Changed, QStringLiteral("запись %1").arg(added[k] + 1), ra[removed[k]], rb[added[k]]});
        for (std::size_t k = paired; k < removed.size(); ++k)
            items->push_back(
                {area, Change::Removed, QStringLiteral("запись %1").arg(removed[k] + 1), ra[removed[k]], {}});
        for (std::size_t k = paired; k < added.size(); ++k)
            items->push_back({area, Change::Added, QStringLiteral("запись %1").arg(added[k] + 1), {}, rb[added[k]]});
        removed.clear();
        added.clear();
    };
    // An equal pair ends the current run of differences. Otherwise the walk steps to the side that
    // keeps the longer common sequence, and a tie goes to added. Once one list is used up, the
    // rest of the other is collected without looking at lcs.
    while (i < n || j < m) {
        if (i < n && j < m && ra[i] == rb[j]) {
            flush();
            ++i;
            ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            added.push_back(j++);
        } else {
            removed.push_back(i++);
        }
    }
    // A run that reaches the end of the lists has no equal pair after it, so it must be flushed
    // here.
    flush();
}

// Clips the range to the image, so callers may pass a span that goes beyond it.
void cover(std::vector<bool>& covered, int first, int last)
{
    for (int a = std::max(0, first); a <= last && a < int(covered.size()); ++a)
        covered[std::size_t(a)] = true;
}

// The second element is the inclusive last address of the snapshot. A class without a full
// snapshot is compared up to the end of the image.
int snapshotEnd(int modelClass)
{
    const std::vector<std::uint16_t> range = FullSnapshotRange(modelClass);
    return range.size() >= 2 ? range[1] : int(devlink::kImageSize) - 1;
}

}  // namespace

QString ModelName(std::uint8_t type)
{
    // The name is converted with its length, as a string_view need not end in NUL.
    const std::string_view name = devlink::modelNameOfType(type);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// Each decoding step remembers the item count before it starts, and covers its addresses only if
// the count has grown. Bytes are indexed without checks, so both images must have the full size.
SnapshotComparison CompareSnapshots(ImageView a, ImageView b, bool marker, const QLocale& locale)
{
    SnapshotComparison out;
    out.first = ModelClassOfImage(a);
    out.second = ModelClassOfImage(b);
    std::vector<Item>& items = out.items;
    // One flag per image address, set when an item already accounts for the byte there. Without it
    // the byte pass would report the same change a second time.
    std::vector<bool> covered(devlink::kImageSize, false);
    auto differ = [&](int first, int last) {
        return !std::equal(a.begin() + first, a.begin() + last + 1, b.begin() + first);
    };
    // An area whose decoded values show no difference is not covered: bytes that differ there
    // anyway (outside what the decoding looks at) still show as bytes.
    auto area = [&](int first, int last, std::size_t before) {
        if (items.size() > before)
            cover(covered, first, last);
    };

    if (out.first.modelClass != out.second.modelClass)
        items.push_back({DiffArea::Model, Change::Changed, QStringLiteral("класс модели"), classText(out.first, a),
                         classText(out.second, b)});

    // Taken after the model item, so that a different class alone does not cover the version
    // bytes.
    std::size_t mark = items.size();
    const QString va = VersionText(a, out.first.accessFlag, marker);
    const QString vb = VersionText(b, out.second.accessFlag, marker);
    if (va != vb)
        items.push_back({DiffArea::Version, Change::Changed, QStringLiteral("версия"), va, vb});
    area(kVersionFirst, kVersionLast, mark);
    if (a[kTypeByte] != b[kTypeByte]) {
        items.push_back({DiffArea::Type, Change::Changed, QStringLiteral("байт типа"),
                         QStringLiteral("%1 (%2)").arg(int(a[kTypeByte])).arg(ModelName(a[kTypeByte])),
                         QStringLiteral("%1 (%2)").arg(int(b[kTypeByte])).arg(ModelName(b[kTypeByte]))});
        cover(covered, kTypeByte, kTypeByte);
    }

    const bool ta = hasTemplateAndIndicators(out.first.modelClass);
    const bool tb = hasTemplateAndIndicators(out.second.modelClass);
    // A template is decoded only if its bytes differ; equal bytes give no item, even when just one
    // of the classes has a template.
    if ((ta || tb) && differ(devlink::kPrintArea.first, devlink::kPrintArea.last)) {
        mark = items.size();
        comparePrintTemplates(a, b, ta, tb, &items);
        area(devlink::kPrintArea.first, devlink::kPrintArea.last, mark);
    }
    // Indicators are compared without a look at the bytes first. Class 4 against class 5 therefore
    // lists all four as removed, even if the bytes there are equal.
    if (ta || tb) {
        mark = items.size();
        for (int k = 0; k < kIndicatorCount; ++k) {
            const QString ia = ta ? indicatorText(a, k) : QString();
            const QString ib = tb ? indicatorText(b, k) : QString();
            if (ia != ib)
                items.push_back({DiffArea::Indicator,
                                 ia.isEmpty()       ? Change::Added
                                     : ib.isEmpty() ? Change::Removed
                                                    : Change::Changed,
                                 QStringLiteral("индикатор %1").arg(k + 1), ia, ib});
        }
        area(devlink::kIndicatorArea.first, devlink::kIndicatorArea.first + devlink::kIndicatorArea.size() - 1, mark);
    }

    for (DiffArea t : {DiffArea::LastMeas, DiffArea::Notepad}) {
        const auto sa = tableSpan(t, out.first.modelClass);
        const auto sb = tableSpan(t, out.second.modelClass);
        if (!sa && !sb)
            continue;
        // Equal bytes at the same addresses need no decoding. When the spans differ, the bytes
        // cannot be compared place by place, so the rows are decoded and compared as text.
        const bool sameSpan = sa && sb && sa->first == sb->first && sa->last == sb->last;
        if (sameSpan && !differ(sa->first, sa->last))
            continue;
        auto address = [&](const Classification& c) {
            return t == DiffArea::LastMeas ? LastMeasTableAddress(c.modelClass) : NotepadTableAddress(c.modelClass);
        };
        mark = items.size();
        // Each side is decoded at its own address with its own class, so equal records match even
        // when the two layouts differ.
        compareTables(t, tableRows(a, address(out.first), out.first, locale),
                      tableRows(b, address(out.second), out.second, locale), &items);
        // Both spans are covered, because with different layouts a table's bytes on one side face
        // unrelated bytes on the other.
        if (sa)
            area(sa->first, sa->last, mark);
        if (sb)
            area(sb->first, sb->last, mark);
    }

    // The longer of the two snapshots sets the limit, so the tail that only one class includes is
    // compared too.
    const int end = std::max(snapshotEnd(out.first.modelClass), snapshotEnd(out.second.modelClass));
    for (int addr = 0; addr <= end;) {
        if (covered[std::size_t(addr)] || a[std::size_t(addr)] == b[std::size_t(addr)]) {
            ++addr;
            continue;
        }
        int last = addr;
        // The window moves on with each difference found. Differences at 100 and 104 have three
        // equal bytes between them and become one range; 100 and 105 stay two. Covered bytes count
        // as equal here, so a range may reach across a few of them.
        for (int next = addr + 1; next <= end && next <= last + kJoinGap + 1; ++next)
            if (!covered[std::size_t(next)] && a[std::size_t(next)] != b[std::size_t(next)])
                last = next;
        items.push_back(
            {DiffArea::Bytes, Change::Changed,
             addr == last ? QStringLiteral("адрес %1").arg(addr) : QStringLiteral("адреса %1..%2").arg(addr).arg(last),
             hex(a, addr, last), hex(b, addr, last)});
        addr = last + 1;
    }
    // Being stable, the sort keeps rows and addresses in ascending order within an area.
    std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.area < y.area; });
    return out;
}

QString DiffAreaTitle(DiffArea area)
{
    switch (area) {
    case DiffArea::Model: return QStringLiteral("Модель");
    case DiffArea::Version: return QStringLiteral("Версия");
    case DiffArea::Type: return QStringLiteral("Тип прибора");
    case DiffArea::PrintTemplate: return QStringLiteral("Шаблон печати");
    case DiffArea::Indicator: return QStringLiteral("Внешняя индикация");
    case DiffArea::LastMeas: return QStringLiteral("Последние измерения");
    case DiffArea::Notepad: return QStringLiteral("Блокнот");
    case DiffArea::Bytes: return QStringLiteral("Другие байты");
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new area has no title.
    return {};
}

QString DiffItemText(const DiffItem& item)
{
    switch (item.change) {
    // The values go into a single arg call, which fills the places in one pass, so a "%1" inside a
    // decoded text is not replaced.
    case DiffItem::Change::Added: return QStringLiteral("%1 добавлена: «%2»").arg(item.where, item.after);
    case DiffItem::Change::Removed: return QStringLiteral("%1 удалена: «%2»").arg(item.where, item.before);
    case DiffItem::Change::Changed: break;
    }
    // These values are numbers, names or hex bytes and go without quotation marks; decoded texts
    // get them, so that blanks and empty values can be seen.
    if (item.area == DiffArea::Bytes || item.area == DiffArea::Model || item.area == DiffArea::Type)
        return QStringLiteral("%1: %2 → %3").arg(item.where, item.before, item.after);
    return QStringLiteral("%1: «%2» → «%3»").arg(item.where, item.before, item.after);
}

QStringList ComparisonText(const SnapshotComparison& c, const QString& firstName, const QString& secondName)
{
    QStringList out;
    out << QStringLiteral("Было: %1 (класс модели %2)").arg(firstName).arg(c.first.modelClass);
    out << QStringLiteral("Стало: %1 (класс модели %2)").arg(secondName).arg(c.second.modelClass);
    if (c.first.modelClass != c.second.modelClass)
        out << QStringLiteral("Снимки разных моделей: каждый разобран по своему классу.");
    // Different classes always produce a model item, so this line cannot follow the one about
    // different models.
    if (c.identical()) {
        out << QStringLiteral("Снимки совпадают.");
        return out;
    }
    // Starts empty, so the first item prints its title. Items not grouped by area would make
    // titles repeat.
    std::optional<DiffArea> shown;
    for (const DiffItem& item : c.items) {
        if (shown != item.area) {
            out << DiffAreaTitle(item.area) + QLatin1Char(':');
            shown = item.area;
        }
        out << QStringLiteral("  ") + DiffItemText(item);
    }
    out << QStringLiteral("Различий: %1.").arg(c.items.size());
    return out;
}

}  // namespace cfg
