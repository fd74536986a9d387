// Cells read back as the journal wrote them: values in every form the journal writes them in,
// under several locales, and dates and times in the locale's formats.

#include "ChartValues.h"
#include "DeviceValueText.h"
#include "ResultCapture.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvo;
using namespace tarvo::chart;

namespace {

// Takes cell text from the journal's own writers to the chart's parsers and back, so that a format
// changed on one side alone fails here. Numbers go through FormatJournalValue and
// ParseJournalNumber, dates and times through the journal's format strings and
// JournalMomentParser, once per locale. Tables of fixed cases then pin the forms that are accepted
// or refused, and the tick steps of an axis. The tests share constant locales and no changing
// state, so their order does not matter.
const QLocale kRussianLocale(QLocale::Russian, QLocale::Russia);

std::vector<QLocale> journalLocales()
{
    // Between them these use a decimal comma and a decimal point and several date orders. Swedish
    // locale data also has U+2212 as its minus sign, so negative values are tried where a plain
    // hyphen may not be the locale's own.
    return {kRussianLocale, QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
            QLocale(QLocale::Swedish, QLocale::Sweden), QLocale::c()};
}

}  // namespace

TEST(ChartValues, EveryValueTheJournalWritesReadsBackToTheSameText)
{
    const double values[] = {0.0,     7.0,     1234.5,       -1234.5,      0.005,         -0.004,
                             1e-7,    3.14159, -0.5,         123456789.12, 999999999.995, 1e10,
                             -1.5e10, 2.5e15,  -987654321.0, 1.0 / 3.0,    0.995,         -99.999};
    for (const QLocale& locale : journalLocales()) {
        for (double v : values) {
            const QString text = ardvik::FormatDeviceValueText(v, locale);
            const auto parsed = ParseJournalNumber(text, locale);
            ASSERT_TRUE(parsed.has_value()) << text.toStdString() << " in " << locale.name().toStdString();
            // What is plotted is what is saved: the number formats back to the very same cell.
            EXPECT_EQ(ardvik::FormatDeviceValueText(*parsed, locale), text) << locale.name().toStdString();
            EXPECT_NEAR(*parsed, v, std::max(0.0051, std::fabs(v) * 1e-8)) << text.toStdString();
        }
    }
}

// The comma is this locale's decimal sign, but a point is taken too, and blanks around the number
// are ignored. A text with anything left over is refused whole, never read up to the first bad
// character. Words such as inf and nan, which the C library's conversions accept, must not become
// points.
TEST(ChartValues, CellFormsAndWhatIsNoNumber)
{
    struct Case {
        const char16_t* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {u"1,50", 1.5},
        {u"-2,25", -2.25},
        {u"\u22122,25", -2.25},  // the minus some locales wrote into older files
        {u"+4,00", 4.0},
        {u"1,5E10", 1.5e10},
        {u"-1,5E10", -1.5e10},
        {u"2E11", 2e11},
        {u"1,5e-3", 1.5e-3},
        {u"  3,00 ", 3.0},
        {u"1.5", 1.5},  // a journal from a machine with a decimal point
        {u"12", 12.0},
        {u",5", 0.5},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"abc", std::nullopt},
        {u"1,2,3", std::nullopt},
        {u"1\u00a0000,00", std::nullopt},  // a thousands separator is never written
        {u"E5", std::nullopt},
        {u"1,5E", std::nullopt},
        {u"-", std::nullopt},
        {u",", std::nullopt},
        {u"12 кг", std::nullopt},
        {u"inf", std::nullopt},
        {u"nan", std::nullopt},
        {u"1E999", std::nullopt},  // beyond a double
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const auto got = ParseJournalNumber(text, kRussianLocale);
        // Whether there is a number is compared first, so a text wrongly accepted fails even
        // though it has no expected value to compare with.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << text.toStdString();
        if (got && c.expected)
            EXPECT_DOUBLE_EQ(*got, *c.expected) << text.toStdString();
    }
}

TEST(ChartValues, NumericFormats)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct DateCase {
        const char* format;
        const char* text;
        QDate expected;  // invalid: none
    };
    // A single d or M takes one digit, while dd insists on two. Quoted text in a format has to
    // appear literally, and a day the month does not have is refused, not rolled over into the
    // next month. The two-digit year 24 reads as 2024.
    const DateCase dates[] = {
        {"dd.MM.yyyy", "09.03.2024", QDate(2024, 3, 9)},
        {"dd.MM.yyyy", "9.03.2024", QDate()},  // two digits asked for
        {"d.M.yyyy", "9.3.2024", QDate(2024, 3, 9)},
        {"M/d/yy", "3/9/24", QDate(2024, 3, 9)},
        {"yyyy-MM-dd", "2024-02-29", QDate(2024, 2, 29)},
        {"yyyy-MM-dd", "2023-02-29", QDate()},
        {"dd.MM.yyyy", "31.02.2024", QDate()},
        {"dd.MM.yyyy", "09.03.2024x", QDate()},
        {"dd 'г.' MM yyyy", "09 г. 03 2024", QDate(2024, 3, 9)},
    };
    for (const DateCase& c : dates) {
        // A refusal becomes a null QDate, which equals the QDate() in the table, so one comparison
        // covers both outcomes.
        const auto got = NumericDateTimeFormat(QString::fromUtf8(c.format)).ParseDate(QString::fromUtf8(c.text));
        EXPECT_EQ(got.value_or(QDate()), c.expected) << c.format << " " << c.text;
    }
    // A month written as a name is not numeric, so the format itself is reported unusable before
    // any text is parsed.
    EXPECT_FALSE(NumericDateTimeFormat(QStringLiteral("d MMM yyyy")).Valid());

    struct TimeCase {
        const char* format;
        const char* text;
        QTime expected;
    };
    // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 2 PM becomes 14. Hour 13 with
    // a PM mark is refused, as is hour 24 on the 24-hour clock.
    const TimeCase times[] = {
        {"HH:mm:ss", "14:07:09", QTime(14, 7, 9)},
        {"H:mm:ss", "4:07:09", QTime(4, 7, 9)},
        {"HH:mm:ss", "24:00:00", QTime()},
        {"HH:mm:ss", "14:07", QTime()},
        {"h:mm:ss AP", "2:07:09 PM", QTime(14, 7, 9)},
        {"h:mm:ss AP", "12:07:09 AM", QTime(0, 7, 9)},
        {"h:mm:ss AP", "12:07:09 pm", QTime(12, 7, 9)},
        {"h:mm:ss AP", "13:07:09 PM", QTime()},
        {"HH:mm:ss.zzz", "14:07:09.250", QTime(14, 7, 9, 250)},
    };
    for (const TimeCase& c : times) {
        const auto got =
            NumericDateTimeFormat(QString::fromUtf8(c.format), english).ParseTime(QString::fromUtf8(c.text));
        EXPECT_EQ(got.value_or(QTime()), c.expected) << c.format << " " << c.text;
    }
}

TEST(ChartValues, MomentsOfRowsAsTheJournalWritesThemInEachLocale)
{
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 7, 9));
    for (const QLocale& locale : journalLocales()) {
        const QString date = locale.toString(when.date(), JournalDateFormat(locale));
        const QString time = locale.toString(when.time(), JournalTimeFormat(locale));
        JournalMomentParser parser(locale);
        const auto ms = parser.Parse(date, time);
        ASSERT_TRUE(ms.has_value()) << locale.name().toStdString() << ": " << date.toStdString() << " "
                                    << time.toStdString();
        // The milliseconds are turned back into local time before comparing, so the result does
        // not depend on the time zone of the machine.
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(*ms), when) << locale.name().toStdString();
        // The next row of the same day reuses the day and only reads its time.
        const auto later = parser.Parse(date, locale.toString(QTime(15, 0, 1), JournalTimeFormat(locale)));
        ASSERT_TRUE(later.has_value());
        // From 14:07:09 to 15:00:01 is 52 minutes 52 seconds, or 3,172,000 ms.
        EXPECT_EQ(*later - *ms, (52 * 60 + 52) * 1000);
    }
    JournalMomentParser parser(kRussianLocale);
    EXPECT_FALSE(parser.Parse(QString(), QStringLiteral("14:07:09")).has_value());
    EXPECT_FALSE(parser.Parse(QStringLiteral("09.03.2024"), QString()).has_value());
    EXPECT_FALSE(parser.Parse(QStringLiteral("вчера"), QStringLiteral("14:07:09")).has_value());
    // Journals written under another locale still read.
    EXPECT_EQ(parser.Parse(QStringLiteral("2024-03-09"), QStringLiteral("14:07")).value_or(0),
              QDateTime(QDate(2024, 3, 9), QTime(14, 7)).toMSecsSinceEpoch());
}

// Axis ticks at round numbers (1, 2 or 5 times a power of ten), no more than asked for, with
// the decimals the step needs.
TEST(ChartValues, RoundTicksForAnAxis)
{
    struct Case {
        double lo, hi;
        double first, step;
        int decimals;
    };
    // In the first case the ticks are 12.8, 13.0, 13.2 and 13.4; a step of 0.1 would need eight,
    // from 12.7 to 13.4. The decimals follow the step: 0.02 needs two, 5 needs none.
    const Case cases[] = {
        {12.6612, 13.4471, 12.8, 0.2, 1},  // a journal's alcohol values: not 12.66, 12.79, ...
        {0, 10, 0, 2, 0},
        {-0.0374, 0.0291, -0.02, 0.02, 2},
        {995, 1012.5, 995, 5, 0},
        {3, 3, 3, 1, 0},  // an empty range still has a tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
        const AxisTicks t = NiceTicks(c.lo, c.hi);
        EXPECT_NEAR(t.first, c.first, 1e-9);
        EXPECT_NEAR(t.step, c.step, 1e-12);
        EXPECT_EQ(t.decimals, c.decimals);
        if (c.hi > c.lo) {
            EXPECT_GE(t.first, c.lo - 1e-9);
            // Counts the ticks from the first up to hi, at most seven. For 0 to 10 by 2 it is
            // floor(5) + 1 = 6; the added 1e-9 keeps a tick lying exactly on the upper edge from
            // being lost to rounding.
            EXPECT_LE(int(std::floor((c.hi - t.first) / t.step + 1e-9)) + 1, 7);
        }
    }
}

// The statistics claim the precision the journal shows and no more: each cell's decimals, the
// column's most, and the values written so.
TEST(ChartValues, StatisticsAreWrittenWithTheColumnsPrecision)
{
    struct Cell {
        const char16_t* text;
        std::optional<ShownPrecision> precision;
    };
    const Cell cells[] = {
        {u"4,52", ShownPrecision{2, false}},
        {u" 10,125 ", ShownPrecision{3, false}},
        {u"7", ShownPrecision{0, false}},
        {u"-0,5", ShownPrecision{1, false}},
        {u"\u22120,50", ShownPrecision{2, false}},
        {u"1.25", ShownPrecision{2, false}},  // a point from another locale's file
        {u"1,50000000E+10", ShownPrecision{8, true}},
        {u"2E11", ShownPrecision{0, true}},
        {u"", std::nullopt},
        {u"ошибка", std::nullopt},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(CellPrecision(QString::fromUtf16(c.text), kRussianLocale), c.precision)
            << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ((ShownPrecision{2, false}.merged({3, false})), (ShownPrecision{3, false}));
    EXPECT_EQ((ShownPrecision{2, true}.merged({1, false})), (ShownPrecision{2, true}));

    struct Shown {
        double value;
        ShownPrecision precision;
        const char* russian;
        const char* c;
    };
    const Shown shown[] = {
        {0.212132, {2, false}, "0,21", "0.21"},
        {10.142857, {2, false}, "10,14", "10.14"},
        {1234567.891, {2, false}, "1234567,89", "1234567.89"},  // no thousands separator
        {-0.001, {2, false}, "0,00", "0.00"},                   // never "-0,00"
        {-0.006, {2, false}, "-0,01", "-0.01"},
        {4.6, {0, false}, "5", "5"},
        {1.5e10, {2, true}, "1,50E+10", "1.50E+10"},
    };
    for (const Shown& s : shown) {
        EXPECT_EQ(FormatShown(s.value, s.precision, kRussianLocale), QString::fromUtf8(s.russian)) << s.value;
        EXPECT_EQ(FormatShown(s.value, s.precision, QLocale::c()), QString::fromUtf8(s.c)) << s.value;
    }
}

// The time axis tells its ticks apart at every span: labels to the unit the ticks are apart,
// the date on them only when the range crosses a day.
TEST(ChartValues, TimeAxisLabelsFollowTheSpan)
{
    const QDateTime start(QDate(2027, 1, 2), QTime(10, 15, 0));
    struct Case {
        const char* what;
        qint64 spanMs;
        const char* format;
        const char* title;
    };
    const Case cases[] = {
        {"two seconds", 2'000, "HH:mm:ss.zzz", "Время, 02.01.2027"},
        {"thirty seconds", 30'000, "HH:mm:ss", "Время, 02.01.2027"},
        {"two minutes", 120'000, "HH:mm:ss", "Время, 02.01.2027"},
        {"ten minutes", 600'000, "HH:mm", "Время, 02.01.2027"},
        {"eight hours", 8 * 3'600'000LL, "HH:mm", "Время, 02.01.2027"},
        {"over midnight", 16 * 3'600'000LL, "dd.MM HH:mm", "Дата и время"},
        {"a month", 30 * 86'400'000LL, "dd.MM.yy", "Дата"},
    };
    constexpr int kTicks = 6;
    for (const Case& c : cases) {
        const QDateTime end = start.addMSecs(c.spanMs);
        const TimeAxisLabels labels = TimeLabelsFor(start, end, kTicks);
        EXPECT_EQ(labels.format, QString::fromUtf8(c.format)) << c.what;
        EXPECT_EQ(labels.title, QString::fromUtf8(c.title)) << c.what;
        // The labels the axis would write at its evenly spaced ticks: no two alike.
        QStringList written;
        for (int k = 0; k < kTicks; ++k)
            written << start.addMSecs(c.spanMs * k / (kTicks - 1)).toString(labels.format);
        written.removeDuplicates();
        EXPECT_EQ(written.size(), kTicks) << c.what;
    }
    // Today's labels on a short span, "dd.MM.yy HH:mm": the same one again and again.
    QStringList before;
    for (int k = 0; k < kTicks; ++k)
        before << start.addMSecs(120'000LL * k / (kTicks - 1)).toString(QStringLiteral("dd.MM.yy HH:mm"));
    before.removeDuplicates();
    EXPECT_LT(before.size(), kTicks);
}
