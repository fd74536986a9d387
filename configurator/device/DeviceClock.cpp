#include "DeviceClock.h"

#include "DeviceFrame.h"

#include <cmath>

namespace eep {

static std::uint8_t bcd(int value)
{
    return std::uint8_t((value / 10) * 16 + value % 10);
}

static const QDate kDayZero(1899, 12, 30);

std::array<std::uint8_t, kClockPayloadSize> clockPayload(const QDateTime& localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // QDate counts Monday as 1 and Sunday as 7; the analyser counts Sunday as 1.
    const int weekday = d.dayOfWeek() % 7 + 1;
    return {bcd(t.second()),
            bcd(t.minute()),
            bcd(t.hour()),
            bcd(d.day()),
            bcd(d.month()),
            std::uint8_t(weekday),
            bcd((d.year() - 2000) % 100),
            0x00};
}

double decodeClockReply(const std::uint8_t* p)
{
    int digit[kClockDigitBytes];
    for (int i = 0; i < kClockDigitBytes; ++i) {
        if (!devlink::isNibbleByte(p[i]))  // a digit is a nibble byte; header bytes are none
            return 0;
        digit[i] = p[i] & 0x0F;
    }
    const int seconds = (digit[1] & 7) * 10 + digit[0];
    const int minutes = digit[3] * 10 + digit[2];
    const int hours = (digit[5] & 3) * 10 + digit[4];
    const int day = digit[7] * 10 + digit[6];
    const int month = digit[9] * 10 + digit[8];
    const int year = digit[13] * 10 + digit[12] + 2000;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hours, minutes, seconds))
        return 0;
    return toDayCount(QDateTime(QDate(year, month, day), QTime(hours, minutes, seconds)));
}

double toDayCount(const QDateTime& localTime)
{
    const QTime t = localTime.time();
    const int secondsOfDay = t.hour() * 3600 + t.minute() * 60 + t.second();
    return double(kDayZero.daysTo(localTime.date())) + secondsOfDay / 86400.0;
}

QDateTime fromDayCount(double days)
{
    if (!(days > 0) || !std::isfinite(days))
        return {};
    const double whole = std::floor(days);
    // Round to whole seconds; a fraction that rounds up to a full day moves to the next day.
    long long seconds = std::llround((days - whole) * 86400.0);
    QDate date = kDayZero.addDays(qint64(whole));
    if (seconds >= 86400) {
        date = date.addDays(1);
        seconds -= 86400;
    }
    // Built from date and wall-clock time, not by adding seconds, so a daylight-saving change
    // on that day does not shift the shown time.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(seconds) * 1000));
}

}  // namespace eep
