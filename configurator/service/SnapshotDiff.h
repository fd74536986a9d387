#pragma once
// Two memory snapshots compared in the user's terms: version and type, the print template line
// by line, each external indicator, the rows of the measurement and notepad tables by their
// decoded values, and whatever else differs as address ranges with their bytes. Each snapshot
// is decoded with its own model class.

#include "DeviceValueText.h"
#include "ImageArea.h"
#include "ModelClass.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

namespace cfg {

enum class DiffArea { Model, Version, Type, PrintTemplate, Indicator, LastMeas, Notepad, Bytes };

struct DiffItem {
    enum class Change { Changed, Added, Removed };
    DiffArea area = DiffArea::Bytes;
    Change change = Change::Changed;
    QString where;   // "строка 3", "индикатор 2", "запись 12", "адреса 3000..3003"
    QString before;  // the first snapshot's value (empty when added)
    QString after;   // the second snapshot's value (empty when removed)
    bool operator==(const DiffItem&) const = default;
};

struct SnapshotComparison {
    Classification first;
    Classification second;
    std::vector<DiffItem> items;  // by area in the order of DiffArea, then by position
    bool identical() const { return items.empty(); }
};

// Both images hold devlink::kImageSize bytes. `markerFilePresent` selects the version text's form.
// Table values are written with the locale's decimal separator.
SnapshotComparison CompareSnapshots(ImageView first, ImageView second, bool markerFilePresent = false,
                                    const QLocale& locale = ardvik::RussianLocale());

// The area's title as the comparison shows it ("Шаблон печати", ...).
QString DiffAreaTitle(DiffArea area);
// One item as a line: "строка 3: «Жир» → «Белок»", "запись 5 добавлена: «...»".
QString DiffItemText(const DiffItem& item);
// The comparison as text lines: a title line per area, then its items; "Снимки совпадают." when
// there is nothing. The same text that the command-line program prints.
QStringList ComparisonText(const SnapshotComparison& comparison, const QString& firstName, const QString& secondName);

// The analyser's model name by its type byte, from devlink::kDeviceTypes ("Мовена-48");
// "неизвестная модель" for others.
QString ModelName(std::uint8_t type);

}  // namespace cfg
