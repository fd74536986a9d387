// Tarvo2, the measurement register of a Tarvo-2 analyser.

#include "AppStart.h"
#include "MainForm.h"

#include <QApplication>
#include <QFileInfo>

#include <csignal>

int main(int argc, char** argv)
{
#ifdef SIGXFSZ
    // A file-size limit fails the write (with its own message) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    // Standard dialogs, buttons, dates and numbers in Russian, like the rest of the program,
    // whatever language the system speaks.
    appstart::startInRussian(app);
    tarvo::TForm1 form;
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
