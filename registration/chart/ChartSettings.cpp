/*
 * Reads the chart's choices from the settings file and writes them back. Reading checks the stored
 * numbers and puts a default in place of a column or count that cannot be used, so callers get
 * value columns only. Both directions share the key names below and must agree on the number that
 * stands for each mode and match.
 */
#include "ChartSettings.h"

#include "IniPlus.h"
#include "Tarvo2Settings.h"

#include <QStringList>

#include <algorithm>

namespace tarvo::chart {

namespace {

// Renaming a key leaves the values already stored under the old name unread.
const QString kKeyColumns = QStringLiteral("Columns");
const QString kKeyMode = QStringLiteral("Mode");
const QString kKeyControlColumn = QStringLiteral("ControlColumn");
const QString kKeySample = QStringLiteral("Sample");
const QString kKeyMatch = QStringLiteral("Match");
const QString kKeyBasis = QStringLiteral("Basis");

bool isValueColumn(int c)
{
    return c >= kFirstValueColumn && c < kColumnCount;
}

}  // namespace

ChartSettings ReadChartSettings(const TIniPlus& ini, const std::array<bool, 32>& shown)
{
    ChartSettings s;
    // Stays at the first value column when the grid shows none of them.
    int firstShown = kFirstValueColumn;
    for (int c = kFirstValueColumn; c < kColumnCount; ++c)
        if (shown[std::size_t(c)]) {
            firstShown = c;
            break;
        }
    const QStringList parts =
        ini.ReadString(kChartSection, kKeyColumns, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        bool ok = false;
        const int c = p.trimmed().toInt(&ok);
        // Skips text that is not a number, columns that hold no values, and repeats: "5, 3,x,5"
        // gives 3 and 5 after the sort, provided both are value columns.
        if (ok && isValueColumn(c) && std::find(s.columns.begin(), s.columns.end(), c) == s.columns.end())
            s.columns.push_back(c);
    }
    std::sort(s.columns.begin(), s.columns.end());
    // A key that is present but yields no column keeps the empty list, so a choice to plot nothing
    // survives a restart. Only a missing key brings in the default.
    if (s.columns.empty() && !ini.ValueExists(kChartSection, kKeyColumns))
        s.columns.push_back(firstShown);
    // Any number other than 1 reads as Values.
    s.mode = ini.ReadInteger(kChartSection, kKeyMode, 0) == 1 ? ChartMode::Control : ChartMode::Values;
    s.controlColumn = ini.ReadInteger(kChartSection, kKeyControlColumn, firstShown);
    if (!isValueColumn(s.controlColumn))
        s.controlColumn = firstShown;
    s.sample = ini.ReadString(kChartSection, kKeySample, QString());
    s.match = ini.ReadInteger(kChartSection, kKeyMatch, 0) == 1 ? SampleMatch::Prefix : SampleMatch::Exact;
    s.basisCount = ini.ReadInteger(kChartSection, kKeyBasis, kDefaultBasisCount);
    // Only negative counts are replaced; 0 is a valid choice, meaning all rows.
    if (s.basisCount < 0)
        s.basisCount = kDefaultBasisCount;
    return s;
}

bool WriteChartSettings(TIniPlus& ini, const ChartSettings& s)
{
    QStringList cols;
    for (int c : s.columns)
        cols << QString::number(c);
    bool ok = ini.WriteString(kChartSection, kKeyColumns, cols.join(QLatin1Char(',')));
    // The write stands before "&& ok" so that it runs even after an earlier one failed. The other
    // way round, the first failure would skip the remaining keys.
    ok = ini.WriteInteger(kChartSection, kKeyMode, s.mode == ChartMode::Control ? 1 : 0) && ok;
    ok = ini.WriteInteger(kChartSection, kKeyControlColumn, s.controlColumn) && ok;
    ok = ini.WriteString(kChartSection, kKeySample, s.sample) && ok;
    ok = ini.WriteInteger(kChartSection, kKeyMatch, s.match == SampleMatch::Prefix ? 1 : 0) && ok;
    ok = ini.WriteInteger(kChartSection, kKeyBasis, s.basisCount) && ok;
    return ok;
}

}  // namespace tarvo::chart
