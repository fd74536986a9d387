// How a captured result reads in the journal, and the pause between record requests.

#include "ResultCapture.h"

#include "DeviceValueText.h"
#include "JournalFile.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cstdlib>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace tarvo;

namespace {

// The Russian locale writes a decimal comma and the C locale a dot, so the same number under both
// shows that the separator comes from the locale passed in.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);
const QLocale kC = QLocale::c();

}  // namespace

// Two limits hold at once: two decimals and nine significant digits. 12345678.91 has eight digits
// before the point, so only one decimal survives (12345678.9) and the second place is filled with
// 0. 123456789.4 keeps no decimal at all and reads 123456789,00.
TEST(JournalValue, FixedTwoDecimalsNineSignificantDigits)
{
    struct Case {
        double value;
        const QLocale* locale;
        const char* expected;
    } cases[] = {
        {1234.5, &kRussian, "1234,50"},
        {7, &kRussian, "7,00"},
        {7, &kC, "7.00"},
        {1234567, &kRussian, "1234567,00"},  // no thousands separators
        {-3.14159, &kRussian, "-3,14"},
        {0.125, &kRussian, "0,13"},  // half away from zero
        {-0.125, &kRussian, "-0,13"},
        {0.006, &kRussian, "0,01"},
        {0.004, &kRussian, "0,00"},
        {-0.004, &kRussian, "0,00"},  // no minus on a value that rounds to zero
        {0, &kRussian, "0,00"},
        {999.999, &kRussian, "1000,00"},
        {1234567.891, &kRussian, "1234567,89"},
        {12345678.91, &kRussian, "12345678,90"},  // 9 significant digits
        {123456789.4, &kRussian, "123456789,00"},
        // Too many digits before the point: the configurator's scientific form, all 9 digits.
        {999999999.6, &kRussian, "1,00000000E+09"},  // rounds to 10 digits before the point
        {15000000000.0, &kRussian, "1,50000000E+10"},
        {-12345678901.0, &kC, "-1.23456789E+10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ardvik::FormatDeviceValueText(c.value, *c.locale), QString::fromLatin1(c.expected)) << c.value;
}

TEST(JournalValue, TheCLibrarysNumericLocaleChangesNothing)
{
    // Pashto writes the decimal point as U+066B, two bytes in UTF-8: a formatter that reads back
    // printf's digits goes wrong under it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ps_AF"), QStringLiteral("-f"),
                                                  QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("ps_AF.UTF-8"))});
    // A program that cannot be started and one that runs past a minute both end in a skip. The
    // exit code is not looked at; whether a usable locale came out is decided by setlocale below.
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit)
        GTEST_SKIP() << "localedef (Debian package locales) is not there";
    // A null array means the variable was not set, which is not the same as set but empty; the
    // restore below depends on the difference.
    const QByteArray oldLocpath = qgetenv("LOCPATH");
    // The C library looks for locales under LOCPATH, so this has to come before setlocale.
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "ps_AF.UTF-8"), nullptr) << "the generated locale was not taken";
    // Guards the premise: with a one-byte decimal point the checks below would pass without having
    // tried anything.
    ASSERT_GT(std::strlen(std::localeconv()->decimal_point), 1u);
    // All three texts are made while the Pashto locale is in force and compared only after the old
    // one is back. The third value takes the scientific form, so both ways of writing a number are
    // tried.
    const QString a = ardvik::FormatDeviceValueText(12.345, kRussian);
    const QString b = ardvik::FormatDeviceValueText(-1234567.891, kRussian);
    const QString c = ardvik::FormatDeviceValueText(1.5e10, kRussian);
    std::setlocale(LC_NUMERIC, oldNumeric.c_str());
    if (oldLocpath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocpath);
    EXPECT_EQ(a, QStringLiteral("12,35"));
    EXPECT_EQ(b, QStringLiteral("-1234567,89"));
    EXPECT_EQ(c, QStringLiteral("1,50000000E+10"));
}

// The zone specifier goes together with the blank, comma or brackets that set it apart, whether it
// stands first or last. A t inside quotes is literal text, so 'at' comes through whole.
TEST(JournalTime, FormatsWithoutTimeZone)
{
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},   {"h:mm:ss AP t", "h:mm:ss AP"},  {"tttt HH:mm:ss", "HH:mm:ss"},
        {"HH 'at' mm", "HH 'at' mm"}, {"HH:mm:ss", "HH:mm:ss"},        {"HH:mm:ss (t)", "HH:mm:ss"},
        {"HH:mm:ss, t", "HH:mm:ss"},  {"HH:mm:ss [tttt]", "HH:mm:ss"}, {"(t) HH:mm:ss", "HH:mm:ss"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripTimeZone(QString::fromLatin1(c.format)), QString::fromLatin1(c.expected)) << c.format;

    EXPECT_EQ(kRussian.toString(QTime(14, 7, 9), JournalTimeFormat(kRussian)), QStringLiteral("14:07:09"));
    EXPECT_EQ(kRussian.toString(QDate(2024, 3, 9), JournalDateFormat(kRussian)), QStringLiteral("09.03.2024"));
}

TEST(ResultRow, DateTimeCalibrationAndTheMaskedValues)
{
    TMeasurementResult r;
    // Bit n selects value n, which goes into column 5 + n: bits 0 and 4 fill columns 5 and 9.
    r.ValueMask = (1u << 0) | (1u << 4) | (1u << 27) | (1u << 31);  // high bits mean nothing
    r.Calibration = 12;
    // Each value carries its own index, so the text 4,50 in column 9 proves that it is value 4 and
    // not a neighbour.
    for (int n = 0; n < kResultValueCount; ++n)
        r.Values[std::size_t(n)] = n + 0.5;
    const QDateTime midnight(QDate(2024, 1, 1), QTime(0, 0, 0));
    const auto cells = ResultCells(r, midnight, kRussian);

    // Vectors are compared, so the order of the cells counts as well as their content: columns
    // rise from left to right.
    std::vector<std::pair<int, QString>> expected = {
        {2, QStringLiteral("01.01.2024")}, {3, QStringLiteral("00:00:00")}, {4, QStringLiteral("12")},
        {5, QStringLiteral("0,50")},       {9, QStringLiteral("4,50")},
    };
    EXPECT_EQ(cells, expected);

    // Date, time and calibration do not depend on the mask and remain when no value is selected.
    r.ValueMask = 0;
    EXPECT_EQ(ResultCells(r, midnight, kRussian).size(), 3u);
}

TEST(ResultPause, AsksAtOnceThenStrictlyAfterTwoMinutes)
{
    using namespace std::chrono;
    TResultPause pause;
    const steady_clock::time_point t0{hours(5)};
    EXPECT_TRUE(pause.Over(t0));  // no record yet
    // A pause that took a zero time point for "no record yet" and simply subtracted would answer
    // false here.
    EXPECT_TRUE(pause.Over(steady_clock::time_point{}));
    pause.RecordTaken(t0);
    EXPECT_FALSE(pause.Over(t0));
    EXPECT_FALSE(pause.Over(t0 + minutes(2)));  // strictly greater
    EXPECT_TRUE(pause.Over(t0 + minutes(2) + milliseconds(1)));
}

// The locales the register meets: a negative value keeps the ASCII minus (a locale minus such
// as U+2212 would be stored as '?'), and the time has no remnant of the zone it may not show.
TEST(JournalFormats, EveryLocaleGivesTheAsciiMinusAndATimeWithoutAZone)
{
    const char* names[] = {"ru_RU", "be_BY", "uk_UA", "kk_KZ", "mn_MN", "uz_Cyrl_UZ",
                           "fi_FI", "sv_SE", "nb_NO", "de_DE", "en_US", "C"};
    // 14:07:09 may show as 14 or, on a 12-hour clock, as 2 with AM or PM, and with dots for
    // colons. The anchors at both ends catch a leftover zone name or a stray blank.
    const QRegularExpression time(QStringLiteral("^(14|2)[:.]07[:.]09( [AP]M)?$"));
    // The moment carries a zone on purpose: a specifier left in the format would then print
    // something the pattern rejects.
    const QDateTime utc(QDate(2024, 3, 9), QTime(14, 7, 9), Qt::UTC);
    for (const char* name : names) {
        const QLocale locale(QString::fromLatin1(name));
        SCOPED_TRACE(name);
        const QString point = locale.decimalPoint();
        for (const auto& [value, expected] : std::vector<std::pair<double, QString>>{
                 {-1234.5, QStringLiteral("-1234") + point + QStringLiteral("50")},
                 {-0.25, QStringLiteral("-0") + point + QStringLiteral("25")},
                 {-15000000000.0, QStringLiteral("-1") + point + QStringLiteral("50000000E+10")}}) {
            const QString text = ardvik::FormatDeviceValueText(value, locale);
            EXPECT_EQ(text, expected);
            EXPECT_EQ(JournalStorableText(text), text) << "not storable in the journal's code page";
        }
        const QString shown = locale.toString(utc, JournalTimeFormat(locale));
        EXPECT_TRUE(time.match(shown).hasMatch()) << "time shown as \"" << shown.toStdString() << "\" from \""
                                                  << locale.timeFormat(QLocale::LongFormat).toStdString() << "\"";
    }
}
