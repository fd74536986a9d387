#pragma once
// Reading the journal's cells back as numbers and moments, by the same rules that wrote them:
// values in the locale's decimal notation or the "1,5E10" form, dates and times in the
// locale's short date and long time formats.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>
#include <vector>

namespace tarvo::chart {

// A measured value as the journal writes it: an optional sign (ASCII '-', also U+2212 from
// older files, or '+'), digits with the locale's decimal separator ('.' and ',' are taken as
// well, since no value carries a thousands separator), optionally 'E' and a signed exponent.
// Blanks around it are ignored. Anything else, an empty cell and a non-finite value give none.
std::optional<double> ParseJournalNumber(QStringView text, const QLocale& locale);

// How a column's values are written in the journal: the most decimals any of its cells shows,
// and whether any is in the "1,5E10" form. Statistics of a column are written the same way, so
// that they claim no more precision than the journal holds.
struct ShownPrecision {
    int decimals = 0;       // digits after the decimal separator (of the mantissa)
    bool exponent = false;  // some cell is written with an exponent
    bool operator==(const ShownPrecision&) const = default;
    // The precision that shows both: the more decimals, an exponent if either has one.
    ShownPrecision merged(const ShownPrecision& other) const;
};
// The precision of one cell, read by ParseJournalNumber's rules; none when it is no number.
std::optional<ShownPrecision> CellPrecision(QStringView text, const QLocale& locale);
// A statistic written with a column's precision in the locale's notation, without thousands
// separators, never "-0" (a mean of -0,001 at 2 decimals is "0,00").
QString FormatShown(double value, const ShownPrecision& precision, const QLocale& locale);

// How the time axis labels its ticks over [from, to] with tickCount evenly spaced ticks:
// the coarsest of days, minutes, seconds and milliseconds that still tells every two ticks
// apart, the date on each label only when the range spans more than one day; within one day the
// date goes into the axis title ("Время, 09.03.2024"), otherwise it is "Дата и время".
struct TimeAxisLabels {
    QString format;  // a QDateTime format
    QString title;
    bool operator==(const TimeAxisLabels&) const = default;
};
TimeAxisLabels TimeLabelsFor(const QDateTime& from, const QDateTime& to, int tickCount);

// A date or time format of digits and separators, compiled once and matched without building
// a QDateTime per cell. Formats with names of days or months are not compiled (Valid() false).
class NumericDateTimeFormat {
public:
    explicit NumericDateTimeFormat(const QString& format, const QLocale& locale = QLocale::c());
    bool Valid() const { return valid_; }
    std::optional<QDate> ParseDate(QStringView text) const;
    std::optional<QTime> ParseTime(QStringView text) const;

private:
    enum class Kind { Literal, Day, Month, Year2, Year4, Hour24, Hour12, Minute, Second, Msec, AmPm };
    struct Token {
        Kind kind = Kind::Literal;
        int minWidth = 0;
        int maxWidth = 0;
        QChar literal;
    };
    struct Fields {
        int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0, msec = 0;
        int ampm = -1;  // 0 am, 1 pm
    };
    bool match(QStringView text, Fields* f) const;

    std::vector<Token> tokens_;
    QString am_, pm_;
    bool valid_ = true;
};

// The moment of a journal row from its date and time cells, as milliseconds since the epoch
// (local time); none when either does not read. Rows of one day share one date reading.
class JournalMomentParser {
public:
    explicit JournalMomentParser(const QLocale& locale);
    std::optional<qint64> Parse(QStringView date, QStringView time);
    std::optional<QDate> Date(QStringView text);
    std::optional<QTime> Time(QStringView text) const;

private:
    QLocale locale_;
    std::vector<NumericDateTimeFormat> dateFormats_;
    std::vector<NumericDateTimeFormat> timeFormats_;
    QString localeDateFormat_, localeTimeFormat_;
    QString lastDateText_;
    std::optional<QDate> lastDate_;
    qint64 lastDayStart_ = 0;  // msecs since the epoch at the start of lastDate_, local time
    bool haveLast_ = false;
};

// Round ticks for a value axis over [lo, hi]: a step of 1, 2 or 5 times a power of ten, so that
// at most maxTicks ticks fall in the range, the first a multiple of the step, and the decimals
// the step needs (none for a step of 1 or more).
struct AxisTicks {
    double first = 0;
    double step = 1;
    int decimals = 0;
};
AxisTicks NiceTicks(double lo, double hi, int maxTicks = 7);

}  // namespace tarvo::chart
