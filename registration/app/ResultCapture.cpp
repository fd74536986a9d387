/*
 * Turns an analyser result into text for the journal's cells. ResultCells pairs column numbers
 * with text: date and time by the locale's formats, the calibration, and the values the result
 * marks as shown, which go through FormatJournalValue. A value not shown gets no pair, so the list
 * may be shorter than the row.
 */
#include "ResultCapture.h"

#include "Tarvo2Settings.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace tarvo {

namespace {

constexpr int kPrecision = 9;  // significant digits
constexpr int kDecimals = 2;

}  // namespace

// Works on decimal digits, with intDigits as the place of the point: 2.675 is held as 2.67499...,
// so three digits are kept and give 2.67, while 0.125 is exact and gives 0.13.
QString FormatJournalValue(double value, const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    if (!std::isfinite(value))
        return locale.toString(value);

    // The exact decimal digits of the value, then one rounding (half away from zero) to
    // whichever keeps fewer digits: 9 significant ones or 2 after the point.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.40e", std::fabs(value));
    const std::string text(buf);
    const auto e = text.find('e');
    // One digit, the point, then 40 more: the point is skipped, which leaves 41 digits, well past
    // the index of at most 9 read below.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int intDigits = std::stoi(text.substr(e + 1)) + 1;  // digits before the point
    const bool negative = std::signbit(value);

    if (value == 0.0) {
        digits.clear();
    } else {
        // 12345678.9 has 8 digits before the point, so 9 are kept and the second decimal is filled
        // with 0.
        const int keep = std::min(kPrecision, intDigits + kDecimals);
        if (keep < 0) {
            digits.clear();
        } else {
            const bool up = digits[std::size_t(keep)] >= '5';
            digits.resize(std::size_t(keep));
            if (up) {
                int i = keep - 1;
                while (i >= 0 && digits[std::size_t(i)] == '9')
                    digits[std::size_t(i--)] = '0';
                if (i >= 0) {
                    ++digits[std::size_t(i)];
                } else {
                    // The carry ran off the front: 9.999 becomes 1000 with the point after two
                    // digits, 10.00. With keep at 0, 0.006 becomes 1 and gives 0.01.
                    digits.insert(digits.begin(), '1');
                    ++intDigits;
                }
            }
            while (!digits.empty() && digits.back() == '0')
                digits.pop_back();
        }
    }
    // A value that rounds to nothing loses its minus sign: -0.001 is written as 0.00.
    if (digits.empty())
        return QStringLiteral("0") + point + QString(kDecimals, QLatin1Char('0'));

    QString out;
    if (negative)
        out += locale.negativeSign();
    // 1234567890 has ten digits before the point and comes out as 1.23456789E09.
    if (intDigits > kPrecision) {
        // Too many digits before the point for fixed notation.
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            out += point + QString::fromLatin1(digits.data() + 1, qsizetype(digits.size() - 1));
        out += QStringLiteral("E") + QStringLiteral("%1").arg(intDigits - 1, 2, 10, QLatin1Char('0'));
        return out;
    }
    auto digitAt = [&](int pos) -> QChar {
        return pos >= 0 && pos < int(digits.size()) ? QLatin1Char(digits[std::size_t(pos)]) : QLatin1Char('0');
    };
    if (intDigits <= 0) {
        out += QLatin1Char('0');
    } else {
        for (int i = 0; i < intDigits; ++i)
            out += digitAt(i);
    }
    out += point;
    for (int i = 0; i < kDecimals; ++i)
        out += digitAt(intDigits + i);
    return out;
}

QString StripTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            // A doubled quote flips the state twice and so changes nothing; a t inside quotes
            // stays as text.
            quoted = !quoted;
            out += c;
            continue;
        }
        // HH:mm:ss tttt becomes HH:mm:ss.
        if (!quoted && c == QLatin1Char('t')) {
            while (i + 1 < format.size() && format[i + 1] == QLatin1Char('t'))
                ++i;
            // The blanks that set the zone apart go with it.
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

QString JournalDateFormat(const QLocale& locale) { return locale.dateFormat(QLocale::ShortFormat); }

QString JournalTimeFormat(const QLocale& locale) { return StripTimeZone(locale.timeFormat(QLocale::LongFormat)); }

std::vector<std::pair<int, QString>> ResultCells(const TMeasurementResult& result, const QDateTime& now,
                                                 const QLocale& locale)
{
    std::vector<std::pair<int, QString>> cells;
    cells.emplace_back(kDateColumn, locale.toString(now.date(), JournalDateFormat(locale)));
    cells.emplace_back(kTimeColumn, locale.toString(now.time(), JournalTimeFormat(locale)));
    cells.emplace_back(kCalibrationColumn, QString::number(result.Calibration));
    for (int n = 0; n < kResultValueCount; ++n)
        if (result.ValueShown(n))
            cells.emplace_back(kFirstValueColumn + n, FormatJournalValue(result.Values[std::size_t(n)], locale));
    return cells;
}

}  // namespace tarvo
