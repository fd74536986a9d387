/*
 * Checks the conversions between calendar times, the clock bytes of the device and a count of days
 * with the time as its fraction, and then the pacing of progress reports. A decoded clock reply is
 * a day count, which fromDayCount turns into a QDateTime for the comparison. A count of 0 stands
 * for no valid time on both sides.
 */
#include "DeviceClock.h"
#include "EEPRWThread.h"
#include "FileBytes.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace eep;

// Each byte holds two decimal digits, in the order seconds, minutes, hours, day, month, weekday,
// two-digit year, then a closing 00. Weekdays run from 1 for Sunday to 7 for Saturday, while QDate
// counts from Monday, so Tuesday goes from 2 to 3.
TEST(ClockPayload, CarriesBcdFieldsAndSundayBasedWeekday)
{
    struct Case {
        QDateTime when;
        const char* payload;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "09 07 14 05 03 03 24 00"},      // a Tuesday
        {QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)), "59 59 23 31 12 01 23 00"},  // a Sunday
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)), "00 00 00 01 01 07 00 00"},       // a Saturday
    };
    for (const auto& c : cases) {
        const auto p = clockPayload(c.when);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.data()), int(p.size())), hex(c.payload)) << c.payload;
    }
}

TEST(ClockReply, DecodesValidClocksAndRejectsTheRest)
{
    // The low nibble of each byte is a digit, units before tens: 80 83 is 30 seconds, 89 81 is 19
    // hours. In 85 8C the tens digit loses bit 3 and becomes 4, giving 45.
    struct Case {
        const char* name;
        const char* bytes;
        QDateTime expected;
    } cases[] = {
        {"example", "80 83 85 84 89 81 81 83 82 81 81 80 83 82 80 80",
         QDateTime(QDate(2023, 12, 31), QTime(19, 45, 30))},
        // Hours 20 to 23 have tens digit 2 (bit 1 of digit 5).
        {"evening", "80 80 80 83 81 82 85 80 83 80 83 80 84 82 80 80", QDateTime(QDate(2024, 3, 5), QTime(21, 30, 0))},
        {"seconds tens bit 3 ignored", "85 8C 80 80 80 80 81 80 81 80 80 80 84 82 80 80",
         QDateTime(QDate(2024, 1, 1), QTime(0, 0, 45))},
        {"60 seconds", "80 86 80 80 80 80 81 80 81 80 80 80 84 82 80 80", QDateTime()},
        {"hour 24", "80 80 80 80 84 82 81 80 81 80 80 80 84 82 80 80", QDateTime()},
        {"minute 60", "80 80 80 86 80 80 81 80 81 80 80 80 84 82 80 80", QDateTime()},
        {"30 February", "80 80 80 80 80 80 80 83 82 80 80 80 84 82 80 80", QDateTime()},
        {"month 13", "80 80 80 80 80 80 81 80 83 81 80 80 84 82 80 80", QDateTime()},
        {"byte without nibble marker", "80 80 80 80 80 80 81 80 81 80 80 80 84 02 80 80", QDateTime()},
    };
    for (const auto& c : cases) {
        const QByteArray b = hex(c.bytes);
        ASSERT_EQ(b.size(), kClockDigitBytes) << c.name;
        const double days = decodeClockReply(reinterpret_cast<const std::uint8_t*>(b.constData()));
        if (!c.expected.isValid()) {
            EXPECT_EQ(days, 0.0) << c.name;
            continue;
        }
        EXPECT_EQ(fromDayCount(days), c.expected) << c.name;
    }
}

TEST(DayCount, CountsFromTheEndOf1899)
{
    EXPECT_EQ(toDayCount(QDateTime(QDate(1899, 12, 31), QTime(0, 0))), 1.0);
    EXPECT_DOUBLE_EQ(toDayCount(QDateTime(QDate(2000, 1, 1), QTime(18, 0))), 36526.75);
    const QDateTime t(QDate(2023, 12, 31), QTime(23, 59, 59));
    // Most seconds are no exact binary fraction of a day, so the way back has to land on the whole
    // second to compare equal.
    EXPECT_EQ(fromDayCount(toDayCount(t)), t);
    // A timer that adds one second to 23:59:59 moves to the next day.
    EXPECT_EQ(fromDayCount(toDayCount(t) + 1.0 / 86400), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(fromDayCount(0).isValid());
}

// The count of progress reports over a whole transfer.
TEST(TransferProgress, ReportsAboutEveryHundredthAndEveryByteBelowAHundred)
{
    // From 100 bytes up the step is a hundredth of the total, rounded down. The first report comes
    // one byte after the first step, the others a step apart: for 1038 the step is 10, and bytes
    // 11, 21 up to 1031 make 103 reports.
    struct Case {
        std::size_t total;
        int reports;
        std::size_t first;
    } cases[] = {
        {1, 1, 1},     {5, 5, 1},    {99, 99, 1},     {100, 99, 2},    {150, 149, 2},
        {199, 198, 2}, {200, 99, 3}, {1038, 103, 11}, {5424, 100, 55}, {34816, 100, 349},
    };
    for (const auto& c : cases) {
        eep::TransferProgressPacer pacer(c.total);
        int reports = 0;
        std::size_t first = 0;
        for (std::size_t i = 1; i <= c.total; ++i) {
            if (pacer.advance()) {
                ++reports;
                if (first == 0)
                    first = i;
            }
        }
        EXPECT_EQ(reports, c.reports) << c.total;
        EXPECT_EQ(first, c.first) << c.total;
    }
}
