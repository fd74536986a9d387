// Qt's own texts in Russian, the code-page check at start, and the look at the editing boxes.
#include "AppStart.h"

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QTime>
#include <QWidget>

#include <gtest/gtest.h>

TEST(AppStart, QtSpeaksRussianWhenTheSystemDoesOrSaysNothing)
{
    struct Case {
        QLocale locale;
        // The language decides and not the country, so Russian in Belarus counts too. The C locale
        // stands for a system that names no language and gets Russian as well.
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
    // The English case comes first because installed translators stay with the application object;
    // after the Russian ones are in, "Cancel" could no longer be seen untranslated.
    EXPECT_EQ(appstart::installQtTranslations(*app, QLocale(QLocale::English, QLocale::UnitedStates)), 0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // The return value is the number of catalogues loaded, and 2 is the full set.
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
    // A default-constructed QLocale takes the application's default, so this shows that
    // startInRussian replaced the system's locale for the whole program.
    const QLocale shown;
    EXPECT_EQ(shown.toString(QDate(2026, 12, 15), QLocale::ShortFormat), QStringLiteral("15.12.2026"));
    EXPECT_EQ(shown.toString(QTime(16, 18), QStringLiteral("HH:mm")), QStringLiteral("16:18"));
    // The thousands separator is a no-break space, not an ordinary one, so the escape in the
    // expected text matters.
    EXPECT_EQ(shown.toString(1234.5, 'f', 1), QStringLiteral("1\u00a0234,5"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST(AppStart, MissingCodePagesAreNamed)
{
    EXPECT_TRUE(appstart::missingEncodings({"IBM866", "windows-1251"}).isEmpty());
    // Just the unknown name comes back; the known ones on either side of it are left out.
    EXPECT_EQ(appstart::missingEncodings({"IBM866", "no-such-code-page", "windows-1251"}),
              QStringList{"no-such-code-page"});
}

// The installation check: each part a copied or half-installed program can lack is told, and an
// installation with everything says nothing.
TEST(AppStart, StartCheckNamesEachMissingPart)
{
    // The facts of a sound installation. Each case starts from a new copy and changes one thing,
    // so an expected message can come from that change alone.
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
        // A plain function pointer, so the lambdas in the table must not capture anything.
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
             // With no drivers at all but SQLite not needed, nothing may be told: the driver list
             // matters only together with needsSqlite.
             f.needsSqlite = false;
         },
         ""},
        {"the plain style instead of the system's", [](appstart::StartFacts& f) { f.style = "Windows"; },
         "Нет стиля окон windowsvista (используется Windows)."},
        {"no style asked for", [](appstart::StartFacts& f) {
             f.style = "Fusion";
             // An empty wanted style switches the style comparison off, so Fusion passes although
             // it differs from the baseline style.
             f.wantedStyle.clear();
         }, ""},
    };
    for (const Case& c : cases) {
        appstart::StartFacts facts = complete();
        c.change(facts);
        const QStringList told = appstart::startProblems(facts);
        // The expected list has exactly one entry, so a second, unexpected message fails the case
        // as well.
        if (*c.told == '\0')
            EXPECT_TRUE(told.isEmpty()) << c.name << ": " << told.join('\n').toStdString();
        else
            EXPECT_EQ(told, QStringList{QString::fromUtf8(c.told)}) << c.name;
    }
    appstart::StartFacts nothing = complete();
    // Two missing code pages share one message, so with the catalogues and the driver the total is
    // 3 and not 4.
    nothing.missingEncodings = {"IBM866", "windows-1251"};
    nothing.cataloguesLoaded = 0;
    nothing.sqlDrivers.clear();
    EXPECT_EQ(appstart::startProblems(nothing).size(), 3);
}

TEST(AppStart, InkIsWhatLiesNearerTheTextColourThanTheGround)
{
    struct Case {
        const char* name;
        QRgb pixel;  // one pixel at (5, 2) of a white 10×4 picture
        // The range of columns left out of the count, meant for the text cursor. In -1, -2 the
        // first lies after the last, so nothing is skipped.
        int firstSkipped, lastSkipped;
        int ink;
    } cases[] = {
        {"nothing drawn", qRgb(255, 255, 255), -1, -2, 0},
        {"a black pixel", qRgb(0, 0, 0), -1, -2, 1},
        {"an antialiased edge, nearer black", qRgb(110, 110, 110), -1, -2, 1},
        {"a light grey frame, nearer white", qRgb(200, 200, 200), -1, -2, 0},
        {"the black pixel in the cursor's columns", qRgb(0, 0, 0), 4, 6, 0},
        {"the black pixel beside them", qRgb(0, 0, 0), 6, 8, 1},
    };
    for (const Case& c : cases) {
        QImage image(10, 4, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Grey 110 is 110 steps from black and 145 from white, so it counts as ink; grey 200 is 55
        // from white and does not. Skipping columns 4 to 6 hides the pixel in column 5, and
        // skipping 6 to 8 does not.
        image.setPixel(5, 2, c.pixel);
        EXPECT_EQ(appstart::inkPixels(image, Qt::black, Qt::white, c.firstSkipped, c.lastSkipped), c.ink) << c.name;
    }
}

// The start check's look at the editing boxes as painted: a box that shows a number is fine, one
// whose text lands outside it (as a font's far too tall line box does) or cannot be told from
// its ground is named, with its text.
TEST(AppStart, EditingBoxesThatDrawNoTextAreNamed)
{
    struct Case {
        const char* name;
        // Puts its box into the window as a direct child; the loop below relies on this to find
        // it.
        void (*make)(QWidget& window);
        const char* told;  // empty: nothing to tell
    } cases[] = {
        {"a number shown", [](QWidget& w) { new QLineEdit(QStringLiteral("0"), &w); }, ""},
        {"a spin box's number", [](QWidget& w) { (new QSpinBox(&w))->setValue(42); }, ""},
        {"an empty box", [](QWidget& w) { new QLineEdit(&w); }, ""},
        {"the text below the box",
         [](QWidget& w) {
             auto* box = new QLineEdit(QStringLiteral("0"), &w);
             box->setAccessibleName(QStringLiteral("Номер прибора"));
             // A top margin of 200 in a box 24 pixels high pushes the text out of sight below the
             // edge, while text() still returns "0".
             box->setTextMargins(0, 200, 0, 0);
             box->setFixedHeight(24);
         },
         "Поле ввода «Номер прибора» не показывает свой текст «0»."},
        {"a hidden box with its text below it",
         [](QWidget& w) {
             auto* box = new QLineEdit(QStringLiteral("0"), &w);
             box->setTextMargins(0, 200, 0, 0);
             box->setFixedHeight(24);
             // Hidden explicitly, so showing the window does not bring the box back. A box the
             // user cannot see must not be reported.
             box->hide();
         },
         ""},
        {"a spin box's text in its ground's colour",
         [](QWidget& w) {
             auto* box = new QSpinBox(&w);
             // The name is set on the spin box, not on the line edit inside it, and the message
             // has to use it all the same.
             box->setAccessibleName(QStringLiteral("Прибор"));
             box->setValue(7);
             QPalette colours = box->palette();
             // Text in the colour of its own ground is painted but cannot be told apart, so the
             // check has to look at pixels and not at positions.
             colours.setColor(QPalette::Text, colours.color(QPalette::Base));
             box->setPalette(colours);
         },
         "Поле ввода «Прибор» не показывает свой текст «7»."},
    };
    for (const Case& c : cases) {
        // A new window for each case; it owns the layout and the boxes and deletes them at the end
        // of the round.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        c.make(window);
        // Direct children only: a spin box has a line edit of its own, and moving that into the
        // layout would pull the spin box apart.
        for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            layout->addWidget(child);
        // The boxes get their places when the window is shown, so this must come before the look
        // at what they paint.
        window.show();
        const QStringList told = appstart::boxesWithoutText(window);
        if (*c.told == '\0')
            EXPECT_TRUE(told.isEmpty()) << c.name << ": " << told.join('\n').toStdString();
        else
            EXPECT_EQ(told, QStringList{QString::fromUtf8(c.told)}) << c.name;
    }
}
