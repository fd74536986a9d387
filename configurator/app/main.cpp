// ConfigArdvik: the configurator of the Ardvik, Tarvo and Movena analysers.

#include "AppStart.h"
#include "MainForm.h"
#include "MyConsts.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ConfigArdvik"));
    // Standard dialogs, buttons, dates and numbers in Russian, like the rest of the program,
    // whatever language the system speaks.
    appstart::startInRussian(app);
    // The print template is stored in code page 866, the tables and versions in 1251: without
    // them every text would come out empty, so the program says so and ends.
    const QStringList missing = appstart::missingEncodings({QStringLiteral("IBM866"), QStringLiteral("windows-1251")});
    if (!missing.isEmpty()) {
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
    window.show();
    // A file from the command line or the desktop's "open with" (the entry's %f).
    for (const QString& arg : app.arguments().mid(1))
        if (!arg.startsWith(u'-')) {
            window.OpenGivenFile(arg);
            break;
        }
    return app.exec();
}
