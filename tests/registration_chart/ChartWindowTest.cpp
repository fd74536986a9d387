// The chart window in the register: a journal with gaps and cells that are no numbers, the
// control chart, pointing at and clicking points, export and printing, the settings file, and
// rows captured from the emulated analyser reaching the chart.

#include "ChartForm.h"
#include "ClGrid.h"
#include "Emulator.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "JournalFile.h"
#include "MainForm.h"
#include "OpTarvo.h"
#include "ServeUntil.h"
#include "Tarvo2Settings.h"
#include "Tarvo2Window.h"
#include "numedit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QLineEdit>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPrinter>
#include <QPushButton>
#include <QScatterSeries>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::chart;
using namespace wintest;

namespace {

constexpr std::uint16_t kDevice = 300;
// Rows of one day: the date in the axis title, the ticks by their time.
const QString kTimeTitle = QStringLiteral("Время, 09.03.2024");
const QString kRowTitle = QStringLiteral("Номер строки (не у всех строк есть дата и время)");

// A journal row: sample, date, time and the cells of columns 5 and 6.
QStringList journalRow(const QString& sample, const QString& date, const QString& time, const QString& c5,
                       const QString& c6)
{
    QStringList r(kColumnCount);
    r[kSampleColumn] = sample;
    r[kDateColumn] = date;
    r[kTimeColumn] = time;
    r[kCalibrationColumn] = QStringLiteral("3");
    // The values are passed as text, so a row can hold an empty or unreadable cell. Columns not
    // set here stay empty.
    r[5] = c5;
    r[6] = c6;
    return r;
}

// Adds to the base fixture a way to write a journal and to read back what was drawn. The journal
// has to be written before the window is opened, since opening is what loads it.
class ChartWindowTest : public Tarvo2Window {
protected:
    void writeJournal(const std::vector<QStringList>& rows)
    {
        std::vector<QStringList> all = rows;
        // The blank row takes the last place in the grid, where new data is entered; without it
        // the last measurement would stand there.
        all.push_back(QStringList(kColumnCount));  // the entry row
        writeAll(journalPath(), FormatJournal(all));
    }

    // This overload hides the base class's open, hence the qualified call.
    void open() { Tarvo2Window::open(options()); }

    // The window opened on the journal written before (or on none), and its chart window.
    ChartForm* openWithChart()
    {
        open();
        form->actChart->trigger();
        // May be null. It is returned as it is for the caller to assert on, because ASSERT macros
        // cannot be used in a function that returns a value.
        ChartForm* c = form->ChartWindow();
        if (c)
            QCoreApplication::processEvents();
        return c;
    }

    // Values drawn for a series, in drawing order, over all its segments.
    static std::vector<double> drawnValues(ChartForm* c, const QString& name)
    {
        std::vector<double> ys;
        // A column with gaps is drawn as several line series under one name, so the values are
        // gathered by name. The type check leaves out marker series that might share it.
        for (QAbstractSeries* s : c->Chart()->series())
            if (s->name() == name && s->type() == QAbstractSeries::SeriesTypeLine)
                for (const QPointF& p : static_cast<QXYSeries*>(s)->points())
                    ys.push_back(p.y());
        return ys;
    }
};

}  // namespace

TEST_F(ChartWindowTest, JournalWithGapsAndCellsThatAreNoNumbers)
{
    const QString day = QStringLiteral("09.03.2024");
    writeJournal(
        {journalRow("Пиво", day, "10:00:00", "1,00", "10,00"), journalRow("Пиво", day, "10:05:00", "", "11,00"),
         journalRow("Пиво", day, "10:10:00", "ошибка", "12,00"), journalRow("Квас", day, "10:15:00", "4,00", "13,00"),
         journalRow("Квас", day, "10:20:00", "5,00", "14,00"), journalRow("Квас", day, "10:25:00", "-6,00", "15,00")});
    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(form->actChart->text(), QStringLiteral("График…"));
    ChartSettings s = chart->Settings();
    EXPECT_EQ(s.columns, (std::vector<int>{5}));  // the first value column shown
    s.columns = {5, 6};
    chart->SetSettings(s);

    EXPECT_EQ(chart->XAxisTitle(), kTimeTitle);
    auto* time = qobject_cast<QDateTimeAxis*>(chart->Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->format(), QStringLiteral("HH:mm")) << "25 minutes: the ticks some minutes apart";
    EXPECT_EQ(chart->DisplayedPointCount(0), 4);
    EXPECT_EQ(chart->DisplayedSegmentCount(0), 2);
    EXPECT_EQ(chart->DisplayedPointCount(1), 6);
    EXPECT_EQ(chart->DisplayedSegmentCount(1), 1);
    // The series carry the columns' captions; the gaps are no zeros.
    EXPECT_EQ(drawnValues(chart, QStringLiteral("Темпер.,°С")), (std::vector<double>{1, 4, 5, -6}));
    EXPECT_EQ(drawnValues(chart, QStringLiteral("Спирт,%")), (std::vector<double>{10, 11, 12, 13, 14, 15}));
    // As the journal writes the column: two decimals, the decimal comma.
    EXPECT_TRUE(chart->StatsText().contains(QStringLiteral("Темпер.,°С: точек 4, среднее 1,00, СКО 4,97, мин. -6,00, макс. 5,00")))
        << chart->StatsText().toStdString();

    // A row without its time puts every row on its number, and the axis says so.
    form->MainGrid->SetCells(kTimeColumn, 2, QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->XAxisTitle(), kRowTitle);
    EXPECT_EQ(chart->DisplayedPointCount(0), 4);
    EXPECT_EQ(chart->DisplayedPointCount(1), 6);
}

TEST_F(ChartWindowTest, PointingAtAPointTellsItsRowAndClickingSelectsIt)
{
    const QString day = QStringLiteral("09.03.2024");
    writeJournal({journalRow("Пиво", day, "10:00:00", "1,00", ""), journalRow("Квас", day, "10:30:00", "4,00", ""),
                  journalRow("Морс", day, "11:00:00", "2,00", "")});
    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    chart->resize(800, 500);
    // Lets the new size reach the layout; the pixel position computed below would otherwise belong
    // to the old one.
    QCoreApplication::processEvents();

    const double x = double(QDateTime(QDate(2024, 3, 9), QTime(10, 30)).toMSecsSinceEpoch());
    // One minute to the right of the 10:30 point and 0.1 below it; the neighbours are half an hour
    // away, so row 2 has to win. Rows are counted as in the grid, where row 0 holds the headers.
    const auto p = chart->PointAt(0, QPointF(x + 60000, 3.9));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->row, 2);
    EXPECT_EQ(chart->PointText(0, *p),
              QStringLiteral("Строка 2\nПроба: Квас\nВремя: 09.03.2024 10:30:00\nТемпер.,°С: 4,00"));

    // A click on the drawn point selects its row in the grid.
    QLineSeries* line = nullptr;
    for (QAbstractSeries* s : chart->Chart()->series())
        if (s->type() == QAbstractSeries::SeriesTypeLine && static_cast<QXYSeries*>(s)->count() > 0)
            line = static_cast<QLineSeries*>(s);
    ASSERT_NE(line, nullptr);
    // Moves the selection away first, so that finding row 2 selected afterwards can only come from
    // the click.
    form->MainGrid->SetCurrentCell(1, 1);
    // The point goes from axis values to the chart item, then to the scene, then to view pixels.
    // The series is passed because it decides which axes the values are measured on. The click is
    // sent to the viewport, the widget that receives a graphics view's mouse events.
    const QPointF inChart = chart->Chart()->mapToPosition(QPointF(x, 4.0), line);
    auto* view = static_cast<QGraphicsView*>(chart->View());
    const QPoint at = view->mapFromScene(chart->Chart()->mapToScene(inChart));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->MainGrid->Row(), 2);
    EXPECT_EQ(form->MainGrid->Col(), 5);
}

TEST_F(ChartWindowTest, ControlChartOfASample)
{
    const QString day = QStringLiteral("09.03.2024");
    const char* control[] = {"10,00", "10,20", "9,80", "10,10", "9,90", "10,00", "11,00"};
    std::vector<QStringList> rows;
    for (int i = 0; i < 7; ++i) {
        rows.push_back(journalRow(i % 2 ? "Контроль" : "контроль-б", day,
                                  QStringLiteral("10:%1:00").arg(i * 2, 2, 10, QLatin1Char('0')), "20,00", control[i]));
        rows.push_back(journalRow("Пиво", day, QStringLiteral("10:%1:00").arg(i * 2 + 1, 2, 10, QLatin1Char('0')),
                                  "20,00", "4,00"));
    }
    writeJournal(rows);
    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    ChartSettings s = chart->Settings();
    s.mode = ChartMode::Control;
    s.controlColumn = 6;
    s.sample = QStringLiteral("КОНТРОЛЬ");
    s.match = SampleMatch::Prefix;
    s.basisCount = 5;
    chart->SetSettings(s);
    EXPECT_EQ(chart->cbMode->currentIndex(), 1);
    EXPECT_EQ(chart->DisplayedPointCount(0), 7);
    const ControlAnalysis& a = chart->Control();
    ASSERT_TRUE(a.hasLimits);
    EXPECT_NEAR(a.basis.mean, 10.0, 1e-9);
    EXPECT_EQ(a.beyond3, (std::vector<bool>{false, false, false, false, false, false, true}));
    int marked = -1;
    for (QAbstractSeries* series : chart->Chart()->series())
        if (series->name() == QStringLiteral("За пределами ±3σ"))
            marked = int(static_cast<QXYSeries*>(series)->count());
    EXPECT_EQ(marked, 1);
    // The value axis in the journal's decimal comma, at round ticks.
    auto* y = qobject_cast<QValueAxis*>(chart->Chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(chart->Chart()->localizeNumbers());
    EXPECT_EQ(chart->Chart()->locale().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(y->tickType(), QValueAxis::TicksDynamic);
    EXPECT_NEAR(std::remainder(y->tickAnchor(), y->tickInterval()), 0.0, 1e-9);
    EXPECT_TRUE(chart->StatsText().startsWith(
        QStringLiteral("Спирт,%: точек 7, среднее 10,14, СКО 0,40, мин. 9,80, макс. 11,00")))
        << chart->StatsText().toStdString();
    EXPECT_TRUE(chart->StatsText().contains(
        QStringLiteral("Границы по 5 точкам: ±2σ от 9,68 до 10,32, ±3σ от 9,53 до 10,47")))
        << chart->StatsText().toStdString();

    // Exact names only: "Контроль" alone.
    s.match = SampleMatch::Exact;
    s.sample = QStringLiteral("Контроль");
    chart->SetSettings(s);
    EXPECT_EQ(chart->DisplayedPointCount(0), 3);
}

TEST_F(ChartWindowTest, SavedAsPngSvgPdfAndPrintedOnTheJournalsPrinter)
{
    writeJournal({journalRow("Пиво", "09.03.2024", "10:00:00", "1,00", ""),
                  journalRow("Пиво", "09.03.2024", "10:05:00", "2,00", "")});
    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    struct Case {
        const char* name;
        QByteArray start;
    };
    // The extension selects the format, and the first bytes of each file show that it was really
    // written in that format.
    const Case cases[] = {{"chart.png", "\x89PNG"}, {"chart.svg", "<?xml"}, {"chart.pdf", "%PDF"}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // One name is queued for each click, so the click after the loop finds the queue empty,
        // which counts as cancelling.
        dialogs.chartNames.push_back(path);
        chart->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        EXPECT_TRUE(readAll(path).startsWith(c.start)) << c.name;
    }
    EXPECT_TRUE(readAll(dir.filePath("chart.svg")).contains("<svg"));
    // The statistics go with the chart.
    ASSERT_TRUE(chart->StatsText().contains(QStringLiteral("точек 2"))) << chart->StatsText().toStdString();
    EXPECT_TRUE(readAll(dir.filePath("chart.svg")).contains(QStringLiteral("точек 2").toUtf8()));
    // The picture has to be taller than the view on screen, since it carries the statistics as
    // well as the chart.
    EXPECT_GT(QImage(dir.filePath("chart.png")).height(), chart->View()->height());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // Cancelled: nothing is written.
    chart->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // A folder that is not there.
    EXPECT_FALSE(chart->SaveImage(dir.filePath("missing/chart.png")));
    // Asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Не удалось сохранить график в файл")));

    auto* print = chart->findChild<QPushButton*>(QStringLiteral("btnPrint"));
    print->click();
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_EQ(dialogs.errors[1], QStringLiteral("Принтер по умолчанию не выбран. График не напечатан."));
    // Until this path is set there is no default printer, which is why the first click gave an
    // error. Now the same button prints into this PDF.
    pdfPath = dir.filePath("printed.pdf");
    print->click();
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(readAll(pdfPath).startsWith("%PDF"));

    // A full disk while a picture is saved over an earlier one: the earlier one stays whole.
    for (const char* name : {"chart.png", "chart.pdf"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QByteArray before = readAll(path);
        // Makes sure there is a real earlier picture to lose, and that half its size is a usable
        // limit.
        ASSERT_GT(before.size(), 100) << name;
        {
            // Half the earlier file's size makes the new picture run out of room midway. The inner
            // block confines the limit to this one save.
            FileSizeLimit limit(rlim_t(before.size() / 2));
            EXPECT_FALSE(chart->SaveImage(path)) << name;
        }
        EXPECT_EQ(readAll(path), before) << name;
        EXPECT_TRUE(dialogs.errors.last().startsWith(QStringLiteral("Не удалось сохранить график в файл\n") + path));
    }
}

TEST_F(ChartWindowTest, SettingsFileUntouchedUntilTheChartIsUsed)
{
    open();
    form->MainGrid->AppendRow(journalRow("Пиво", "09.03.2024", "10:00:00", "1,00", ""));
    ASSERT_TRUE(form->close());
    // The chart was never opened in this run, so the file must match the defaults byte for byte,
    // with no chart section added.
    EXPECT_EQ(readAll(settingsFile()), DefaultSettingsBytes());

    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    chart->cbMode->setCurrentIndex(1);
    chart->edSample->setText(QStringLiteral("Контроль"));
    // The window closes right after the sample is entered, with no wait for a typing pause, so
    // closing has to store the pending text itself.
    ASSERT_TRUE(form->close());
    EXPECT_FALSE(chart->isVisible());  // it goes with the journal's window
    const QByteArray out = readAll(settingsFile());
    ASSERT_TRUE(out.startsWith(DefaultSettingsBytes()));
    // Column 5, the first value column shown, and a basis of 20 are defaults; only the mode and
    // the sample were changed. The whole section is written all the same, after an empty line, in
    // the file's own encoding and line ends.
    EXPECT_EQ(out.mid(DefaultSettingsBytes().size()),
              cp1251(QStringLiteral("\r\n[Chart]\r\nColumns=5\r\nMode=1\r\nControlColumn=5\r\nSample=Контроль\r\n"
                                    "Match=0\r\nBasis=20\r\n")));

    // The next run's chart starts with those choices.
    chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->cbMode->currentIndex(), 1);
    EXPECT_EQ(chart->edSample->text(), QStringLiteral("Контроль"));
}

TEST_F(ChartWindowTest, CapturedRowsFromTheAnalyserReachTheChart)
{
    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->DisplayedPointCount(0), 0);

    // The emulator has to be running with its record set before the connection is made and capture
    // starts.
    startEmulator(emulatorOptions(kDevice));
    emulator->setTarvoRecord(makeRecord(0x1, 0x0800, {{0, 12.5}}));
    connectTo(kDevice);
    form->actOpr->trigger();

    ASSERT_TRUE(serveUntil([&] { return chart->DisplayedPointCount(0) == 1; }));
    EXPECT_EQ(chart->Series().Values(0), (std::vector<double>{12.5}));
    EXPECT_EQ(chart->XAxisTitle(), kTimeTitle);
    // Kept only to be compared by address later; it is not dereferenced.
    QAbstractSeries* first = chart->Chart()->series().value(0);

    // The next measurement once the pause is over: added to the line that is there. Only after
    // the first was acknowledged, or the acknowledgement would take the new one for it.
    ASSERT_TRUE(serveUntil([&] { return emulator->acknowledgedMeasurements().size() == 1; }));
    emulator->setTarvoRecord(makeRecord(0x1, 0x0800, {{0, 13.25}}));
    // The test clock moves only when told to, so without this step the pause would never end and
    // the wait below would fail.
    clock.mono += std::chrono::minutes(3);
    ASSERT_TRUE(serveUntil([&] { return chart->DisplayedPointCount(0) == 2; }));
    EXPECT_EQ(chart->Series().Values(0), (std::vector<double>{12.5, 13.25}));
    // The same series object shows that the new point was appended to the existing line, not drawn
    // by building the chart again.
    EXPECT_EQ(chart->Chart()->series().value(0), first);
    // The header row, two measurements and the entry row.
    EXPECT_EQ(form->MainGrid->RowCount(), 4);
    form->actOpr->trigger();
    // Capture stops in the background, so the test waits for it before replacing the journal; a
    // late row could otherwise land in the new one.
    ASSERT_TRUE(serveUntil([&] { return !form->OpTarvo1->Running(); }));

    // A new journal empties the chart.
    form->actNew->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->DisplayedPointCount(0), 0);
}

// A 1280-pixel lab screen: the window can be that narrow with every control in view, the
// sample field shows a sample's name whole, and typing it builds the chart once.
TEST_F(ChartWindowTest, FitsA1280PixelScreenWithEveryControlInView)
{
    writeJournal({journalRow("Контроль", "09.03.2024", "10:00:00", "1,00", "2,00"),
                  journalRow("Контроль", "09.03.2024", "10:05:00", "1,10", "2,10")});
    ChartForm* chart = openWithChart();
    ASSERT_NE(chart, nullptr);
    // Control mode is chosen before measuring, so that the controls belonging to it are on show
    // and take part in the width.
    chart->cbMode->setCurrentIndex(1);
    EXPECT_LE(chart->minimumSizeHint().width(), 1280);
    RecordProperty("minimumWidth", chart->minimumSizeHint().width());
    chart->resize(1280, 720);
    QCoreApplication::processEvents();
    EXPECT_LE(chart->width(), 1280);
    const QRect inside = chart->rect();
    int controls = 0;
    for (QWidget* w : chart->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w)
            && !qobject_cast<QAbstractSpinBox*>(w))
            continue;
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;  // the spin box's own editor
        // The same goes for parts inside a combo box: they belong to it and are not controls to be
        // counted.
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        ++controls;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->isVisible());
        // A control may sit inside nested containers, so its corner is mapped to the chart window
        // before it is compared with the window's rectangle.
        const QRect r(w->mapTo(chart, QPoint(0, 0)), w->size());
        // Records each control's place and size in the test report. A control without an object
        // name gets a numbered key, since a property needs one.
        RecordProperty(w->objectName().isEmpty() ? std::string("control") + std::to_string(controls)
                                                 : w->objectName().toStdString(),
                       QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
        EXPECT_TRUE(inside.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    // Keeps the loop from passing merely because it found too few controls to check.
    EXPECT_GE(controls, 9);  // Показатели, mode, sample, match, column, basis, reset, save, print
    const QString name = QStringLiteral("Контроль-12");
    EXPECT_GE(chart->edSample->contentsRect().width(), chart->edSample->fontMetrics().horizontalAdvance(name));

    // Typing a name key by key builds the chart once, when typing pauses.
    const QByteArray settingsBefore = readAll(settingsFile());
    const QString titleBefore = chart->Chart()->title();
    chart->edSample->clear();
    for (const QChar c : name)
        chart->edSample->insert(QString(c));  // as typed, one character at a time
    // No events have been processed since the first key, so a timer had no chance to fire; a
    // changed title here would mean that a keystroke rebuilt the chart directly.
    EXPECT_EQ(chart->Chart()->title(), titleBefore) << "not rebuilt while typing";
    EXPECT_EQ(readAll(settingsFile()), settingsBefore) << "not written while typing";
    // Waiting here runs the event loop, which lets the typing pause end and the name reach the
    // settings, the title and the file.
    ASSERT_TRUE(serveUntil([&] { return chart->Settings().sample == name; }));
    EXPECT_TRUE(chart->Chart()->title().contains(name));
    EXPECT_NE(readAll(settingsFile()), settingsBefore);
}
