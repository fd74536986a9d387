// Qt's own texts in Russian, and the code-page check at start.
#include "AppStart.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

// The language decides and not the country, so Russian in Belarus counts. The C locale names no
// language and is treated as Russian.
TEST(AppStart, QtSpeaksRussianWhenTheSystemDoesOrSaysNothing)
{
    struct Case {
        QLocale locale;
        bool russian;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), true},
        {QLocale(QLocale::Russian, QLocale::Belarus), true},
        {QLocale::c(), true},
        {QLocale(QLocale::English, QLocale::UnitedStates), false},
        {QLocale(QLocale::German, QLocale::Germany), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appstart::wantsRussianQtTexts(c.locale), c.russian) << c.locale.name().toStdString();
}

TEST(AppStart, StandardButtonsAndPortErrorsComeInRussian)
{
    auto* app = QCoreApplication::instance();
    // The application object is created in main(); without it there is nothing to install
    // translators on.
    ASSERT_NE(app, nullptr);
    // The result is the number of translations installed. English goes first, because the Russian
    // ones installed below stay with the application and would already turn "Cancel" into Russian.
    EXPECT_EQ(appstart::installQtTranslations(*app, QLocale(QLocale::English, QLocale::UnitedStates)), 0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(appstart::installQtTranslations(*app, QLocale::c()), 2);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

// Run with LANG=C or en_US (see CMakeLists): the programs still write dates and numbers the
// Russian way and Qt's dialogs speak Russian.
TEST(AppStart, AnySystemLanguageGetsRussianDatesNumbersAndDialogs)
{
    auto* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(appstart::startInRussian(*app), 2);
    // A default-constructed QLocale takes the program's default at that moment, so it must be
    // created after startInRussian.
    const QLocale shown;
    EXPECT_EQ(shown.toString(QDate(2026, 12, 15), QLocale::ShortFormat), QStringLiteral("15.12.2026"));
    EXPECT_EQ(shown.toString(QTime(16, 18), QStringLiteral("HH:mm")), QStringLiteral("16:18"));
    // Thousands are grouped with a no-break space, U+00A0, and the decimals follow a comma.
    EXPECT_EQ(shown.toString(1234.5, 'f', 1), QStringLiteral("1\u00a0234,5"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST(AppStart, MissingCodePagesAreNamed)
{
    EXPECT_TRUE(appstart::missingEncodings({"IBM866", "windows-1251"}).isEmpty());
    // Known code pages drop out of the result, so just the unknown name between them is left.
    EXPECT_EQ(appstart::missingEncodings({"IBM866", "no-such-code-page", "windows-1251"}),
              QStringList{"no-such-code-page"});
}
