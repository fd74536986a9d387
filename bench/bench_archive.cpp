// The measurement archive: keeping one captured row durably; a sample-prefix search over a year
// among 1,000,000 rows (and the first page of 200 rows the archive window shows); importing a
// 100,000-row journal; pushing 100,000 waiting rows to a local PostgreSQL started here (skipped
// without the server binaries).
//
// bench_archive [--smoke] [--repeats N] [--rows N] [--import N] [--push N]

#include "BenchCommon.h"

#include "../tests/archive/ArchiveTestSupport.h"
#include "../tests/archive/PgServer.h"
#include "LabServer.h"
#include "StationArchive.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Returns the number after the first argument equal to name, or fallback when there is none. The
// value goes through atoi with no range check, so text that is not a number gives 0.
int intArg(const bench::Args& a, const char* name, int fallback)
{
    // Stopping one short of the end keeps a.rest[i + 1] valid, so a name given last, without a
    // value, yields the fallback. Adding to i, rather than subtracting from size(), also holds for
    // an empty rest.
    for (std::size_t i = 0; i + 1 < a.rest.size(); ++i)
        if (a.rest[i] == name)
            return std::atoi(a.rest[i + 1].c_str());
    return fallback;
}

// Rows of many samples over two years, a minute apart, in chunks so memory stays small.
void fill(archive::StationArchive& store, int count)
{
    // At one row a minute, 1,000,000 rows reach into November 2026, and the first 525,600 of them
    // fall in 2025.
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    const QStringList captions = archivetest::Captions();
    const QStringList kinds = {QStringLiteral("Пиво"), QStringLiteral("Сусло"), QStringLiteral("Квас"), QStringLiteral("Вода"),
                               QStringLiteral("Контроль")};
    std::vector<archive::ArchiveRow> chunk;
    for (int i = 0; i < count; ++i) {
        const QDateTime at = start.addSecs(qint64(i) * 60);
        // 5 and 997 share no factor, so 4,985 different names pass before one repeats. Row 4000 is
        // the first "Пиво 12": 4000 % 5 is 0 and 4000 % 997 is 12.
        const QString sample = QStringLiteral("%1 %2").arg(kinds[i % kinds.size()]).arg(i % 997);
        chunk.push_back(archive::RowFromCells(archivetest::Cells(sample, at, QStringLiteral("%1,%2").arg(i % 10).arg(i % 100)),
                                              captions, QStringLiteral("Линия 1"), QStringLiteral("h"), QStringLiteral("j")));
        // The second condition flushes the last, shorter chunk: 45,000 rows go in as 20,000,
        // 20,000 and 5,000. A count of 0 inserts nothing.
        if (chunk.size() == 20000 || i + 1 == count) {
            int added = 0;
            QString error;
            if (!store.InsertAll(chunk, &added, &error)) {
                std::fprintf(stderr, "fill: %s\n", qPrintable(error));
                std::exit(1);
            }
            chunk.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Args args = bench::parseArgs(argc, argv, 5);
    // --smoke only lowers the defaults; a --rows, --import or --push given beside it still wins.
    const int rows = intArg(args, "--rows", args.smoke ? 2000 : 1000000);
    const int importRows = intArg(args, "--import", args.smoke ? 1000 : 100000);
    const int pushRows = intArg(args, "--push", args.smoke ? 1000 : 100000);
    // Declared before the stores, so it is destroyed after them and the folder goes only once
    // their destructors have run. Each section has its own database file here, so its figures do
    // not depend on another's rows.
    QTemporaryDir dir;

    // One captured row, durably (WAL, synchronous=FULL, one transaction).
    {
        archive::StationArchive store(dir.filePath(QStringLiteral("one.sqlite")));
        QString error;
        // The comma expression prints the message, then makes 1 the exit code.
        if (!store.Open(&error))
            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
        std::vector<double> t;
        const auto all = archivetest::Rows(QStringLiteral("Линия 1"), args.smoke ? 5 : 200);
        for (const auto& r : all) {
            // Each insert is timed singly, so one slow commit shows in the worst figure instead of
            // being averaged away.
            const auto t0 = bench::Clock::now();
            bool added = false;
            store.Insert(r, &added, &error);
            t.push_back(bench::secondsSince(t0) * 1000);
        }
        // Needed for t.back() below to be the largest time; median sorts its own copy.
        std::sort(t.begin(), t.end());
        bench::reportLimit("keep one captured row (median)", bench::median(t), "ms", 10);
        bench::reportLimit("keep one captured row (worst)", t.back(), "ms", 50);
    }

    // The search among many rows.
    {
        archive::StationArchive store(dir.filePath(QStringLiteral("big.sqlite")));
        QString error;
        store.Open(&error);
        const auto t0 = bench::Clock::now();
        fill(store, rows);
        std::printf("filled %d rows in %.1f s\n", rows, bench::secondsSince(t0));
        // The text is lower-case while fill writes "Пиво", so a match has to ignore case. As a
        // prefix it covers the numbers 12 and 120 to 129, so even the 2,000 smoke rows hold
        // matches, row 120 for one.
        archive::ArchiveFilter year{QStringLiteral("пиво 12"), false, QDate(2025, 1, 1), QDate(2025, 12, 31)};
        archive::ArchiveFilter page{QStringLiteral("пиво"), false, QDate(2025, 1, 1), QDate(2025, 12, 31), QString(), -1, 200};
        std::vector<double> tq, tp;
        std::size_t found = 0;
        for (int r = 0; r < args.repeats; ++r) {
            auto s = bench::Clock::now();
            found = store.Query(year, &error).size();
            tq.push_back(bench::secondsSince(s) * 1000);
            s = bench::Clock::now();
            store.Query(page, &error);
            tp.push_back(bench::secondsSince(s) * 1000);
        }
        char extra[64];
        std::snprintf(extra, sizeof extra, " (%zu of %d rows)", found, rows);
        bench::reportLimit("prefix search over a year", bench::median(tq), "ms", 50, extra);
        bench::reportLimit("first page of 200 rows", bench::median(tp), "ms", 300);
    }

    // Import of a journal.
    {
        const QString journal = dir.filePath(QStringLiteral("journal.txt"));
        std::vector<QStringList> cells;
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < importRows; ++i)
            cells.push_back(archivetest::Cells(QStringLiteral("Проба %1").arg(i % 300), start.addSecs(qint64(i) * 60),
                                               QStringLiteral("%1,%2").arg(i % 10).arg(i % 100)));
        archivetest::WriteJournal(journal, cells);
        std::vector<double> t;
        // At most three imports, however large --repeats is. Each goes into a new file, opened
        // before the clock starts, so no run meets rows of an earlier one.
        for (int r = 0; r < std::min(args.repeats, 3); ++r) {
            archive::StationArchive store(dir.filePath(QStringLiteral("import%1.sqlite").arg(r)));
            QString error;
            store.Open(&error);
            archive::ImportResult result;
            const auto s = bench::Clock::now();
            if (!store.ImportJournal(journal, archivetest::Captions(), QStringLiteral("Линия 1"), QStringLiteral("h"), &result,
                                     &error))
                return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
            t.push_back(bench::secondsSince(s));
        }
        char extra[64];
        std::snprintf(extra, sizeof extra, " (%d rows)", importRows);
        bench::reportLimit("import a journal", bench::median(t), "s", 10, extra);
    }

    // Push to a local PostgreSQL.
    if (archivetest::PgServer::BinDir().isEmpty()) {
        // Absent server binaries count as a skip, not a failure, hence exit code 0.
        std::printf("push: PostgreSQL server binaries not installed, skipped\n");
        return 0;
    }
    archivetest::PgServer server;
    // The || chain stops at the first step that fails. The role comes before the database because
    // OWNER lab needs it to exist.
    if (!server.Init() || !server.Start()
        || !server.Admin({QStringLiteral("CREATE ROLE lab LOGIN PASSWORD 'lab-secret'"),
                          QStringLiteral("CREATE DATABASE bench OWNER lab")})) {
        std::fprintf(stderr, "push: server not started: %s\n", qPrintable(server.Log()));
        return 1;
    }
    // Must match the password of the role created above and be set before the push connects.
    qputenv("PGPASSWORD", "lab-secret");
    archive::StationArchive store(dir.filePath(QStringLiteral("push.sqlite")));
    QString error;
    store.Open(&error);
    fill(store, pushRows);
    archive::LabServer lab({QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("bench"), QStringLiteral("lab"), QString()});
    int sent = 0;
    // Filling the store stays outside this time. The push is measured once, whatever --repeats
    // says.
    const auto s = bench::Clock::now();
    if (!archive::PushOutbox(store, lab, &sent, &error))
        return std::fprintf(stderr, "push: %s\n", qPrintable(error)), 1;
    char extra[64];
    std::snprintf(extra, sizeof extra, " (%d rows)", sent);
    bench::reportLimit("push waiting rows", bench::secondsSince(s), "s", 20, extra);
    return 0;
}
