// Qt's own texts in Russian, and the code-page check at start.
#include "AppStart.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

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
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(appstart::installQtTranslations(*app, QLocale(QLocale::English, QLocale::UnitedStates)), 0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(appstart::installQtTranslations(*app, QLocale::c()), 2);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST(AppStart, MissingCodePagesAreNamed)
{
    EXPECT_TRUE(appstart::missingEncodings({"IBM866", "windows-1251"}).isEmpty());
    EXPECT_EQ(appstart::missingEncodings({"IBM866", "no-such-code-page", "windows-1251"}),
              QStringList{"no-such-code-page"});
}
