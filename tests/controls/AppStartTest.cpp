// Qt's own texts in Russian, and the code-page check at start.
#include "AppStart.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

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

// Run with LANG=C or en_US (see CMakeLists): the programs still write dates and numbers the
// Russian way and Qt's dialogs speak Russian.
TEST(AppStart, AnySystemLanguageGetsRussianDatesNumbersAndDialogs)
{
    auto* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(appstart::startInRussian(*app), 2);
    const QLocale shown;
    EXPECT_EQ(shown.toString(QDate(2026, 12, 15), QLocale::ShortFormat), QStringLiteral("15.12.2026"));
    EXPECT_EQ(shown.toString(QTime(16, 18), QStringLiteral("HH:mm")), QStringLiteral("16:18"));
    EXPECT_EQ(shown.toString(1234.5, 'f', 1), QStringLiteral("1\u00a0234,5"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST(AppStart, MissingCodePagesAreNamed)
{
    EXPECT_TRUE(appstart::missingEncodings({"IBM866", "windows-1251"}).isEmpty());
    EXPECT_EQ(appstart::missingEncodings({"IBM866", "no-such-code-page", "windows-1251"}),
              QStringList{"no-such-code-page"});
}

// The installation check: each part a copied or half-installed program can lack is told, and an
// installation with everything says nothing.
TEST(AppStart, StartCheckNamesEachMissingPart)
{
    const auto complete = [] {
        appstart::StartFacts f;
        f.cataloguesWanted = 2;
        f.cataloguesLoaded = 2;
        f.sqlDrivers = {"QSQLITE", "QPSQL"};
        f.needsSqlite = true;
        f.style = "windowsvista";
        f.wantedStyle = "windowsvista";
        return f;
    };
    struct Case {
        const char* name;
        void (*change)(appstart::StartFacts&);
        const char* told;  // empty: nothing to tell
    } cases[] = {
        {"everything there", [](appstart::StartFacts&) {}, ""},
        {"a code page missing", [](appstart::StartFacts& f) { f.missingEncodings = {"IBM866"}; },
         "Нет кодировок: IBM866."},
        {"one of Qt's catalogues missing", [](appstart::StartFacts& f) { f.cataloguesLoaded = 1; },
         "Не найдены русские тексты Qt (загружено 1 из 2)."},
        {"no SQLite driver", [](appstart::StartFacts& f) { f.sqlDrivers = {"QPSQL"}; },
         "Нет драйвера SQLite для архива измерений."},
        {"no SQLite driver, none needed",
         [](appstart::StartFacts& f) {
             f.sqlDrivers.clear();
             f.needsSqlite = false;
         },
         ""},
        {"the plain style instead of the system's", [](appstart::StartFacts& f) { f.style = "Windows"; },
         "Нет стиля окон windowsvista (используется Windows)."},
        {"no style asked for", [](appstart::StartFacts& f) {
             f.style = "Fusion";
             f.wantedStyle.clear();
         }, ""},
    };
    for (const Case& c : cases) {
        appstart::StartFacts facts = complete();
        c.change(facts);
        const QStringList told = appstart::startProblems(facts);
        if (*c.told == '\0')
            EXPECT_TRUE(told.isEmpty()) << c.name << ": " << told.join('\n').toStdString();
        else
            EXPECT_EQ(told, QStringList{QString::fromUtf8(c.told)}) << c.name;
    }
    appstart::StartFacts nothing = complete();
    nothing.missingEncodings = {"IBM866", "windows-1251"};
    nothing.cataloguesLoaded = 0;
    nothing.sqlDrivers.clear();
    EXPECT_EQ(appstart::startProblems(nothing).size(), 3);
}
