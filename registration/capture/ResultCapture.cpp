/*
 * Turns a decoded result into the cells of a journal row, using the locale's own date and time
 * formats. ResultCells takes the time format from JournalTimeFormat, which passes the locale's
 * long format through StripTimeZone. The capture messages use the same function, so a time reads
 * alike in the journal and in a message.
 */
#include "ResultCapture.h"

#include "DeviceValueText.h"
#include "Tarvo2Settings.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace tarvo {

QString StripTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A t between quotes is literal text and stays. A doubled quote flips the state twice and
        // so leaves it unchanged.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            while (i + 1 < format.size() && format[i + 1] == QLatin1Char('t'))
                ++i;
            // The blanks, brackets and separators that set the zone apart go with it: "HH:mm:ss
            // (t)" and "HH:mm:ss, t" both leave "HH:mm:ss".
            static const QString opening = QStringLiteral("([{");
            while (!out.isEmpty()
                   && (out.back().isSpace() || opening.contains(out.back()) || out.back() == QLatin1Char(',')
                       || out.back() == QLatin1Char(';')))
                out.chop(1);
            static const QString closing = QStringLiteral(")]}");
            while (i + 1 < format.size() && (format[i + 1].isSpace() || closing.contains(format[i + 1])))
                ++i;
            continue;
        }
        out += c;
    }
    // Separators left at either end (a zone that came first) go too.
    static const QString edge = QStringLiteral(" ,;\u00a0\u202f");
    // For "t, HH:mm" the loop leaves ", HH:mm", as a comma after the zone is not skipped there;
    // the trim at the front then gives "HH:mm".
    while (!out.isEmpty() && edge.contains(out.back()))
        out.chop(1);
    while (!out.isEmpty() && edge.contains(out.front()))
        out.remove(0, 1);
    return out;
}

QString JournalDateFormat(const QLocale& locale)
{
    return locale.dateFormat(QLocale::ShortFormat);
}

QString JournalTimeFormat(const QLocale& locale)
{
    return StripTimeZone(locale.timeFormat(QLocale::LongFormat));
}

std::vector<std::pair<int, QString>> ResultCells(const TMeasurementResult& result, const QDateTime& now,
                                                 const QLocale& locale)
{
    std::vector<std::pair<int, QString>> cells;
    cells.emplace_back(kDateColumn, locale.toString(now.date(), JournalDateFormat(locale)));
    cells.emplace_back(kTimeColumn, locale.toString(now.time(), JournalTimeFormat(locale)));
    cells.emplace_back(kCalibrationColumn, QString::number(result.Calibration));
    // Value n belongs in column kFirstValueColumn + n. A value not shown yields no cell at all, so
    // the list can have gaps and the column number must be used, not the position.
    for (int n = 0; n < kResultValueCount; ++n)
        if (result.ValueShown(n))
            cells.emplace_back(kFirstValueColumn + n, ardvik::FormatDeviceValueText(result.Values[std::size_t(n)], locale));
    return cells;
}

}  // namespace tarvo
