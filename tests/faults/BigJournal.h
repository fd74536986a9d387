#pragma once
// A big journal, the same for the saving child and the test that checks its file.

#include "JournalFile.h"
#include "Tarvo2Settings.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace faulttest {

// rows measurement rows (Cyrillic names, date, time, calibration, 27 values) and the entry row.
inline std::vector<QStringList> bigJournal(int rows, int seed)
{
    std::vector<QStringList> out;
    out.reserve(std::size_t(rows) + 1);
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row << QString() << QStringLiteral("Проба %1-%2").arg(seed).arg(r)
            << QStringLiteral("%1.%2.2026")
                   .arg(1 + r % 28, 2, 10, QLatin1Char('0'))
                   .arg(1 + seed % 12, 2, 10, QLatin1Char('0'))
            << QStringLiteral("%1:%2:00")
                   .arg(r % 24, 2, 10, QLatin1Char('0'))
                   .arg((r + seed) % 60, 2, 10, QLatin1Char('0'))
            << QString::number(1 + (r + seed) % 9);
        for (int v = 0; v < 27; ++v)
            row << QString::number(double((r * 31 + v * 7 + seed) % 10000) / 100.0, 'f', 2);
        out.push_back(row);
    }
    QStringList entry;
    for (int i = 0; i < tarvo::kColumnCount; ++i)
        entry << QString();
    out.push_back(entry);
    return out;
}

}  // namespace faulttest
