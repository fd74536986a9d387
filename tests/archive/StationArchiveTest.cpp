// The station archive on real SQLite files: rows kept once, journals imported without doubles
// and never in part, the search, the schema migrations and the exports read back.
#include "ArchiveExport.h"
#include "ArchiveTestSupport.h"
#include "StationArchive.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace archive;
using archivetest::ParseCsv;
using archivetest::Row;

namespace {

// Each test gets a fresh temporary folder, removed with the fixture. Nothing in the fixture
// creates the subfolder "a", so Open has to make it. Archives are held in locals of the test body,
// which are destroyed before the fixture, so the database is closed by the time its folder is
// deleted. Calling open() again in one test reaches the same file, and the tests use this to check
// what was really stored.
class StationArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString dbPath() const { return dir.filePath(QStringLiteral("a/archive.sqlite")); }
    // Opens with the schema brought up to upTo, so a test can leave a database at an older
    // version. The check is an EXPECT because gtest's ASSERT macros return void and cannot stand
    // in a function with a result. After a failed Open the caller still gets an archive object and
    // the test runs on.
    std::unique_ptr<StationArchive> open(int upTo = StationArchive::kSchemaVersion)
    {
        auto a = std::make_unique<StationArchive>(dbPath());
        QString error;
        EXPECT_TRUE(a->Open(&error, upTo)) << error.toStdString();
        return a;
    }
};

// Keeps the order of the rows, so comparing the list with an expected one checks the sorting of a
// query as well as its contents.
QStringList Samples(const std::vector<ArchiveRow>& rows)
{
    QStringList s;
    for (const ArchiveRow& r : rows)
        s << r.sample;
    return s;
}

}  // namespace

TEST_F(StationArchiveTest, RowIsKeptOnceAndWaitsForTheServer)
{
    auto a = open();
    const ArchiveRow r = Row(QStringLiteral("Линия 1"), QStringLiteral("Молоко"), QDateTime(QDate(2026, 3, 7), QTime(9, 0)));
    bool added = false;
    QString error;
    ASSERT_TRUE(a->Insert(r, &added, &error)) << error.toStdString();
    EXPECT_TRUE(added);
    // The same row a second time is no error: Insert still returns true and tells of the duplicate
    // only through added.
    ASSERT_TRUE(a->Insert(r, &added, &error));
    EXPECT_FALSE(added);
    EXPECT_EQ(a->RowCount(), 1);
    // The outbox is counted apart from the rows, since a duplicate must not queue its row for the
    // server again.
    EXPECT_EQ(a->OutboxCount(), 1);

    // Everything a row carries comes back.
    a.reset();
    // The first archive was destroyed just above, so the values below come from the file through a
    // new object and not from anything the first one held.
    a = open();
    const std::vector<ArchiveRow> back = a->Query({}, &error);
    // An ASSERT, because the lines below index back[0].
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].key, r.key);
    EXPECT_EQ(back[0].station, QStringLiteral("Линия 1"));
    EXPECT_EQ(back[0].port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(back[0].device, 3);
    EXPECT_EQ(back[0].capturedAt, r.capturedAt);
    EXPECT_EQ(back[0].cells, r.cells);
    ASSERT_EQ(back[0].values.size(), r.values.size());
    EXPECT_EQ(back[0].values[1].caption, QStringLiteral("Спирт,%"));
    EXPECT_EQ(back[0].values[1].unit, QStringLiteral("%"));
    // The number can be absent, and an absent one does not equal 4.5, so this checks its presence
    // as well as its value.
    EXPECT_EQ(back[0].values[1].number, 4.5);
}

TEST_F(StationArchiveTest, JournalImportAddsEachMeasurementOnce)
{
    auto a = open();
    const QString station = QStringLiteral("Линия 1");
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    // A row captured into the journal before it was saved, its sample named afterwards: the
    // import must know it and take the name.
    const QStringList captured = archivetest::Cells(QString(), t, QStringLiteral("4,50"));
    bool added = false;
    QString error;
    // The row goes in with an empty sample cell and the journal "j"; both are looked at again
    // after the import.
    ASSERT_TRUE(a->Insert(RowFromCells(captured, archivetest::Captions(), station, QStringLiteral("h"), QStringLiteral("j")),
                          &added, &error));
    // The copy differs from the captured cells in cell 0 alone, the sample. The import must
    // therefore recognise the row by something other than its name.
    QStringList named = captured;
    named[0] = QStringLiteral("Молоко");
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    ASSERT_TRUE(archivetest::WriteJournal(
        journal, {named, archivetest::Cells(QStringLiteral("Кефир"), t.addSecs(60), QStringLiteral("1,00")),
                  archivetest::Cells(QStringLiteral("Вода"), t.addSecs(120), QStringLiteral("0,00"))}));
    ImportResult result;
    ASSERT_TRUE(a->ImportJournal(journal, archivetest::Captions(), station, QStringLiteral("h"), &result, &error))
        << error.toStdString();
    // rows counts the journal's lines and added only the new ones: of 3 lines the first matches
    // the row already kept, which leaves 2.
    EXPECT_EQ(result.rows, 3);
    EXPECT_EQ(result.added, 2);
    // The same file again, into the same result object: added must be set afresh to 0, not left at
    // 2 or added to.
    ASSERT_TRUE(a->ImportJournal(journal, archivetest::Captions(), station, QStringLiteral("h"), &result, &error));
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(a->RowCount(), 3);
    // One outbox entry for each row: neither the renaming nor the second import queues a row
    // twice.
    EXPECT_EQ(a->OutboxCount(), 3);
    // The search is in lower case while the journal says "Молоко", so the name taken from the
    // import must have reached the form the search compares, not just the shown cell.
    const std::vector<ArchiveRow> milk = a->Query({QStringLiteral("молоко")}, &error);
    ASSERT_EQ(milk.size(), 1u);
    // An import names the row; the journal it was captured into stays its journal.
    EXPECT_EQ(milk[0].journal, QStringLiteral("j"));
    // Exactly one change: the first import gave the name, and the second, bringing the same name,
    // must not count as another.
    EXPECT_EQ(milk[0].changes, 1);
}

TEST_F(StationArchiveTest, DamagedJournalOrNoJournalIsRefusedWholeAndAddsNothing)
{
    using archivetest::JournalLine;
    // The text holds a zero byte in the middle, so it is later turned into a QByteArray with an
    // explicit length. Built from the pointer alone it would end at that byte, and the case would
    // lose the binary data it is about.
    static const char kBinary[] = "Кефир\t07.03.2026\t09:01:00\t1\x00\x01\x02\r\n";
    const QByteArray good = JournalLine({"Молоко", "07.03.2026", "09:00:00", "1", "20,00", "4,50"});
    // A line with no values, put last in two of the cases so that the faulty line stands in the
    // middle of the file and not at its end.
    const QByteArray entry = JournalLine({});
    const struct {
        const char* name;
        QByteArray bytes;
        bool utf8;  // written as it is, not in code page 1251
        const char* reason;
    } cases[] = {
        {"binary", good + QByteArray(kBinary, sizeof kBinary - 1), false, "повреждён: строка 2 содержит двоичные данные"},
        {"date", good + good + JournalLine({"Кефир", "99.99.2026", "09:01:00", "1"}), false,
         "повреждён: в строке 3 дата «99.99.2026» не читается"},
        {"fields", good + "Кефир\t07.03.2026\t09:01:00\t1\r\n" + entry, false, "повреждён: в строке 2 полей 4 вместо 31"},
        {"passwd", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n", false,
         "не журнал Tarvo2: ни в одной строке нет 31 поля, разделённого табуляцией"},
        {"utf-8", good + JournalLine({"Кефир", "07.03.2026", "09:01:00", "1", "20,00", "1,00"}) + entry, true,
         "записан в кодировке UTF-8, а журнал Tarvo2 — в Windows-1251"},
    };
    // One archive serves all the cases, so the row count of 0 after each one also shows that no
    // earlier case left anything behind.
    auto a = open();
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The journal is in code page 1251.
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The converters are made anew for each case, since they keep state between calls and one
        // case must not affect the next.
        QStringEncoder cp1251("windows-1251");
        // The literals are UTF-8 in the source, so they are decoded and encoded again as 1251. The
        // "utf-8" case skips this, and its bytes reach the importer in the wrong encoding on
        // purpose.
        f.write(c.utf8 ? c.bytes : QByteArray(cp1251(utf8(c.bytes))));
        // Closing flushes the bytes, so the importer, which opens the file by its path, finds all
        // of them.
        f.close();
        ImportResult result;
        QString error;
        // Four of the five files begin with a good line that could be imported by itself. A
        // refusal together with a row count of 0 shows that the file is taken whole or not at all.
        EXPECT_FALSE(a->ImportJournal(path, archivetest::Captions(), QStringLiteral("s"), QStringLiteral("h"), &result, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("; ничего не добавлено"))) << error.toStdString();
        EXPECT_EQ(a->RowCount(), 0) << c.name;
    }
    QString error;
    ImportResult result;
    // The captions are empty here as well, yet the message must be the one about the missing file.
    EXPECT_FALSE(a->ImportJournal(dir.filePath(QStringLiteral("none.txt")), {}, QStringLiteral("s"), QStringLiteral("h"),
                                  &result, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("нет файла журнала"))) << error.toStdString();
}

TEST_F(StationArchiveTest, JournalImportLeavesOutCutLinesAndTheEntryRow)
{
    using archivetest::JournalLine;
    // A journal saved while a sample was typed ahead in the entry row, and one that a power cut
    // or a full disc ended in the middle of a value.
    const QByteArray typedAhead = JournalLine({"Молоко", "07.03.2026", "09:00:00", "1", "20,00", "4,50"})
                                  + JournalLine({"Кефир", "07.03.2026", "09:01:00", "1", "20,00", "1,00"})
                                  + JournalLine({"Следующая проба"});
    QByteArray cut = typedAhead.left(typedAhead.size() - JournalLine({"Следующая проба"}).size())
                     + JournalLine({"Вода", "07.03.2026", "09:02:00", "1", "20,00", "xx"});
    // The 38 is counted in UTF-8 bytes, before the conversion to 1251: "Сок" takes 6, the date 10,
    // the time 8, "1" 1, "20,00" 5, the five tabs 5 and "12," 3. Another sample name or value here
    // needs another count.
    cut += JournalLine({"Сок", "07.03.2026", "09:03:00", "1", "20,00", "12,50"}).left(38);  // "…\t12," and no line end
    // The entry row is passed over without a note, while each line left out of "cut" is told of by
    // its number: 3 for the value that is not a number, 4 for the missing line end.
    const struct {
        const char* name;
        QByteArray bytes;
        int rows;
        QStringList notes;
    } cases[] = {
        {"typed ahead", typedAhead, 2, {}},
        {"cut", cut, 2,
         {"в строке 3 значение «xx» (столбец «Спирт,%») не число: строка не добавлена",
          "строка 4 оборвана (нет конца строки): не добавлена"}},
    };
    for (const auto& c : cases) {
        // SQLite keeps the -wal and -shm files beside a database in write-ahead mode. They belong
        // to the deleted database and must go with it, so that each case starts from nothing.
        for (const char* end : {"", "-wal", "-shm"})
            QFile::remove(dbPath() + QString::fromLatin1(end));
        auto a = open();
        const QString path = dir.filePath(QStringLiteral("journal.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QStringDecoder utf8(QStringDecoder::Utf8);
        QStringEncoder cp1251("windows-1251");
        f.write(cp1251(utf8(c.bytes)));
        f.close();
        ImportResult result;
        QString error;
        // Unlike damage in the middle of a journal, these lines do not fail the import: it
        // succeeds and reports them in notes.
        ASSERT_TRUE(a->ImportJournal(path, archivetest::Captions(), QStringLiteral("s"), QStringLiteral("h"), &result, &error))
            << c.name << ": " << error.toStdString();
        // Lines left out do not count as rows, so "cut" gives 2 although the file has 4 lines.
        EXPECT_EQ(result.rows, c.rows) << c.name;
        EXPECT_EQ(result.added, c.rows) << c.name;
        EXPECT_EQ(result.notes, c.notes) << c.name << ": " << result.notes.join(u'|').toStdString();
        const std::vector<ArchiveRow> kept = a->Query({}, &error);
        EXPECT_EQ(Samples(kept), (QStringList{"Молоко", "Кефир"})) << c.name;
        // A row made from the entry line would have no date, and its capture time would be
        // invalid.
        for (const ArchiveRow& r : kept)
            EXPECT_TRUE(r.capturedAt.isValid()) << c.name;
        a.reset();
    }
}

TEST_F(StationArchiveTest, SearchBySamplePrefixDateStationAndAnalyser)
{
    auto a = open();
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    // At 09:00 on 7, 8 and 9 March and on 6, 7 and 8 April, so the expected lists below are in
    // order of capture time. Names differ in case and in how much of the beginning they share.
    std::vector<ArchiveRow> rows = {
        Row(QStringLiteral("Линия 1"), QStringLiteral("Молоко 1"), t),
        Row(QStringLiteral("Линия 1"), QStringLiteral("МОЛОКО 2"), t.addDays(1)),
        Row(QStringLiteral("Линия 2"), QStringLiteral("молоко"), t.addDays(2)),
        Row(QStringLiteral("Линия 2"), QStringLiteral("Молочная сыворотка"), t.addDays(30)),
        Row(QStringLiteral("Линия 2"), QStringLiteral("Вода"), t.addDays(31)),
        Row(QStringLiteral("Линия 1"), QStringLiteral("50% раствор"), t.addDays(32)),
    };
    // "Вода" alone gets analyser 7, so the analyser case has exactly one row to find.
    rows[4].device = 7;
    int added = 0;
    QString error;
    ASSERT_TRUE(a->InsertAll(rows, &added, &error)) << error.toStdString();
    ASSERT_EQ(added, 6);
    // Filters are filled by position: sample, exact, first day, last day, station, analyser,
    // limit; -1 leaves the analyser open. The last day counts in full: 8 to 9 March finds the row
    // taken at 09:00 on the 9th. "молоко" does not reach "Молочная", which parts from it at the
    // fifth letter, but "мол" does. An exact search still ignores case. SQLite itself folds only
    // ASCII letters, so Cyrillic needs the archive's own folding.
    const struct {
        const char* name;
        ArchiveFilter filter;
        QStringList samples;
    } cases[] = {
        {"prefix any case", {QStringLiteral("мОлОкО")}, {"Молоко 1", "МОЛОКО 2", "молоко"}},
        {"short prefix", {QStringLiteral("мол")}, {"Молоко 1", "МОЛОКО 2", "молоко", "Молочная сыворотка"}},
        {"exact", {QStringLiteral("МОЛОКО"), true}, {"молоко"}},
        {"percent is a letter", {QStringLiteral("50%")}, {"50% раствор"}},
        {"no such", {QStringLiteral("молоко 3")}, {}},
        {"day range", {QString(), false, QDate(2026, 3, 8), QDate(2026, 3, 9)}, {"МОЛОКО 2", "молоко"}},
        {"station", {QStringLiteral("мол"), false, {}, {}, QStringLiteral("Линия 2")}, {"молоко", "Молочная сыворотка"}},
        {"analyser", {QString(), false, {}, {}, QString(), 7}, {"Вода"}},
        {"limit", {QString(), false, {}, {}, QString(), -1, 2}, {"Молоко 1", "МОЛОКО 2"}},
    };
    for (const auto& c : cases) {
        const std::vector<ArchiveRow> found = a->Query(c.filter, &error);
        // An empty result is a proper answer, as in "no such"; only the error text tells it from a
        // failed query.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(Samples(found), c.samples) << c.name;
    }
}

TEST_F(StationArchiveTest, MigrationFromEachEarlierVersionKeepsEveryRow)
{
    // The bound is the current version, so a schema step added later is covered without a change
    // here, as long as the rows written below still fit.
    for (int from = 0; from < StationArchive::kSchemaVersion; ++from) {
        SCOPED_TRACE(from);
        QFile::remove(dbPath());
        QFile::remove(dbPath() + QStringLiteral("-wal"));
        QFile::remove(dbPath() + QStringLiteral("-shm"));
        {
            // The inner block closes this archive before the same file is opened through a plain
            // connection.
            auto old = open(from);
            EXPECT_EQ(old->SchemaVersion(), from);
        }
        int kept = 0;
        // No rows are written at version 0, so kept stays 0 and the later counts expect an empty
        // archive.
        if (from >= 1) {
            // Rows as the version-1 program wrote them.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(dbPath());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& sample : {QStringLiteral("Пиво Светлое"), QStringLiteral("ПИВО тёмное")}) {
                // Only columns that exist from version 1 on are named, so the same statement works
                // at each later version. The sample is bound twice, as the key and as the name;
                // the two samples differ, and so do the keys.
                q.prepare(QStringLiteral("INSERT INTO rows (key, station, host, port, device, captured_at, sample,"
                                         " calibration, vals, cells, raw, journal)"
                                         " VALUES (?, 'Линия 1', 'h', 'p', 1, '2026-03-07T09:00:00', ?, '1', '[]', '', NULL, 'j')"));
                q.addBindValue(sample);
                q.addBindValue(sample);
                ASSERT_TRUE(q.exec());
                // As the version-2 program went on: the folded name and the outbox.
                if (from >= 2) {
                    // lastInsertId is read while the text is being built, before exec runs the
                    // UPDATE on the same query object.
                    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE rows SET sample_folded = '%1' WHERE id = %2")
                                           .arg(FoldSample(sample))
                                           .arg(q.lastInsertId().toLongLong())));
                    // max(id) is the row just inserted, since nothing else writes to this file
                    // meanwhile.
                    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO outbox (row_id) SELECT max(id) FROM rows")));
                }
                ++kept;
            }
            // Qt wants no query or database object left on a connection when it is removed, so q
            // and db are both replaced by empty ones before removeDatabase. The name "old" is then
            // free for the next round.
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("old"));
        }
        auto a = open();
        EXPECT_EQ(a->SchemaVersion(), StationArchive::kSchemaVersion);
        EXPECT_EQ(a->RowCount(), kept);
        // At version 1 the rows had no outbox entries and the migration must make them; from
        // version 2 on they had one each and must not get a second. Either way the count is 2.
        EXPECT_EQ(a->OutboxCount(), kept);
        QString error;
        // Finds both "Пиво Светлое" and "ПИВО тёмное", which needs the folded name to be filled in
        // for rows written at version 1.
        EXPECT_EQ(a->Query({QStringLiteral("пиво")}, &error).size(), std::size_t(kept)) << error.toStdString();
        // A newer row goes in beside the migrated ones.
        bool added = false;
        EXPECT_TRUE(a->Insert(Row(QStringLiteral("Линия 1"), QStringLiteral("Пиво"), QDateTime(QDate(2026, 4, 1), QTime(8, 0))),
                              &added, &error));
        EXPECT_TRUE(added);
    }
}

TEST_F(StationArchiveTest, ExportsReadBackEqualTheSearch)
{
    auto a = open();
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 0));
    // The names hold a semicolon, quotes and a comma, so each of the two separators occurs inside
    // a field and must be quoted. The second row has a negative value with a fraction, to check
    // sign and decimal mark.
    std::vector<ArchiveRow> rows = {Row(QStringLiteral("Линия 1"), QStringLiteral("Молоко; \"цельное\""), t),
                                    Row(QStringLiteral("Линия 2"), QStringLiteral("Кефир, 1%"), t.addSecs(5),
                                        QStringLiteral("-1,25"))};
    int added = 0;
    QString error;
    ASSERT_TRUE(a->InsertAll(rows, &added, &error));
    const std::vector<ArchiveRow> found = a->Query({}, &error);
    ASSERT_EQ(found.size(), 2u);

    // One entry for each style, with what a reader of that file must assume: separator, decimal
    // mark, byte order mark and form of the time.
    const struct {
        CsvStyle style;
        QChar sep;
        QChar point;
        bool bom;
        const char* time;  // the capture time's form
    } styles[] = {{CsvStyle::Russian, u';', u',', true, "dd.MM.yyyy HH:mm:ss"},
                  {CsvStyle::C, u',', u'.', false, "yyyy-MM-ddTHH:mm:ss+03:00"}};
    // A fixed offset of 10800 seconds, which the exports must show as +03:00 where they write an
    // offset.
    const QTimeZone moscow = QTimeZone(3 * 3600);
    for (const auto& s : styles) {
        const QByteArray bytes = FormatCsv(found, s.style, moscow);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), s.bom);
        // The three bytes of the byte order mark are cut off first, or they would become part of
        // the first heading.
        const auto table = ParseCsv(QString::fromUtf8(bytes.mid(s.bom ? 3 : 0)), s.sep);
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table[0].mid(0, 8), (QStringList{"Ключ", "Станция", "Прибор", "Проба", "Дата и время", "Градуировка",
                                                   "Темпер.,°С", "Спирт,%"}));
        for (int i = 0; i < 2; ++i) {
            const QStringList& line = table[std::size_t(i + 1)];
            const ArchiveRow& row = found[std::size_t(i)];
            EXPECT_EQ(archivetest::Shown(line[0]), row.key);
            EXPECT_EQ(archivetest::Shown(line[1]), row.station);
            EXPECT_EQ(line[2], QString::number(row.device));
            EXPECT_EQ(archivetest::Shown(line[3]), row.sample);
            EXPECT_EQ(line[4], row.capturedAt.toString(QString::fromLatin1(s.time)));
            QString alcohol = line[7];
            // Checked before the replacement below, which would hide a wrong mark: the Russian
            // style must have no point in the number, the C style no comma.
            EXPECT_FALSE(alcohol.contains(s.point == u',' ? u'.' : u',')) << alcohol.toStdString();
            alcohol.replace(u',', u'.');
            EXPECT_EQ(alcohol.toDouble(), *row.values[1].number);
        }
    }

    const QJsonArray json = QJsonDocument::fromJson(FormatJson(found, moscow)).array();
    ASSERT_EQ(json.size(), 2);
    const QJsonObject second = json[1].toObject();
    EXPECT_EQ(second[QStringLiteral("sample")].toString(), QStringLiteral("Кефир, 1%"));
    EXPECT_EQ(second[QStringLiteral("captured_at")].toString(), QStringLiteral("2026-03-07T09:00:05+03:00"));
    EXPECT_EQ(second[QStringLiteral("station")].toString(), QStringLiteral("Линия 2"));
    const QJsonValue alcohol = second[QStringLiteral("values")].toObject()[QStringLiteral("Спирт,%")];
    // The value must be a JSON number, not a text that looks like one.
    EXPECT_TRUE(alcohol.isDouble());
    EXPECT_EQ(alcohol.toDouble(), -1.25);

    // The journal format gives the same cells back.
    const std::vector<QStringList> journal = tarvo::ParseJournal(FormatJournalRows(found));
    // At least two, because the format may hold lines beyond the rows; the second row is the one
    // compared.
    ASSERT_GE(journal.size(), 2u);
    // Cell 0, the sample, is left out on the journal's side, so found[1].cells is compared with
    // the cells after it.
    EXPECT_EQ(journal[1].mid(1), found[1].cells);
}
