#include "AppStart.h"

#include "ProgramVersion.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringConverter>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <iterator>

namespace appstart {

namespace {
// qtbase: dialogs and buttons; qtserialport: the system's reasons shown below our messages.
constexpr const char* kCatalogues[] = {"qtbase", "qtserialport"};
}  // namespace

int qtCatalogueCount()
{
    return int(std::size(kCatalogues));
}

bool wantsRussianQtTexts(const QLocale& system)
{
    return system.language() == QLocale::Russian || system.language() == QLocale::C;
}

int installQtTranslations(QCoreApplication& app, const QLocale& system)
{
    if (!wantsRussianQtTexts(system))
        return 0;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    int loaded = 0;
    for (const char* catalogue : kCatalogues) {
        auto* translator = new QTranslator(&app);
        if (translator->load(russian, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            app.installTranslator(translator);
            ++loaded;
        } else {
            delete translator;
        }
    }
    return loaded;
}

int startInRussian(QCoreApplication& app)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    return installQtTranslations(app, russian);
}

QStringList missingEncodings(const QStringList& encodings)
{
    QStringList missing;
    for (const QString& name : encodings) {
        QStringDecoder decoder(name.toLatin1().constData());
        if (!decoder.isValid())
            missing << name;
    }
    return missing;
}

QStringList startProblems(const StartFacts& facts)
{
    QStringList problems;
    if (!facts.missingEncodings.isEmpty())
        problems << QStringLiteral("Нет кодировок: %1.").arg(facts.missingEncodings.join(QStringLiteral(", ")));
    if (facts.cataloguesLoaded < facts.cataloguesWanted)
        problems << QStringLiteral("Не найдены русские тексты Qt (загружено %1 из %2).")
                        .arg(facts.cataloguesLoaded)
                        .arg(facts.cataloguesWanted);
    if (facts.needsSqlite && !facts.sqlDrivers.contains(QStringLiteral("QSQLITE")))
        problems << QStringLiteral("Нет драйвера SQLite для архива измерений.");
    if (!facts.wantedStyle.isEmpty() && facts.style.compare(facts.wantedStyle, Qt::CaseInsensitive) != 0)
        problems << QStringLiteral("Нет стиля окон %1 (используется %2).").arg(facts.wantedStyle, facts.style);
    return problems;
}

int runSelfCheck(QCoreApplication& app, const QString& versionLine, const StartFacts& facts, QWidget& window)
{
    const auto print = [](const QString& line) { ardvik::printToConsole(line); };
    print(versionLine);
    const QStringList problems = startProblems(facts);
    if (!problems.isEmpty()) {
        for (const QString& p : problems)
            print(p);
        return 1;
    }
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QTimer::singleShot(0, &app, [&app] { app.quit(); });
    const int status = app.exec();
    print(status == 0 ? QStringLiteral("Проверка запуска: всё на месте.")
                      : QStringLiteral("Проверка запуска: окно закрылось с кодом %1.").arg(status));
    return status;
}

bool asksForSelfCheck(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--self-check"));
}

}  // namespace appstart
