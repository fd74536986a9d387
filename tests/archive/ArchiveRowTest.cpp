// The pure rules of an archived row: units from captions, numbers and times from journal text,
// the folded sample name, the row key, and what verify takes for a changed row.
#include "ArchiveRow.h"
#include "ArchiveTestSupport.h"
#include "ArchiveVerify.h"
#include "JournalFile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace archive;

// Padding after the unit is dropped, and a comma alone does not make a unit: "ВС, спирт" has none.
TEST(ArchiveRow, UnitFromCaption)
{
    const struct {
        const char* caption;
        const char* unit;
    } cases[] = {
        {"Спирт,%    ", "%"},         {"Сахар, г/л  ", "г/л"},     {"Темпер.,°С ", "°С"},
        {"Пл.спирт,г/мл", "г/мл"},    {"Плотность", ""},           {"ВС, спирт", ""},
        {"Экстракт,г/кг", "г/кг"},    {"Спирт,об%  ", "об%"},      {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitOfCaption(QString::fromUtf8(c.caption)), QString::fromUtf8(c.unit)) << c.caption;
}

TEST(ArchiveRow, NumberAndTimeFromJournalText)
{
    const struct {
        const char* text;
        std::optional<double> number;
    } numbers[] = {{"4,50", 4.5}, {"-0.25", -0.25}, {"1,50000000E+10", 1.5e10}, {"", std::nullopt},
                   {"abc", std::nullopt}, {" 12 ", 12.0}, {"+4,5", 4.5}, {"1e5", 1e5},
                   // What a spreadsheet or a LIMS would not take for the same number, or for one.
                   {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1 000", std::nullopt},
                   {"4,", std::nullopt}, {",5", std::nullopt}, {"4,5x", std::nullopt}, {"1e", std::nullopt},
                   {"1,5,0", std::nullopt}, {"1e999", std::nullopt}};
    for (const auto& n : numbers)
        EXPECT_EQ(ValueNumber(QString::fromUtf8(n.text)), n.number) << n.text;

    const struct {
        const char* date;
        const char* time;
        const char* iso;  // empty: not readable
    } times[] = {
        {"07.03.2026", "09:05:01", "2026-03-07T09:05:01"}, {"7.3.2026", "9:05:01", "2026-03-07T09:05:01"},
        {"07.03.26", "09:05:01", "2026-03-07T09:05:01"},   {"2026-03-07", "09:05", "2026-03-07T09:05:00"},
        {"3/7/26", "9:05:01 AM", "2026-03-07T09:05:01"},   {"31.02.2026", "09:05:01", ""},
        {"вчера", "09:05:01", ""},                         {"07.03.2026", "", "2026-03-07T00:00:00"},
    };
    for (const auto& t : times) {
        const QDateTime at = CaptureTime(QString::fromUtf8(t.date), QString::fromUtf8(t.time));
        EXPECT_EQ(at.isValid() ? at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString(), QString::fromUtf8(t.iso))
            << t.date;
    }
}

// Outer spaces and case, that of Ё included, do not count.
TEST(ArchiveRow, FoldedSampleIgnoresCaseInCyrillicToo)
{
    EXPECT_EQ(FoldSample(QStringLiteral("  Ёлка ПИВО Light ")), FoldSample(QStringLiteral("ёЛКА пиво light")));
    // Folding must not go so far as to join names that differ in a letter.
    EXPECT_NE(FoldSample(QStringLiteral("Пиво")), FoldSample(QStringLiteral("Пива")));
}

TEST(ArchiveRow, ContentIsTheSameForTheCapturedRowAndItsSavedJournalLine)
{
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 1));
    // A letter code page 1251 lacks turns into '?' in the saved journal: the content must not change.
    QStringList captured = archivetest::Cells(QStringLiteral("Проба ∑ 1"), at, QStringLiteral("4,50"));
    const QByteArray file = tarvo::FormatJournal({QStringList{QString()} + captured});
    const std::vector<QStringList> back = tarvo::ParseJournal(file);
    ASSERT_GE(back.size(), 1u);
    const QStringList saved = back[0].mid(1);
    EXPECT_NE(saved[0], captured[0]);
    EXPECT_EQ(ContentHash(captured), ContentHash(saved));
    // Another value is another measurement.
    QStringList other = captured;
    other[5] = QStringLiteral("4,51");
    EXPECT_NE(ContentHash(captured), ContentHash(other));
    // The sample named after the capture: still the same measurement.
    QStringList named = captured;
    named[0] = QStringLiteral("Пиво");
    EXPECT_EQ(ContentHash(captured), ContentHash(named));
    // Rows typed by hand, without a date, differ by their sample.
    QStringList typed(kCellCount), typed2(kCellCount);
    typed[0] = QStringLiteral("Пиво");
    typed2[0] = QStringLiteral("Вино");
    EXPECT_NE(ContentHash(typed), ContentHash(typed2));
}

TEST(ArchiveRow, KeysTellEqualMeasurementsApart)
{
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 1));
    const QStringList cells = archivetest::Cells(QStringLiteral("Пиво"), at, QStringLiteral("4,50"));
    // A station or its computer renamed: the same content, by which the archive finds the row
    // it keeps; the key of a row new to an archive tells two stations' alike rows apart.
    const ArchiveRow one = RowFromCells(cells, archivetest::Captions(), QStringLiteral("Линия 1"), QStringLiteral("h1"),
                                        QStringLiteral("j"));
    const ArchiveRow renamed = RowFromCells(cells, archivetest::Captions(), QStringLiteral("Линия 1 (новая)"),
                                            QStringLiteral("h2"), QStringLiteral("j"));
    EXPECT_EQ(one.content, renamed.content);
    EXPECT_NE(one.key, renamed.key);
    // Two lines alike in every cell, in the same second: two keys, the same ones every time the
    // journal is read.
    std::vector<ArchiveRow> rows = {one, one, one};
    NumberOccurrences(&rows);
    EXPECT_EQ((std::vector<int>{rows[0].occurrence, rows[1].occurrence, rows[2].occurrence}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rows[0].key, one.key);
    EXPECT_NE(rows[0].key, rows[1].key);
    EXPECT_NE(rows[1].key, rows[2].key);
    std::vector<ArchiveRow> again = {one, one, one};
    NumberOccurrences(&again);
    EXPECT_EQ(again[1].key, rows[1].key);
    // Captures of the same record bytes: apart by their instant or their sequence number.
    const QByteArray raw("\x01\x02record", 8);
    const QDateTime t = QDateTime(QDate(2026, 3, 7), QTime(6, 5, 1), Qt::UTC);
    const struct {
        const char* name;
        QDateTime at;
        quint64 sequence;
        bool same;
    } captures[] = {
        {"same capture", t, 1, true},
        {"next in sequence, same second", t, 2, false},
        {"a millisecond later", t.addMSecs(1), 1, false},
    };
    for (const auto& c : captures)
        EXPECT_EQ(CaptureKey(raw, c.at, c.sequence) == CaptureKey(raw, t, 1), c.same) << c.name;
    EXPECT_NE(CaptureKey(raw, t, 1), one.key);
}

TEST(ArchiveRow, InstantOfTheWallClock)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const struct {
        const char* name;
        QDateTime wall;
        QTimeZone zone;
        int offset;
        const char* utc;
    } cases[] = {
        {"winter", QDateTime(QDate(2026, 1, 7), QTime(9, 0), Qt::UTC), berlin, 3600, "2026-01-07T08:00:00Z"},
        {"summer", QDateTime(QDate(2026, 7, 7), QTime(9, 0), Qt::UTC), berlin, 7200, "2026-07-07T07:00:00Z"},
        {"east of Moscow", QDateTime(QDate(2026, 7, 7), QTime(9, 0), Qt::UTC), QTimeZone(7 * 3600), 25200,
         "2026-07-07T02:00:00Z"},
        {"west", QDateTime(QDate(2026, 7, 7), QTime(9, 0), Qt::UTC), QTimeZone(-16200), -16200,
         "2026-07-07T13:30:00Z"},
    };
    for (const auto& c : cases) {
        ArchiveRow r;
        r.capturedAt = c.wall;
        AssumeInstant(&r, c.zone);
        ASSERT_TRUE(r.utcOffset) << c.name;
        EXPECT_EQ(*r.utcOffset, c.offset) << c.name;
        EXPECT_EQ(r.capturedUtc.toString(Qt::ISODate), QString::fromLatin1(c.utc)) << c.name;
        EXPECT_TRUE(r.offsetAssumed) << c.name;
    }
    // A capture seen as it happens: its own offset, not assumed, also in the repeated hour.
    ArchiveRow r;
    const QDateTime second = QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC).toTimeZone(berlin);
    ASSERT_EQ(second.time(), QTime(2, 30));
    SetCaptureInstant(&r, second);
    EXPECT_EQ(*r.utcOffset, 3600);
    EXPECT_FALSE(r.offsetAssumed);
    EXPECT_EQ(r.capturedUtc, second);
}

TEST(ArchiveRow, ValuesCarryCaptionUnitAndNumber)
{
    const ArchiveRow r = archivetest::Row(QStringLiteral("Линия 1"), QStringLiteral("Молоко"),
                                          QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1)));
    // Cells() fills the temperature, alcohol and density cells, at indexes 4, 5 and 8. Columns
    // count from 1, so they appear as 5, 6 and 9.
    ASSERT_EQ(r.values.size(), 3u);  // empty value cells are left out
    EXPECT_EQ(r.values[0].column, 5);
    EXPECT_EQ(r.values[0].unit, QStringLiteral("°С"));
    EXPECT_EQ(r.values[1].column, 6);
    // The caption goes in as "Спирт,%" with spaces behind it and must come out trimmed.
    EXPECT_EQ(r.values[1].caption, QStringLiteral("Спирт,%"));
    EXPECT_EQ(r.values[1].unit, QStringLiteral("%"));
    EXPECT_EQ(r.values[1].number, 4.5);
    EXPECT_EQ(r.values[2].caption, QStringLiteral("Плотность"));
    EXPECT_EQ(r.values[2].unit, QString());
    EXPECT_EQ(r.calibration, QStringLiteral("1"));
}

// What verify takes for a changed row, and what it leaves alone: a rename, a captured row's key
// (its capture sequence is not kept), an undated row's renamed sample.
TEST(ArchiveVerify, ChangedRowsAreFoundAndRenamesAreNot)
{
    const QDateTime at(QDate(2026, 3, 1), QTime(8, 0));
    const auto journalRow = [&] { return archivetest::Row(QStringLiteral("Линия 1"), QStringLiteral("Вино"), at); };
    const struct {
        const char* name;
        std::function<void(ArchiveRow&)> change;
        int findings;
    } cases[] = {
        {"untouched", [](ArchiveRow&) {}, 0},
        {"renamed", [](ArchiveRow& r) { r.sample = r.cells[0] = QStringLiteral("Вино белое"); }, 0},
        {"a value changed", [](ArchiveRow& r) { r.values[1].text = QStringLiteral("9,99"); }, 1},
        {"a value added", [](ArchiveRow& r) { r.values.push_back({30, QStringLiteral("30"), {}, QStringLiteral("1"), 1.0}); }, 1},
        {"a cell changed", [](ArchiveRow& r) { r.cells[8] = QStringLiteral("1,00000"); }, 2},
        {"the station changed", [](ArchiveRow& r) { r.station = QStringLiteral("Линия 2"); }, 1},
        {"a captured row's own key", [](ArchiveRow& r) {
             r.raw = QByteArray("\x01\x02", 2);
             r.key = CaptureKey(r.raw, QDateTime(QDate(2026, 3, 1), QTime(5, 0), Qt::UTC), 7);
         }, 0},
        {"an undated row renamed", [](ArchiveRow& r) {
             r.cells[1].clear();
             r.content = ContentHash(r.cells);
             r.key = JournalRowKey(r.station, r.content, 0);
             r.sample = r.cells[0] = QStringLiteral("Другое");
         }, 0},
    };
    for (const auto& c : cases) {
        ArchiveRow row = journalRow();
        c.change(row);
        EXPECT_EQ(int(VerifyRows({row}).size()), c.findings) << c.name;
    }
    // The second of two rows alike is keyed by its place.
    std::vector<ArchiveRow> twins{journalRow(), journalRow()};
    NumberOccurrences(&twins);
    EXPECT_TRUE(VerifyRows(twins).empty());
    EXPECT_EQ(VerifyRows({twins[1]}).size(), 1u) << "alone, the second place is not one of its station's";
}
