// ConfigArdvik: the configurator of the Ardvik, Tarvo and Movena analysers.

#include "AppStart.h"
#include "MainForm.h"
#include "MyConsts.h"
#include "ProgramVersion.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    if (ardvik::asksForVersion(argc, argv)) {
        ardvik::printToConsole(ardvik::versionLine(QStringLiteral("ConfigArdvik")));
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ConfigArdvik"));
    // Standard dialogs, buttons, dates and numbers in Russian, like the rest of the program,
    // whatever language the system speaks.
    const int catalogues = appstart::startInRussian(app);
    const QStringList encodings = {QStringLiteral("IBM866"), QStringLiteral("windows-1251")};
    const bool selfCheck = appstart::asksForSelfCheck(QApplication::arguments());
    // The print template is stored in code page 866, the tables and versions in 1251: without
    // them every text would come out empty, so the program says so and ends.
    const QStringList missing = appstart::missingEncodings(encodings);
    if (!missing.isEmpty() && !selfCheck) {
        QMessageBox::critical(nullptr, QString::fromUtf8(MyConsts::sErrorCaption),
                              QString::fromUtf8(MyConsts::sErrNoCodePages).arg(missing.join(QStringLiteral(", "))));
        return 1;
    }
    // The text tables live for the whole run and are ready before the window.
    MyConsts::PrintItems();
    MyConsts::IndicatorNames();
    MyConsts::TableHeadA();
    MyConsts::TableHeadB();
    MyConsts::TableHeadC();
    TForm1 window;
    if (selfCheck) {
        appstart::StartFacts facts = appstart::commonStartFacts(catalogues);
        facts.missingEncodings = missing;
        return appstart::runSelfCheck(app, ardvik::versionLine(QStringLiteral("ConfigArdvik")), facts, window);
    }
    window.show();
    // A file from the command line or the desktop's "open with" (the entry's %f).
    for (const QString& arg : app.arguments().mid(1))
        if (!arg.startsWith(u'-')) {
            window.OpenGivenFile(arg);
            break;
        }
    return app.exec();
}
