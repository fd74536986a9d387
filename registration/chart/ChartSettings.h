#pragma once
// The chart's choices in the settings file, in a section of their own that is written only
// once the chart has been used; the other sections are never touched by it.

#include "ControlChart.h"

#include <QString>

#include <array>
#include <vector>

class TIniPlus;

namespace tarvo::chart {

inline const QString kChartSection = QStringLiteral("Chart");

enum class ChartMode { Values, Control };

inline constexpr int kDefaultBasisCount = 20;

struct ChartSettings {
    std::vector<int> columns;  // value columns plotted in the Values mode, in column order
    ChartMode mode = ChartMode::Values;
    int controlColumn = 0;  // the column of the control chart
    QString sample;         // the control sample's name, or the start of it
    SampleMatch match = SampleMatch::Exact;
    // The limits come from the first N matching rows (0: from all). A baseline of the first
    // points, as a laboratory sets its limits, unless chosen otherwise.
    int basisCount = kDefaultBasisCount;
    bool operator==(const ChartSettings&) const = default;
};

// The settings as stored, else the defaults: the first value column shown in the grid
// (`shown` per grid column), both as the plotted and as the control column. Columns that are
// not value columns are dropped.
ChartSettings ReadChartSettings(const TIniPlus& ini, const std::array<bool, 32>& shown);
// False when a value could not be written (a sample name the file's code page lacks).
bool WriteChartSettings(TIniPlus& ini, const ChartSettings& s);

}  // namespace tarvo::chart
