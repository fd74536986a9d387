#pragma once
// A measured value as both programs show and store it: rounded to 9 significant digits, then
// written in fixed notation with exactly 2 decimals and the locale's decimal separator, no
// thousands separators, and always the ASCII minus (a locale's own minus sign, such as U+2212,
// has no place in code page 1251). A value with more than 9 digits before the point comes out
// in scientific notation: all 9 digits, "E+" and a two-digit exponent ("1,50000000E+10").

#include <QLocale>
#include <QString>

namespace ardvik {

// The conventions every date, time and number a user sees is written in: Russian, whatever
// language the system speaks, since every window and message is Russian.
inline QLocale RussianLocale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

QString FormatDeviceValueText(double value, const QLocale& locale);

}  // namespace ardvik
