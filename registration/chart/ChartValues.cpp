/*
 * Turns the text of journal cells into doubles, dates and epoch milliseconds, and chooses how
 * chart axes and statistics are written. A number is first rewritten as plain ASCII and then
 * converted; CellPrecision relies on that same parser to accept a cell before it counts decimals,
 * and FormatShown writes a statistic with the resulting precision. NumericDateTimeFormat compiles
 * a format string into tokens that match() walks over a cell. JournalMomentParser tries several
 * such formats in order and keeps the last date it read, so Parse must call Date before it uses
 * the stored start of day.
 */
#include "ChartValues.h"

#include "ResultCapture.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvo::chart {

namespace {

constexpr char16_t kUnicodeMinus = 0x2212;
// Size of the stack buffer a number is rewritten into. A digit that no longer fits makes the whole
// cell unreadable, so a long number is refused and not cut short.
constexpr int kMaxNumberChars = 64;
constexpr qint64 kMsecsPerDay = 86400000;
constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

// ASCII digits only. QChar::isDigit also accepts digits of other scripts, which would break the
// casts to char and the subtraction of '0' done after this test.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

// Copies the cell into buf in the one notation std::from_chars reads, whatever the locale:
// "−1,5E+10" with U+2212 becomes "-1.5e10". A leading '+' is dropped because from_chars does not
// accept one there.
std::optional<double> ParseJournalNumber(QStringView text, const QLocale& locale)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QString localePoint = locale.decimalPoint();
    // A locale whose separator is not exactly one character falls back to '.', since the scan
    // below compares single characters.
    const QChar point = localePoint.size() == 1 ? localePoint[0] : QLatin1Char('.');

    char buf[kMaxNumberChars];
    int n = 0;
    auto put = [&](char c) {
        if (n >= kMaxNumberChars)
            return false;
        buf[n++] = c;
        return true;
    };
    auto isMinus = [](QChar c) { return c == QLatin1Char('-') || c == QChar(kUnicodeMinus); };

    qsizetype i = 0;
    if (isMinus(text[i])) {
        put('-');
        ++i;
    } else if (text[i] == QLatin1Char('+')) {
        ++i;
    }
    // Counted over both sides of the separator, so ",5" and "5," are numbers while "-" and "," are
    // not.
    int mantissaDigits = 0;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            if (!put(char(c.unicode())))
                return std::nullopt;
            ++mantissaDigits;
        } else if (!seenPoint && (c == point || c == QLatin1Char('.') || c == QLatin1Char(','))) {
            // The result of put can be ignored here and for 'e'. If the buffer is full, a digit
            // that follows fails its own put, and a point with no digits after it does not change
            // the value.
            put('.');
            seenPoint = true;
        } else {
            // A second separator also ends the mantissa, and the check for leftover text then
            // refuses the cell: "1.234,5" stops at the comma.
            break;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == QLatin1Char('E') || text[i] == QLatin1Char('e'))) {
        put('e');
        ++i;
        if (i < text.size() && isMinus(text[i])) {
            put('-');
            ++i;
        } else if (i < text.size() && text[i] == QLatin1Char('+')) {
            ++i;
        }
        int exponentDigits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            if (!put(char(text[i].unicode())))
                return std::nullopt;
            ++exponentDigits;
        }
        // An 'E' with no digits after it is refused, so "5E" and "5E-" give none.
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, value);
    // A value outside the range of double, such as "1E400", comes back as an error code. Comparing
    // end with the buffer's end makes sure every copied character was used.
    if (ec != std::errc() || end != buf + n || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The order of merging does not matter, and a default ShownPrecision changes nothing, so it can
// serve as the starting value when cells are merged one by one.
ShownPrecision ShownPrecision::merged(const ShownPrecision& other) const
{
    return {std::max(decimals, other.decimals), exponent || other.exponent};
}

// For "-1,50E3" the mantissa is "-1,50"; the separator is at index 2 of 5 characters, which gives
// 5 - 2 - 1 = 2 decimals, and exponent is set. A cell without a separator keeps 0 decimals.
std::optional<ShownPrecision> CellPrecision(QStringView text, const QLocale& locale)
{
    if (!ParseJournalNumber(text, locale))
        return std::nullopt;
    text = text.trimmed();
    ShownPrecision p;
    // An accepted cell holds at most one exponent letter, so at least one search returns -1 and
    // the larger result is its position, or -1 when there is none.
    const qsizetype e = std::max(text.indexOf(QLatin1Char('E')), text.indexOf(QLatin1Char('e')));
    const QStringView mantissa = e >= 0 ? text.left(e) : text;
    p.exponent = e >= 0;
    // ParseJournalNumber took it: at most one separator, every other character a digit or sign.
    for (qsizetype i = 0; i < mantissa.size(); ++i)
        if (!mantissa[i].isDigit() && mantissa[i] != QLatin1Char('-') && mantissa[i] != QLatin1Char('+')
            && mantissa[i] != QChar(kUnicodeMinus)) {
            p.decimals = int(mantissa.size() - i - 1);
            break;
        }
    return p;
}

QString FormatShown(double value, const ShownPrecision& precision, const QLocale& locale)
{
    QLocale plain(locale);
    // Set on a copy, with the locale's other options kept. A group separator would make the text
    // unreadable for ParseJournalNumber.
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    // The clamp keeps a negative or very large count from reaching pow and toString.
    const int decimals = std::clamp(precision.decimals, 0, 15);
    if (precision.exponent)
        return plain.toString(value, 'E', decimals);
    // What rounds to zero is written as zero, not "-0,00".
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    return plain.toString(value, 'f', decimals);
}

// The label unit follows from the distance between ticks. From 08:00 to 14:00 with 7 ticks the
// step is 21600000 / 6 = 3600000 ms, so "HH:mm" is enough; five minutes with 11 ticks give 30 s
// and need "HH:mm:ss".
TimeAxisLabels TimeLabelsFor(const QDateTime& from, const QDateTime& to, int tickCount)
{
    // A reversed range counts as zero length and so gets millisecond labels. The divisor below is
    // at least 1, which covers a tickCount of 1 or less.
    const qint64 span = std::max<qint64>(0, from.msecsTo(to));
    const qint64 step = span / std::max(1, tickCount - 1);
    constexpr qint64 kSecond = 1000;
    constexpr qint64 kMinute = 60 * kSecond;
    constexpr qint64 kDay = 24 * 60 * kMinute;
    // Compares calendar dates, not length: 23:50 to 00:10 is two days and puts the date on each
    // label.
    const bool oneDay = from.date() == to.date();
    // Ticks at least a unit apart never share a label written to that unit.
    QString time;
    if (step >= kDay)
        return {QStringLiteral("dd.MM.yy"), QStringLiteral("Дата")};
    if (step >= kMinute)
        time = QStringLiteral("HH:mm");
    else if (step >= kSecond)
        time = QStringLiteral("HH:mm:ss");
    else
        time = QStringLiteral("HH:mm:ss.zzz");
    if (oneDay)
        return {time, QStringLiteral("Время, ") + from.date().toString(QStringLiteral("dd.MM.yyyy"))};
    return {QStringLiteral("dd.MM ") + time, QStringLiteral("Дата и время")};
}

// ---- date and time formats ---------------------------------------------------------------

NumericDateTimeFormat::NumericDateTimeFormat(const QString& format, const QLocale& locale)
    : am_(locale.amText()), pm_(locale.pmText())
{
    auto add = [this](Kind kind, int minWidth, int maxWidth) {
        tokens_.push_back({kind, minWidth, maxWidth, QChar()});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            // Quoted text; two quotes stand for one.
            ++i;
            if (i < format.size() && format[i] == QLatin1Char('\'')) {
                tokens_.push_back({Kind::Literal, 0, 0, QLatin1Char('\'')});
                ++i;
                continue;
            }
            while (i < format.size()) {
                if (format[i] == QLatin1Char('\'')) {
                    if (i + 1 < format.size() && format[i + 1] == QLatin1Char('\'')) {
                        tokens_.push_back({Kind::Literal, 0, 0, QLatin1Char('\'')});
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                tokens_.push_back({Kind::Literal, 0, 0, format[i++]});
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        // Characters outside ASCII become '\0' and so reach the default branch, where they are
        // stored as literals.
        const char l = c.unicode() < 128 ? char(c.unicode()) : '\0';
        switch (l) {
        case 'd':
        case 'M':
            // The token is still added, but ParseDate and ParseTime check valid_ before matching,
            // so an invalid format reads nothing.
            if (run > 2)
                valid_ = false;  // names of days or months
            add(l == 'd' ? Kind::Day : Kind::Month, int(run), 2);
            break;
        case 'y':
            if (run == 2)
                add(Kind::Year2, 2, 2);
            else if (run == 4)
                add(Kind::Year4, 4, 4);
            else
                valid_ = false;
            break;
        case 'H':
        case 'h':
        case 'm':
        case 's':
            if (run > 2)
                valid_ = false;
            // The run length is the least number of digits and 2 the most: "H" takes "9" and "09",
            // while "HH" refuses "9".
            add(l == 'H'       ? Kind::Hour24
                    : l == 'h' ? Kind::Hour12
                    : l == 'm' ? Kind::Minute
                               : Kind::Second,
                int(run), 2);
            break;
        case 'z': add(Kind::Msec, run == 1 ? 1 : 3, 3); break;
        case 'A':
        case 'a':
            add(Kind::AmPm, 0, 0);
            if (i + 1 < format.size() && (format[i + 1] == QLatin1Char('P') || format[i + 1] == QLatin1Char('p'))) {
                // Steps over both letters of "AP" or "ap"; the continue skips the common advance
                // by run, which would leave the 'P' to be read as a literal.
                i += 2;
                continue;
            }
            break;
        case 't': break;  // a time zone is never written into the journal
        default:
            for (qsizetype k = 0; k < run; ++k)
                tokens_.push_back({Kind::Literal, 0, 0, c});
            break;
        }
        i += run;
    }
}

// Walks the tokens once, without going back, and must use up the whole text. That keeps similar
// formats apart: "dd.MM.yy" leaves "24" over in "09.03.2024", and "dd.MM.yyyy" finds too few
// digits in "09.03.24". On failure f may be partly filled, so callers must discard it.
bool NumericDateTimeFormat::match(QStringView text, Fields* f) const
{
    qsizetype i = 0;
    for (const Token& t : tokens_) {
        if (t.kind == Kind::Literal) {
            if (i >= text.size())
                return false;
            // A blank matches any blank (the locale may use a no-break space).
            if (text[i] != t.literal && !(text[i].isSpace() && t.literal.isSpace()))
                return false;
            ++i;
            continue;
        }
        if (t.kind == Kind::AmPm) {
            auto take = [&](const QString& word) {
                if (!word.isEmpty() && text.mid(i).startsWith(word, Qt::CaseInsensitive)) {
                    i += word.size();
                    return true;
                }
                return false;
            };
            if (take(am_) || take(QStringLiteral("AM")))
                f->ampm = 0;
            else if (take(pm_) || take(QStringLiteral("PM")))
                f->ampm = 1;
            else
                return false;
            continue;
        }
        int value = 0;
        int width = 0;
        while (width < t.maxWidth && i < text.size() && isDigit(text[i])) {
            value = value * 10 + (text[i].unicode() - '0');
            ++width;
            ++i;
        }
        if (width < std::max(1, t.minWidth))
            return false;
        switch (t.kind) {
        case Kind::Day: f->day = value; break;
        case Kind::Month: f->month = value; break;
        // Two-digit years fall in 2000 to 2099.
        case Kind::Year2: f->year = 2000 + value; break;
        case Kind::Year4: f->year = value; break;
        case Kind::Hour24:
        case Kind::Hour12: f->hour = value; break;
        case Kind::Minute: f->minute = value; break;
        case Kind::Second: f->second = value; break;
        // The digits are a decimal fraction of a second, so "5" and "50" both mean 500 ms.
        case Kind::Msec: f->msec = width == 1 ? value * 100 : width == 2 ? value * 10 : value; break;
        default: break;
        }
    }
    return i == text.size();
}

// Day, month and year must all have been read; -1 marks one the format does not contain. QDate
// then refuses impossible days such as 31.02.
std::optional<QDate> NumericDateTimeFormat::ParseDate(QStringView text) const
{
    Fields f;
    if (!valid_ || !match(text.trimmed(), &f) || f.day < 0 || f.month < 0 || f.year < 0)
        return std::nullopt;
    const QDate d(f.year, f.month, f.day);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// Only the hour is required: "9:05" read by "H:mm" leaves seconds and milliseconds at 0.
std::optional<QTime> NumericDateTimeFormat::ParseTime(QStringView text) const
{
    Fields f;
    if (!valid_ || !match(text.trimmed(), &f) || f.hour < 0)
        return std::nullopt;
    int hour = f.hour;
    if (f.ampm >= 0) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // Maps 12 AM to 0, 12 PM to 12 and 3 PM to 15. Without a marker the hour is taken as it
        // stands, even from an 'h' token.
        hour = hour % 12 + (f.ampm == 1 ? 12 : 0);
    }
    const QTime t(hour, f.minute, f.second, f.msec);
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

// ---- moments of rows ----------------------------------------------------------------------

JournalMomentParser::JournalMomentParser(const QLocale& locale)
    : locale_(locale), localeDateFormat_(JournalDateFormat(locale)), localeTimeFormat_(JournalTimeFormat(locale))
{
    // The locale's own formats first; then the common ones, for journals written elsewhere.
    for (const QString& f : {localeDateFormat_, QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-MM-dd"),
                             QStringLiteral("dd/MM/yyyy"), QStringLiteral("dd.MM.yy")})
        dateFormats_.emplace_back(f, locale);
    // The locale's format has to stay first, because Date and Time look at front() to decide
    // whether to fall back to QLocale.
    for (const QString& f : {localeTimeFormat_, QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")})
        timeFormats_.emplace_back(f, locale);
}

std::optional<QDate> JournalMomentParser::Date(QStringView text)
{
    // A failed reading is remembered too, so a repeated unreadable date is not tried again against
    // each format.
    if (haveLast_ && text == lastDateText_)
        return lastDate_;
    std::optional<QDate> d;
    for (const NumericDateTimeFormat& f : dateFormats_)
        if ((d = f.ParseDate(text)))
            break;
    // Reached when the locale's own format has day or month names, which the compiled formats do
    // not handle.
    if (!d && !dateFormats_.front().Valid()) {
        const QDate q = locale_.toDate(text.toString().trimmed(), localeDateFormat_);
        if (q.isValid())
            d = q;
    }
    haveLast_ = true;
    lastDateText_ = text.toString();
    lastDate_ = d;
    if (d) {
        // The zone's offset at noon: the hour a clock change shifts is not worth a zone look-up per row.
        const qint64 offset = QDateTime(*d, QTime(12, 0)).offsetFromUtc();
        // Local midnight in UTC terms. For 2 January 1970 at UTC+3 this is 1 * 86400000 - 10800 *
        // 1000 = 75600000.
        lastDayStart_ = (d->toJulianDay() - kEpochJulianDay) * kMsecsPerDay - offset * 1000;
    }
    return d;
}

std::optional<QTime> JournalMomentParser::Time(QStringView text) const
{
    for (const NumericDateTimeFormat& f : timeFormats_)
        if (auto t = f.ParseTime(text))
            return t;
    if (!timeFormats_.front().Valid()) {
        const QTime q = locale_.toTime(text.toString().trimmed(), localeTimeFormat_);
        if (q.isValid())
            return q;
    }
    return std::nullopt;
}

std::optional<qint64> JournalMomentParser::Parse(QStringView date, QStringView time)
{
    if (date.trimmed().isEmpty() || time.trimmed().isEmpty())
        return std::nullopt;
    const auto t = Time(time);
    // Date must succeed before lastDayStart_ is read: it either finds the same text again or sets
    // the field anew. After a failed Date the field can still hold an earlier day.
    if (!t || !Date(date))
        return std::nullopt;
    return lastDayStart_ + t->msecsSinceStartOfDay();
}

// For 0.12 to 0.31 and 7 ticks, rough is about 0.032 and power 0.01, so the step is 0.05, the
// first tick 0.15 and the decimals 2.
AxisTicks NiceTicks(double lo, double hi, int maxTicks)
{
    AxisTicks t;
    const double span = hi - lo;
    // An empty, reversed or non-finite range keeps the default step of 1. Fewer than two ticks
    // would divide by zero or less below.
    if (!std::isfinite(span) || span <= 0 || maxTicks < 2) {
        t.first = std::isfinite(lo) ? lo : 0;
        return t;
    }
    const double rough = span / (maxTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Stays in force when rough is above 5 * power, where none of the three multiples is large
    // enough.
    double step = 10 * power;
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough * (1 - 1e-9)) {
            step = m * power;
            break;
        }
    t.step = step;
    // The small tolerance keeps a tick at lo when lo is a multiple of the step but the division
    // lands slightly above the whole number.
    t.first = std::ceil(lo / step - 1e-9) * step;
    t.decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return t;
}

}  // namespace tarvo::chart
