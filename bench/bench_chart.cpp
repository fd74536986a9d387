// Tarvo2's chart window on the 100,000-row journal: the time from "График…" to the end of the
// chart's first paint; the time a captured row takes to reach the chart (grid cells written,
// the chart updated and painted); and the longest stall of the event loop, seen by a 5 ms
// timer, while the chart is open and rows keep arriving.
//
// bench_chart [--smoke] [--repeats N] [--rows N] [--captures N]

#include "BenchCommon.h"
#include "BenchTarvo2.h"

#include "ChartForm.h"
#include "ChartSettings.h"
#include "IniPlus.h"
#include "ClGrid.h"
#include "Dialogs.h"
#include "JournalFile.h"
#include "MainForm.h"
#include "MeasurementResult.h"
#include "OpTarvo.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGraphicsView>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

namespace {

const QLocale kLocale(QLocale::Russian, QLocale::Russia);
constexpr double kFirstPaintLimitMs = 300;
constexpr double kCaptureLimitMs = 5;
constexpr double kStallLimitMs = 50;
constexpr int kTickMs = 5;

[[noreturn]] void fatal(const QString& text)
{
    std::fprintf(stderr, "bench_chart: %s\n", qPrintable(text));
    std::exit(1);
}

// The cells a captured measurement n gives: every value shown, a drifting temperature and
// alcohol, a sample name on most rows.
std::vector<std::pair<int, QString>> resultCells(int n, const QDateTime& when)
{
    tarvo::TMeasurementResult r;
    r.ValueMask = (1u << tarvo::kResultValueCount) - 1;
    r.ResultFlags = 0x0800;
    r.Calibration = 3;
    for (int k = 0; k < tarvo::kResultValueCount; ++k)
        r.Values[std::size_t(k)] = 10.0 * (k + 1) + std::sin(n / 300.0 + k) + (n % 97) * 0.001;
    auto cells = tarvo::ResultCells(r, when, kLocale);
    if (n % 5 != 0)
        cells.emplace_back(tarvo::kSampleColumn, QStringLiteral("Проба %1").arg(n % 12));
    return cells;
}

QByteArray makeJournal(int rows)
{
    std::vector<QStringList> journal;
    journal.reserve(std::size_t(rows) + 1);
    const QDateTime start(QDate(2023, 1, 10), QTime(7, 30));
    for (int n = 1; n <= rows; ++n) {
        QStringList row(tarvo::kColumnCount);
        for (const auto& [col, text] : resultCells(n, start.addSecs(qint64(n) * 150)))
            row[col] = text;
        journal.push_back(row);
    }
    journal.push_back(QStringList(tarvo::kColumnCount));
    return tarvo::FormatJournal(journal);
}

// Notes when a widget has finished painting.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            const bool r = QObject::eventFilter(o, e);
            static_cast<QWidget*>(o)->removeEventFilter(this);
            // The paint event is handled after the filters; one more turn of the loop ends it.
            painted = true;
            return r;
        }
        return false;
    }
};

struct Window {
    QTemporaryDir dir;
    tarvo::TUnattendedDialogs dialogs;
    std::unique_ptr<tarvo::TForm1> form;

    explicit Window(const QByteArray& journal)
    {
        // Nobody is there to click: any error box ends the run.
        dialogs.onError = [](const QString& text) { fatal(text); };
        const QString program = dir.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        QFile f(QDir(program).filePath(tarvo::kDefaultJournalName));
        if (!f.open(QIODevice::WriteOnly) || f.write(journal) != journal.size())
            fatal(QStringLiteral("cannot write the journal"));
        f.close();
        tarvo::TForm1Options o;
        o.programDir = program;
        o.userConfigDir = dir.filePath(QStringLiteral("user"));
        form = bench::showTarvo2(o, &dialogs);
    }
};

// Writes a captured row into the entry row as the window does, and adds the new entry row.
void captureRow(TColorStringGrid* grid, int n)
{
    const int r = grid->RowCount() - 1;
    for (const auto& [col, text] : resultCells(n, QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(n) * 150)))
        grid->SetCells(col, r, text);
    grid->AppendRow();
    grid->SetCells(0, r + 1, QString::number(r + 1));
}

}  // namespace

int main(int argc, char** argv)
{
    const bench::Args args = bench::parseArgs(argc, argv, 5);
    int rows = args.smoke ? 2000 : 100000;
    int captures = args.smoke ? 20 : 300;
    for (std::size_t i = 0; i + 1 < args.rest.size(); ++i) {
        if (args.rest[i] == "--rows")
            rows = std::atoi(args.rest[i + 1].c_str());
        if (args.rest[i] == "--captures")
            captures = std::atoi(args.rest[i + 1].c_str());
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);

    const QByteArray journal = makeJournal(rows);
    std::printf("journal: %d rows, %lld bytes\n", rows, static_cast<long long>(journal.size()));

    std::vector<double> opens, perRow, stalls, gridOnly, parse;
    for (int rep = 0; rep < args.repeats; ++rep) {
        Window w(journal);
        if (w.form->MainGrid->RowCount() != rows + 2)
            fatal(QStringLiteral("the grid holds %1 rows").arg(w.form->MainGrid->RowCount()));

        // 0. The same captures with no chart open: what the grid alone takes.
        TColorStringGrid* grid = w.form->MainGrid;
        for (int i = 0; i < captures; ++i) {
            QElapsedTimer c;
            c.start();
            captureRow(grid, i + 1);
            QApplication::processEvents();
            QApplication::processEvents();
            gridOnly.push_back(double(c.nsecsElapsed()) / 1e6);
        }
        // The points alone: every row read into four series.
        {
            tarvo::chart::ChartSeriesModel model(kLocale);
            model.SetQuery({{5, 6, 7, 9}});
            QElapsedTimer p;
            p.start();
            model.Rebuild(grid->RowCount() - 2, [grid](int col, int row) { return grid->CellView(col, row); });
            parse.push_back(double(p.nsecsElapsed()) / 1e6);
        }

        // 1. Open to the end of the first paint, with the four columns the grid shows chosen in
        // an earlier run.
        {
            TIniPlus ini(w.form->SettingsPath());
            tarvo::chart::ChartSettings s;
            s.columns = {5, 6, 7, 9};
            s.controlColumn = 6;
            if (!tarvo::chart::WriteChartSettings(ini, s) || !ini.UpdateFile())
                fatal(QStringLiteral("cannot write the settings"));
        }
        PaintWatch watch;
        QElapsedTimer t;
        t.start();
        w.form->actChart->trigger();
        tarvo::chart::ChartForm* chart = w.form->ChartWindow();
        chart->View()->viewport()->installEventFilter(&watch);
        chart->View()->viewport()->update();
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        if (chart->Series().Columns()[0].pointCount() != rows + captures)
            fatal(QStringLiteral("the chart holds %1 points").arg(chart->Series().Columns()[0].pointCount()));

        // 2. Captured rows one by one, each until the chart has it and has painted.
        for (int i = 0; i < captures; ++i) {
            const int before = chart->DisplayedPointCount(0);
            QElapsedTimer c;
            c.start();
            captureRow(grid, rows + captures + i + 1);
            while (chart->DisplayedPointCount(0) == before)
                QApplication::processEvents();
            QApplication::processEvents();  // the repaint it asked for
            perRow.push_back(double(c.nsecsElapsed()) / 1e6);
        }

        // 3. Rows arriving every 20 ms for a while, a 5 ms timer noting how late it runs.
        double longest = 0;
        QElapsedTimer since;
        since.start();
        qint64 lastTick = 0;
        QTimer tick;
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = since.nsecsElapsed();
            if (lastTick)
                longest = std::max(longest, double(now - lastTick) / 1e6 - kTickMs);
            lastTick = now;
        });
        int n = rows + 2 * captures + 1;
        QTimer arrive;
        arrive.setInterval(20);
        QObject::connect(&arrive, &QTimer::timeout, [&] { captureRow(grid, n++); });
        tick.start();
        arrive.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < (args.smoke ? 200 : 3000))
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        tick.stop();
        arrive.stop();
        stalls.push_back(longest);
        std::printf("run %d/%d: rows read into points %.1f ms; open to first paint %.1f ms; capture median %.3f ms "
                    "(grid alone %.3f ms); longest stall %.1f ms (%d rows)\n",
                    rep + 1, args.repeats, parse.back(), opens.back(), bench::median(perRow), bench::median(gridOnly),
                    longest, n - rows - 1);
        std::fflush(stdout);
    }

    bench::reportLimit("chart open to first paint", bench::median(opens), "ms", kFirstPaintLimitMs);
    // The row's cost in the chart: the capture with the chart open less the same with none.
    bench::reportLimit("chart share of a captured row", bench::median(perRow) - bench::median(gridOnly), "ms",
                       kCaptureLimitMs);
    std::printf("captured row: %.3f ms with the chart open, %.3f ms with none\n", bench::median(perRow),
                bench::median(gridOnly));
    std::printf("slowest captured row with the chart open: %.1f ms\n", *std::max_element(perRow.begin(), perRow.end()));
    std::printf("rows read into points (four columns): %.1f ms\n", bench::median(parse));
    bench::reportLimit("chart event-loop stall", *std::max_element(stalls.begin(), stalls.end()), "ms", kStallLimitMs);
    return 0;
}
