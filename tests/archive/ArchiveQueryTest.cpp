// A search a page at a time: the statements of each page for both databases, and on a real
// SQLite archive pages that follow each other without a gap or a double, rows of one second and
// rows without a date included, forward and back, with the count of what the search finds.
#include "ArchiveQuery.h"
#include "ArchiveRecord.h"
#include "ArchiveTestSupport.h"
#include "PageWalk.h"
#include "StationArchive.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archive;

namespace {

// The expected statements below take their column lists from RecordColumns and spell out the rest,
// so a new column changes both sides alike. A change in the conditions, the order or even the
// spacing fails the text comparison.
const QString kStationColumns = RecordColumns(ArchiveSource::Station);
const QString kServerColumns = RecordColumns(ArchiveSource::Server);

// Both dates belong to the period. The statements turn the last one into an exclusive bound on the
// next day, so 31 March is expected as captured_at < 2026-04-01, which takes in all of its hours.
ArchiveFilter Period()
{
    ArchiveFilter f;
    f.from = QDate(2026, 1, 1);
    f.to = QDate(2026, 3, 31);
    return f;
}

// Only the sample is set, so the other fields of the filter keep their defaults.
ArchiveFilter Sample(const QString& sample)
{
    ArchiveFilter f;
    f.sample = sample;
    return f;
}

// One request and the plan expected for it. The parts are in reading order and are compared by
// position, so dated rows before undated ones is part of what a case states.
struct PlanCase {
    const char* name;
    ArchiveSource source;
    PageRequest request;
    bool backwards;
    std::vector<SqlStatement> parts;
};

// A first page needs no key, so the key defaults to an empty one. Passing 0 for the rows asks for
// statements without a LIMIT, as the archive query case does.
PageRequest Request(ArchiveFilter f, PageDirection d, PageKey from = {}, int rows = kPageRows)
{
    return {std::move(f), d, std::move(from), rows};
}

}  // namespace

// Nothing is run here: the plans are compared as text and bound values, so the server's statements
// are covered without a server.
TEST(PageQuery, EachPageIsAskedForByTheKeyBesideItOnBothDatabases)
{
    // A key is the instant of a row and the id that orders rows of the same instant. After this
    // one, a row of 05:00:05 with id 42 follows and one with id 40 does not, while a row of
    // 05:00:06 follows whatever its id. The instant is therefore bound twice, once for the range
    // and once for the tie.
    const PageKey dated{QStringLiteral("2026-03-01T05:00:05.000Z"), qint64(41)};
    // On the server the tie is settled by the text key column, on the station by the integer id.
    const PageKey datedOnServer{QStringLiteral("2026-03-01T05:00:05.000Z"), QStringLiteral("k41")};
    // A period's local days bound the instants from 14 hours before its first midnight (UTC+14)
    // to 12 hours after its last (UTC-12).
    const QString periodStart = QStringLiteral("2025-12-31T10:00:00.000Z");
    // The period ends at the midnight after 31 March, and 2026-04-01 00:00 at UTC-12 is 12:00 UTC.
    // These bounds are wider than the period on purpose: captured_at still decides the local day.
    // They also leave out rows whose captured_utc is null, which is why a period has no second
    // part for undated rows.
    const QString periodEnd = QStringLiteral("2026-04-01T12:00:00.000Z");
    // A null instant marks a key among the undated rows, where the id alone gives the order.
    const PageKey undated{QString(), qint64(77)};
    // The highest code point closes the range of a prefix: a folded name such as "пиво 2" lies at
    // or above "пиво" and below "пиво" followed by this character.
    const QString hi = QString::fromUcs4(U"\U0010FFFF");
    // Each limited statement asks for one row more than the page holds, 21 for a page of 20, which
    // is enough to tell whether anything lies beyond the page without counting. The undated rows
    // get a statement of their own wherever the search can reach them, because a comparison with a
    // null captured_utc never holds.
    const std::vector<PlanCase> cases = {
        {"first page of a period on the station",
         ArchiveSource::Station,
         Request(Period(), PageDirection::First),
         false,
         {{QStringLiteral("SELECT %1 FROM rows WHERE captured_at >= ? AND captured_at < ? AND void_reason IS NULL"
                          " AND captured_utc >= ? AND captured_utc < ? ORDER BY captured_utc, id LIMIT ?")
               .arg(kStationColumns),
           {QStringLiteral("2026-01-01"), QStringLiteral("2026-04-01"), periodStart, periodEnd, kPageRows + 1}}}},
        {"first page of a period on the server",
         ArchiveSource::Server,
         Request(Period(), PageDirection::First),
         false,
         {{QStringLiteral("SELECT %1 FROM ardvik_rows WHERE captured_at >= ?::timestamp AND captured_at < ?::timestamp"
                          " AND void_reason IS NULL AND captured_utc >= ?::timestamptz AND captured_utc < ?::timestamptz"
                          " ORDER BY captured_utc, key LIMIT ?")
               .arg(kServerColumns),
           {QStringLiteral("2026-01-01"), QStringLiteral("2026-04-01"), periodStart, periodEnd, kPageRows + 1}}}},
        {"first page without a period: the dated rows, then the undated ones",
         ArchiveSource::Station,
         Request({}, PageDirection::First, {}, 20),
         false,
         {{QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NOT NULL ORDER BY captured_utc, id LIMIT ?").arg(kStationColumns),
           {21}},
          {QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NULL ORDER BY id LIMIT ?").arg(kStationColumns), {21}}}},
        {"every row a search finds (archive query): the same parts without a limit",
         ArchiveSource::Station,
         Request({}, PageDirection::First, {}, 0),
         false,
         {{QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NOT NULL ORDER BY captured_utc, id").arg(kStationColumns),
           {}},
          {QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NULL ORDER BY id").arg(kStationColumns), {}}}},
        {"next page of a sample prefix on the station, by its name index",
         ArchiveSource::Station,
         Request(Sample(QStringLiteral("ПИВО")), PageDirection::Next, dated),
         false,
         {{QStringLiteral("SELECT %1 FROM rows INDEXED BY rows_sample WHERE sample_folded >= ? AND sample_folded < ? AND"
                          " void_reason IS NULL AND captured_utc >= ? AND (captured_utc > ? OR id > ?) ORDER BY captured_utc, id LIMIT ?")
               .arg(kStationColumns),
           {QStringLiteral("пиво"), QStringLiteral("пиво") + hi, dated.instant, dated.instant, qint64(41), kPageRows + 1}},
          {QStringLiteral("SELECT %1 FROM rows INDEXED BY rows_sample WHERE sample_folded >= ? AND sample_folded < ? AND"
                          " void_reason IS NULL AND captured_utc IS NULL ORDER BY id LIMIT ?")
               .arg(kStationColumns),
           {QStringLiteral("пиво"), QStringLiteral("пиво") + hi, kPageRows + 1}}}},
        {"next page of a period on the server, rows of one second told by their key",
         ArchiveSource::Server,
         Request(Period(), PageDirection::Next, datedOnServer),
         false,
         {{QStringLiteral("SELECT %1 FROM ardvik_rows WHERE captured_at >= ?::timestamp AND captured_at < ?::timestamp AND"
                          " void_reason IS NULL AND captured_utc >= ?::timestamptz AND captured_utc < ?::timestamptz AND"
                          " captured_utc >= ?::timestamptz AND (captured_utc > ?::timestamptz OR key > ?)"
                          " ORDER BY captured_utc, key LIMIT ?")
               .arg(kServerColumns),
           {QStringLiteral("2026-01-01"), QStringLiteral("2026-04-01"), periodStart, periodEnd, datedOnServer.instant, datedOnServer.instant,
            QStringLiteral("k41"), kPageRows + 1}}}},
        {"next page after an undated row: only undated rows follow",
         ArchiveSource::Station,
         Request({}, PageDirection::Next, undated),
         false,
         {{QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NULL AND id > ? ORDER BY id LIMIT ?").arg(kStationColumns),
           {qint64(77), kPageRows + 1}}}},
        {"previous page of a sample on the server, read backwards",
         ArchiveSource::Server,
         [&] {
             // The underscore and the percent sign belong to the name here, so they must reach
             // LIKE escaped. The folded pattern is квас\_1\% followed by one bare % that matches
             // the rest of the name.
             ArchiveFilter f = Sample(QStringLiteral("Квас_1%"));
             f.exact = false;
             // With no start date, only the upper bounds appear, one on captured_at and one on
             // captured_utc.
             f.to = QDate(2026, 3, 31);
             // Going back, the comparisons and the sort order both turn round, so that the limit
             // keeps the rows nearest to the key and not the earliest ones of the search. The rows
             // then arrive in reverse, which the backwards flag of the plan records.
             return Request(f, PageDirection::Previous, datedOnServer);
         }(),
         true,
         {{QStringLiteral("SELECT %1 FROM ardvik_rows WHERE sample_folded LIKE ? AND captured_at < ?::timestamp AND"
                          " void_reason IS NULL AND captured_utc < ?::timestamptz AND"
                          " captured_utc <= ?::timestamptz AND (captured_utc < ?::timestamptz OR key < ?)"
                          " ORDER BY captured_utc DESC, key DESC LIMIT ?")
               .arg(kServerColumns),
           {QStringLiteral("квас\\_1\\%%"), QStringLiteral("2026-04-01"), periodEnd, datedOnServer.instant, datedOnServer.instant,
            QStringLiteral("k41"), kPageRows + 1}}}},
        {"previous page before an undated row: the undated rows before it, then the last dated ones",
         ArchiveSource::Station,
         Request({}, PageDirection::Previous, undated),
         true,
         {{QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NULL AND id < ? ORDER BY id DESC LIMIT ?").arg(kStationColumns),
           {qint64(77), kPageRows + 1}},
          {QStringLiteral("SELECT %1 FROM rows WHERE void_reason IS NULL AND captured_utc IS NOT NULL ORDER BY captured_utc DESC, id DESC LIMIT ?")
               .arg(kStationColumns),
           {kPageRows + 1}}}},
    };
    for (const PlanCase& c : cases) {
        const PagePlan plan = PageQuery(c.request, c.source);
        EXPECT_EQ(plan.backwards, c.backwards) << c.name;
        // The loop below indexes the plan by the expected count, so a differing count has to end
        // the test here.
        ASSERT_EQ(plan.parts.size(), c.parts.size()) << c.name;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(plan.parts[i].text, c.parts[i].text) << c.name << ", part " << i;
            // The values are compared in order, since each one belongs to the question mark at its
            // position.
            EXPECT_EQ(plan.parts[i].binds, c.parts[i].binds) << c.name << ", part " << i;
        }
    }
}

// The count takes the filter alone, without page, key or order. It must apply the same conditions
// as the pages, or the total shown would not fit the rows that can be reached.
TEST(PageQuery, CountAsksForWhatTheSearchFindsOnBothDatabases)
{
    ArchiveFilter f = Period();
    f.station = QStringLiteral("Линия 1");
    f.device = 3;
    const SqlStatement station = CountQuery(f, ArchiveSource::Station);
    // No captured_utc range is expected here, unlike in the pages: captured_at alone settles which
    // days are in the period.
    EXPECT_EQ(station.text,
              QStringLiteral("SELECT count(*) FROM rows WHERE captured_at >= ? AND captured_at < ? AND station = ? AND device = ?"
                             " AND void_reason IS NULL"));
    // One list serves both databases, because the server's casts stand in the statement and the
    // values stay the same.
    const QVariantList binds{QStringLiteral("2026-01-01"), QStringLiteral("2026-04-01"), QStringLiteral("Линия 1"), 3};
    EXPECT_EQ(station.binds, binds);
    const SqlStatement server = CountQuery(f, ArchiveSource::Server);
    EXPECT_EQ(server.text, QStringLiteral("SELECT count(*) FROM ardvik_rows WHERE captured_at >= ?::timestamp AND"
                                          " captured_at < ?::timestamp AND station = ? AND device = ? AND void_reason IS NULL"));
    EXPECT_EQ(server.binds, binds);
    // An empty filter still leaves out the voided rows.
    EXPECT_EQ(CountQuery({}, ArchiveSource::Station).text, QStringLiteral("SELECT count(*) FROM rows WHERE void_reason IS NULL"));
    // Rows set aside only when asked for, on both.
    ArchiveFilter withVoid;
    // Without the void condition nothing is left to ask, so the whole WHERE has to go and not just
    // its last term.
    withVoid.withVoid = true;
    EXPECT_EQ(CountQuery(withVoid, ArchiveSource::Station).text, QStringLiteral("SELECT count(*) FROM rows"));
    EXPECT_EQ(CountQuery({}, ArchiveSource::Server).text, QStringLiteral("SELECT count(*) FROM ardvik_rows WHERE void_reason IS NULL"));
    EXPECT_EQ(CountQuery(withVoid, ArchiveSource::Server).text, QStringLiteral("SELECT count(*) FROM ardvik_rows"));
}

namespace {

// Gives each test a new archive file holding the same 100 rows, and works out from the rows in
// memory, without SQL, the order in which they should be read.
class StationPagesTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on an open
    // and filled archive.
    void SetUp() override
    {
        archive_ = std::make_unique<StationArchive>(dir_.filePath(QStringLiteral("archive.sqlite")));
        QString error;
        ASSERT_TRUE(archive_->Open(&error)) << error.toStdString();
        rows_ = archivetest::TiedRows(QStringLiteral("Линия 1"), 100);
        int added = 0;
        ASSERT_TRUE(archive_->InsertAll(rows_, &added, &error)) << error.toStdString();
        // The page sizes and totals in the tests count on all 100 rows having been kept.
        ASSERT_EQ(added, 100);
    }

    // Wraps the archive's Page in the form that WalkPages takes. The function holds this fixture
    // by pointer and must not outlive it.
    archivetest::PageReader reader() const
    {
        return [this](const PageRequest& r, ArchivePage* p, QString* e) { return archive_->Page(r, p, e); };
    }

    // The keys in capture order: dated rows by time, then by the order they were kept; then the
    // undated ones in the order they were kept.
    QStringList expectedKeys(const std::function<bool(const ArchiveRow&)>& found) const
    {
        // Positions are sorted instead of the rows, so rows_ stays in the order of insertion,
        // which is what settles ties.
        std::vector<std::size_t> order(rows_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The sort must be stable: rows of one second compare equal and keep their order of
        // insertion. Rows at 5 s, undated, 3 s and 5 s, in positions 0 to 3, come out as 2, 0, 3,
        // 1.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const ArchiveRow& x = rows_[a];
            const ArchiveRow& y = rows_[b];
            if (x.capturedAt.isValid() != y.capturedAt.isValid())
                return x.capturedAt.isValid();
            // Two undated rows are equal, neither before the other, so they too stay in the order
            // of insertion.
            return x.capturedAt.isValid() && x.capturedAt < y.capturedAt;
        });
        QStringList keys;
        // The filter is applied after sorting, so a narrower search gives a subsequence of the
        // full order.
        for (std::size_t i : order)
            if (found(rows_[i]))
                keys << rows_[i].key;
        return keys;
    }

    // Declared before the archive and so destroyed after it: the directory is removed only once
    // the archive object is gone.
    QTemporaryDir dir_;
    std::unique_ptr<StationArchive> archive_;
    std::vector<ArchiveRow> rows_;
};

// Drops the page borders and the instants but keeps every repeat, so a row read twice or skipped
// at a border shows up against the expected keys.
QStringList Keys(const std::vector<archivetest::WalkedPage>& pages)
{
    QStringList keys;
    for (const auto& page : pages)
        for (const auto& [at, key] : page)
            keys << key;
    return keys;
}

}  // namespace

TEST_F(StationPagesTest, PagesFollowEachOtherForwardAndBackWithTiesAndUndatedRows)
{
    // The predicate says in plain C++ which rows the filter should find, giving a result that does
    // not depend on the SQL under test.
    struct Case {
        const char* name;
        ArchiveFilter filter;
        int pageRows;
        std::function<bool(const ArchiveRow&)> found;
    };
    ArchiveFilter firstMinute;
    // The same date at both ends is one whole day, from its midnight up to the next.
    firstMinute.from = QDate(2026, 3, 1);
    firstMinute.to = QDate(2026, 3, 1);
    // At 7 a page the 100 rows make 14 full pages and a last one of 2, while 200 a page leaves a
    // single page that is not full. The sample is searched in lower case although the rows hold
    // "Проба 3", so the case relies on folding.
    const std::vector<Case> cases = {
        // 7 does not divide 3: page ends fall inside the rows of one second.
        {"all rows, 7 a page", {}, 7, [](const ArchiveRow&) { return true; }},
        {"all rows, one page", {}, 200, [](const ArchiveRow&) { return true; }},
        {"a day: the undated rows are not in it", firstMinute, 8, [](const ArchiveRow& r) { return r.capturedAt.isValid(); }},
        {"a sample by its name index", Sample(QStringLiteral("проба 3")), 4,
         [](const ArchiveRow& r) { return r.sample == QStringLiteral("Проба 3"); }},
    };
    for (const Case& c : cases) {
        std::vector<archivetest::WalkedPage> forward, backward;
        QString error;
        ASSERT_TRUE(archivetest::WalkPages(reader(), c.filter, c.pageRows, &forward, &backward, &error))
            << c.name << ": " << error.toStdString();
        const QStringList expected = expectedKeys(c.found);
        EXPECT_EQ(Keys(forward), expected) << c.name;
        // Whole pages are compared here, not just keys, so the way back must also break the pages
        // at the same rows.
        EXPECT_EQ(backward, forward) << c.name << ": the pages back are the pages forth";
        // Only the last page may be short. Writing i + 1 < size, and not size - 1, also keeps the
        // unsigned size from wrapping round when there are no pages.
        for (std::size_t i = 0; i + 1 < forward.size(); ++i)
            EXPECT_EQ(int(forward[i].size()), c.pageRows) << c.name << ": page " << i << " is full";
        QString countError;
        // The count comes from a statement of its own, so its agreement with the pages has to be
        // checked for each filter.
        EXPECT_EQ(archive_->Count(c.filter, &countError), expected.size()) << c.name;
    }
}

TEST_F(StationPagesTest, APreviousPageThatMeetsTheStartIsTheFirstPageWhole)
{
    PageRequest r{{}, PageDirection::First, {}, 10};
    ArchivePage first;
    QString error;
    ASSERT_TRUE(archive_->Page(r, &first, &error)) << error.toStdString();
    EXPECT_FALSE(first.hasPrevious);
    EXPECT_TRUE(first.hasNext);
    ASSERT_EQ(first.rows.size(), 10u);

    // Back from the fourth row: three rows lie before it, the page holds the first ten.
    ArchivePage third;
    // A page of three is read only to get a key near the start, one with fewer than ten rows
    // before it.
    r.rows = 3;
    ASSERT_TRUE(archive_->Page(r, &third, &error));
    // Too few rows lie before this key to fill a page of ten. The page is expected to be filled
    // from the start of the search, so it equals the first page instead of being a short one.
    r = {{}, PageDirection::Previous, third.last, 10};
    ArchivePage page;
    ASSERT_TRUE(archive_->Page(r, &page, &error)) << error.toStdString();
    ASSERT_EQ(page.rows.size(), 10u);
    EXPECT_EQ(page.rows.front().key, first.rows.front().key);
    EXPECT_EQ(page.rows.back().key, first.rows.back().key);
    EXPECT_FALSE(page.hasPrevious);
    // Rows beyond the tenth remain, so there is a next page even though this one was reached by
    // going back.
    EXPECT_TRUE(page.hasNext);

    // A page as large as the search: one page, nothing beyond it.
    std::vector<archivetest::WalkedPage> forward, backward;
    // With exactly 100 rows for a page of 100, the extra row asked for is not found, so no empty
    // second page may follow.
    ASSERT_TRUE(archivetest::WalkPages(reader(), {}, 100, &forward, &backward, &error));
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_EQ(forward[0].size(), 100u);
}

TEST(StationOrder, PagesAndSearchesFollowTheInstantsNotTheStationsClocks)
{
    // Declared before the archive so that it is destroyed, and its files removed, after it.
    QTemporaryDir dir;
    StationArchive a(dir.filePath(QStringLiteral("archive.sqlite")));
    QString error;
    ASSERT_TRUE(a.Open(&error)) << error.toStdString();
    const archivetest::ZonedRows zoned = archivetest::RowsOfTwoZones();
    int added = 0;
    ASSERT_TRUE(a.InsertAll(zoned.rows, &added, &error)) << error.toStdString();
    ASSERT_EQ(added, int(zoned.rows.size()));
    // The same check is given both ways of reading, page by page and the whole search at once, so
    // neither can fall back to ordering by local time unnoticed.
    archivetest::ExpectInstantOrder([&a](const PageRequest& r, ArchivePage* p, QString* e) { return a.Page(r, p, e); },
                                    [&a](const ArchiveFilter& f) {
                                        QString e;
                                        return a.Query(f, &e);
                                    },
                                    zoned, "station");
}

// Reads the same searches twice, through the archive and through Qt SQL, and compares them row by
// row. The rows are altered first so that values easily lost on the way, such as zero bytes and
// nulls, are among them.
TEST(StationRead, ASearchReadsTheRowsQtSqlWouldReadWithNullsBytesAndVoidedRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    StationArchive a(path);
    QString error;
    ASSERT_TRUE(a.Open(&error)) << error.toStdString();
    std::vector<ArchiveRow> rows = archivetest::RowsOfTwoZones().rows;
    for (ArchiveRow& r : archivetest::Rows(QStringLiteral("Линия 2"), 300))
        rows.push_back(std::move(r));
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end. The six bytes include a quote and a tab.
    rows[0].raw = QByteArray("\x00\x01\xfe\xff\"\t", 6);
    rows[1].capturedAt = QDateTime();
    // The local time and the instant are cleared together, so the row is undated in both columns.
    rows[1].capturedUtc = QDateTime();
    // The emoji lies outside the basic plane and takes two UTF-16 units, so the name also tests
    // the conversion of surrogate pairs.
    rows[2].sample = QStringLiteral("Проба \"тёмная\"\t😀");
    rows[3].device = -1;
    int added = 0;
    ASSERT_TRUE(a.InsertAll(rows, &added, &error)) << error.toStdString();
    ASSERT_EQ(added, int(rows.size()));
    // The row is voided by its key and so has to be in the archive already. It should then appear
    // only in the searches that ask for voided rows.
    ASSERT_TRUE(a.Void(rows[4].key, QStringLiteral("проба пролита"), {QStringLiteral("оператор"), QStringLiteral("h")}, &error))
        << error.toStdString();

    // The same statements through Qt SQL on a connection of the test's own.
    const QString connection = QStringLiteral("qt-sql-reference");
    {
        // The inner block ends the life of this handle before removeDatabase is called below. Qt
        // warns of a connection still in use if a handle remains.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Options take effect when the connection is opened, so they are set before open(). Read
        // only, the reference cannot change the file it is compared with.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(db.open());
        ArchiveFilter withVoid;
        withVoid.withVoid = true;
        ArchiveFilter limited = withVoid;
        // Built on the filter with voided rows, so the limit is the only difference from the first
        // case.
        limited.limit = 7;
        const struct {
            const char* name;
            ArchiveFilter filter;
        } cases[] = {{"everything, undated and voided rows too", withVoid},
                     {"valid rows only", {}},
                     {"a period", Period()},
                     {"a sample", Sample(QStringLiteral("проба 1"))},
                     {"a limit", limited}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<ArchiveRow> qt = archivetest::RowsThroughQtSql(
                db, c.filter, ArchiveSource::Station, [](const QSqlQuery& q) { return StationRowFromRecord(q); });
            const std::vector<ArchiveRow> read = a.Query(c.filter, &error);
            // Query returns its rows directly and reports a failure through the error text alone,
            // so the text is checked before the rows are used.
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_EQ(read.size(), qt.size());
            // Two empty results would agree as well, so each case must find something.
            EXPECT_FALSE(read.empty());
            for (std::size_t i = 0; i < read.size(); ++i)
                archivetest::ExpectSameRow(read[i], qt[i], i);
            // What a CSV needs: everything but the cells and the record bytes (which a build
            // reading through Qt SQL alone still gives).
            std::size_t at = 0;
            ASSERT_TRUE(a.Stream(c.filter, [&](ArchiveRow&& r) {
                // Inside the lambda a failed ASSERT leaves only the lambda, but it does so before
                // qt[at] is read out of range, and the failure is still recorded.
                ASSERT_LT(at, qt.size());
                ArchiveRow whole = qt[at];
                // The reference loses its cells or bytes only where the streamed row has none. If
                // they do arrive, they are compared like the other fields.
                if (r.cells.isEmpty())
                    whole.cells.clear();
                if (r.raw.isEmpty())
                    whole.raw.clear();
                archivetest::ExpectSameRow(r, whole, at++);
            }, &error, RowParts::Csv)) << error.toStdString();
            // Catches a stream that ends early, which the comparisons inside the callback cannot
            // see.
            EXPECT_EQ(at, qt.size());
        }
    }
    QSqlDatabase::removeDatabase(connection);
}
