// The chart saved by a build without Qt SVG (the Windows build, for now): PNG and PDF are
// written, a name ending in .svg is refused with its reason and leaves no file.

#include "ChartForm.h"
#include "ClGrid.h"
#include "Dialogs.h"
#include "FileBytes.h"
#include "JournalFile.h"
#include "DeviceValueText.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::chart;

// One chart over an in-memory grid is saved under three names that differ only in extension. The
// same dialogs object gathers the errors of all three saves, so the order of the checks matters.
TEST(ChartExportWithoutSvg, PngAndPdfAreWrittenSvgIsRefusedWithItsReason)
{
    TColorStringGrid grid;
    grid.SetColCount(kColumnCount);
    grid.SetRowCount(1);
    for (const char* value : {"1,00", "2,00"}) {
        QStringList row(kColumnCount);
        row[kSampleColumn] = QStringLiteral("Пиво");
        row[kDateColumn] = QStringLiteral("09.03.2024");
        row[kTimeColumn] = QStringLiteral("10:00:00");
        row[kCalibrationColumn] = QStringLiteral("3");
        // Column 5 is the first value column; the decimal comma suits the Russian locale set
        // below, so the rows give 1.0 and 2.0 at the same moment.
        row[5] = QString::fromLatin1(value);
        grid.AppendRow(row);
    }
    TUnattendedDialogs dialogs;
    ChartFormOptions options;
    // The options hold bare pointers, so the grid and dialogs are declared before the chart and
    // outlive it.
    options.grid = &grid;
    options.locale = ardvik::RussianLocale();
    options.dialogs = &dialogs;
    options.journalName = [] { return QStringLiteral("Журнал.txt"); };
    options.shownColumns = [] {
        std::array<bool, 32> shown{};
        shown.fill(true);
        return shown;
    };
    ChartForm chart(std::move(options));
    chart.show();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(chart.SaveImage(dir.filePath("chart.png")));
    EXPECT_TRUE(readAll(dir.filePath("chart.png")).startsWith("\x89PNG"));
    EXPECT_TRUE(chart.SaveImage(dir.filePath("chart.pdf")));
    EXPECT_TRUE(readAll(dir.filePath("chart.pdf")).startsWith("%PDF"));
    // Checked before the SVG attempt, so that the single error counted below can only be the
    // refusal.
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();

    EXPECT_FALSE(chart.SaveImage(dir.filePath("chart.svg")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("chart.svg")));
    // Must stop the test on failure, since the next line indexes the first error.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("Формат SVG в этой сборке программы недоступен")))
        << dialogs.errors[0].toStdString();
}
