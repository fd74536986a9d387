// Tarvo2, the measurement register of a Tarvo-2 analyser.

#include "AppStart.h"
#include "MainForm.h"
#include "ProgramVersion.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QFileInfo>

#include <csignal>

int main(int argc, char** argv)
{
    if (ardvik::asksForVersion(argc, argv)) {
        ardvik::printToConsole(ardvik::versionLine(QStringLiteral("Tarvo2")));
        return 0;
    }
#ifdef SIGXFSZ
    // A file-size limit fails the write (with its own message) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    // Standard dialogs, buttons, dates and numbers in Russian, like the rest of the program,
    // whatever language the system speaks.
    const int catalogues = appstart::startInRussian(app);
    tarvo::TForm1 form;
    if (appstart::asksForSelfCheck(QApplication::arguments())) {
        appstart::StartFacts facts = appstart::commonStartFacts(catalogues);
        facts.missingEncodings = appstart::missingEncodings({QStringLiteral("windows-1251")});
        facts.sqlDrivers = QSqlDatabase::drivers();
        facts.needsSqlite = true;
        return appstart::runSelfCheck(app, ardvik::versionLine(QStringLiteral("Tarvo2")), facts, form);
    }
    form.show();
    // A journal from the command line or the desktop's "open with" (the entry's %f), opened
    // as Open opens it, after the journal of the last run.
    for (const QString& arg : app.arguments().mid(1))
        if (!arg.startsWith(u'-')) {
            form.OpenJournalFile(QFileInfo(arg).absoluteFilePath());
            break;
        }
    return app.exec();
}
