// The configurator's last-measurements table: ShowTable on the largest table any emulated
// analyser holds, and the same table put into a grid the way the main window shows it.
//
// bench_table [--smoke] [--repeats N]

#include "BenchCommon.h"

#include "ClGrid.h"
#include "Emulator.h"
#include "ModelClass.h"
#include "RingTable.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// Generates a memory image for each known analyser type, keeps the one whose decoded table has the
// most cells, and times that table in two loops. The first loop measures decoding alone, the
// second a decode followed by filling and painting a grid. A Candidate ties the image to the
// class, address and size found for it, so both loops decode the same input and can check their
// row counts against it.
struct Candidate {
    int type = -1;
    cfg::Classification cls;
    QByteArray image;
    int address = -1;
    int rows = 0;
    int columns = 0;
};

// Hands on the array's own pointer and size, so the array must stay alive and unchanged while that
// pointer is in use.
cfg::ImageView view(const QByteArray& image)
{
    return {reinterpret_cast<const std::uint8_t*>(image.constData()), std::size_t(image.size())};
}

// The analyser type whose generated memory holds the last-measurements table of most cells.
Candidate largestTable()
{
    Candidate best;
    for (int type = 0; type <= 255; ++type) {
        if (!emu::isKnownType(type))
            continue;
        Candidate c;
        c.type = type;
        c.image = emu::generateMemoryImage(std::uint8_t(type));
        c.cls = cfg::ModelClassOfImage(view(c.image));
        c.address = cfg::LastMeasTableAddress(c.cls.modelClass);
        if (c.address < 0)
            continue;
        const auto t = cfg::ShowTable(view(c.image), c.address, c.cls.modelClass, c.cls.accessFlag, QLocale());
        if (!t)
            continue;
        c.rows = t->rowCount();
        c.columns = t->columnCount;
        // 10 x 8 = 80 cells beat 20 x 3 = 60. A tie keeps the lower type number, and a table
        // without cells cannot win, so type stays -1 if nothing qualifies.
        if (c.rows * c.columns > best.rows * best.columns)
            best = c;
    }
    return best;
}

double msSince(const QElapsedTimer& t)
{
    // Dividing nanoseconds keeps the fractions of a millisecond.
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin on construction. A value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Args args = bench::parseArgs(argc, argv, 9);
    if (!args.rest.empty()) {
        std::fprintf(stderr, "usage: bench_table [--smoke] [--repeats N]\n");
        return 1;
    }

    const Candidate c = largestTable();
    if (c.type < 0) {
        std::fprintf(stderr, "bench_table: no emulated analyser has a last-measurements table\n");
        return 1;
    }
    const cfg::ImageView image = view(c.image);
    std::printf("  largest table: type %d (class %d%s), %d rows x %d columns at %d\n", c.type, c.cls.modelClass,
                c.cls.accessFlag ? ", access flag" : "", c.rows, c.columns, c.address);

    // The decoding alone.
    std::vector<double> decode;
    for (int r = 0; r < args.repeats; ++r) {
        QElapsedTimer t;
        t.start();
        const auto table = cfg::ShowTable(image, c.address, c.cls.modelClass, c.cls.accessFlag, QLocale());
        decode.push_back(msSince(t));
        if (!table || table->rowCount() != c.rows)
            return 1;
    }

    // As the window does it: clear the grid, hide it, decode, fill it in bulk, show it and let
    // it lay out and paint.
    TColorStringGrid grid;
    // The first show happens outside the timed loop.
    grid.resize(900, 600);
    grid.show();
    QApplication::processEvents();
    std::vector<double> shown;
    for (int r = 0; r < args.repeats; ++r) {
        QElapsedTimer t;
        t.start();
        // Spares row 0 and column 0; a grid of 20 rows and 8 columns gives {1, 1, 7, 19}.
        if (grid.ColCount() > 1 && grid.RowCount() > 1)
            grid.ClearCells({1, 1, grid.ColCount() - 1, grid.RowCount() - 1});
        grid.hide();
        const auto table = cfg::ShowTable(image, c.address, c.cls.modelClass, c.cls.accessFlag, QLocale());
        if (!table)
            return 1;
        std::vector<QStringList> rows(table->rows.cbegin(), table->rows.cend());
        grid.SetColCount(table->columnCount);
        grid.SetRowCells(0, table->header);
        grid.SetRows(1, std::move(rows));
        grid.show();
        QApplication::processEvents();
        // repaint() paints at once, so the painting falls inside the measured time.
        grid.repaint();
        shown.push_back(msSince(t));
        if (grid.RowCount() != c.rows)
            return 1;
    }

    char extra[96];
    std::snprintf(extra, sizeof extra, "  [%d x %d cells, median of %d]", c.rows, c.columns, args.repeats);
    bench::reportLimit("ShowTable, largest last-meas. table", bench::median(decode), "ms", 50, extra);
    // This figure includes a decode of its own.
    bench::reportLimit("  the same into the grid, painted", bench::median(shown), "ms", 50, extra);
    return 0;
}
