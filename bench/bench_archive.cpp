// The measurement archive: keeping one captured row durably; a sample-prefix search over a year
// among 1,000,000 rows; the archive window's own path among them: its first page (a new window's
// worker thread, its connection and the page query), a page deep into the archive and the count,
// each against the same SQL run by the sqlite3 program in the same run, taking turns; importing a
// 100,000-row journal; archive query's searches (read and written as CSV) against the sqlite3
// program running the same statements; pushing 100,000 waiting rows over TLS to a local
// PostgreSQL started here, against COPY of the same rows by psql, taking turns; the server's
// searches on ten times those rows against psql running the same SQL (skipped without the
// server binaries).
//
// bench_archive [--smoke] [--repeats N] [--rows N] [--import N] [--push N]

#include "BenchCommon.h"

#include "../tests/archive/ArchiveTestSupport.h"
#include "../tests/archive/PgServer.h"
#include "ArchiveExport.h"
#include "ArchiveQuery.h"
#include "ArchiveSearch.h"
#include "LabServer.h"
#include "StationArchive.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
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

// The statement as the sqlite3 program takes it: each bound value written in its place.
QString Inline(const archive::SqlStatement& st)
{
    QString sql;
    qsizetype bind = 0;
    for (const QChar c : st.text) {
        if (c != u'?') {
            sql += c;
            continue;
        }
        const QVariant v = st.binds.value(bind++);
        if (v.typeId() == QMetaType::QString)
            sql += u'\'' + v.toString().replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
        else
            sql += v.toString();
    }
    return sql + u';';
}

// Every part of a plan, one after the other, as one script.
QString InlinePlan(const archive::PagePlan& plan)
{
    QString sql;
    for (const archive::SqlStatement& part : plan.parts)
        sql += Inline(part) + u' ';
    return sql;
}

// Runs the SQL in the sqlite3 program on the file, its output read and thrown away; the seconds
// from the start of the program to its end.
double RunCli(const QString& cli, const QString& db, const QString& sql)
{
    QProcess p;
    p.setProgram(cli);
    p.setArguments({db, sql});
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto t0 = bench::Clock::now();
    p.start();
    p.waitForFinished(-1);
    const double s = bench::secondsSince(t0);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return s;
}

// What the window waits for after asking the worker: its page, and its count when asked.
struct Answer {
    double page = 0;   // seconds from the request to the page in the window's thread
    double count = 0;  // seconds from the page to the count
    std::size_t rows = 0;
    qint64 found = -1;
};

Answer Ask(archive::ArchiveSearch& search, const archive::PageRequest& request, bool count,
           bench::Clock::time_point t0 = bench::Clock::now())
{
    Answer a;
    QEventLoop loop;
    bench::Clock::time_point paged;
    const auto c1 = QObject::connect(&search, &archive::ArchiveSearch::PageFound, &loop,
                                     [&](quint64, const archive::ArchivePage& page, const QString& error) {
                                         if (!error.isEmpty()) {
                                             std::fprintf(stderr, "page: %s\n", qPrintable(error));
                                             std::exit(1);
                                         }
                                         paged = bench::Clock::now();
                                         a.page = std::chrono::duration<double>(paged - t0).count();
                                         a.rows = page.rows.size();
                                         if (!count)
                                             loop.quit();
                                     });
    const auto c2 = QObject::connect(&search, &archive::ArchiveSearch::Counted, &loop, [&](quint64, qint64 n, const QString&) {
        a.count = bench::secondsSince(paged);
        a.found = n;
        loop.quit();
    });
    search.Find(request, archive::ArchiveSource::Station, count);
    loop.exec();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Args args = bench::parseArgs(argc, argv, 5);
    const int rows = intArg(args, "--rows", args.smoke ? 2000 : 1000000);
    const int importRows = intArg(args, "--import", args.smoke ? 1000 : 100000);
    const int pushRows = intArg(args, "--push", args.smoke ? 1000 : 100000);
    QTemporaryDir dir;

    // One captured row, durably (WAL, synchronous=FULL, one transaction).
    {
        archive::StationArchive store(dir.filePath(QStringLiteral("one.sqlite")));
        QString error;
        if (!store.Open(&error))
            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
        std::vector<double> t;
        const auto all = archivetest::Rows(QStringLiteral("Линия 1"), args.smoke ? 5 : 200);
        for (const auto& r : all) {
            const auto t0 = bench::Clock::now();
            bool added = false;
            store.Insert(r, &added, &error);
            t.push_back(bench::secondsSince(t0) * 1000);
        }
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
        archive::ArchiveFilter year{QStringLiteral("пиво 12"), false, QDate(2025, 1, 1), QDate(2025, 12, 31)};
        std::vector<double> tq;
        std::size_t found = 0;
        for (int r = 0; r < args.repeats; ++r) {
            auto s = bench::Clock::now();
            found = store.Query(year, &error).size();
            tq.push_back(bench::secondsSince(s) * 1000);
        }
        char extra[64];
        std::snprintf(extra, sizeof extra, " (%zu of %d rows)", found, rows);
        bench::reportLimit("prefix search over a year", bench::median(tq), "ms", 50, extra);

        // The archive window's path: its default search (the last three months of the archive,
        // every sample), and the same with a sample prefix, which the name index finds and the
        // worker then sorts by time.
        const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        const QDate last = QDate(2025, 1, 1).addDays((qint64(rows) - 1) / (24 * 60));
        archive::PageRequest recent{{QString(), false, last.addMonths(-3), last}, archive::PageDirection::First, {}, archive::kPageRows};
        archive::PageRequest whole{{}, archive::PageDirection::First, {}, archive::kPageRows};
        archive::PageRequest prefix = recent;
        prefix.filter.sample = QStringLiteral("пиво");
        // A page after nine tenths of the archive, from the key of the row before it.
        archive::PageRequest deep{{}, archive::PageDirection::Next, {}, archive::kPageRows};
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-key"));
            db.setDatabaseName(store.Path());
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT captured_utc, id FROM rows ORDER BY captured_utc, id LIMIT 1 OFFSET %1").arg(rows / 10 * 9));
            q.next();
            deep.from = {q.value(0).toString(), q.value(1).toLongLong()};
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-key"));
        std::vector<double> tFirst, tPrefix, tDeep, tCount, tWhole, tWholeCount;
        std::vector<double> cFirst, cPrefix, cDeep, cCount, cWhole, cWholeCount;
        Answer shown;
        // The worker of an open window, for the pages turned and the prefix search.
        archive::ArchiveSearch open(store.Path(), {});
        Ask(open, recent, false);
        for (int r = 0; r < args.repeats; ++r) {
            {
                // A window just opened: its worker starts, opens its connection, reads the page.
                const auto t0 = bench::Clock::now();
                archive::ArchiveSearch fresh(store.Path(), {});
                shown = Ask(fresh, recent, true, t0);
                tFirst.push_back(shown.page * 1000);
                tCount.push_back(shown.count * 1000);
            }
            const Answer all = Ask(open, whole, true);
            tWhole.push_back(all.page * 1000);
            tWholeCount.push_back(all.count * 1000);
            tPrefix.push_back(Ask(open, prefix, false).page * 1000);
            tDeep.push_back(Ask(open, deep, false).page * 1000);
            if (cli.isEmpty())
                continue;
            cFirst.push_back(RunCli(cli, store.Path(), Inline(archive::PageQuery(recent, archive::ArchiveSource::Station).parts[0])) * 1000);
            cCount.push_back(RunCli(cli, store.Path(), Inline(archive::CountQuery(recent.filter, archive::ArchiveSource::Station))) * 1000);
            cPrefix.push_back(RunCli(cli, store.Path(), Inline(archive::PageQuery(prefix, archive::ArchiveSource::Station).parts[0])) * 1000);
            cWhole.push_back(RunCli(cli, store.Path(), Inline(archive::PageQuery(whole, archive::ArchiveSource::Station).parts[0])) * 1000);
            cWholeCount.push_back(RunCli(cli, store.Path(), Inline(archive::CountQuery(whole.filter, archive::ArchiveSource::Station))) * 1000);
            cDeep.push_back(RunCli(cli, store.Path(), Inline(archive::PageQuery(deep, archive::ArchiveSource::Station).parts[0])) * 1000);
        }
        std::snprintf(extra, sizeof extra, " (%zu rows; %lld of %d found)", shown.rows, static_cast<long long>(shown.found), rows);
        if (cli.isEmpty()) {
            std::printf("archive window: the sqlite3 program (package sqlite3) is not installed, no baseline\n");
            bench::reportLimit("window: first page, 3 months", bench::median(tFirst), "ms", 100, extra);
        } else {
            bench::reportRatio("window: first page, 3 months", bench::median(tFirst), "ms", "sqlite3 program, same SQL",
                               bench::median(cFirst), 2.0, extra);
            bench::reportRatio("window: count, 3 months", bench::median(tCount), "ms", "sqlite3 program, same SQL",
                               bench::median(cCount), 2.0);
            bench::reportRatio("window: first page, sample prefix", bench::median(tPrefix), "ms", "sqlite3 program, same SQL",
                               bench::median(cPrefix), 2.0);
            bench::reportRatio("window: first page, whole archive", bench::median(tWhole), "ms", "sqlite3 program, same SQL",
                               bench::median(cWhole), 2.0);
            bench::reportRatio("window: count, whole archive", bench::median(tWholeCount), "ms", "sqlite3 program, same SQL",
                               bench::median(cWholeCount), 2.0);
            bench::reportRatio("window: page after 9/10 of rows", bench::median(tDeep), "ms", "sqlite3 program, same SQL",
                               bench::median(cDeep), 2.0);
        }

        // archive query: every row a search finds, read and written out as CSV, against the
        // sqlite3 program printing the same statements' rows.
        if (!cli.isEmpty()) {
            const struct {
                const char* name;
                archive::ArchiveFilter filter;
            } searches[] = {{"archive query: prefix over a year", year}, {"archive query: 3 months", recent.filter}};
            for (const auto& search : searches) {
                std::vector<double> tp, tc, th;
                std::size_t n = 0;
                for (int r = 0; r < args.repeats; ++r) {
                    // As archive query writes it: streamed, each piece of lines written out.
                    auto s = bench::Clock::now();
                    qint64 bytes = 0;
                    n = 0;
                    {
                        archive::CsvStream csv(archive::CsvStyle::C, [&bytes](const QByteArray& piece) { bytes += piece.size(); });
                        if (!store.Stream(search.filter, [&](archive::ArchiveRow&& row) { csv.add(row), ++n; }, &error, archive::RowParts::Csv))
                            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
                        csv.finish();
                    }
                    tp.push_back(bench::secondsSince(s) * 1000);
                    // The rows held in a list, then written: FormatCsv's way, for comparison.
                    s = bench::Clock::now();
                    const auto found = store.Query(search.filter, &error);
                    const QByteArray held = archive::FormatCsv(found, archive::CsvStyle::C);
                    th.push_back(bench::secondsSince(s) * 1000);
                    if (held.size() != bytes)
                        return std::fprintf(stderr, "streamed CSV differs from the held one\n"), 1;
                    tc.push_back(RunCli(cli, store.Path(), InlinePlan(archive::WholeQuery(search.filter, archive::ArchiveSource::Station))) * 1000);
                }
                std::snprintf(extra, sizeof extra, " (%zu rows; held in a list first: %.0f ms)", n, bench::median(th));
                bench::reportRatio(search.name, bench::median(tp), "ms", "sqlite3 program, same SQL", bench::median(tc), 2.0, extra);
            }
        }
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

    // Push to a local PostgreSQL, against COPY of the same rows by psql into the same table (TLS
    // both), taking turns; each run starts from an empty table and a full outbox.
    if (archivetest::PgServer::BinDir().isEmpty()) {
        std::printf("push: PostgreSQL server binaries not installed, skipped\n");
        return 0;
    }
    archivetest::PgServer server;
    if (!server.Init() || !server.Start()
        || !server.Admin({QStringLiteral("CREATE ROLE lab LOGIN CREATEROLE PASSWORD 'lab-secret'"),
                          QStringLiteral("CREATE DATABASE bench OWNER lab")})) {
        std::fprintf(stderr, "push: server not started: %s\n", qPrintable(server.Log()));
        return 1;
    }
    qputenv("PGPASSWORD", "lab-secret");
    const QString pushPath = dir.filePath(QStringLiteral("push.sqlite"));
    archive::StationArchive store(pushPath);
    QString error;
    store.Open(&error);
    fill(store, pushRows);
    archive::ServerSettings settings{QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("bench"), QStringLiteral("lab"),
                                     QString()};
    settings.sslRootCert = server.CaCert();
    archive::LabServer lab(settings);
    const QString columns = QStringLiteral("key, station, host, port, device, captured_at, sample, sample_folded, calibration,"
                                           " vals, cells, raw, journal, content, captured_utc, utc_offset, offset_assumed,"
                                           " void_reason");
    const QString copyFile = dir.filePath(QStringLiteral("rows.copy"));
    QString psql = QDir(archivetest::PgServer::BinDir()).filePath(QStringLiteral("psql"));
    if (!QFileInfo::exists(psql))
        psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    auto runPsql = [&](const QString& command) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("verify-full"));
        env.insert(QStringLiteral("PGSSLROOTCERT"), server.CaCert());
        p.setProcessEnvironment(env);
        p.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("-p"), QString::number(server.Port()), QStringLiteral("-U"), QStringLiteral("lab"),
                       QStringLiteral("-d"), QStringLiteral("bench"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                       QStringLiteral("-c"), command});
        const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            std::fprintf(stderr, "psql: %s\n", p.readAllStandardError().constData());
        return ok;
    };
    // The station's outbox full again, the server's table empty.
    auto reset = [&]() {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refill"));
            db.setDatabaseName(pushPath);
            QSqlQuery q(db);
            if (!db.open() || !q.exec(QStringLiteral("INSERT OR IGNORE INTO outbox (row_id) SELECT id FROM rows"))) {
                std::fprintf(stderr, "push: outbox not refilled\n");
                std::exit(1);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refill"));
        if (!server.Admin({QStringLiteral("TRUNCATE ardvik_rows"), QStringLiteral("VACUUM ANALYZE ardvik_rows")},
                          QStringLiteral("bench"))) {
            std::fprintf(stderr, "push: %s\n", qPrintable(server.Log()));
            std::exit(1);
        }
    };
    auto push = [&]() {
        int sent = 0;
        const auto s = bench::Clock::now();
        if (!archive::PushOutbox(store, lab, &sent, &error)) {
            std::fprintf(stderr, "push: %s\n", qPrintable(error));
            std::exit(1);
        }
        if (sent != pushRows) {
            std::fprintf(stderr, "push: %d rows sent of %d\n", sent, pushRows);
            std::exit(1);
        }
        return bench::secondsSince(s);
    };
    // The first push makes the tables; what it sent is the file COPY loads.
    const double first = push();
    char extra[64];
    std::snprintf(extra, sizeof extra, " (%d rows)", pushRows);
    if (psql.isEmpty() || !runPsql(QStringLiteral("\\copy ardvik_rows (%1) TO '%2'").arg(columns, copyFile))) {
        std::printf("push: psql (package postgresql-client) not available, no baseline\n");
        bench::reportLimit("push waiting rows", first, "s", 20, extra);
        return 0;
    }
    std::vector<double> tPush, tCopy;
    for (int r = 0; r < args.repeats; ++r) {
        reset();
        tPush.push_back(push());
        reset();
        const auto s = bench::Clock::now();
        if (!runPsql(QStringLiteral("\\copy ardvik_rows (%1) FROM '%2'").arg(columns, copyFile)))
            return 1;
        tCopy.push_back(bench::secondsSince(s));
    }
    bench::reportRatio("push waiting rows", bench::median(tPush), "s", "COPY by psql, same rows", bench::median(tCopy), 1.5,
                       extra);

    // The lab server's searches (archive query --server, the window's first page) against psql
    // running the same SQL, on the rows pushed made ten times as many by the owner.
    if (!server.Admin({QStringLiteral("INSERT INTO ardvik_rows (key, station, host, port, device, captured_at, sample,"
                                      " sample_folded, calibration, vals, cells, raw, journal, content, captured_utc, utc_offset,"
                                      " offset_assumed) SELECT key || '-' || g, station, host, port, device,"
                                      " captured_at + g * interval '70 days', sample, sample_folded, calibration, vals, cells, raw,"
                                      " journal, content, captured_utc + g * interval '70 days', utc_offset, offset_assumed"
                                      " FROM ardvik_rows, generate_series(1, 9) g"),
                       QStringLiteral("VACUUM ANALYZE ardvik_rows")},
                      QStringLiteral("bench"))) {
        std::fprintf(stderr, "server rows: %s\n", qPrintable(server.Log()));
        return 1;
    }
    const qint64 serverRows = server.Count(QStringLiteral("SELECT count(*) FROM ardvik_rows"), QStringLiteral("bench"));
    archive::ArchiveFilter serverYear{QStringLiteral("пиво 12"), false, QDate(2025, 1, 1), QDate(2025, 12, 31)};
    archive::ArchiveFilter serverMonth{QString(), false, QDate(2025, 3, 1), QDate(2025, 3, 31)};
    const struct {
        const char* name;
        archive::ArchiveFilter filter;
        bool page;
    } searches[] = {{"server: archive query, prefix over a year", serverYear, false},
                    {"server: archive query, a month", serverMonth, false},
                    {"server: first page, whole archive", {}, true}};
    auto runPsqlQuiet = [&](const QString& sql) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("verify-full"));
        env.insert(QStringLiteral("PGSSLROOTCERT"), server.CaCert());
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        const auto s = bench::Clock::now();
        p.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-h"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(server.Port()), QStringLiteral("-U"),
                       QStringLiteral("lab"), QStringLiteral("-d"), QStringLiteral("bench"), QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
        const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok) {
            std::fprintf(stderr, "psql: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
        return bench::secondsSince(s);
    };
    for (const auto& search : searches) {
        std::vector<double> tp, tc;
        std::size_t n = 0;
        for (int r = 0; r < args.repeats; ++r) {
            // A connection of its own each time, as the CLI makes (the psql run makes one too).
            const auto s = bench::Clock::now();
            archive::LabServer reader(settings);
            QString readError;
            if (!reader.Connect(&readError))
                return std::fprintf(stderr, "%s\n", qPrintable(readError)), 1;
            if (search.page) {
                archive::ArchivePage page;
                if (!reader.Page({search.filter, archive::PageDirection::First, {}, archive::kPageRows}, &page, &readError))
                    return std::fprintf(stderr, "%s\n", qPrintable(readError)), 1;
                n = page.rows.size();
            } else {
                // As archive query --server writes it: streamed.
                qint64 bytes = 0;
                n = 0;
                archive::CsvStream csv(archive::CsvStyle::C, [&bytes](const QByteArray& piece) { bytes += piece.size(); });
                if (!reader.Stream(search.filter, [&](archive::ArchiveRow&& row) { csv.add(row), ++n; }, &readError, archive::RowParts::Csv))
                    return std::fprintf(stderr, "%s\n", qPrintable(readError)), 1;
                csv.finish();
                n += std::size_t(bytes == 0);
            }
            reader.Disconnect();
            tp.push_back(bench::secondsSince(s) * 1000);
            const archive::PagePlan plan = search.page
                                               ? archive::PageQuery({search.filter, archive::PageDirection::First, {}, archive::kPageRows},
                                                                    archive::ArchiveSource::Server)
                                               : archive::WholeQuery(search.filter, archive::ArchiveSource::Server);
            tc.push_back(runPsqlQuiet(InlinePlan(plan)) * 1000);
        }
        std::snprintf(extra, sizeof extra, " (%zu of %lld rows)", n, static_cast<long long>(serverRows));
        bench::reportRatio(search.name, bench::median(tp), "ms", "psql, same SQL", bench::median(tc), 2.0, extra);
    }
    return 0;
}
