// The pure rules of an archived row: units from captions, numbers and times from journal text,
// the folded sample name and the row key.
#include "ArchiveRow.h"
#include "ArchiveTestSupport.h"
#include "JournalFile.h"

#include <gtest/gtest.h>

using namespace archive;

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

TEST(ArchiveRow, FoldedSampleIgnoresCaseInCyrillicToo)
{
    EXPECT_EQ(FoldSample(QStringLiteral("  Ёлка ПИВО Light ")), FoldSample(QStringLiteral("ёЛКА пиво light")));
    EXPECT_NE(FoldSample(QStringLiteral("Пиво")), FoldSample(QStringLiteral("Пива")));
}

TEST(ArchiveRow, KeyIsTheSameForTheCapturedRowAndItsSavedJournalLine)
{
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 1));
    // A letter code page 1251 lacks turns into '?' in the saved journal: the key must not change.
    QStringList captured = archivetest::Cells(QStringLiteral("Проба ∑ 1"), at, QStringLiteral("4,50"));
    const QByteArray file = tarvo::FormatJournal({QStringList{QString()} + captured});
    const std::vector<QStringList> back = tarvo::ParseJournal(file);
    ASSERT_GE(back.size(), 1u);
    const QStringList saved = back[0].mid(1);
    EXPECT_NE(saved[0], captured[0]);
    EXPECT_EQ(RowKey(QStringLiteral("Линия 1"), captured), RowKey(QStringLiteral("Линия 1"), saved));
    // Another station, or another value, is another measurement.
    EXPECT_NE(RowKey(QStringLiteral("Линия 1"), captured), RowKey(QStringLiteral("Линия 2"), captured));
    QStringList other = captured;
    other[5] = QStringLiteral("4,51");
    EXPECT_NE(RowKey(QStringLiteral("Линия 1"), captured), RowKey(QStringLiteral("Линия 1"), other));
    // The sample named after the capture: still the same measurement.
    QStringList named = captured;
    named[0] = QStringLiteral("Пиво");
    EXPECT_EQ(RowKey(QStringLiteral("Линия 1"), captured), RowKey(QStringLiteral("Линия 1"), named));
    // Rows typed by hand, without a date, differ by their sample.
    QStringList typed(kCellCount), typed2(kCellCount);
    typed[0] = QStringLiteral("Пиво");
    typed2[0] = QStringLiteral("Вино");
    EXPECT_NE(RowKey(QStringLiteral("Линия 1"), typed), RowKey(QStringLiteral("Линия 1"), typed2));
}

TEST(ArchiveRow, ValuesCarryCaptionUnitAndNumber)
{
    const ArchiveRow r = archivetest::Row(QStringLiteral("Линия 1"), QStringLiteral("Молоко"),
                                          QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1)));
    ASSERT_EQ(r.values.size(), 3u);  // empty value cells are left out
    EXPECT_EQ(r.values[0].column, 5);
    EXPECT_EQ(r.values[0].unit, QStringLiteral("°С"));
    EXPECT_EQ(r.values[1].column, 6);
    EXPECT_EQ(r.values[1].caption, QStringLiteral("Спирт,%"));
    EXPECT_EQ(r.values[1].unit, QStringLiteral("%"));
    EXPECT_EQ(r.values[1].number, 4.5);
    EXPECT_EQ(r.values[2].caption, QStringLiteral("Плотность"));
    EXPECT_EQ(r.values[2].unit, QString());
    EXPECT_EQ(r.calibration, QStringLiteral("1"));
}
