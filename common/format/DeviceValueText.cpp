#include "DeviceValueText.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace ardvik {

namespace {

constexpr int kSignificant = 9;

std::uint64_t pow10(int e)
{
    std::uint64_t p = 1;
    while (e-- > 0)
        p *= 10;
    return p;
}

}  // namespace

QString FormatDeviceValueText(double value, const QLocale& locale)
{
    // Rounding to 9 significant digits happens on the decimal digits, and the 2 decimals are then
    // rounded half away from zero from those digits, so 12345678.987 gives 12345679.00.
    // std::to_chars, not printf: the C library's LC_NUMERIC (a decimal point of several bytes,
    // say) must not change the digits read back below.
    char buf[40];
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, kSignificant - 1);
    *r.ptr = '\0';  // [-]d.dddddddde[+-]x
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9')
        return QString::fromLatin1(buf);  // inf/nan: not produced by device floats
    std::uint64_t digits = std::uint64_t(*p - '0');
    p += 2;  // skip the point
    for (int k = 0; k < kSignificant - 1; ++k, ++p)
        digits = digits * 10 + std::uint64_t(*p - '0');
    const int exponent = std::atoi(p + 1);  // value = digits * 10^(exponent - 8)
    const QString sep = locale.decimalPoint();
    const QString sign = negative ? QStringLiteral("-") : QString();

    if (digits == 0)
        return QStringLiteral("0") + sep + QStringLiteral("00");
    if (exponent + 1 > kSignificant) {
        const QString mantissa = QString::number(digits);
        return sign + mantissa.left(1) + sep + mantissa.mid(1) + QStringLiteral("E+")
            + QStringLiteral("%1").arg(exponent, 2, 10, QLatin1Char('0'));
    }
    // cents = value * 100 = digits * 10^(exponent - 6)
    std::uint64_t cents;
    const int shift = 6 - exponent;
    if (shift <= 0) {
        cents = digits * pow10(-shift);
    } else if (shift > 10) {
        cents = 0;
    } else {
        const std::uint64_t div = pow10(shift);
        cents = digits / div;
        if ((digits % div) * 2 >= div)
            ++cents;
    }
    const QString text =
        QString::number(cents / 100) + sep + QStringLiteral("%1").arg(int(cents % 100), 2, 10, QLatin1Char('0'));
    return cents == 0 ? text : sign + text;
}

}  // namespace ardvik
